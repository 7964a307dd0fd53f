// The connection and its error policy against a real server: bound values, database errors,
// a server that goes away and comes back.
#include "database.h"
#include "failure_presenter.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "sql_statement.h"
#include "test_environment.h"
#include "test_server.h"

#include <dlfcn.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

// The client library's call that fetches a long value again, replaced for the data layer linked
// into this program, so that its failure can be provoked.
std::atomic<bool> failColumnFetch = false;
struct st_mysql_stmt;
struct st_mysql_bind;
extern "C" int mysql_stmt_fetch_column(st_mysql_stmt* stmt, st_mysql_bind* bind,
                                       unsigned int column, unsigned long offset) {
  using Fetch = int (*)(st_mysql_stmt*, st_mysql_bind*, unsigned int, unsigned long);
  static const auto library = reinterpret_cast<Fetch>(dlsym(RTLD_NEXT, "mysql_stmt_fetch_column"));
  if (failColumnFetch) return 1;
  return library(stmt, bind, column, offset);
}

namespace {

bool openssl(const QStringList& arguments, const QString& folder) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start("openssl", arguments);
  return process.waitForFinished(60000) && process.exitCode() == 0;
}

// A certificate authority, and a server certificate it signed for `host`, in `folder`.
bool makeCertificates(const QString& folder, const QString& name, const QString& host) {
  return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                  "/CN=" + name + " CA", "-keyout", name + "-ca.key", "-out", name + "-ca.pem"},
                 folder) &&
         openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host, "-addext",
                  "subjectAltName=" + QString(host.front().isDigit() ? "IP:" : "DNS:") + host,
                  "-keyout", name + ".key", "-out", name + ".csr"},
                 folder) &&
         openssl({"x509", "-req", "-in", name + ".csr", "-CA", name + "-ca.pem", "-CAkey",
                  name + "-ca.key", "-CAcreateserial", "-days", "2", "-copy_extensions", "copy",
                  "-out", name + ".pem"},
                 folder);
}

int freeLoopbackPort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

const QString kInsert = "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES (:SIRKET, :PLAKA)";
const QString kCount = "SELECT COUNT(*) FROM ARACLAR";
// An insert that takes two seconds on the server, long enough to cut its link meanwhile.
const QString kSlowInsert =
    "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) SELECT '1', 'YAVAS' FROM DUAL WHERE SLEEP(2) = 0";

int count() { return TestServer::instance().scalar(kCount).toInt(); }

// A status counter as the session of `link` sees it (its own, or the server's for GLOBAL).
qlonglong status(SqlLink& link, const QString& name, const QString& scope = "SESSION") {
  auto rows = link.query(
      "SELECT VARIABLE_VALUE FROM information_schema." + scope + "_STATUS WHERE VARIABLE_NAME = :N",
      {{":N", name}});
  return rows && rows->size() == 1 ? rows->value(0, 0).toLongLong() : -1;
}

// The rows of a read as texts: column names, then each row, texts quoted.
QStringList rendered(const Rows& rows) {
  QStringList lines{rows.columns().join(',')};
  for (int r = 0; r < rows.size(); ++r) {
    QStringList cells;
    for (int c = 0; c < rows.columns().size(); ++c) {
      const QVariant v = rows.value(r, c);
      cells << (v.typeId() == QMetaType::QString ? "'" + v.toString() + "'" : v.toString());
    }
    lines << cells.join(',');
  }
  return lines;
}

// Kills the session `id` from the administrator's side after `delayMs`, from another thread
// (the statement under test blocks this one).
std::thread killLater(unsigned long id, int delayMs) {
  const LinkSettings admin = TestServer::instance().server().adminLink();
  return std::thread([=] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    SqlLink link(admin);
    if (!link.connect()) link.command("KILL CONNECTION " + QByteArray::number(qulonglong(id)));
  });
}
}  // namespace

class DatabaseTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  // A server on a loopback port with TLS, started by the first test that needs it.
  std::unique_ptr<LocalServer> tlsServer;
  QTemporaryDir tlsFolder{QDir::tempPath() + "/galvora-tls-XXXXXX"};
  int tlsPort = 0;

  bool startTlsServer() {
    if (tlsServer) return true;
    if (!makeCertificates(tlsFolder.path(), "server", "127.0.0.1") ||
        !makeCertificates(tlsFolder.path(), "foreign", "127.0.0.1") ||
        !makeCertificates(tlsFolder.path(), "otherhost", "db.example.net"))
      return false;
    tlsPort = freeLoopbackPort();
    if (tlsPort <= 0) return false;
    tlsServer = std::make_unique<LocalServer>(tlsFolder.path() + "/db");
    QString error;
    const bool started =
        tlsServer->initialise(&error) &&
        tlsServer->start(&error, {"--skip-networking=0", "--bind-address=127.0.0.1",
                                  QString("--port=%1").arg(tlsPort),
                                  "--ssl-cert=" + tlsFolder.filePath("server.pem"),
                                  "--ssl-key=" + tlsFolder.filePath("server.key")}) &&
        provisionDatabase(*tlsServer, "vistakodata", "tls_user", "TlsPassword1", &error) &&
        !tlsServer->runScript(
            "ALTER USER 'tls_user'@'localhost' REQUIRE NONE; "
            "CREATE USER IF NOT EXISTS 'tls_user'@'127.0.0.1' "
            "IDENTIFIED BY 'TlsPassword1'; GRANT SELECT ON vistakodata.* "
            "TO 'tls_user'@'127.0.0.1'");
    if (!started) qWarning("TLS server: %s", qPrintable(error));
    return started;
  }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    TestServer::instance();
  }
  void init() {
    TestServer::instance().reset();
    dialogs.clear();
  }
  void cleanupTestCase() {
    if (tlsServer) tlsServer->stop();  // it runs detached: it would outlive the test
  }

  void namedPlaceholdersBecomePositional_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("plain") << "SELECT * FROM T WHERE A = :A AND B = :B"
                           << "SELECT * FROM T WHERE A = ? AND B = ?" << QStringList{"A", "B"};
    QTest::newRow("repeated name") << "UPDATE T SET A = :K, B = :K"
                                   << "UPDATE T SET A = ?, B = ?" << QStringList{"K", "K"};
    QTest::newRow("quoted texts and comments")
        << "SELECT ':x', \":y\", `:z`, 'it''s :q' /* :c */ -- :d\n, :E # :f"
        << "SELECT ':x', \":y\", `:z`, 'it''s :q' /* :c */ -- :d\n, ? # :f" << QStringList{"E"};
    QTest::newRow("no names") << "SELECT '10:30', @a := 1"
                              << "SELECT '10:30', @a := 1" << QStringList{};
  }
  void namedPlaceholdersBecomePositional() {
    QFETCH(QString, sql);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    const PositionalSql positional = toPositional(sql);
    QCOMPARE(QString::fromUtf8(positional.text), text);
    QCOMPARE(positional.names, names);
  }

  void boundValuesAreStoredLiterallyWithTheirTypes() {
    Database db(TestServer::instance().settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    const QString plate = QString("34 ĞÜŞ 'İı\" ; DROP TABLE ARACLAR; --").left(20);
    const QString memo = QString("çok satırlı\nnot 'tırnak' ") + QString(200, u'ş');
    auto written = db.write("qry_arac",
                            "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, SATISTUTARI, ALISTARIHI, "
                            "ACIKLAMA) VALUES (:SIRKET, :PLAKA, :TUTAR, :TARIH, :NOT)",
                            {{":SIRKET", "1"},
                             {":PLAKA", plate},
                             {":TUTAR", 1250.5},
                             {":TARIH", QDate(2017, 3, 5)},
                             {":NOT", memo}});
    QVERIFY2(written, qPrintable(written.failure().text));
    QCOMPARE(written->foundRows, 1u);
    QVERIFY(written->lastInsertId > 0);
    auto q = db.read("qry_arac",
                     "SELECT PLAKASI, SATISTUTARI, ALISTARIHI, ACIKLAMA, KILOMETRE, SATISTARIHI, "
                     "KAYITNO FROM ARACLAR");
    QVERIFY(q && q->next());
    QCOMPARE(q->value("PLAKASI").toString(), plate);
    QCOMPARE(q->value("SATISTUTARI"), QVariant(1250.5));
    QCOMPARE(q->value("ALISTARIHI"), QVariant(QDate(2017, 3, 5)));
    QCOMPARE(q->value("ACIKLAMA").toString(), memo);  // longer than the first fetch buffer
    QCOMPARE(q->value("KAYITNO").toULongLong(), written->lastInsertId);
    // NULL columns arrive as NULL, so the load's default applies to them only.
    QCOMPARE(uIsNull(q->value("KILOMETRE"), 0), QVariant(0));
    QVERIFY(uIsNull(q->value("SATISTARIHI"), "").toString().isEmpty());
    QVERIFY(!q->next());
    QVERIFY(dialogs.shown.isEmpty());
  }

  // The connection shows nothing itself: failures reported to the user reach its owner's
  // reporter, once each, with their component; those reported to the caller do not.
  void failuresGoToTheOwnersReporter() {
    Database db(TestServer::instance().settings());
    QStringList heard;
    db.setReporter({[&](const DbFailure& failure, const QString& component) {
                      heard << component << QString::number(failure.code);
                    },
                    {}});
    QVERIFY(db.open());
    QVERIFY(!db.read("qry_arac", "SELECT * FROM YOKTABLO"));
    QVERIFY(!db.read("qry_arac", "SELECT * FROM YOKTABLO", {}, Report::ToCaller));
    QVERIFY(!db.transaction(
        "Query1", [](Transaction& t) { return bool(t.write("INSERT INTO YOKTABLO VALUES (1)")); }));
    QCOMPARE(heard, (QStringList{"qry_arac", "1146", "Query1", "1146"}));
    QVERIFY(dialogs.shown.isEmpty());
    // Without a reporter a failure is only returned.
    db.setReporter({});
    QVERIFY(!db.read("qry_arac", "SELECT * FROM YOKTABLO"));
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A write tells how many rows its condition matched, changed or not.
  void writeCountsFoundRows() {
    Database db(TestServer::instance().settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    TestServer::instance().exec(kInsert, {{":SIRKET", "1"}, {":PLAKA", "06 ABC 06"}});
    const QString update = "UPDATE ARACLAR SET PLAKASI = :PLAKA WHERE SIRKETKODU = :SIRKET";
    auto same = db.write("qry_arac", update, {{":PLAKA", "06 ABC 06"}, {":SIRKET", "1"}});
    QVERIFY(same);
    QCOMPARE(same->foundRows, 1u);
    auto none = db.write("qry_arac", update, {{":PLAKA", "06 ABC 06"}, {":SIRKET", "2"}});
    QVERIFY(none);
    QCOMPARE(none->foundRows, 0u);
  }

  // A CALL answers its rows (or none) and then a closing status of its own; the link reads all
  // of it, so the next statement on the same link gets its own answer.
  void callLeavesTheLinkInStep_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("viaQuery");
    QTest::addColumn<int>("rows");   // rows answered
    QTest::addColumn<int>("error");  // 0 for none
    QTest::newRow("rows") << "SELECT PLAKASI FROM ARACLAR" << true << 2 << 0;
    QTest::newRow("no rows, as a write") << "UPDATE ARACLAR SET KILOMETRE = 1" << false << 0 << 0;
    QTest::newRow("two results") << "BEGIN SELECT 1; SELECT 2, 3; END" << true << 1 << 0;
    QTest::newRow("rows, then a failure")
        << "BEGIN SELECT PLAKASI FROM ARACLAR; SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'SONRA'; "
           "END"
        << true << 0 << 1644;
  }
  void callLeavesTheLinkInStep() {
    QFETCH(QString, body);
    QFETCH(bool, viaQuery);
    QFETCH(int, rows);
    QFETCH(int, error);
    auto& server = TestServer::instance();
    server.exec(kInsert, {{":SIRKET", "1"}, {":PLAKA", "06 A 1"}});
    server.exec(kInsert, {{":SIRKET", "2"}, {":PLAKA", "06 A 2"}});
    const auto created = server.server().runScript(
        ("CREATE OR REPLACE PROCEDURE DENEME_CAGRI() " + body).toUtf8(), "vistakodata");
    QVERIFY(!created);
    const auto drop = qScopeGuard(
        [&] { server.server().runScript("DROP PROCEDURE DENEME_CAGRI", "vistakodata"); });
    SqlLink link(server.server().adminLink("vistakodata"));
    QVERIFY(!link.connect());
    for (int run = 0; run < 2; ++run) {
      if (viaQuery) {
        auto answer = link.query("CALL DENEME_CAGRI()");
        QCOMPARE(answer ? 0 : int(answer.failure().code), error);
        if (answer) QCOMPARE(answer->size(), rows);
      } else {
        auto done = link.execute("CALL DENEME_CAGRI()");
        QVERIFY2(done, qPrintable(done.failure().text));
      }
      auto next = link.query("SELECT COUNT(*) FROM ARACLAR WHERE PLAKASI LIKE :P", {{":P", "06%"}});
      QVERIFY2(next, qPrintable(next.failure().text));
      QCOMPARE(next->value(0, 0).toInt(), 2);
      QVERIFY(link.isConnected());
    }
  }

  // A statement run again on the same link is prepared once, and runs with its new values.
  void statementRunAgainIsPreparedOnce_data() {
    QTest::addColumn<bool>("write");
    QTest::newRow("read") << false;
    QTest::newRow("write") << true;
  }
  void statementRunAgainIsPreparedOnce() {
    QFETCH(bool, write);
    SqlLink link(TestServer::instance().server().adminLink("vistakodata"));
    QVERIFY(!link.connect());
    const qlonglong before = status(link, "COM_STMT_PREPARE");
    for (int i = 0; i < 20; ++i) {
      const QString plate = QString("06 A %1").arg(i);
      if (write) {
        auto done = link.execute(kInsert, {{":SIRKET", "1"}, {":PLAKA", plate}});
        QVERIFY2(done, qPrintable(done.failure().text));
        QCOMPARE(done->foundRows, 1u);
      } else {
        auto rows = link.query("SELECT CONCAT(:PLAKA, '/', :NO)", {{":PLAKA", plate}, {":NO", i}});
        QVERIFY2(rows, qPrintable(rows.failure().text));
        QCOMPARE(rows->value(0, 0).toString(), plate + "/" + QString::number(i));
      }
    }
    QCOMPARE(status(link, "COM_STMT_PREPARE") - before, 1);
    if (write)
      QCOMPARE(TestServer::instance().scalar("SELECT COUNT(DISTINCT PLAKASI) FROM ARACLAR").toInt(),
               20);
  }

  // A table changed by another session after its statements were prepared here: they run on
  // its new form.
  void preparedStatementsFollowATableChange_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("column added first") << "ADD COLUMN C VARCHAR(5) NOT NULL DEFAULT 'x' FIRST"
                                        << QStringList{"C,A,B,Z", "'x',1,'bir',5", "'x',2,'iki',5"};
    QTest::newRow("column dropped") << "DROP COLUMN Z" << QStringList{"A,B", "1,'bir'", "2,'iki'"};
    QTest::newRow("column type changed")
        << "MODIFY A VARCHAR(5)" << QStringList{"A,B,Z", "'1','bir',5", "'2','iki',5"};
  }
  void preparedStatementsFollowATableChange() {
    QFETCH(QString, change);
    QFETCH(QStringList, rows);
    auto& server = TestServer::instance();
    QVERIFY(!server.server().runScript(
        "CREATE OR REPLACE TABLE DENEME_DEGISEN (A INT, B VARCHAR(10), Z INT DEFAULT 5)",
        "vistakodata"));
    const auto drop =
        qScopeGuard([&] { server.server().runScript("DROP TABLE DENEME_DEGISEN", "vistakodata"); });
    SqlLink link(server.server().adminLink("vistakodata"));
    QVERIFY(!link.connect());
    const QString insert = "INSERT INTO DENEME_DEGISEN (A, B) VALUES (:A, :B)";
    const QString select = "SELECT * FROM DENEME_DEGISEN ORDER BY A";
    QVERIFY(link.execute(insert, {{":A", 1}, {":B", "bir"}}));
    QVERIFY(link.query(select));
    QVERIFY(!server.server().runScript(("ALTER TABLE DENEME_DEGISEN " + change).toUtf8(),
                                       "vistakodata"));
    auto done = link.execute(insert, {{":A", 2}, {":B", "iki"}});
    QVERIFY2(done, qPrintable(done.failure().text));
    auto read = link.query(select);
    QVERIFY2(read, qPrintable(read.failure().text));
    QCOMPARE(rendered(*read), rows);
  }

  // A link connected again, after it was cancelled or lost its session, prepares its
  // statements on the new session.
  void statementsRunAfterReconnecting_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("connected again") << "";
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("session killed") << "kill";
  }
  void statementsRunAfterReconnecting() {
    QFETCH(QString, end);
    SqlLink link(TestServer::instance().server().adminLink("vistakodata"));
    QVERIFY(!link.connect());
    QVERIFY(link.execute(kInsert, {{":SIRKET", "1"}, {":PLAKA", "06 A 1"}}));
    if (end == "cancel") link.cancel();
    if (end == "kill") TestServer::instance().killSession(link.sessionId());
    if (!end.isEmpty()) QVERIFY(!link.execute(kInsert, {{":SIRKET", "1"}, {":PLAKA", "06 A 2"}}));
    QVERIFY(!link.connect());
    const qlonglong before = status(link, "COM_STMT_PREPARE");
    auto done = link.execute(kInsert, {{":SIRKET", "1"}, {":PLAKA", "06 A 3"}});
    QVERIFY2(done, qPrintable(done.failure().text));
    QCOMPARE(status(link, "COM_STMT_PREPARE") - before, 1);
    QCOMPARE(count(), 2);
  }

  // Many different statements on one link: the server never holds more than the link keeps.
  void keptStatementsAreBounded() {
    SqlLink link(TestServer::instance().server().adminLink("vistakodata"));
    QVERIFY(!link.connect());
    const qlonglong before = status(link, "PREPARED_STMT_COUNT", "GLOBAL");
    for (int i = 0; i < 100; ++i) {
      auto rows = link.query(QString("SELECT :N + %1").arg(i), {{":N", 1}});
      QVERIFY2(rows, qPrintable(rows.failure().text));
      QCOMPARE(rows->value(0, 0).toInt(), i + 1);
    }
    const qlonglong kept = status(link, "PREPARED_STMT_COUNT", "GLOBAL") - before;
    QVERIFY2(kept > 0 && kept <= 32, qPrintable(QString::number(kept)));
  }

  // Each kind of failure, as the caller sees it and as the user is told.
  void failureClasses_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("too long") << "INSERT INTO ARACLAR (PLAKASI) VALUES (:V)" << QString(21, 'X')
                              << int(FailureClass::RefusedValue) << "Data too long";
    QTest::newRow("comma decimal") << "INSERT INTO ARACLAR (KILOMETRE) VALUES (:V)"
                                   << "1250,5" << int(FailureClass::RefusedValue) << "truncated";
    QTest::newRow("empty date") << "INSERT INTO ARACLAR (SATISTARIHI) VALUES (:V)"
                                << "" << int(FailureClass::RefusedValue) << "Incorrect date";
    QTest::newRow("duplicate key") << "INSERT INTO ARACLAR (KAYITNO) VALUES (:V)"
                                   << "1" << int(FailureClass::DuplicateKey) << "Duplicate";
    QTest::newRow("unknown column") << "UPDATE ARACLAR SET YOKBOYLE = :V"
                                    << "1" << int(FailureClass::Statement) << "Unknown column";
  }
  void failureClasses() {
    QFETCH(QString, sql);
    QFETCH(QString, value);
    QFETCH(int, kind);
    QFETCH(QString, errorPart);
    TestServer::instance().exec("INSERT INTO ARACLAR (KAYITNO) VALUES (1)");
    Database db(TestServer::instance().settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    // Asked for by the caller: no box at all.
    auto quiet = db.write("qry_arac", sql, {{":V", value}}, Report::ToCaller);
    QVERIFY(!quiet);
    QCOMPARE(int(quiet.failure().kind), kind);
    QVERIFY2(quiet.failure().text.contains(errorPart), qPrintable(quiet.failure().text));
    QVERIFY(dialogs.shown.isEmpty());
    // Otherwise the query object is named, then the server's text: once, and not as success.
    QVERIFY(!db.write("qry_arac", sql, {{":V", value}}));
    QCOMPARE(dialogs.messages, QStringList{"qry_arac"});
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY(dialogs.errors.first().contains(errorPart));
    QVERIFY(db.isOpen());
    QCOMPARE(count(), 1);
  }

  void wrongPasswordIsAnAuthenticationFailureThatShowsNoPassword() {
    Settings settings = TestServer::instance().settings();
    settings.password = "yanlis-sifre-4711";
    Database db(settings);
    FailurePresenter::attach(db);
    QVERIFY(!db.open());
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY(dialogs.errors.first().contains("Access denied"));
    QVERIFY(!dialogs.shown.join('\n').contains(settings.password));
    QCOMPARE(DbFailure::classify(1045), FailureClass::Authentication);
  }

  void networkErrorsCountAsLostLink() {
    for (unsigned code : {1158u, 1159u, 1160u, 1161u, 2006u, 2013u, 1927u})
      QCOMPARE(DbFailure::classify(code), FailureClass::Unreachable);
  }

  void openWithServerDownSaysSoAndLaterStatementsReconnect() {
    TestServer::instance().stop();
    Database db(TestServer::instance().settings());
    FailurePresenter::attach(db);
    QVERIFY(!db.open());
    QCOMPARE(dialogs.shown, QStringList{FailurePresenter::kConnectionProblem});
    dialogs.clear();
    auto failed = db.read("Query1", kCount);
    QVERIFY(!failed);
    QCOMPARE(failed.failure().kind, FailureClass::Unreachable);
    QCOMPARE(dialogs.shown, (QStringList{"Query1", FailurePresenter::kConnectionProblem}));

    TestServer::instance().start();
    dialogs.clear();
    auto q = db.read("Query1", kCount);
    QVERIFY(q && q->next());
    QCOMPARE(q->value(0).toInt(), 0);
    QVERIFY(db.isOpen());
    QVERIFY(dialogs.shown.isEmpty());
  }

  // The session ended under an idle connection: a read comes back on one new link without a
  // word to the user; so does a write, whose link was found dead before it was sent.
  void oneReconnectionPerFailure() {
    auto& server = TestServer::instance();
    Database db(server.settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    server.exec(kInsert, {{":SIRKET", "1"}, {":PLAKA", "06 ABC 06"}});

    server.killSession(db.sessionId());
    qlonglong before = server.status("Connections");
    auto q =
        db.read("qry_arac", "SELECT PLAKASI FROM ARACLAR WHERE SIRKETKODU = :S", {{":S", "1"}});
    QVERIFY(q && q->next());
    QCOMPARE(q->value(0).toString(), "06 ABC 06");
    QCOMPARE(server.status("Connections") - before, 1);
    QVERIFY(dialogs.shown.isEmpty());

    server.killSession(db.sessionId());
    before = server.status("Connections");
    auto w = db.write("qry_arac", kInsert, {{":SIRKET", "1"}, {":PLAKA", "35 X 1"}});
    QVERIFY2(w, qPrintable(w.failure().text));
    QCOMPARE(server.status("Connections") - before, 1);
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(count(), 2);  // sent once
  }

  // The server restarted between two updates (as the program's own server does when it ended
  // under the program): the second update still goes through, without a word.
  void updateAfterServerRestart() {
    auto& server = TestServer::instance();
    server.exec(kInsert, {{":SIRKET", "1"}, {":PLAKA", "06 ABC 06"}});
    Database db(server.settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    const QString update = "UPDATE ARACLAR SET PLAKASI = :PLAKA WHERE SIRKETKODU = '1'";
    QVERIFY(db.write("Query1", update, {{":PLAKA", "06 A 1"}}));
    server.stop();
    server.start();
    auto w = db.write("Query1", update, {{":PLAKA", "06 A 2"}});
    QVERIFY2(w, qPrintable(w.failure().text));
    QCOMPARE(w->foundRows, 1u);
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(server.scalar("SELECT PLAKASI FROM ARACLAR").toString(), "06 A 2");
  }

  // A server whose own default is not strict: every link sets a strict mode of its own, also
  // after a reconnection, so a value that does not fit is refused instead of cut.
  void everyLinkIsStrict() {
    auto& server = TestServer::instance();
    server.exec("SET GLOBAL sql_mode = ''");
    const auto restore = qScopeGuard([&] { server.exec("SET GLOBAL sql_mode = DEFAULT"); });
    const auto strict = [](const QString& mode) {
      for (const char* part : {"STRICT_ALL_TABLES", "NO_ZERO_DATE", "NO_ZERO_IN_DATE",
                               "ERROR_FOR_DIVISION_BY_ZERO", "NO_ENGINE_SUBSTITUTION"})
        if (!mode.split(',').contains(QLatin1String(part))) return false;
      return true;
    };
    Database db(server.settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    for (int link = 0; link < 2; ++link) {  // the second round runs on a new link
      auto mode = db.read("Query1", "SELECT @@SESSION.sql_mode");
      QVERIFY(mode && mode->next());
      QVERIFY2(strict(mode->value(0).toString()), qPrintable(mode->value(0).toString()));
      auto cut = db.write("qry_arac", kInsert, {{":SIRKET", "1"}, {":PLAKA", QString(21, 'X')}},
                          Report::ToCaller);
      QVERIFY(!cut);
      QCOMPARE(cut.failure().kind, FailureClass::RefusedValue);
      server.killSession(db.sessionId());
    }
    // Links of their own, as the list reader's and the administrator's are.
    for (const LinkSettings& settings :
         {linkSettings(server.settings()), server.server().adminLink()}) {
      SqlLink link(settings);
      QVERIFY(!link.connect());
      auto mode = link.query("SELECT @@SESSION.sql_mode");
      QVERIFY(mode && mode->next());
      QVERIFY2(strict(mode->value(0).toString()), qPrintable(mode->value(0).toString()));
    }
    QCOMPARE(count(), 0);
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A long text or picture whose fetch fails is a failure of the read, never an empty value
  // that a window would show and save back.
  void longValueThatCannotBeFetchedIsAFailure_data() {
    QTest::addColumn<QString>("select");
    QTest::addColumn<QVariant>("value");
    QByteArray picture(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < picture.size(); ++i) picture[i] = char(i * 7 % 251);
    QTest::newRow("text") << "SELECT ACIKLAMA FROM ARACLAR" << QVariant(QString(250, u'ş') + "son");
    QTest::newRow("picture") << "SELECT RESIM FROM RESIMLER" << QVariant(picture);
  }
  void longValueThatCannotBeFetchedIsAFailure() {
    QFETCH(QString, select);
    QFETCH(QVariant, value);
    auto& server = TestServer::instance();
    server.exec("INSERT INTO ARACLAR (SIRKETKODU, ACIKLAMA) VALUES ('1', :N)",
                {{":N", QString(250, u'ş') + "son"}});
    server.exec("INSERT INTO RESIMLER (SIRKETKODU, RESIMKODU, RESIM) VALUES ('1', 'P', :R)",
                {{":R", value.typeId() == QMetaType::QByteArray ? value : QVariant("x")}});
    Database db(server.settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    auto whole = db.read("qry_arac", select);
    QVERIFY(whole && whole->next());
    QCOMPARE(whole->value(0), value);
    failColumnFetch = true;
    auto broken = db.read("qry_arac", select);
    failColumnFetch = false;
    QVERIFY(!broken);
    QCOMPARE(dialogs.messages, QStringList{"qry_arac"});
    QCOMPARE(dialogs.errors.size(), 1);
    dialogs.clear();
    auto again = db.read("qry_arac", select);  // the link is still good
    QVERIFY(again && again->next());
    QCOMPARE(again->value(0), value);
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Settings whose password could not be read never connect, not even to an account without
  // a password: no attempt reaches the server.
  void unreadablePasswordNeverConnects() {
    auto& server = TestServer::instance();
    server.exec("CREATE USER IF NOT EXISTS 'sifresiz'@'localhost'");
    server.exec("GRANT SELECT ON vistakodata.* TO 'sifresiz'@'localhost'");
    const auto drop = qScopeGuard([&] { server.exec("DROP USER 'sifresiz'@'localhost'"); });
    Settings settings = server.settings();
    settings.userName = "sifresiz";
    settings.password.clear();
    settings.passwordUnreadable = true;
    settings.problem = "Anahtar dosyası yok: user.key.";
    const qlonglong before = server.status("Connections");
    Database db(settings);
    FailurePresenter::attach(db);
    QVERIFY(!db.open());
    QVERIFY(!db.read("Query1", kCount));
    QCOMPARE(server.status("Connections") - before, 0);
    QVERIFY(!db.isOpen());
    QCOMPARE(dialogs.errors.size(), 2);
    QVERIFY2(dialogs.errors.first().contains("Anahtar dosyası yok"),
             qPrintable(dialogs.errors.first()));
  }

  // Ending an earlier session before looking up what its commit did: only on the same server.
  void earlierSessionIsEndedOnlyOnItsServer() {
    auto& server = TestServer::instance();
    Database db(server.settings()), other(server.settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open() && other.open());
    const SessionRef earlier = other.session();
    QCOMPARE(earlier.threadId, other.sessionId());
    SessionRef elsewhere = earlier;
    elsewhere.hostname += ".baska";
    QCOMPARE(db.endEarlierSession("Query1", elsewhere), Database::EarlierSession::OtherServer);
    QVERIFY(other.read("Query1", kCount));  // left alone
    QCOMPARE(db.endEarlierSession("Query1", earlier), Database::EarlierSession::Ended);
    QCOMPARE(server
                 .scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = :I",
                         {{":I", qulonglong(earlier.threadId)}})
                 .toInt(),
             0);
    // An id of an earlier run of the server may name another session now: left alone.
    SessionRef earlierRun = other.session();
    earlierRun.threadId = db.sessionId() + 1000;
    earlierRun.startedAt -= 3600;
    QCOMPARE(db.endEarlierSession("Query1", earlierRun), Database::EarlierSession::Ended);
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A write whose link is cut while the server runs it is never sent again.
  void writeCutInTheMiddleIsNotRepeated() {
    Database db(TestServer::instance().settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    std::thread killer = killLater(db.sessionId(), 500);
    auto w = db.write("qry_arac", kSlowInsert);
    killer.join();
    QVERIFY(!w);
    QCOMPARE(w.failure().kind, FailureClass::Unreachable);
    QCOMPARE(dialogs.shown, (QStringList{"qry_arac", FailurePresenter::kConnectionProblem}));
    QTest::qWait(2500);  // a repeated insert would have finished by now
    QCOMPARE(count(), 0);
  }

  // A transaction that loses its link did not happen: nothing is left and nothing repeated.
  void transactionThatLosesItsLinkLeavesNothing() {
    auto& server = TestServer::instance();
    Database db(server.settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    int runs = 0;
    const auto outcome = db.transaction("qry_arac", [&](Transaction& t) {
      ++runs;
      if (!t.write(kInsert, {{":SIRKET", "1"}, {":PLAKA", "34 A 1"}})) return false;
      server.killSession(db.sessionId());
      return bool(t.write(kInsert, {{":SIRKET", "1"}, {":PLAKA", "34 A 2"}}));
    });
    QVERIFY(!outcome);
    QCOMPARE(outcome.failure->kind, FailureClass::Unreachable);
    QVERIFY(!outcome.failure->outcomeUnknown);
    QCOMPARE(runs, 1);
    QCOMPARE(dialogs.shown, (QStringList{"qry_arac", FailurePresenter::kConnectionProblem}));
    QCOMPARE(count(), 0);
    QVERIFY(db.read("qry_arac", kCount));  // the connection works again
  }

  // The link lost during the commit itself: the outcome is unknown, and the caller learns the
  // keys the transaction wrote so that it can look them up.
  void commitWithLostLinkHasUnknownOutcome() {
    auto& server = TestServer::instance();
    Database db(server.settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    db.setBeforeCommit([&] { server.killSession(db.sessionId()); });
    int runs = 0;
    const auto outcome = db.transaction("qry_arac", [&](Transaction& t) {
      ++runs;
      return bool(t.write(kInsert, {{":SIRKET", "1"}, {":PLAKA", "34 A 1"}}));
    });
    QVERIFY(!outcome);
    QVERIFY(outcome.failure->outcomeUnknown);
    QCOMPARE(outcome.failure->writtenKeys.size(), 1);
    QCOMPARE(runs, 1);
    QCOMPARE(dialogs.shown, (QStringList{"qry_arac", FailurePresenter::kConnectionProblem}));
    db.setBeforeCommit({});
    QVERIFY(db.read("qry_arac", kCount));  // the connection works again
  }

  void transactionCommitsOrRollsBack() {
    Database db(TestServer::instance().settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    auto rolledBack = db.transaction("qry_arac", [&](Transaction& t) {
      t.write(kInsert, {{":SIRKET", "1"}, {":PLAKA", "34 A 1"}});
      return false;
    });
    QVERIFY(!rolledBack && !rolledBack.failure);
    QCOMPARE(count(), 0);
    auto committed = db.transaction("qry_arac", [&](Transaction& t) {
      return t.write(kInsert, {{":SIRKET", "1"}, {":PLAKA", "34 A 1"}}) &&
             t.write(kInsert, {{":SIRKET", "1"}, {":PLAKA", "34 A 2"}});
    });
    QVERIFY(committed);
    QCOMPARE(committed.writtenKeys.size(), 2);
    QCOMPARE(count(), 2);
    // A failing statement rolls the whole transaction back, and is reported once.
    auto failed = db.transaction("qry_arac", [&](Transaction& t) {
      t.write(kInsert, {{":SIRKET", "1"}, {":PLAKA", "34 A 3"}});
      t.write(kInsert, {{":SIRKET", "1"}, {":PLAKA", QString(21, 'X')}});
      return true;
    });
    QVERIFY(!failed);
    QCOMPARE(failed.failure->kind, FailureClass::RefusedValue);
    QCOMPARE(count(), 2);
    QCOMPARE(dialogs.messages, QStringList{"qry_arac"});
    QCOMPARE(dialogs.errors.size(), 1);
  }

  // A lock held elsewhere past the lock-wait timeout: the server gives up on the transaction,
  // which then runs once more as a whole.
  void lockWaitTimeoutRunsTheTransactionOnceMore() {
    auto& server = TestServer::instance();
    server.exec(kInsert, {{":SIRKET", "1"}, {":PLAKA", "34 A 1"}});
    server.exec("SET GLOBAL innodb_lock_wait_timeout = 1");
    SqlLink holder(server.server().adminLink("vistakodata"));
    QVERIFY(!holder.connect());
    QVERIFY(!holder.command("START TRANSACTION"));
    QVERIFY(holder.query("SELECT * FROM ARACLAR FOR UPDATE"));

    Database db(server.settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    int runs = 0;
    const auto outcome = db.transaction("qry_arac", [&](Transaction& t) {
      if (++runs == 2) holder.command("COMMIT");  // the other client is done by now
      return bool(t.write("UPDATE ARACLAR SET PLAKASI = '34 B 1'"));
    });
    server.exec("SET GLOBAL innodb_lock_wait_timeout = 50");
    QVERIFY(outcome);
    QCOMPARE(runs, 2);
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(server.scalar("SELECT PLAKASI FROM ARACLAR").toString(), "34 B 1");
  }

  // A real deadlock between two clients that check for a member and insert it: one of them is
  // rolled back, runs again and then finds the other's row.
  void deadlockRunsTheTransactionOnceMore() {
    auto& server = TestServer::instance();
    const LinkSettings admin = server.server().adminLink("vistakodata");
    Database db(server.settings());
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    const QString check = "SELECT KAYITNO FROM KULLANICILAR WHERE EMAIL = :E FOR UPDATE";
    const QString insert = "INSERT INTO KULLANICILAR (EMAIL) VALUES (:E)";
    std::atomic<bool> otherChecked = false;
    std::thread other([&] {
      SqlLink link(admin);
      if (link.connect()) return;
      link.command("START TRANSACTION");
      link.query(check, {{":E", "ayni@ornek.com.tr"}});
      otherChecked = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (link.execute(insert, {{":E", "ayni@ornek.com.tr"}}))
        link.command("COMMIT");
      else
        link.command("ROLLBACK");
    });
    int runs = 0;
    bool foundOther = false;
    const auto outcome = db.transaction("qry_uye", [&](Transaction& t) {
      ++runs;
      while (!otherChecked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      auto existing = t.read(check, {{":E", "ayni@ornek.com.tr"}});
      if (!existing) return false;
      if (!existing->isEmpty()) {
        foundOther = true;
        return false;
      }
      return bool(t.write(insert, {{":E", "ayni@ornek.com.tr"}}));
    });
    other.join();
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(server.scalar("SELECT COUNT(*) FROM KULLANICILAR").toInt(), 1);
    // Whichever client lost, exactly one member was stored and nobody saw an error.
    QVERIFY(outcome.committed || (runs == 2 && foundOther));
  }

  // A server that stops answering ends the statement after the timeout, with the connection
  // message, instead of freezing the window.
  void timeoutEndsAStatementOnAFrozenServer() {
    auto& server = TestServer::instance();
    Settings settings = server.settings();
    settings.timeoutSeconds = 2;
    Database db(settings);
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    server.pause();
    QElapsedTimer clock;
    clock.start();
    auto q = db.read("Query1", kCount);
    const qint64 elapsed = clock.elapsed();
    server.resume();
    QVERIFY(!q);
    QCOMPARE(q.failure().kind, FailureClass::Unreachable);
    QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
    QCOMPARE(dialogs.shown, (QStringList{"Query1", FailurePresenter::kConnectionProblem}));
    dialogs.clear();
    QVERIFY(db.read("Query1", kCount));
  }

  // A member's account that has all the connections the server allows it: the next connection
  // is refused, and the user is told why in words of the program, not the server's.
  void accountAtItsConnectionLimitSaysSo() {
    const LocalServer& server = TestServer::instance().server();
    QVERIFY(
        !server.runScript("CREATE OR REPLACE USER 'u_sinirli'@'localhost' IDENTIFIED VIA "
                          "ed25519 USING PASSWORD('Sinir.Sifre1') WITH MAX_USER_CONNECTIONS 1; "
                          "GRANT SELECT ON vistakodata.* TO 'u_sinirli'@'localhost'"));
    const auto dropUser =
        qScopeGuard([&] { server.runScript("DROP USER IF EXISTS 'u_sinirli'@'localhost'"); });
    Settings settings = TestServer::instance().settings();
    settings.userName = "u_sinirli";
    settings.password = "Sinir.Sifre1";
    settings.memberAccount = true;
    Database first(settings);
    FailurePresenter::attach(first);
    QVERIFY(first.open());
    QVERIFY(dialogs.shown.isEmpty());

    Database second(settings);
    FailurePresenter::attach(second);
    QVERIFY(!second.open());
    QCOMPARE(dialogs.shown, QStringList{FailurePresenter::kConnectionLimit});
    auto q = second.read("Query1", kCount, {}, Report::ToCaller);
    QVERIFY(!q);
    QCOMPARE(q.failure().code, 1226u);
    QCOMPARE(q.failure().kind, FailureClass::ConnectionLimit);
  }

  // A server on a loopback port with a certificate: only a link encrypted with a certificate
  // that chains to the CA and names the host carries the credentials.
  void tlsVerifiesCertificateAndHost_data() {
    QTest::addColumn<QString>("caName");
    QTest::addColumn<bool>("required");
    QTest::addColumn<bool>("connects");
    QTest::newRow("right CA, TLS required") << "server" << true << true;
    QTest::newRow("right CA only") << "server" << false << true;
    QTest::newRow("foreign CA") << "foreign" << true << false;
    QTest::newRow("certificate for another host") << "otherhost" << true << false;
  }
  void tlsVerifiesCertificateAndHost() {
    QFETCH(QString, caName);
    QFETCH(bool, required);
    QFETCH(bool, connects);
    QVERIFY(startTlsServer());
    Settings settings;
    settings.server = "127.0.0.1";
    settings.port = tlsPort;
    settings.database = "vistakodata";
    settings.userName = "tls_user";
    settings.password = "TlsPassword1";
    settings.tlsRequired = required;
    settings.tlsCaFile = tlsFolder.filePath(caName + "-ca.pem");
    Database db(settings);
    FailurePresenter::attach(db);
    QCOMPARE(db.open(), connects);
    if (connects) {
      auto q = db.read("Query1", "SHOW STATUS LIKE 'Ssl_cipher'");
      QVERIFY(q && q->next());
      QVERIFY(!q->value(1).toString().isEmpty());
      QVERIFY(dialogs.shown.isEmpty());
    } else {
      QCOMPARE(dialogs.errors.size(), 1);
      QVERIFY2(dialogs.errors.first().contains("TLS"), qPrintable(dialogs.errors.first()));
      QVERIFY(!dialogs.shown.contains(FailurePresenter::kConnectionProblem));
    }
  }

  // "localhost" with a port is reached on that port over TCP, not through the client
  // library's default socket.
  void localhostWithPortUsesTcp() {
    QVERIFY(startTlsServer());
    Settings settings;
    settings.server = "localhost";
    settings.port = tlsPort;
    settings.database = "vistakodata";
    settings.userName = "tls_user";
    settings.password = "TlsPassword1";
    Database db(settings);
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    auto q = db.read("Query1", "SELECT @@port");
    QVERIFY(q && q->next());
    QCOMPARE(q->value(0).toInt(), tlsPort);
    QVERIFY(dialogs.shown.isEmpty());
  }

  // "Require TLS" against a server without TLS: refused before any credentials are sent (the
  // server logs no login), with its own message, and not tried again on every statement.
  void requiredTlsIsRefusedBeforeCredentials() {
    auto& server = TestServer::instance();
    QTemporaryDir logFolder;
    const QString log = logFolder.filePath("general.log");
    server.exec("SET GLOBAL general_log_file = :F", {{":F", log}});
    server.exec("SET GLOBAL general_log = 1");
    Settings settings = server.settings();
    settings.tlsRequired = true;  // the test server offers no TLS
    Database db(settings);
    FailurePresenter::attach(db);
    QVERIFY(!db.open());
    const qlonglong before = server.status("Connections");
    auto q = db.read("Query1", kCount);
    QCOMPARE(server.status("Connections") - before, 0);
    server.exec("SET GLOBAL general_log = 0");
    QVERIFY(!q);
    QCOMPARE(q.failure().kind, FailureClass::Tls);
    QVERIFY(!db.isOpen());
    QCOMPARE(dialogs.errors.size(), 2);
    QVERIFY2(dialogs.errors.first().contains("desteklemiyor"), qPrintable(dialogs.errors.first()));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(!text.contains("galvora_test@"), text.constData());
  }
};

QTEST_MAIN(DatabaseTest)
#include "tst_database.moc"
