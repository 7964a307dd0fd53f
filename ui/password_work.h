#pragma once

// The deliberately slow password work (hashing, verifying, deriving an account's secret), off
// the window's thread while the window waits: it takes a tenth of a second or more, and memory.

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
// The account secrets of `password` with each of `salts` (see accountSecret), in their order;
// nothing when the user gave up waiting.
std::optional<QStringList> secrets(QWidget* over, const QString& password,
                                   const QStringList& salts);

// What a new password needs: a fresh salt, the account's secret with it and the stored hash.
struct NewPassword {
  QString salt;
  QString secret;
  QString hash;
};
// Both slow parts in one wait; nothing when the user gave up waiting.
std::optional<NewPassword> newPassword(QWidget* over, const QString& password);

}  // namespace password_work
