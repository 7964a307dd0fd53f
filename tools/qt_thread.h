#pragma once

// Work with documents off the window's thread. Qt's text documents start timers, which only
// threads that Qt started may have; and the work may outlive a cancelled wait.

#include "background_work.h"
#include "waiting.h"

#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// Runs `work` on a thread of Qt's own and returns its value once it has ended. Meant for work
// that already runs off the window's thread.
template <class F>
auto onQtThread(F work) -> decltype(work()) {
  using T = decltype(work());
  std::mutex mutex;
  std::optional<T> result;
  const std::unique_ptr<QThread> thread(QThread::create([&] {
    T value = work();
    const std::lock_guard lock(mutex);
    result.emplace(std::move(value));
  }));
  thread->start();
  thread->wait();
  const std::lock_guard lock(mutex);
  return std::move(*result);
}

// waitFor for work with documents: it runs on a thread of Qt's own, is told through `stop` when
// the user gives up, and the program's end waits for it.
template <class T>
WaitResult<T> waitForDocumentWork(QWidget* over, const QString& reason,
                                  std::function<T(const std::atomic<bool>& stop)> work) {
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  return waitFor<T>(
      over, reason,
      // The token first: captures go in reverse order, so it goes after all the rest.
      [running = BackgroundWork::start(), work = std::move(work), stop] {
        return onQtThread([&] { return work(*stop); });
      },
      [stop] { *stop = true; });
}
