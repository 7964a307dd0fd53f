/*
 * Runs each slow password task on a worker thread through waitFor, and returns nothing when the
 * user cancels the wait.
 */
#include "password_work.h"

#include "account_key.h"
#include "password_hash.h"
#include "waiting.h"

namespace password_work {

std::optional<int> firstMatch(QWidget* over, const QStringList& stored, const QString& typed) {
  // The lists are captured by value because the thread may still run after a cancelled wait has
  // returned.
  return waitFor<int>(over, kReason,
                      [stored, typed] {
                        for (qsizetype i = 0; i < stored.size(); ++i)
                          if (passwordMatches(stored[i], typed)) return int(i);
                        // -1 is a finished search with no match, which is distinct from the empty
                        // optional of a cancelled wait.
                        return -1;
                      })
      .value;
}

std::optional<QString> hash(QWidget* over, const QString& password) {
  return waitFor<QString>(over, kReason, [password] { return hashPassword(password); }).value;
}

std::optional<QStringList> secrets(QWidget* over, const QString& password,
                                   const QStringList& salts) {
  // With no salts the result is an empty list at once, with no thread and no waiting box.
  if (salts.isEmpty()) return QStringList();
  return waitFor<QStringList>(over, kReason,
                              [password, salts] {
                                QStringList made;
                                for (const QString& salt : salts)
                                  made << accountSecret(password, salt);
                                return made;
                              })
      .value;
}

std::optional<NewPassword> newPassword(QWidget* over, const QString& password) {
  // The salt is drawn on this thread, so the returned salt is the one the secret was derived from.
  const QString salt = newAccountSalt();
  return waitFor<NewPassword>(
             over, kReason,
             [password, salt] {
               return NewPassword{salt, accountSecret(password, salt), hashPassword(password)};
             })
      .value;
}

}  // namespace password_work
