/*
 * Keeps one MariaDB server for the whole test program, with the program's database and account,
 * and an administrator link that query(), exec(), scalar(), status() and the member helpers run
 * on. The constructor initialises and starts the server, provisions the database and opens admin_.
 * stop() and start() drop and reopen that link around the server, and pause() and resume() freeze
 * and thaw its process. The member schema is made on first use only, and reset() clears the
 * tables, and also the member accounts once that schema exists.
 */
#include "test_server.h"

#include "link_threads.h"

#include <QFile>
#include <chrono>
#include <thread>

#include "account_key.h"
#include "member_table.h"
#include "password_hash.h"

#include <csignal>

#include <QUuid>

namespace {
const QString kDatabase = QStringLiteral("vistakodata");
const QString kUser = QStringLiteral("galvora_test");
// Options that trade durability for speed: a small buffer pool, no flush at each commit and no
// doublewrite.
const QStringList kFastServer{"--innodb-buffer-pool-size=64M", "--innodb-flush-log-at-trx-commit=0",
                              "--innodb-doublewrite=0", "--innodb-log-file-size=16M"};

void check(bool ok, const QString& what) {
  // Any failure ends the test program; no error is returned to a test.
  if (!ok) qFatal("test server: %s", qPrintable(what));
}
}  // namespace

Settings onMemberSchema(Settings program, const QString& schema,
                        const QString& registrationPassword) {
  program.database = schema;
  program.registrationPassword = registrationPassword;
  // The member schema is reached with the registration account, so the program's own user name and
  // password are cleared.
  program.userName.clear();
  program.password.clear();
  return program;
}

TestServer& TestServer::instance() {
  static TestServer server;
  return server;
}

TestServer::TestServer()
    : folder_(QDir::tempPath() + "/galvora-test-XXXXXX"),
      server_(folder_.path() + "/server"),
      password_(QUuid::createUuid().toString(QUuid::Id128)) {
  QString error;
  check(folder_.isValid(), "no temporary folder");
  check(server_.initialise(&error), error);
  // GALVORA_TEST_DURABLE=1: commits reach the disk, as on a production server (benchmarks).
  check(server_.start(&error, qEnvironmentVariableIntValue("GALVORA_TEST_DURABLE") ? QStringList()
                                                                                   : kFastServer),
        error);
  // admin_ opens on kDatabase, so it is opened after the database is made here.
  check(provisionDatabase(server_, kDatabase, kUser, password_, &error), error);
  openAdmin();
}

TestServer::~TestServer() {
  // Links left to end on their own finish before the program's statics go.
  resume();
  link_threads::waitForAll(30000);
  // The admin link is closed before the server stops under it.
  admin_.reset();
  server_.stop();
}

void TestServer::openAdmin() {
  admin_ = std::make_unique<SqlLink>(server_.adminLink(kDatabase));
  const auto failure = admin_->connect();
  check(!failure, failure ? failure->text : QString());
}

Settings TestServer::settings() const {
  Settings s;
  s.socket = server_.socketPath();
  s.database = kDatabase;
  s.userName = kUser;
  s.password = password_;
  return s;
}

QString TestServer::provisionMembers(const QByteArray& settingsSql) {
  QFile script(QStringLiteral(":/db/members.sql"));
  check(script.open(QIODevice::ReadOnly), "no members.sql");
  // The settings statements come first in the same command, so members.sql runs with them in
  // force.
  const auto failure = admin_->command(settingsSql + "\n" + script.readAll());
  check(!failure, failure ? failure->text : QString());
  // Returns kDatabase plus _uye; the name is not read from the script.
  return kDatabase + QStringLiteral("_uye");
}

void TestServer::reset() {
  // TRUNCATE empties each table and restarts its auto-increment numbering.
  for (const char* table : {"ARACLAR", "RESIMLER", "KULLANICILAR", "ARACGECMISI"})
    exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table)));
  // Without the member schema there are no member tables or accounts to clear.
  if (memberSchema_.isEmpty()) return;
  exec(QStringLiteral("DELETE FROM UYEHESAPLARI"));
  exec(QStringLiteral("UPDATE UYEKAYITHIZI SET SAYI = 0"));
  exec(QStringLiteral("DELETE FROM UYEKAYITKAYNAKLARI"));
  // Each account that memberAccounts() finds, named u followed by digits on host %, is dropped.
  for (const QString& account : memberAccounts())
    exec(QStringLiteral("DROP USER '%1'@'%'").arg(account));
}

Settings TestServer::memberSchemaSettings() {
  if (memberSchema_.isEmpty()) {
    registrationPassword_ = QUuid::createUuid().toString(QUuid::Id128);
    QString error;
    check(::provisionMembers(server_, kDatabase, kDatabase + QStringLiteral("_uye"),
                             QStringLiteral("galvora_kayit"), accountKey(registrationPassword_),
                             &error),
          error);
    memberSchema_ = kDatabase + QStringLiteral("_uye");
  }
  return onMemberSchema(settings(), memberSchema_, registrationPassword_);
}

void TestServer::giveAccount(int kayitno, const QString& password, bool oneTime) {
  // Makes the member schema first if no earlier call did, so UYE_HESABI_KUR exists.
  memberSchemaSettings();
  exec(QStringLiteral("CALL `%1`.UYE_HESABI_KUR(:K, :A)").arg(memberSchema_),
       {{":K", kayitno}, {":A", accountKey(password)}});
  // Unless oneTime is set, GECICI is set to 0 on this member's UYEHESAPLARI row.
  if (!oneTime)
    exec(QStringLiteral("UPDATE UYEHESAPLARI SET GECICI = 0 WHERE KAYITNO = :K"),
         {{":K", kayitno}});
}

QStringList TestServer::memberAccounts() {
  Rows rows = query(
      "SELECT User FROM mysql.global_priv WHERE User REGEXP '^u[0-9]+$' AND Host = '%' "
      "ORDER BY User");
  QStringList accounts;
  while (rows.next()) accounts << rows.value(0).toString();
  return accounts;
}

void TestServer::stop() {
  admin_.reset();
  server_.stop();
}

void TestServer::start() {
  QString error;
  // Restarted with no extra options, so kFastServer does not apply after start().
  check(server_.start(&error), error);
  openAdmin();
}

void TestServer::pause() {
  const pid_t pid = pid_t(server_.serverPid());
  ::kill(pid, SIGSTOP);
  // The signal takes effect a moment later: until then the server may still answer.
  QFile stat(QString("/proc/%1/stat").arg(pid));
  // Polls /proc/<pid>/stat up to 500 times, 2 ms apart (about a second), until the state letter
  // after ") " is T. It returns early if the file cannot be opened, as when the process is gone.
  for (int i = 0; i < 500; ++i) {
    if (!stat.open(QIODevice::ReadOnly)) return;
    const QByteArray line = stat.readAll();
    stat.close();
    const qsizetype end = line.lastIndexOf(')');
    if (end > 0 && line.mid(end + 2, 1) == "T") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void TestServer::resume() { ::kill(pid_t(server_.serverPid()), SIGCONT); }

Rows TestServer::query(const QString& sql, const Bindings& values) {
  auto rows = admin_->query(sql, values);
  check(bool(rows), sql + ": " + rows.failure().text);
  return *rows;
}

WriteSummary TestServer::exec(const QString& sql, const Bindings& values) {
  auto done = admin_->execute(sql, values);
  check(bool(done), sql + ": " + done.failure().text);
  return *done;
}

QVariant TestServer::scalar(const QString& sql, const Bindings& values) {
  Rows rows = query(sql, values);
  return rows.next() ? rows.value(0) : QVariant();
}

qlonglong TestServer::status(const QString& name) {
  Rows rows = query(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name = :N"), {{":N", name}});
  // SHOW GLOBAL STATUS gives the name in column 0 and the value in column 1; the result is -1 when
  // no variable has that name.
  return rows.next() ? rows.value(1).toLongLong() : -1;
}

void TestServer::killSession(unsigned long sessionId) {
  const auto failure =
      admin_->command(QByteArray("KILL CONNECTION ") + QByteArray::number(qulonglong(sessionId)));
  check(!failure, failure ? failure->text : QString());
}

int TestServer::addMember(const QString& email, const QString& password, const QString& durum,
                          const QString& shortName, bool clearText) {
  Database db(settings());
  qulonglong kayitno = 0;
  const auto outcome = db.transaction(
      {},
      [&](Transaction& t) {
        // With clearText, SIFRE holds the password as given instead of its hash.
        auto id = insertMember(t, {{"EMAIL", email},
                                   {"SIFRE", clearText ? password : hashPassword(password)},
                                   {"DURUM", durum},
                                   {"FIRMAKISAADI", shortName},
                                   {"FIRMAADI", shortName},
                                   {"SEKTOR", "GALVORA"}});
        if (id) kayitno = *id;
        return bool(id);
      },
      Report::ToCaller);
  check(outcome.committed, outcome.failure ? outcome.failure->text : "member not added");
  return int(kayitno);
}

int TestServer::addLegacyTwin(const QString& email, const QString& password, const QString& durum,
                              const QString& shortName) {
  // The row goes in under a random address; the real address is set below while the update trigger
  // is away.
  const int kayitno =
      addMember(QUuid::createUuid().toString(QUuid::Id128) + "@ikiz", password, durum, shortName);
  // The address is set with the update trigger away, as rows were before the upgrade.
  const QString trigger = QStringLiteral("KULLANICILAR_EMAILTEKIL_DEGISTIR");
  Rows definition = query(
      "SELECT ACTION_STATEMENT FROM information_schema.TRIGGERS "
      "WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME = :T",
      {{":T", trigger}});
  check(definition.next(), "no trigger " + trigger);
  // The CREATE statement is rebuilt from the body stored in information_schema, so the trigger can
  // be put back as it was after the update.
  const QByteArray create = "CREATE TRIGGER " + trigger.toUtf8() +
                            " BEFORE UPDATE ON KULLANICILAR FOR EACH ROW " +
                            definition.value(0).toString().toUtf8();
  exec("DROP TRIGGER " + trigger);
  // EMAILTEKIL is left NULL for this row.
  exec("UPDATE KULLANICILAR SET EMAIL = :E, EMAILTEKIL = NULL WHERE KAYITNO = :K",
       {{":E", email}, {":K", kayitno}});
  const auto failure = admin_->command(create);
  check(!failure, failure ? failure->text : QString());
  return kayitno;
}

int TestServer::addVehicle(int company, const QString& plate, const QVariantMap& extra) {
  QStringList columns{"SIRKETKODU", "PLAKASI"};
  QStringList names{":SIRKETKODU", ":PLAKASI"};
  Bindings values{{":SIRKETKODU", QString::number(company)}, {":PLAKASI", plate}};
  // Each key of extra becomes both a column and a placeholder of the same name; for example, {"X":
  // 1} adds column X and placeholder :X bound to 1.
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    columns << it.key();
    names << ":" + it.key();
    values.append({":" + it.key(), it.value()});
  }
  // The id is the insert's lastInsertId, narrowed to int.
  return int(
      exec(
          QString("INSERT INTO ARACLAR (%1) VALUES (%2)").arg(columns.join(", "), names.join(", ")),
          values)
          .lastInsertId);
}
