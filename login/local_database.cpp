#include "local_database.h"

#include "password_hash.h"
#include "settings.h"

#include <sodium.h>

#include <QStandardPaths>

namespace {

QString randomPassword() {
  if (sodium_init() < 0) return {};
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  QString password;
  for (int i = 0; i < 32; ++i)
    password += QChar(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
  return password;
}

// The hash is made of Base64 characters, '$', '=' and ',' only, so it can stand in the script.
QByteArray demoMemberScript(const QString& database) {
  return QStringLiteral(
             "USE `%1`;\n"
             "INSERT INTO KULLANICILAR (KULLANICIKODU, SIRKETKODU, USERKOD, FIRMAADI, "
             "FIRMAKISAADI, YETKILI1, CEPNO, EMAIL, SIFRE, KAYITTARIHI, IL, ULKE, DURUM, SEKTOR) "
             "SELECT '', '', '', 'Demo Otomotiv Ltd. Şti.', 'DEMO', 'Deniz Yılmaz', "
             "'05550000000', '%2', '%3', CURRENT_DATE, 'İSTANBUL', 'TÜRKİYE', 'A', 'GALVORA' "
             "FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM KULLANICILAR);\n"
             // A member's codes equal its record number; nothing happens when no row was added.
             "UPDATE KULLANICILAR SET KULLANICIKODU = KAYITNO, SIRKETKODU = KAYITNO, "
             "USERKOD = KAYITNO WHERE KAYITNO = LAST_INSERT_ID();\n")
      .arg(database, QString::fromLatin1(kDemoEmail),
           hashPassword(QString::fromLatin1(kDemoPassword)))
      .toUtf8();
}

}  // namespace

QString defaultLocalServerFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/mariadb";
}

std::unique_ptr<LocalServer> startLocalDatabase(Settings& settings, QString* error,
                                                const QString& folder) {
  auto server = std::make_unique<LocalServer>(folder);
  const QString password = randomPassword();
  if (!server->initialise(error) || !server->start(error) ||
      !provisionDatabase(*server, settings.database, settings.userName, password, error) ||
      !server->runScript(demoMemberScript(settings.database), error))
    return nullptr;
  settings.socket = server->socketPath();
  settings.password = password;
  return server;
}
