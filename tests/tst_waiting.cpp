// Waiting for work off the window's thread: the box comes only for slow work, the window keeps
// painting, İptal gives the window back at once while the work ends on its own, and input
// given meanwhile is dropped.
#include "test_environment.h"
#include "waiting.h"
#include "window_ticker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

const QString kReason = QStringLiteral("Bekleniyor…");

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }


}  // namespace

class WaitingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    warmUpWaitingBox();
  }

  void boxOnlyForSlowWork_data() {
    QTest::addColumn<int>("workMs");
    QTest::addColumn<bool>("boxShown");
    QTest::newRow("quick work") << 60 << false;
    QTest::newRow("slow work") << 900 << true;
  }
  void boxOnlyForSlowWork() {
    QFETCH(int, workMs);
    QFETCH(bool, boxShown);
    QWidget window;
    window.show();
    WindowTicker ticker;
    // Ticks the window made while the work ran: none at all if it waited on the work. A tick
    // is a 10 ms timer, which a loaded machine may delay but never stops.
    const auto working = std::make_shared<std::atomic<bool>>(true);
    int ticksWhileWorking = 0;
    ticker.onTick = [&](qint64) {
      if (*working) ++ticksWhileWorking;
    };
    const WaitResult<QString> result = waitFor<QString>(&window, kReason, [workMs, working] {
      sleepMs(workMs);
      *working = false;
      return QStringLiteral("bitti");
    });
    QVERIFY(!result.cancelled());
    QCOMPARE(*result.value, QStringLiteral("bitti"));
    if (boxShown)
      QVERIFY2(ticksWhileWorking >= 3,
               qPrintable(QString("%1 ticks, largest gap %2 ms")
                              .arg(ticksWhileWorking)
                              .arg(ticker.gap())));
    QCOMPARE(ticker.boxShownAt >= 0, boxShown);
    if (boxShown) {
      // Not at once: only once the work has taken a while.
      QVERIFY2(ticker.boxShownAt >= 280, qPrintable(QString::number(ticker.boxShownAt)));
      QCOMPARE(ticker.boxText, kReason);
      QCOMPARE(ticker.boxParent, &window);
    }
    QVERIFY(!waiting::box() && !waiting::active());
    QVERIFY(!QApplication::activeModalWidget());
  }

  // However the user gives up, the caller has its window back at once; the work is told to
  // stop, ends later, and its late value is dropped without touching the caller's stack.
  void cancelGivesTheWindowBack_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("İptal") << "button";
    QTest::newRow("Esc on the box") << "escape";
    QTest::newRow("closing the box") << "close";
  }
  void cancelGivesTheWindowBack() {
    QFETCH(QString, how);
    QWidget window;
    window.show();
    struct Work {
      std::atomic<bool> stop{false};
      std::atomic<bool> ended{false};
    };
    const auto work = std::make_shared<Work>();
    const qint64 idle = idleGap(300);
    QElapsedTimer sinceCancel;
    WindowTicker ticker;
    ticker.onTick = [&](qint64) {
      QProgressDialog* box = waiting::box();
      if (!box || !box->isVisible() || sinceCancel.isValid()) return;
      sinceCancel.start();
      if (how == "button") {
        const auto buttons = box->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), waiting::kCancel);
        buttons.first()->click();
      } else if (how == "escape") {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        box->close();
      }
    };
    int cancels = 0;
    const WaitResult<std::vector<QString>> result = waitFor<std::vector<QString>>(
        &window, kReason,
        [work] {
          while (!work->stop) sleepMs(5);
          sleepMs(300);  // ends well after the wait
          std::vector<QString> late(1000, QStringLiteral("geç kalan"));
          work->ended = true;
          return late;
        },
        [work, &cancels] {
          ++cancels;
          work->stop = true;
        });
    QVERIFY(sinceCancel.isValid());
    // Not held up by the work, which runs on for 300 ms.
    QVERIFY2(sinceCancel.elapsed() < 150 + idle,
             qPrintable(QString("%1 ms, idle %2 ms").arg(sinceCancel.elapsed()).arg(idle)));
    QVERIFY(result.cancelled());
    QCOMPARE(cancels, 1);
    QVERIFY(work->stop);
    QVERIFY(!work->ended);
    QVERIFY(!waiting::box() && !waiting::active());
    QTRY_VERIFY(work->ended);
    QTest::qWait(100);  // the late value is dropped on the work's own thread
    QVERIFY(window.isVisible());
  }

  // The box's İptal has the focus: Return and Space typed on from the window (Return moves
  // between the editor's boxes) press nothing, and the work ends as if nothing was typed.
  void onlyEscOrAClickGivesUp_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }
  void onlyEscOrAClickGivesUp() {
    QFETCH(int, key);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    WindowTicker ticker;
    int typed = 0;
    ticker.onTick = [&](qint64) {
      QProgressDialog* box = waiting::box();
      if (!box || !box->isVisible() || typed == 3) return;
      ++typed;
      QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
      QTest::keyClick(focus, Qt::Key(key));
      QTest::keyClick(box, Qt::Key(key));
    };
    int cancels = 0;
    const WaitResult<int> result = waitFor<int>(
        &window, kReason,
        [] {
          sleepMs(900);
          return 7;
        },
        [&cancels] { ++cancels; });
    QCOMPARE(typed, 3);
    QCOMPARE(result.value, std::optional<int>(7));
    QCOMPARE(cancels, 0);
  }

  // Keys, shortcuts and clicks given while the program waits, before and after the box shows,
  // act neither then nor later; afterwards the window takes input again.
  void inputDuringTheWaitIsDropped() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* button = new QPushButton(QStringLiteral("Tamam"), &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    int clicks = 0, shortcuts = 0;
    connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
    auto* closeKey = new QShortcut(Qt::Key_F4, &window);
    connect(closeKey, &QShortcut::activated, this, [&] { ++shortcuts; });
    const auto type = [edit](const QString& text) {
      QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, {}, text));
      QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, {}, text));
    };
    WindowTicker ticker;
    bool typedEarly = false, typedLate = false;
    ticker.onTick = [&](qint64 now) {
      if (now > 50 && !typedEarly) {
        typedEarly = true;
        type(QStringLiteral("a"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_F4);
      }
      if (ticker.boxShownAt >= 0 && !typedLate) {
        typedLate = true;
        type(QStringLiteral("b"));
        QTest::mouseClick(button, Qt::LeftButton);
      }
    };
    const WaitResult<int> result = waitFor<int>(&window, kReason, [] {
      sleepMs(700);
      return 7;
    });
    QCOMPARE(result.value, std::optional<int>(7));
    QVERIFY(typedEarly && typedLate);
    QTest::qWait(50);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(clicks, 0);
    QCOMPARE(shortcuts, 0);
    type(QStringLiteral("c"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_F4);
    QTest::qWait(20);
    QCOMPARE(edit->text(), QStringLiteral("c"));
    QCOMPARE(clicks, 1);
    QCOMPARE(shortcuts, 1);
  }
};

QTEST_MAIN(WaitingTest)
#include "tst_waiting.moc"
