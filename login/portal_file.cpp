#include "portal_file.h"

#include "user_secret.h"

#include <QFile>
#include <QStringEncoder>

bool appendSignInData(const QString& folder, const QString& email, const QString& password) {
  QFile file(folder + "/portalbilgisi.txt");
  if (!file.exists()) return true;  // the program never creates it
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QString passwordLine =
      password.isEmpty() ? QString() : UserSecret().protect(password.toUtf8());
  QStringEncoder toSystem(QStringConverter::System);
  const QByteArray lines = toSystem(email + "\r\n" + passwordLine + "\r\n");
  return file.write(lines) == lines.size() && file.flush();
}
