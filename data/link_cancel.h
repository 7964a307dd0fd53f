#pragma once

#include <atomic>
#include <mutex>

// Stops a statement under way on a link from another thread. It shuts down the link's socket
// through a descriptor of its own and never touches the client library's connection state,
// which the link's thread may be freeing at that moment. The descriptor is closed only with
// the link: the socket it names cannot be freed, nor its number reused, while cancel() holds
// the lock.
class LinkCancel {
 public:
  LinkCancel() = default;
  ~LinkCancel() { release(); }
  LinkCancel(const LinkCancel&) = delete;
  LinkCancel& operator=(const LinkCancel&) = delete;

  // The link has just been connected on `socket`: false when no descriptor could be had.
  bool hold(int socket);
  // The link is being closed.
  void release();
  // From any thread: the blocked read on the link's thread returns at once. The socket stays
  // open until release(), so that its number is not handed to another file meanwhile.
  void cancel();
  // cancel() was called since the link was connected: it is unusable.
  bool cancelled() const { return cancelled_; }

 private:
  std::mutex mutex_;  // guards socket_ against a link being connected or closed
  int socket_ = -1;
  std::atomic<bool> cancelled_ = false;
};
