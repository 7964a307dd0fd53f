#pragma once

#include "waiting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

// A bound on how long the window may stall or take, for the build at hand: the thread checker
// makes everything several times slower.
constexpr qint64 timeBound(qint64 ms) {
#ifdef GALVORA_THREAD_CHECKED
  return ms * 3;
#else
  return ms;
#endif
}

// Ticks every 10 ms on the window's thread during a wait: the largest gap between ticks shows
// how long the window could not paint; it also notes when the waiting box first showed.
class WindowTicker {
 public:
  WindowTicker() {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      maxGap = std::max(maxGap, now - last_);
      last_ = now;
      QProgressDialog* box = waiting::box();
      if (box && box->isVisible() && boxShownAt < 0) {
        boxShownAt = now;
        boxText = box->labelText();
        boxParent = box->parentWidget();
      }
      if (onTick) onTick(now);
    });
    timer_.start(10);
  }
  // The largest gap, up to now.
  qint64 gap() const { return std::max(maxGap, clock_.elapsed() - last_); }
  qint64 maxGap = 0;
  qint64 boxShownAt = -1;
  QString boxText;
  QWidget* boxParent = nullptr;
  std::function<void(qint64)> onTick;

 private:
  QElapsedTimer clock_;
  qint64 last_ = 0;
  QTimer timer_;
};

// Presses İptal on the waiting box once it shows; true when it did.
inline bool pressCancelWhenShown() {
  QProgressDialog* box = waiting::box();
  if (!box || !box->isVisible()) return false;
  const auto buttons = box->findChildren<QPushButton*>();
  if (buttons.size() != 1) return false;
  buttons.first()->click();
  return true;
}

// The largest gap between the window's ticks while it has nothing to do, over `ms`: what the
// machine's load alone costs in this run, to compare a wait's gap with.
inline qint64 idleGap(int ms) {
  WindowTicker ticker;
  QTest::qWait(ms);
  return ticker.gap();
}

// Shows and closes a box like the waiting box once, so that the first wait of a test does not
// pay for loading the style and fonts (hundreds of milliseconds on a loaded machine) in the
// middle of the gap it measures.
inline void warmUpWaitingBox() {
  QProgressDialog box(QStringLiteral("…"), waiting::kCancel, 0, 0);
  box.show();
  QCoreApplication::processEvents();
  box.close();
  QCoreApplication::processEvents();
}
