/*
 * Counts running background works so the program's end can wait for them: start raises a
 * mutex-guarded count and returns a token whose destructor lowers it and wakes every waiter;
 * waitForAll sleeps on that until the count reaches zero or the timeout passes.
 */
#include "background_work.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct Count {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

// Never destroyed: a work's thread may still be ending while the program's statics go.
Count& count() {
  static Count* const instance = new Count;
  return *instance;
}

}  // namespace

std::shared_ptr<BackgroundWork> BackgroundWork::start() {
  // Runs once, on the first start; with no application object yet, nothing waits at quit.
  static const bool waitsAtTheEnd = [] {
    if (qApp) QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { waitForAll(); });
    return true;
  }();
  Q_UNUSED(waitsAtTheEnd);
  const std::lock_guard lock(count().mutex);
  ++count().running;
  return std::shared_ptr<BackgroundWork>(new BackgroundWork);
}

BackgroundWork::~BackgroundWork() {
  const std::lock_guard lock(count().mutex);
  --count().running;
  count().ended.notify_all();
}

bool BackgroundWork::waitForAll(int timeoutMs) {
  std::unique_lock lock(count().mutex);
  return count().ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [] { return count().running == 0; });
}
