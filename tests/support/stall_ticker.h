#pragma once

// Ticks every 10 ms on the window's thread: the largest gap between ticks is the longest the
// window could not paint. Each tick may also act (press İptal, give input) through onTick.

#include "waiting.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>

class StallTicker {
 public:
  StallTicker() {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      maxGap_ = std::max(maxGap_, now - last_);
      last_ = now;
      if (const QProgressDialog* box = waiting::box(); box && box->isVisible() && boxText.isEmpty())
        boxText = box->labelText();
      if (onTick) onTick(now);
    });
    timer_.start(10);
  }
  // The largest gap up to now.
  qint64 gap() const { return std::max(maxGap_, clock_.elapsed() - last_); }

  QString boxText;  // what the waiting box said, once it showed
  std::function<void(qint64)> onTick;

 private:
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 maxGap_ = 0;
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
