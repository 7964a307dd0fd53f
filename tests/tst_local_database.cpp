// The program's own database server for installations without a configured server: created on
// first use, shared by every running copy, closed to other users and to password logins.
#include "database.h"
#include "failure_presenter.h"
#include "local_database.h"
#include "password_hash.h"
#include "schema_version.h"
#include "scripted_dialogs.h"
#include "test_environment.h"
#include "waiting.h"

#include <sys/stat.h>
#include <csignal>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

int modeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

int count(Database& db, const QString& sql) {
  auto q = db.read("Query1", sql);
  return q && q->next() ? q->value(0).toInt() : -1;
}

// The demo member's own account, on the settings of a copy: the first member, u1.
Settings demo(const Settings& settings) {
  return settings.asMember(QStringLiteral("u1"), QString::fromLatin1(kDemoPassword));
}

// Settings of a copy of the program, and its share of the local server.
struct Copy {
  Settings settings;
  std::unique_ptr<LocalDatabase> local;
  QString error;
  explicit Copy(const QString& folder) { local = LocalDatabase::start(settings, &error, folder); }
};

}  // namespace

class LocalDatabaseTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  QTemporaryDir folder{QDir::tempPath() + "/galvora-local-XXXXXX"};
  QString base() const { return folder.path() + "/mariadb"; }

 private Q_SLOTS:
  void initTestCase() { initTestEnvironment(); }
  void init() { dialogs.clear(); }

  void firstStartCreatesSchemaAndDemoMember() {
    Copy copy(base());
    QVERIFY2(copy.local, qPrintable(copy.error));
    QCOMPARE(copy.settings.socket, base() + "/mysqld.sock");
    QVERIFY(!copy.settings.password.isEmpty());
    QCOMPARE(modeOf(base()), 0700);
    QVERIFY(!copy.settings.registrationPassword.isEmpty());
    QCOMPARE(copy.settings.database, "vistakodata_uye");
    QCOMPARE(modeOf(base() + "/galvora_yerel.secret"), 0600);
    QCOMPARE(modeOf(base() + "/galvora_kayit.secret"), 0600);

    // The registration account before sign-in; the demo member on its own account.
    Database registration(copy.settings.asRegistration());
    FailurePresenter::attach(registration);
    QVERIFY(registration.open());
    Database db(demo(copy.settings));
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    QCOMPARE(count(db,
                   "SELECT COUNT(*) FROM information_schema.COLUMNS "
                   "WHERE TABLE_SCHEMA = 'vistakodata_uye' AND TABLE_NAME = 'ARACLAR'"),
             186 + 1);  // the table's columns and the row's version
    // The member runs the database's routines.
    QCOMPARE(count(db, "SELECT SEMA_SURUMU()"), kSchemaVersion);
    QVERIFY(count(db, "SELECT SONRAKI_ARAC_NO()") > 0);
    auto demo = db.read("Query1", "SELECT * FROM KULLANICILAR WHERE EMAIL = :EMAIL",
                        {{":EMAIL", QString::fromLatin1(kDemoEmail)}});
    QVERIFY(demo && demo->next());
    QVERIFY(passwordMatches(demo->value("SIFRE").toString(), QString::fromLatin1(kDemoPassword)));
    QCOMPARE(demo->value("DURUM").toString(), "A");
    QCOMPARE(demo->value("SIRKETKODU").toString(), demo->value("KAYITNO").toString());
    QCOMPARE(demo->value("KULLANICIKODU").toString(), demo->value("KAYITNO").toString());
    QCOMPARE(demo->value("USERKOD").toString(), demo->value("KAYITNO").toString());
    QCOMPARE(demo->value("FIRMAKISAADI").toString(), "DEMO");
    QVERIFY(!demo->next());
    QVERIFY(dialogs.shown.isEmpty());
  }

  // No account signs in with an empty password; the administrators have no password login at
  // all, only the socket as the system user.
  void noPasswordlessAccounts() {
    Copy copy(base());
    QVERIFY2(copy.local, qPrintable(copy.error));
    SqlLink admin(copy.local->server().adminLink());
    QVERIFY(!admin.connect());
    auto accounts = admin.query("SELECT User, Host, Priv FROM mysql.global_priv");
    QVERIFY(accounts);
    int administrators = 0;
    while (accounts->next()) {
      const QString user = accounts->value(0).toString();
      const QJsonObject priv = QJsonDocument::fromJson(accounts->value(2).toByteArray()).object();
      // "auth_or" lists other ways to sign in; an empty object stands for the main one.
      bool alternatives = false;
      for (const QJsonValue& other : priv["auth_or"].toArray())
        alternatives = alternatives || !other.toObject().isEmpty();
      const bool socketOnly = priv["plugin"].toString() == "unix_socket" && !alternatives;
      const bool locked = priv["account_locked"].toBool();
      const bool hasPassword = !priv["authentication_string"].toString().isEmpty();
      QVERIFY2(socketOnly || locked || hasPassword, qPrintable(accounts->value(2).toString()));
      if (user == "root" || user == systemUserName()) {
        QVERIFY2(socketOnly, qPrintable(accounts->value(2).toString()));
        ++administrators;
      } else {
        LinkSettings empty;
        empty.socket = copy.settings.socket;
        empty.user = user;
        SqlLink attempt(empty);
        QVERIFY2(attempt.connect().has_value(), qPrintable(user));
      }
    }
    QVERIFY(administrators >= 1);
  }

  // A copy started while another runs uses the same server and account; the server goes on
  // until the last copy ends, and comes back when it ended under the program.
  void copiesShareTheServer() {
    auto first = std::make_unique<Copy>(base());
    QVERIFY2(first->local, qPrintable(first->error));
    Copy second(base());
    QVERIFY2(second.local, qPrintable(second.error));
    QCOMPARE(second.settings.password, first->settings.password);
    QCOMPARE(second.settings.registrationPassword, first->settings.registrationPassword);

    Database a(demo(first->settings)), b(demo(second.settings));
    FailurePresenter::attach(a);
    FailurePresenter::attach(b);
    QWidget window;
    window.show();
    b.setBeforeReconnect([server = second.local->server()] { LocalDatabase::startAgain(server); });
    QVERIFY(a.open() && b.open());
    QCOMPARE(count(a, "SELECT COUNT(*) FROM KULLANICILAR"), 1);
    QCOMPARE(count(b, "SELECT COUNT(*) FROM KULLANICILAR"), 1);

    a.close();
    first.reset();  // the first copy ends: the second keeps working
    QVERIFY(second.local->server().isRunning());
    QCOMPARE(count(b, "SELECT COUNT(*) FROM KULLANICILAR"), 1);

    // The server dies under the program: the next statement brings it back, off the window's
    // thread while the window keeps painting.
    const qint64 pid = second.local->server().serverPid();
    QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
    QTRY_VERIFY(!second.local->server().isRunning());
    QElapsedTimer clock;
    qint64 last = 0, maxGap = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
      maxGap = std::max(maxGap, clock.elapsed() - last);
      last = clock.elapsed();
    });
    clock.start();
    ticker.start(10);
    QCOMPARE(count(b, "SELECT COUNT(*) FROM KULLANICILAR"), 1);
    ticker.stop();
    maxGap = std::max(maxGap, clock.elapsed() - last);  // a stall up to the end counts too
    QVERIFY2(maxGap < 100, qPrintable(QString::number(maxGap)));
    QVERIFY(second.local->server().serverPid() != pid);
    QVERIFY(dialogs.shown.isEmpty());

    b.close();
    const LocalServer& server = second.local->server();
    const QString pidFile = server.pidFile();
    second.local.reset();  // the last copy ends: the server stops
    QVERIFY(!LocalServer(base()).isRunning());
    Q_UNUSED(pidFile);
  }

  // A copy that cannot read the account's password (its protected file is damaged) does not
  // start, and its settings connect to nothing: never with an empty password.
  void unreadableAccountPasswordConnectsNothing() {
    Copy first(base());
    QVERIFY2(first.local, qPrintable(first.error));
    const QString secret = base() + "/galvora_kayit.secret";
    QByteArray saved;
    {
      QFile file(secret);
      QVERIFY(file.open(QIODevice::ReadWrite));
      saved = file.readAll();
      file.resize(0);
      file.write("bozuk");
    }
    Copy second(base());
    {
      QFile file(secret);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(saved);
    }
    QVERIFY(!second.local);
    QVERIFY(!second.error.isEmpty());
    QVERIFY(second.settings.registrationPasswordUnreadable);
    Database db(second.settings.asRegistration());
    FailurePresenter::attach(db);
    QVERIFY(!db.open());
    QVERIFY(!db.isOpen());
    QCOMPARE(dialogs.errors.size(), 1);
  }

  // A copy alone with the server gives the account a new password; data stays.
  void laterStartKeepsDataAndRenewsThePassword() {
    QString oldPassword;
    {
      Copy first(base());
      QVERIFY2(first.local, qPrintable(first.error));
      oldPassword = first.settings.password;
    }
    Copy second(base());
    QVERIFY2(second.local, qPrintable(second.error));
    QVERIFY(second.settings.password != oldPassword);
    Database db(demo(second.settings));
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    QCOMPARE(count(db, "SELECT COUNT(*) FROM KULLANICILAR"), 1);
    Settings stale = second.settings;
    stale.password = oldPassword;
    Database old(stale);
    FailurePresenter::attach(old);
    QVERIFY(!old.open());
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY(dialogs.errors.first().contains("Access denied"));
  }

  // A local database of an earlier version, whose members have no accounts of their own: one
  // whose password is still in clear text gets its account from the server itself at the next
  // start; the program's own account is handed no password.
  void earlierMembersGetTheirAccounts() {
    {
      Copy first(base());
      QVERIFY2(first.local, qPrintable(first.error));
      QVERIFY(!first.local->server().runScript(
          "DROP USER 'u1'@'%'; DELETE FROM vistakodata.UYEHESAPLARI;"
          "UPDATE vistakodata.KULLANICILAR SET SIFRE = 'galvora' WHERE KAYITNO = 1",
          "vistakodata"));
    }
    Copy copy(base());
    QVERIFY2(copy.local, qPrintable(copy.error));
    Database member(demo(copy.settings));
    QVERIFY(!member.connect(Report::ToCaller));
    QCOMPARE(count(member, "SELECT COUNT(*) FROM KULLANICILAR"), 1);
    Database program(copy.settings);
    FailurePresenter::attach(program);
    QVERIFY(!program.read("Query1", "SELECT * FROM KULLANICILAR", {}, Report::ToCaller));
  }

  // A server that a crashed run left behind is used; a process that merely appears in the pid
  // file, but serves no data folder of ours, is left alone.
  void leftoversAreHandledByTheirCommandLine() {
    {
      LocalServer leftover(base());
      QString error;
      QVERIFY2(leftover.start(&error), qPrintable(error));
      const qint64 pid = leftover.serverPid();
      Copy copy(base());
      QVERIFY2(copy.local, qPrintable(copy.error));
      QCOMPARE(copy.local->server().serverPid(), pid);
      Database db(demo(copy.settings));
      FailurePresenter::attach(db);
      QVERIFY(db.open());
    }
    QProcess stranger;
    stranger.start("sleep", {"60"});
    QVERIFY(stranger.waitForStarted());
    {
      QFile pidFile(base() + "/mysqld.pid");
      QVERIFY(pidFile.open(QIODevice::WriteOnly));
      pidFile.write(QByteArray::number(stranger.processId()) + "\n");
    }
    {
      Copy copy(base());
      QVERIFY2(copy.local, qPrintable(copy.error));
      QVERIFY(copy.local->server().serverPid() != stranger.processId());
    }
    QCOMPARE(stranger.state(), QProcess::Running);
    stranger.kill();
    stranger.waitForFinished();
  }

  // The start runs off the window's thread: the splash keeps painting, after a moment the box
  // says why, and İptal returns at once; the start given up ends on its own and keeps no share
  // of the server, so the next copy is alone with it.
  void startWhileWaiting_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("the start ends") << false;
    QTest::newRow("İptal") << true;
  }
  void startWhileWaiting() {
    QFETCH(bool, cancel);
    QTemporaryDir own(QDir::tempPath() + "/galvora-wait-XXXXXX");
    const QString folder = own.path() + "/mariadb";  // a new server: seconds to set up
    QWidget splash;
    splash.show();
    QElapsedTimer clock, sinceCancel;
    qint64 last = 0, maxGap = 0;
    QString reason;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
      maxGap = std::max(maxGap, clock.elapsed() - last);
      last = clock.elapsed();
      QProgressDialog* box = waiting::box();
      if (!box || !box->isVisible() || !reason.isEmpty()) return;
      reason = box->labelText();
      QCOMPARE(box->parentWidget(), &splash);
      if (!cancel) return;
      sinceCancel.start();
      box->findChild<QPushButton*>()->click();
    });
    Settings settings;
    QString error;
    bool cancelled = false;
    clock.start();
    ticker.start(10);
    std::unique_ptr<LocalDatabase> local =
        LocalDatabase::startWhileWaiting(&splash, settings, &error, &cancelled, folder);
    ticker.stop();
    maxGap = std::max(maxGap, clock.elapsed() - last);  // a stall up to the end counts too
    // A start that blocked the window would stall it for seconds; a loaded machine alone
    // (sanitizers, other builds) pauses it for up to some 100 ms.
    QVERIFY2(maxGap < 250, qPrintable(QString::number(maxGap)));
    QCOMPARE(reason, kLocalStartReason);
    QCOMPARE(cancelled, cancel);
    if (cancel) {
      QVERIFY2(sinceCancel.elapsed() < 200, qPrintable(QString::number(sinceCancel.elapsed())));
      QVERIFY(!local);
      QVERIFY(LocalDatabase::waitForAbandonedStarts(60'000));
      Copy next(folder);
      QVERIFY2(next.local, qPrintable(next.error));
    } else {
      QVERIFY2(local, qPrintable(error));
      QCOMPARE(settings.socket, folder + "/mysqld.sock");
      Database db(demo(settings));
      FailurePresenter::attach(db);
      QVERIFY(db.open());
      QCOMPARE(count(db, "SELECT COUNT(*) FROM KULLANICILAR"), 1);
      db.close();
      local.reset();
    }
    QVERIFY(!LocalServer(folder).isRunning());  // the last share stopped it
  }

  void folderOpenToOthersIsRefused() {
    QVERIFY(::chmod(QFile::encodeName(base()).constData(), 0755) == 0);
    Copy copy(base());
    QVERIFY(!copy.local);
    QVERIFY2(copy.error.contains("0700"), qPrintable(copy.error));
    QVERIFY(::chmod(QFile::encodeName(base()).constData(), 0700) == 0);
  }

  // A setup that fails (here: a password policy that refuses the account) says so without any
  // password in the message.
  void failedSetupShowsNoPassword() {
    if (!QFile::exists("/usr/lib/mysql/plugin/simple_password_check.so"))
      QSKIP("no password policy plugin on this machine");
    {
      LocalServer server(base());
      QString error;
      QVERIFY2(server.start(&error), qPrintable(error));
      QVERIFY(!server.runScript("INSTALL SONAME 'simple_password_check'"));
    }
    Copy copy(base());
    QVERIFY(!copy.local);
    QVERIFY(!copy.error.isEmpty());
    QVERIFY2(!copy.error.contains("IDENTIFIED"), qPrintable(copy.error));
    LocalServer server(base());
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY(!server.runScript("UNINSTALL SONAME 'simple_password_check'"));
    server.stop();
  }
};

QTEST_MAIN(LocalDatabaseTest)
#include "tst_local_database.moc"
