/*
 * Prepares the program's private database. startLocalDatabase creates and starts a LocalServer,
 * provisions the database and the program's account with a fresh random password, and adds a demo
 * member when the member table is empty. The steps run in that order because provisioning needs a
 * running server and the demo insert needs the schema. Only after every step has succeeded are the
 * socket and the password written into the settings. On a failure it returns null, and the
 * unique_ptr destroys the server, which stops it.
 */
#include "local_database.h"

#include "database.h"
#include "password_hash.h"
#include "settings.h"

#include <sodium.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace {

QString randomPassword() {
  // When libsodium cannot be initialised, the password is empty, and provisionDatabase then
  // rejects it, because plain names need at least one character.
  if (sodium_init() < 0) return {};
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  QString password;
  for (int i = 0; i < 32; ++i)
    password += QChar(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
  return password;
}

bool runBound(QSqlQuery& query, const QString& sql, const Bindings& values, QString* error) {
  if (execBound(query, sql, values)) return true;
  *error = query.lastError().text();
  return false;
}

bool insertDemoMember(QSqlDatabase& db, QString* error) {
  QSqlQuery query(db);
  if (!runBound(query, QStringLiteral("SELECT COUNT(*) FROM KULLANICILAR"), {}, error) ||
      !query.next())
    return false;
  // A table with one or more rows is left untouched and counts as success.
  if (query.value(0).toInt() > 0) return true;  // only a new database gets the demo member
  if (!runBound(query,
                QStringLiteral("INSERT INTO KULLANICILAR (FIRMAADI, FIRMAKISAADI, YETKILI1, "
                               "CEPNO, EMAIL, SIFRE, KAYITTARIHI, IL, ULKE, DURUM, SEKTOR) "
                               "VALUES (:FIRMAADI, :FIRMAKISAADI, :YETKILI1, :CEPNO, :EMAIL, "
                               ":SIFRE, CURRENT_DATE, :IL, :ULKE, 'A', 'GALVORA')"),
                {{QStringLiteral(":FIRMAADI"), QStringLiteral("Demo Otomotiv Ltd. Şti.")},
                 {QStringLiteral(":FIRMAKISAADI"), QStringLiteral("DEMO")},
                 {QStringLiteral(":YETKILI1"), QStringLiteral("Deniz Yılmaz")},
                 {QStringLiteral(":CEPNO"), QStringLiteral("05550000000")},
                 {QStringLiteral(":EMAIL"), QString::fromLatin1(kDemoEmail)},
                 {QStringLiteral(":SIFRE"), hashPassword(QString::fromLatin1(kDemoPassword))},
                 {QStringLiteral(":IL"), QStringLiteral("İSTANBUL")},
                 {QStringLiteral(":ULKE"), QStringLiteral("TÜRKİYE")}},
                error))
    return false;
  // A member's codes equal its record number.
  return runBound(query,
                  QStringLiteral("UPDATE KULLANICILAR SET KULLANICIKODU = KAYITNO, "
                                 "SIRKETKODU = KAYITNO, USERKOD = KAYITNO WHERE KAYITNO = :K"),
                  {{QStringLiteral(":K"), query.lastInsertId()}}, error);
}

// Adds the demo member to a database without members, as the server's administrator.
bool addDemoMemberIfEmpty(const LocalServer& server, const QString& database, QString* error) {
  const QString name = QStringLiteral("galvora_local_setup");
  bool ok = false;
  {
    QSqlDatabase db = server.adminConnection(name, database);
    if (db.open())
      ok = insertDemoMember(db, error);
    else
      *error = db.lastError().text();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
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
      !addDemoMemberIfEmpty(*server, settings.database, error))
    return nullptr;
  // The settings change only after the server, the account and the demo member are all in place.
  settings.socket = server->socketPath();
  settings.password = password;
  return server;
}
