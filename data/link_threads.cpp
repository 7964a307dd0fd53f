/*
 * Counts live client-library threads in one atomic and polls it every 10 ms until it reaches zero
 * or the time runs out.
 */
#include "link_threads.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace link_threads {

namespace {
std::atomic<int> count{0};
}

void started() { ++count; }

void ended() { --count; }

int running() { return count; }

bool waitForAll(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (count > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The final check counts a thread that ended right at the deadline as done.
  return count == 0;
}

}  // namespace link_threads
