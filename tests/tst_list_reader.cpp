// The list reader under quick succession of searches: each newer load gives up the older one
// while it connects, streams or closes its link, thousands of times. Run under
// AddressSanitizer and ThreadSanitizer, it catches a cancellation that touches a link the
// reader thread is freeing. Also: a reader destroyed during a connect that nothing can
// interrupt goes at once, and its connect ends after the timeout it is given; and a long list
// that keeps arriving is not cut by the time of one statement.
#include "database.h"
#include "failure_presenter.h"
#include "list_reader.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "socket_proxy.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_arac2.h"
#include "vehicle_list_model.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

constexpr int kRows = 20000;

const QString kAll = "SELECT * FROM ARACLAR WHERE SIRKETKODU = :S ORDER BY KAYITNO";

// Everything `load` has handed over so far; true once it is over.
struct Seen {
  std::size_t rows = 0;
  bool finished = false;
  std::optional<DbFailure> failure;
  bool takeFrom(ListLoad& load) {
    ListLoad::Batch batch = load.take();
    rows += batch.rows.size();
    if (batch.finished) {
      finished = true;
      failure = batch.failure;
    }
    return finished;
  }
};

// A Unix socket that is listened on but never answered: a connect to it waits for the
// server's greeting. Closing it ends whatever waits.
class SilentSocket {
 public:
  SilentSocket() : path_(folder_.filePath("silent.sock")) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path_).constData(), sizeof address.sun_path);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0)
      qFatal("no listening socket at %s", qPrintable(path_));
  }
  ~SilentSocket() { close(); }
  const QString& path() const { return path_; }
  void close() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  QTemporaryDir folder_;
  QString path_;
  int listener_ = -1;
};

}  // namespace

class ListReaderTest : public QObject {
  Q_OBJECT
  int member = 0;

  std::shared_ptr<ListLoad> newLoad() const {
    return std::make_shared<ListLoad>(
        ListQuery{kAll, {{QStringLiteral(":S"), QString::number(member)}}, {}, false});
  }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    auto& server = TestServer::instance();
    server.reset();
    member = server.addMember("bayi@ornek.com.tr", "Gizli.123", "A", "ORNEK");
    server.exec(QString("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, MARKASI, ACIKLAMA, ALISTUTARI) "
                        "SELECT :S, CONCAT('34 ABC ', seq), 'MARKA', REPEAT('x', 200), seq "
                        "FROM seq_1_to_%1")
                    .arg(kRows),
                {{":S", QString::number(member)}});
  }

  // Closing the list must not wait for a connect that nothing can interrupt: the reader is
  // destroyed while its thread waits for a server's greeting, from a server that is frozen
  // or from a socket that is listened on but never answered.
  void destroyedWhileConnecting_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("server paused") << true;
    QTest::newRow("socket never answered") << false;
  }
  void destroyedWhileConnecting() {
    QFETCH(bool, paused);
    auto& server = TestServer::instance();
    LinkSettings link = linkSettings(server.settings());
    SilentSocket silent;
    if (!paused) link.socket = silent.path();
    const auto sessions = [&] {
      return server.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = :U",
                           {{":U", link.user}});
    };
    if (paused) {
      QCOMPARE(sessions().toInt(), 0);
      server.pause();
    }
    auto reader = std::make_unique<ListReader>(link);
    auto load = newLoad();
    reader->start(load);
    QThread::msleep(150);  // the reader thread is inside the connect by now
    QElapsedTimer clock;
    clock.start();
    reader.reset();
    const qint64 took = clock.elapsed();
    // The thread left behind ends once its connect does, and closes its link.
    if (paused) server.resume();
    silent.close();
    QVERIFY2(took < 200, qPrintable(QString("the reader took %1 ms to go").arg(took)));
    QVERIFY(load->cancelled());
    // At the latest its link's read timeout ends it; a loaded machine adds its own delay.
    const int wait = int(link.readWriteTimeoutSeconds) * 1000 + 30000;
    if (paused) QTRY_COMPARE_WITH_TIMEOUT(sessions().toInt(), 0, wait);
  }

  // The reader's connect gives up after the time its settings give, not after a fixed one.
  void connectEndsAfterTheGivenTimeout() {
    SilentSocket silent;
    LinkSettings link = linkSettings(TestServer::instance().settings());
    link.socket = silent.path();
    link.connectTimeoutSeconds = 1;
    ListReader reader(link);
    auto load = newLoad();
    QElapsedTimer clock;
    clock.start();
    reader.start(load);
    Seen seen;
    QTRY_VERIFY_WITH_TIMEOUT(seen.takeFrom(*load), 5000);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString("%1 ms").arg(clock.elapsed())));
    QVERIFY(seen.failure);
    QCOMPARE(seen.failure->kind, FailureClass::Unreachable);
  }

  // A list that takes far longer than the connection's time to arrive, over a slow link that
  // never falls silent, is not cut: the time counts silence, not the whole transfer.
  void slowButSteadyListIsNotCut() {
    ScriptedDialogs dialogs;
    resetSharedValues();
    shared().SIRKET = QString::number(member);
    shared().kullanici_kayitno = QString::number(member);
    QTemporaryDir folder;
    shared().PROGRAMINCALISMAYERI = folder.path();
    auto& server = TestServer::instance();
    SocketProxy proxy(folder.filePath("yavas.sock"), server.server().socketPath());
    QVERIFY(proxy.isListening());
    Settings settings = server.settings();
    settings.socket = proxy.path();
    settings.timeoutSeconds = 1;
    Database db(settings);
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    // At most 2.4 MB/s (some 4 s for the list), never more than 10 ms without bytes.
    proxy.setServerPace(24 * 1024, 10);
    Tfrm_arac2 list(db);
    QElapsedTimer clock;
    clock.start();
    list.show();
    QDeadlineTimer deadline(60000);
    while (list.isLoading() && !deadline.hasExpired()) QTest::qWait(5);
    const qint64 took = clock.elapsed();
    qInfo("%d rows in %lld ms", list.model().rowCount(), took);
    QVERIFY(!list.isLoading());
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(list.model().rowCount(), kRows);
    // Longer than one statement may wait on a silent server.
    QVERIFY2(took > settings.timeoutSeconds * 1000 + Database::kGraceMs,
             qPrintable(QString("%1 ms").arg(took)));
  }

  // Loads given up at every stage: before their link is up, right after the statement went
  // out, mid-stream after their first rows, and at random moments in between. Each given-up
  // load ends without a failure, and the last one brings every row.
  void supersedingLoadsThousandsOfTimes() {
    ListReader reader(linkSettings(TestServer::instance().settings()));
    QRandomGenerator random(13);
    std::shared_ptr<ListLoad> previous;  // given up mid-stream by this round's load
    int midStream = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3000; ++i) {
      auto load = newLoad();
      reader.start(load);
      if (previous) {
        // A load given up mid-stream ends at once, without a failure.
        Seen seen;
        QDeadlineTimer deadline(10000);
        while (!seen.takeFrom(*previous) && !deadline.hasExpired()) QThread::usleep(200);
        QVERIFY2(seen.finished, qPrintable(QString("load %1 did not end").arg(i - 1)));
        QVERIFY2(!seen.failure, qPrintable(seen.failure ? seen.failure->text : QString()));
        previous.reset();
      }
      switch (i % 4) {
        case 0:  // at once
          break;
        case 1: {  // once the first rows are there
          Seen seen;
          QDeadlineTimer deadline(10000);
          while (seen.rows == 0 && !seen.takeFrom(*load) && !deadline.hasExpired())
            QThread::usleep(100);
          if (seen.rows > 0 && !seen.finished) {
            ++midStream;
            previous = load;
          }
          break;
        }
        default:
          QThread::usleep(random.bounded(3000));
      }
      // The reader's hand-over notices are posted to this thread.
      QCoreApplication::processEvents();
    }
    qInfo("%d loads superseded in %lld ms, %d of them mid-stream", 3000, qlonglong(clock.elapsed()),
          midStream);
    QVERIFY(midStream > 500);

    // The reader is still good for a whole load.
    auto last = newLoad();
    reader.start(last);
    Seen seen;
    QDeadlineTimer deadline(120000);
    while (!seen.takeFrom(*last) && !deadline.hasExpired()) QThread::msleep(5);
    QVERIFY(seen.finished);
    QVERIFY2(!seen.failure, qPrintable(seen.failure ? seen.failure->text : QString()));
    QCOMPARE(seen.rows, std::size_t(kRows));
  }

  // cancel() from another thread at any moment, as often as it can be called, while the link's
  // owner connects, streams, stops early and closes: it must never reach a connection that
  // the owner is freeing.
  void linkCancelledAtAnyMoment() {
    SqlLink link(linkSettings(TestServer::instance().settings()));
    std::atomic<bool> over{false};
    std::thread canceller([&] {
      while (!over.load(std::memory_order_relaxed)) link.cancel();
    });
    int streamed = 0;
    for (int i = 0; i < 1500; ++i) {
      if (link.connect()) continue;
      int rows = 0;
      const auto result = link.streamText(
          kAll, {{QStringLiteral(":S"), QString::number(member)}}, [](const auto&) {},
          [&](const char* const*, const unsigned long*) { return ++rows < 1 + i % 50; });
      if (result) ++streamed;
      link.disconnect();
    }
    over = true;
    canceller.join();
    qInfo("%d of 1500 statements got through", streamed);
  }

  // Stopping and destroying a reader in the middle of a load, many times over.
  void readerEndsMidLoad() {
    const LinkSettings link = linkSettings(TestServer::instance().settings());
    for (int i = 0; i < 200; ++i) {
      ListReader reader(link);
      auto load = newLoad();
      reader.start(load);
      QThread::usleep(QRandomGenerator::global()->bounded(5000));
      if (i % 2) reader.stop();
    }
  }
};

QTEST_MAIN(ListReaderTest)
#include "tst_list_reader.moc"
