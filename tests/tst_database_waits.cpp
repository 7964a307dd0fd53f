// Statements run on the connection's worker while the window waits: against a server that
// stops answering, the window keeps painting, İptal gives it back at once, a statement that
// outlives its time ends within the timeout and two seconds, and a change given up is stored
// whole or not at all, never twice.
#include "database.h"
#include "failure_presenter.h"
#include "scripted_dialogs.h"
#include "test_environment.h"
#include "test_server.h"
#include "window_ticker.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>
#include <thread>

namespace {

const QString kInsert = "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('1', :PLAKA)";
const QString kCount = "SELECT COUNT(*) FROM ARACLAR";
constexpr int kTimeoutSeconds = 2;

int count() { return TestServer::instance().scalar(kCount).toInt(); }

// Presses İptal on the waiting box as soon as it shows; `pressed` starts then.
void giveUpWhenAsked(WindowTicker& ticker, QElapsedTimer& pressed) {
  ticker.onTick = [&](qint64) {
    if (!pressed.isValid() && pressCancelWhenShown()) pressed.start();
  };
}

}  // namespace

class DatabaseWaitsTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    TestServer::instance();
    warmUpWaitingBox();
  }
  void init() {
    TestServer::instance().reset();
    dialogs.clear();
  }

  // Each kind of statement against a paused server, given up by the user or by the clock.
  void pausedServer_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("userGivesUp");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("outcomeUnknown");
    const QString problem = FailurePresenter::kConnectionProblem;
    const QString notSaved = FailurePresenter::kCancelledNotSaved;
    QTest::newRow("sign-in, İptal") << "open" << true << QStringList{} << false;
    QTest::newRow("sign-in, time up") << "open" << false << QStringList{problem} << false;
    QTest::newRow("read, İptal") << "read" << true << QStringList{} << false;
    QTest::newRow("read, time up") << "read" << false << QStringList{"Query1", problem} << false;
    QTest::newRow("write, İptal") << "write" << true << QStringList{"qry_arac", problem} << true;
    // The link's own timeout ends the statement's preparation first: its execution was never
    // asked for.
    QTest::newRow("write, time up")
        << "write" << false << QStringList{"qry_arac", problem} << false;
    QTest::newRow("transaction, İptal")
        << "transaction" << true << QStringList{"qry_arac", notSaved} << false;
    QTest::newRow("transaction, time up")
        << "transaction" << false << QStringList{"qry_arac", problem} << false;
    QTest::newRow("commit, İptal") << "commit" << true << QStringList{"qry_arac", problem} << true;
    QTest::newRow("commit, time up")
        << "commit" << false << QStringList{"qry_arac", problem} << true;
  }
  void pausedServer() {
    QFETCH(QString, kind);
    QFETCH(bool, userGivesUp);
    QFETCH(QStringList, messages);
    QFETCH(bool, outcomeUnknown);
    auto& server = TestServer::instance();
    Settings settings = server.settings();
    settings.timeoutSeconds = kTimeoutSeconds;
    Database db(settings);
    FailurePresenter::attach(db);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (kind != "open") QVERIFY(db.open());
    auto thaw = qScopeGuard([&] { server.resume(); });
    if (kind == "commit")
      db.setBeforeCommit([&] { server.pause(); });
    else
      server.pause();

    const qint64 idle = idleGap(300);
    WindowTicker ticker;
    QElapsedTimer pressed;
    if (userGivesUp) giveUpWhenAsked(ticker, pressed);
    QElapsedTimer clock;
    clock.start();
    std::optional<DbFailure> failure;
    if (kind == "open") {
      if (!db.open()) failure = DbFailure{};
    } else if (kind == "read") {
      if (auto rows = db.read("Query1", kCount); !rows) failure = rows.failure();
    } else if (kind == "write") {
      if (auto w = db.write("qry_arac", kInsert, {{":PLAKA", "34 TEK"}}); !w) failure = w.failure();
    } else {
      const auto outcome = db.transaction("qry_arac", [](Transaction& t) {
        return t.write(kInsert, {{":PLAKA", "34 BIR"}}) && t.write(kInsert, {{":PLAKA", "34 IKI"}});
      });
      failure = outcome.failure;
    }
    const qint64 elapsed = clock.elapsed();
    const qint64 afterPress = pressed.isValid() ? pressed.elapsed() : -1;

    QVERIFY(failure);
    // A window that waited on the server would miss its ticks for seconds.
    QVERIFY2(ticker.gap() < idle + timeBound(150),
             qPrintable(QString("%1 ms, idle %2 ms").arg(ticker.gap()).arg(idle)));
    if (userGivesUp) {
      QVERIFY(afterPress >= 0);
      QVERIFY2(afterPress < idle + timeBound(200),
               qPrintable(QString("%1 ms, idle %2 ms").arg(afterPress).arg(idle)));
    } else {
      QVERIFY2(elapsed < kTimeoutSeconds * 1000 + Database::kGraceMs + 500,
               qPrintable(QString::number(elapsed)));
      QVERIFY2(elapsed >= kTimeoutSeconds * 1000, qPrintable(QString::number(elapsed)));
    }
    // On a loaded machine İptal can come while the write still waits for the link's thread: it
    // is then never sent, and said so.
    if (kind == "write" && userGivesUp && !failure->outcomeUnknown) {
      messages = QStringList{"qry_arac", FailurePresenter::kCancelledNotSaved};
      outcomeUnknown = false;
    }
    QCOMPARE(dialogs.shown, messages);
    if (kind != "open") {
      QCOMPARE(failure->cancelled, userGivesUp);
      QCOMPARE(failure->outcomeUnknown, outcomeUnknown);
      QCOMPARE(failure->kind, FailureClass::Unreachable);
    }
    QVERIFY(!db.isOpen());

    server.resume();
    thaw.dismiss();
    db.setBeforeCommit({});
    // Whatever was sent settles: the closed link rolls an open transaction back, a commit that
    // was sent lands or not; only then is what the table holds final.
    if (outcomeUnknown && !failure->lostSession.isEmpty())
      QCOMPARE(db.endEarlierSession("qry_arac", failure->lostSession), EarlierSession::Ended);
    else
      QTest::qWait(500);
    const int stored = count();
    if (kind == "transaction")
      QCOMPARE(stored, 0);
    else if (kind == "commit")
      QVERIFY2(stored == 0 || stored == 2, qPrintable(QString::number(stored)));
    else
      QVERIFY2(stored <= 1, qPrintable(QString::number(stored)));
    // The connection goes on, on a new link.
    dialogs.clear();
    auto again = db.read("Query1", kCount);
    QVERIFY(again);
    QVERIFY(again->next());
    QCOMPARE(again->value(0).toInt(), stored);
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Keys typed while a statement waits act neither then nor afterwards.
  void inputDuringAWaitIsDropped() {
    auto& server = TestServer::instance();
    Settings settings = server.settings();
    settings.timeoutSeconds = 1;
    Database db(settings);
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    QWidget window;
    auto* box = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    auto thaw = qScopeGuard([&] { server.resume(); });
    server.pause();
    WindowTicker ticker;
    bool typed = false;
    ticker.onTick = [&](qint64 now) {
      if (typed || now < 100) return;
      typed = true;
      QTest::keyClicks(box, "abc");
      QCoreApplication::postEvent(
          box, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    };
    QVERIFY(!db.read("Query1", kCount));
    QVERIFY(typed);
    QCoreApplication::processEvents();
    QCOMPARE(box->text(), QString());
    QTest::keyClicks(box, "ok");
    QCOMPARE(box->text(), "ok");
  }

  // A statement started while another one is waited for (a timer's refresh in the waiting
  // loop) and given up stops only itself: it waited behind the running one and never ran, so
  // the running UPDATE keeps its link, lands and says nothing.
  void nestedStatementGivenUpStopsOnlyItself_data() {
    QTest::addColumn<bool>("userGivesUp");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("İptal") << true << QStringList{};
    QTest::newRow("time up") << false
                             << QStringList{"Query2", FailurePresenter::kConnectionProblem};
  }
  void nestedStatementGivenUpStopsOnlyItself() {
    QFETCH(bool, userGivesUp);
    QFETCH(QStringList, messages);
    auto& server = TestServer::instance();
    const qulonglong key = server.exec(kInsert, {{":PLAKA", "34 ESKI"}}).lastInsertId;
    Settings settings = server.settings();
    settings.timeoutSeconds = kTimeoutSeconds;
    Database db(settings);
    FailurePresenter::attach(db);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(db.open());
    const unsigned long session = db.sessionId();

    // Once the UPDATE's box shows, the nested read starts; its own box gets İptal, or its
    // time (as a command's remaining time) runs out while it waits.
    QProgressDialog* outerBox = nullptr;
    std::optional<DbResult<Rows>> nested;
    QTimer pressNested;
    connect(&pressNested, &QTimer::timeout, this, [&] {
      QProgressDialog* box = waiting::box();
      if (box && box != outerBox && box->isVisible()) pressCancelWhenShown();
    });
    QTimer startNested;
    connect(&startNested, &QTimer::timeout, this, [&] {
      QProgressDialog* box = waiting::box();
      if (nested || !box || !box->isVisible()) return;
      outerBox = box;
      if (userGivesUp) pressNested.start(10);
      nested = db.read("Query2", kCount, {}, Report::ToUser,
                       userGivesUp ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(200));
      pressNested.stop();
    });
    startNested.start(10);
    const auto updated = db.write(
        "qry_arac", "UPDATE ARACLAR SET PLAKASI = :PLAKA WHERE KAYITNO = :K AND SLEEP(1.5) = 0",
        {{":PLAKA", "34 YENI"}, {":K", key}});
    startNested.stop();

    QVERIFY(nested);
    QVERIFY(!*nested);
    QCOMPARE(nested->failure().cancelled, userGivesUp);
    QVERIFY(nested->failure().notSent);
    QVERIFY2(updated, qPrintable(updated.failure().text));
    QCOMPARE(updated->foundRows, 1ULL);
    QCOMPARE(dialogs.shown, messages);
    QCOMPARE(
        server.scalar("SELECT PLAKASI FROM ARACLAR WHERE KAYITNO = :K", {{":K", key}}).toString(),
        "34 YENI");
    // The same link goes on.
    QVERIFY(db.isOpen());
    QVERIFY(db.read("Query1", kCount));
    QCOMPARE(db.sessionId(), session);
  }

  // A statement's time counts from its own start, not from the user's last key: one issued
  // long after it (a timer's refresh) still has all of it.
  void timeCountsFromTheStatementsStart() {
    auto& server = TestServer::instance();
    Settings settings = server.settings();
    settings.timeoutSeconds = 1;
    Database db(settings);
    FailurePresenter::attach(db);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(db.open());
    QTest::keyClick(window.windowHandle(), Qt::Key_A);  // the user's last key
    // Of the 3 s of a command counted from that key, some 300 ms are left.
    QTest::qWait(settings.timeoutSeconds * 1000 + Database::kGraceMs - 300);
    const auto slept = db.read("Query1", "SELECT SLEEP(0.7)");
    QVERIFY2(slept, qPrintable(slept.failure().text));
    QVERIFY(dialogs.shown.isEmpty());
  }

  // The statements of one command share its time, counted from its start: a later one gets
  // only what is left of it, less than the link's own read timeout would give it.
  void statementsOfOneCommandShareItsTime() {
    auto& server = TestServer::instance();
    Settings settings = server.settings();
    settings.timeoutSeconds = kTimeoutSeconds;
    Database db(settings);
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    QWidget window;
    window.show();
    const Database::Command command(db);
    QElapsedTimer sinceCommand;
    sinceCommand.start();
    QVERIFY(db.read("Query1", kCount));
    QTest::qWait(kTimeoutSeconds * 1000 + 1200);  // the command's first part took a while
    auto thaw = qScopeGuard([&] { server.resume(); });
    server.pause();
    const qint64 left = kTimeoutSeconds * 1000 + Database::kGraceMs - sinceCommand.elapsed();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!db.read("Query1", kCount));
    const qint64 took = clock.elapsed();
    // On its own the read would wait for the link's read timeout at least.
    QVERIFY2(took < kTimeoutSeconds * 1000 - 200,
             qPrintable(QString("%1 ms of %2 ms left").arg(took).arg(left)));
    QVERIFY2(took >= left - 50, qPrintable(QString("%1 ms of %2 ms left").arg(took).arg(left)));
    QCOMPARE(dialogs.shown, (QStringList{"Query1", FailurePresenter::kConnectionProblem}));
  }
};

QTEST_MAIN(DatabaseWaitsTest)
#include "tst_database_waits.moc"
