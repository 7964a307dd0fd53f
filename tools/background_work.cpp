#include "background_work.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex mutex;
std::condition_variable ended;
int running = 0;

}  // namespace

std::shared_ptr<BackgroundWork> BackgroundWork::start() {
  static const bool waitsAtTheEnd = [] {
    if (qApp) QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { waitForAll(); });
    return true;
  }();
  Q_UNUSED(waitsAtTheEnd);
  const std::lock_guard lock(mutex);
  ++running;
  return std::shared_ptr<BackgroundWork>(new BackgroundWork);
}

BackgroundWork::~BackgroundWork() {
  {
    const std::lock_guard lock(mutex);
    --running;
  }
  ended.notify_all();
}

bool BackgroundWork::waitForAll(int timeoutMs) {
  std::unique_lock lock(mutex);
  return ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return running == 0; });
}
