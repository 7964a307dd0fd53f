#pragma once

// Work that may run on after the window gave up waiting for it. The program's end waits for it
// (when the event loop quits), so that it never runs on while Qt's libraries are taken down.

#include <memory>

class BackgroundWork {
 public:
  // Counts one running work until the token goes. Made on the window's thread.
  static std::shared_ptr<BackgroundWork> start();
  ~BackgroundWork();
  // Waits until no work runs, at most `timeoutMs`; false when some still runs.
  static bool waitForAll(int timeoutMs = 30'000);

  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

 private:
  BackgroundWork() = default;
};
