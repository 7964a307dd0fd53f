#pragma once

// The deliberately slow password work (hashing, verifying), off the window's thread while the
// window waits: it takes a tenth of a second or more, and memory.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace password_work {

inline const QString kReason = QStringLiteral("Şifre işleniyor...");

// The index of the first of `stored` that `typed` matches (see passwordMatches), -1 when none;
// nothing when the user gave up waiting.
std::optional<int> firstMatch(QWidget* over, const QStringList& stored, const QString& typed);
// The stored form of `password`; nothing when the user gave up waiting.
std::optional<QString> hash(QWidget* over, const QString& password);

}  // namespace password_work
