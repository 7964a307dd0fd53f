/*
 * Builds the save-over question from the record's subject, the changed columns and what was
 * already saved, and asks it through the installed Dialogs.
 */
#include "changed_meanwhile.h"

#include "dialogs.h"

#include <QStringList>

namespace changed_meanwhile {

namespace {

// Empty values show as kEmptyValue, so a cleared field is visible in the listing.
QString shown(const QString& value) { return value.isEmpty() ? kEmptyValue : value; }

}  // namespace

QString heading(const Subject& subject) {
  return QStringLiteral("%1 siz açtıktan sonra başka biri tarafından değiştirildi.\n\nDeğişenler:")
      .arg(subject.record);
}

QString question(const Subject& subject, const QList<Change>& changes,
                 const QString& alreadySaved) {
  QStringList lines{heading(subject)};
  for (const Change& change : changes) {
    // lines starts with the heading, so this check fires before the thirteenth change. With 15
    // changes, 12 are listed and then "… ve 3 alan daha"; with exactly 12, all are listed with no
    // extra line.
    if (lines.size() > kListed) {
      lines << QStringLiteral("… ve %1 alan daha").arg(changes.size() - kListed);
      break;
    }
    lines << QStringLiteral("%1: %2 → %3")
                 .arg(change.caption, shown(change.before), shown(change.after));
  }
  // When alreadySaved is given, the Hayır line also says what stays saved whatever the answer.
  const QString no =
      alreadySaved.isEmpty()
          ? QStringLiteral("Hayır: %1 yeniden yüklenir, sizin değişiklikleriniz kaydedilmez.")
                .arg(subject.reloaded)
          : QStringLiteral(
                "Hayır: %1 yeniden yüklenir; %2 kaydedildi, diğer değişiklikleriniz "
                "kaydedilmez.")
                .arg(subject.reloaded, alreadySaved);
  return lines.join(u'\n') +
         QStringLiteral(
             "\n\nYine de kaydetmek istiyor musunuz ?\n"
             "Evet: ekrandaki bilgiler kaydedilir, yukarıdaki değişikliklerin üzerine yazılır.\n") +
         no;
}

bool askSaveOver(QWidget* parent, const Subject& subject, const QList<Change>& changes,
                 const QString& alreadySaved) {
  return dialogs().question(parent, question(subject, changes, alreadySaved));
}

}  // namespace changed_meanwhile
