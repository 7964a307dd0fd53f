// The connection and its error policy against a real server: bound values, database errors,
// a server that goes away and comes back.
#include "database.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "test_environment.h"
#include "test_server.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool openssl(const QStringList& arguments, const QString& folder) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start("openssl", arguments);
  return process.waitForFinished(60000) && process.exitCode() == 0;
}

// A certificate authority, and a server certificate it signed, in `folder`.
bool makeCertificates(const QString& folder, const QString& name) {
  return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                  "/CN=" + name + " CA", "-keyout", name + "-ca.key", "-out", name + "-ca.pem"},
                 folder) &&
         openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
                  name + ".key", "-out", name + ".csr"},
                 folder) &&
         openssl({"x509", "-req", "-in", name + ".csr", "-CA", name + "-ca.pem", "-CAkey",
                  name + "-ca.key", "-CAcreateserial", "-days", "2", "-out", name + ".pem"},
                 folder);
}

int freeLoopbackPort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

const QString kInsert = "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES (:SIRKET, :PLAKA)";
const QString kCount = "SELECT COUNT(*) FROM ARACLAR";
}  // namespace

class DatabaseTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    TestServer::instance();
  }
  void init() {
    TestServer::instance().reset();
    dialogs.clear();
  }

  void boundValuesAreStoredLiterallyWithTurkishText() {
    Database db(TestServer::instance().settings());
    QVERIFY(db.open());
    const QString plate = "34 ĞÜŞ 'İı\" ; DROP TABLE ARACLAR; --";
    QVERIFY(db.run("qry_arac", kInsert, {{":SIRKET", "1"}, {":PLAKA", plate.left(20)}},
                   StatementKind::Write));
    auto q = db.run("qry_arac", "SELECT PLAKASI, KILOMETRE, SATISTARIHI FROM ARACLAR");
    QVERIFY(q && q->next());
    QCOMPARE(q->value("PLAKASI").toString(), plate.left(20));
    // NULL columns arrive as NULL, so the load's default applies to them only.
    QCOMPARE(uIsNull(q->value("KILOMETRE"), 0), QVariant(0));
    QVERIFY(uIsNull(q->value("SATISTARIHI"), "").toString().isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A refused statement names its query object, shows the server's text and runs nothing more.
  void statementErrorIsReportedOnceAndNotAsSuccess_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("too long") << "INSERT INTO ARACLAR (PLAKASI) VALUES (:V)" << QString(21, 'X')
                              << "Data too long";
    QTest::newRow("comma decimal") << "INSERT INTO ARACLAR (KILOMETRE) VALUES (:V)"
                                   << "1250,5"
                                   << "truncated";
    QTest::newRow("empty date") << "INSERT INTO ARACLAR (SATISTARIHI) VALUES (:V)"
                                << ""
                                << "Incorrect date";
  }
  void statementErrorIsReportedOnceAndNotAsSuccess() {
    QFETCH(QString, sql);
    QFETCH(QString, value);
    QFETCH(QString, errorPart);
    Database db(TestServer::instance().settings());
    QVERIFY(db.open());
    QVERIFY(!db.run("qry_arac", sql, {{":V", value}}, StatementKind::Write));
    QCOMPARE(dialogs.messages, QStringList{"qry_arac"});
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY2(dialogs.errors.first().contains(errorPart), qPrintable(dialogs.errors.first()));
    QVERIFY(db.isOpen());
    QCOMPARE(TestServer::instance().scalar(kCount).toInt(), 0);
  }

  void openWithServerDownSaysSoAndLaterStatementsReconnect() {
    TestServer::instance().stop();
    Database db(TestServer::instance().settings());
    QVERIFY(!db.open());
    QCOMPARE(dialogs.shown, QStringList{Database::kConnectionProblem});
    dialogs.clear();
    QVERIFY(!db.run("Query1", kCount));  // one attempt to reconnect, one message
    QCOMPARE(dialogs.shown, (QStringList{"Query1", Database::kConnectionProblem}));

    TestServer::instance().start();
    dialogs.clear();
    auto q = db.run("Query1", kCount);
    QVERIFY(q && q->next());
    QCOMPARE(q->value(0).toInt(), 0);
    QVERIFY(db.isOpen());
    QVERIFY(dialogs.shown.isEmpty());
  }

  void serverStoppedUnderOpenConnection() {
    Database db(TestServer::instance().settings());
    QVERIFY(db.open());
    TestServer::instance().stop();
    QVERIFY(!db.run("qry_arac", kCount));
    QCOMPARE(dialogs.shown, (QStringList{"qry_arac", Database::kConnectionProblem}));
    QVERIFY(!db.isOpen());
    TestServer::instance().start();
  }

  // The server restarted while the connection was idle: a read is repeated on a new link
  // without a word to the user.
  void readIsRepeatedAfterReconnect() {
    Database db(TestServer::instance().settings());
    QVERIFY(db.open());
    TestServer::instance().exec(kInsert, {{":SIRKET", "1"}, {":PLAKA", "06 ABC 06"}});
    TestServer::instance().stop();
    TestServer::instance().start();
    auto q = db.run("qry_arac", "SELECT PLAKASI FROM ARACLAR WHERE SIRKETKODU = :S", {{":S", "1"}});
    QVERIFY(q && q->next());
    QCOMPARE(q->value(0).toString(), "06 ABC 06");
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A write that met a lost link may or may not have run: it is never sent again, the user is
  // told to check the record, and the connection is usable for the next statement.
  void writeIsNeverRepeatedAfterLostLink() {
    Database db(TestServer::instance().settings());
    QVERIFY(db.open());
    TestServer::instance().stop();
    TestServer::instance().start();
    QVERIFY(!db.run("qry_arac", kInsert, {{":SIRKET", "1"}, {":PLAKA", "35 X 1"}},
                    StatementKind::Write));
    QCOMPARE(dialogs.shown, (QStringList{"qry_arac", Database::kConnectionProblem}));
    QCOMPARE(TestServer::instance().scalar(kCount).toInt(), 0);
    dialogs.clear();
    QVERIFY(db.run("qry_arac", kInsert, {{":SIRKET", "1"}, {":PLAKA", "35 X 1"}},
                   StatementKind::Write));
    QCOMPARE(TestServer::instance().scalar(kCount).toInt(), 1);
    QVERIFY(dialogs.shown.isEmpty());
  }

  void wrongPasswordShowsTheServerTextButNotThePassword() {
    Settings settings = TestServer::instance().settings();
    settings.password = "yanlis-sifre-4711";
    Database db(settings);
    QVERIFY(!db.open());
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY(dialogs.errors.first().contains("Access denied"));
    QVERIFY(!dialogs.shown.join('\n').contains(settings.password));
  }

  // A server on a loopback port with a certificate: the right CA gives an encrypted link that
  // passes the TLS requirement, a foreign CA is refused.
  void tlsWithCaFile() {
    QTemporaryDir folder(QDir::tempPath() + "/galvora-tls-XXXXXX");
    QVERIFY(makeCertificates(folder.path(), "server"));
    QVERIFY(makeCertificates(folder.path(), "foreign"));
    const int port = freeLoopbackPort();
    QVERIFY(port > 0);
    LocalServer server(folder.path() + "/db");
    QString error;
    QVERIFY2(server.initialise(&error), qPrintable(error));
    QVERIFY2(server.start(&error, {"--skip-networking=0", "--bind-address=127.0.0.1",
                                   QString("--port=%1").arg(port),
                                   "--ssl-cert=" + folder.filePath("server.pem"),
                                   "--ssl-key=" + folder.filePath("server.key")}),
             qPrintable(error));
    QVERIFY2(provisionDatabase(server, "vistakodata", "tls_user", "TlsPassword1", &error),
             qPrintable(error));

    Settings settings;
    settings.server = "127.0.0.1";
    settings.port = port;
    settings.userName = "tls_user";
    settings.password = "TlsPassword1";
    settings.tlsRequired = true;
    settings.tlsCaFile = folder.filePath("server-ca.pem");
    {
      Database db(settings);
      QVERIFY(db.open());
      auto q = db.run("Query1", "SHOW STATUS LIKE 'Ssl_cipher'");
      QVERIFY(q && q->next());
      QVERIFY(!q->value(1).toString().isEmpty());
    }
    QVERIFY(dialogs.shown.isEmpty());

    settings.tlsCaFile = folder.filePath("foreign-ca.pem");
    Database refused(settings);
    QVERIFY(!refused.open());
    QCOMPARE(dialogs.shown, QStringList{Database::kConnectionProblem});
  }

  void requiredTlsIsRefusedWithoutEncryption() {
    Settings settings = TestServer::instance().settings();
    settings.tlsRequired = true;  // the test server offers no TLS
    Database db(settings);
    QVERIFY(!db.open());
    QCOMPARE(dialogs.shown, QStringList{Database::kConnectionProblem});
    QVERIFY(!db.isOpen());
  }
};

QTEST_MAIN(DatabaseTest)
#include "tst_database.moc"
