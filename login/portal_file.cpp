/*
 * Adds the typed sign-in fields to a text file in the given folder, but only when that file
 * already exists. The password is protected before the file is opened, so a failure to protect it
 * leaves the file untouched.
 */
#include "portal_file.h"

#include "user_secret.h"

#include <QFile>
#include <QStringEncoder>

bool appendSignInData(const QString& folder, const QString& email, const QString& password,
                      QString* error) {
  QFile file(folder + "/portalbilgisi.txt");
  if (!file.exists()) return true;  // the program never creates it
  QString passwordLine;
  if (!password.isEmpty()) {
    QString why;
    // protect() signals failure with an empty result, and `why` then holds its reason for the
    // error text.
    passwordLine = UserSecret().protect(password.toUtf8(), &why);
    if (passwordLine.isEmpty()) {
      // An empty line would later read as "no password"; better no lines at all.
      if (error)
        *error = QStringLiteral(
                     "Şifre korunamadığı için portalbilgisi.txt dosyasına hiçbir şey "
                     "yazılmadı. %1")
                     .arg(why);
      return false;
    }
  }
  const auto failed = [&] {
    if (error) *error = QStringLiteral("portalbilgisi.txt yazılamadı.");
    return false;
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return failed();
  // The text is encoded with the system's local code page rather than UTF-8.
  QStringEncoder toSystem(QStringConverter::System);
  const QByteArray lines = toSystem(email + "\r\n" + passwordLine + "\r\n");
  if (file.write(lines) != lines.size() || !file.flush()) return failed();
  return true;
}
