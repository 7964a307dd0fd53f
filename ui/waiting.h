#pragma once

// Waiting for work that must not hold up the window: the window keeps painting, after a short
// while a small modal box over it says what the program waits for and offers "İptal", and
// input given meanwhile is dropped rather than replayed when the wait ends. Only a click on
// İptal or Esc gives up (Return and Space typed on do nothing); that gives the window back at
// once; the work is told to stop and is left to end on its own, its result
// discarded.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

class QProgressDialog;
class QWidget;

namespace waiting {

// Quicker work shows no box.
inline constexpr int kShowAfterMs = 300;
inline const QString kCancel = QStringLiteral("İptal");

// Ends one wait. Safe to call from any thread, more than once, and after the wait is over (it
// then does nothing).
using Finish = std::function<void()>;

enum class Outcome { Finished, Cancelled };

// Runs the window's thread's event loop until `start`'s work calls the Finish it was given or
// the user presses İptal (then `cancel` runs, on this thread, and the wait ends at once).
// `start` runs first, on this thread; whatever its work keeps must outlive the wait on its
// own (captured by value or shared), since a cancelled wait returns before the work ends.
// The box is parented to `over` (or the active window), shown after kShowAfterMs.
Outcome waitUntil(QWidget* over, const QString& reason, const std::function<void(Finish)>& start,
                  const std::function<void()>& cancel);

// The box of the wait in progress on this thread, or nullptr (also while it is not shown yet).
QProgressDialog* box();
// A wait is in progress on this thread.
bool active();

}  // namespace waiting

// What a wait gave: the work's value, or nothing when the user cancelled.
template <class T>
struct WaitResult {
  std::optional<T> value;
  bool cancelled() const { return !value.has_value(); }
};

// Runs `work` on a thread of its own while the window waits as above; `cancel` (on the
// window's thread) tells the work to stop. The rule for `work`: it touches no widget and
// nothing of the caller's stack; it keeps what it needs by value or through shared state, as
// it may still run after a cancelled wait has returned. Its late value is then dropped.
template <class T>
WaitResult<T> waitFor(QWidget* over, const QString& reason, std::function<T()> work,
                      std::function<void()> cancel = {}) {
  struct Slot {
    std::mutex mutex;
    std::optional<T> value;
  };
  const auto slot = std::make_shared<Slot>();
  const waiting::Outcome outcome = waiting::waitUntil(
      over, reason,
      [&work, slot](waiting::Finish finish) {
        std::thread([work = std::move(work), slot, finish = std::move(finish)] {
          T value = work();
          {
            const std::lock_guard lock(slot->mutex);
            slot->value.emplace(std::move(value));
          }
          finish();
        }).detach();
      },
      cancel ? cancel : [] {});
  if (outcome == waiting::Outcome::Cancelled) return {};
  const std::lock_guard lock(slot->mutex);
  return {std::move(slot->value)};
}
