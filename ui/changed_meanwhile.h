#pragma once

// The question a save asks when somebody saved the same record (from any window or program)
// after this window loaded it: what changed, and whether to save over it. One wording for
// every kind of record.

#include <QList>
#include <QString>

class QWidget;

namespace changed_meanwhile {

// A column whose stored value somebody else changed: its caption and both values as shown.
struct Change {
  QString caption;
  QString before;
  QString after;
};

// How the question names the record: the sentence's subject ("Bu araç") and what "Hayır"
// loads again ("araç").
struct Subject {
  QString record;
  QString reloaded;
};
inline const Subject kVehicle{QStringLiteral("Bu araç"), QStringLiteral("araç")};
inline const Subject kMember{QStringLiteral("Bu üye bilgileri"), QStringLiteral("bilgiler")};

// An empty value in the listing.
inline const QString kEmptyValue = QStringLiteral("(boş)");
// The listing names this many changes, then how many more there are.
inline constexpr int kListed = 12;

// The question's first line, before the listing of the changes.
QString heading(const Subject& subject);
// The whole question. `alreadySaved` names what of this save is in force whatever the answer
// (it had to be written before the record could be checked), so that "Hayır" says so.
QString question(const Subject& subject, const QList<Change>& changes,
                 const QString& alreadySaved = {});
// Asks it; true when the user saves over the changes.
bool askSaveOver(QWidget* parent, const Subject& subject, const QList<Change>& changes,
                 const QString& alreadySaved = {});

}  // namespace changed_meanwhile
