#include "password_work.h"

#include "password_hash.h"
#include "waiting.h"

namespace password_work {

std::optional<int> firstMatch(QWidget* over, const QStringList& stored, const QString& typed) {
  return waitFor<int>(over, kReason,
                      [stored, typed] {
                        for (qsizetype i = 0; i < stored.size(); ++i)
                          if (passwordMatches(stored[i], typed)) return int(i);
                        return -1;
                      })
      .value;
}

std::optional<QString> hash(QWidget* over, const QString& password) {
  return waitFor<QString>(over, kReason, [password] { return hashPassword(password); }).value;
}

}  // namespace password_work
