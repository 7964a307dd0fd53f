#include "test_server.h"

#include "password_hash.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

namespace {
const QString kDatabase = QStringLiteral("vistakodata");
const QString kUser = QStringLiteral("galvora_test");
const QString kAdmin = QStringLiteral("test_admin");
const QStringList kFastServer{"--innodb-buffer-pool-size=64M", "--innodb-flush-log-at-trx-commit=0",
                              "--innodb-doublewrite=0", "--innodb-log-file-size=16M"};

void check(bool ok, const QString& what) {
  if (!ok) qFatal("test server: %s", qPrintable(what));
}
}  // namespace

TestServer& TestServer::instance() {
  static TestServer server;
  return server;
}

TestServer::TestServer()
    : folder_(QDir::tempPath() + "/galvora-test-XXXXXX"),
      server_(folder_.path()),
      password_(QUuid::createUuid().toString(QUuid::Id128)) {
  QString error;
  check(folder_.isValid(), "no temporary folder");
  check(server_.initialise(&error), error);
  check(server_.start(&error, kFastServer), error);
  check(provisionDatabase(server_, kDatabase, kUser, password_, &error), error);
  openAdmin();
}

void TestServer::openAdmin() {
  QSqlDatabase db = server_.adminConnection(kAdmin, kDatabase);
  check(db.open(), db.lastError().text());
}

Settings TestServer::settings() const {
  Settings s;
  s.socket = server_.socketPath();
  s.database = kDatabase;
  s.userName = kUser;
  s.password = password_;
  return s;
}

void TestServer::reset() {
  for (const char* table : {"ARACLAR", "RESIMLER", "KULLANICILAR"})
    exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table)));
}

void TestServer::stop() { server_.stop(); }

void TestServer::start() {
  QString error;
  check(server_.start(&error, kFastServer), error);
  openAdmin();
}

QSqlQuery TestServer::exec(const QString& sql, const Bindings& values) {
  QSqlQuery query(QSqlDatabase::database(kAdmin, false));
  check(execBound(query, sql, values), sql + ": " + query.lastError().text());
  return query;
}

QVariant TestServer::scalar(const QString& sql, const Bindings& values) {
  QSqlQuery query = exec(sql, values);
  return query.next() ? query.value(0) : QVariant();
}

int TestServer::addMember(const QString& email, const QString& password, const QString& durum,
                          const QString& shortName, bool clearText) {
  QSqlQuery query = exec(
      "INSERT INTO KULLANICILAR (EMAIL, SIFRE, DURUM, FIRMAKISAADI, FIRMAADI, SEKTOR) "
      "VALUES (:EMAIL, :SIFRE, :DURUM, :KISA, :KISA, 'GALVORA')",
      {{":EMAIL", email},
       {":SIFRE", clearText ? password : hashPassword(password)},
       {":DURUM", durum},
       {":KISA", shortName}});
  const int kayitno = query.lastInsertId().toInt();
  exec(
      "UPDATE KULLANICILAR SET KULLANICIKODU = KAYITNO, SIRKETKODU = KAYITNO, "
      "USERKOD = KAYITNO WHERE KAYITNO = :K",
      {{":K", kayitno}});
  return kayitno;
}
