/*
 * Shuts a link's socket down from another thread through a duplicate descriptor, held under the
 * mutex.
 */
#include "link_cancel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

bool LinkCancel::hold(int socket) {
  const int own = fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  const std::lock_guard lock(mutex_);
  if (socket_ >= 0) ::close(socket_);
  socket_ = own;
  cancelled_ = false;
  return true;
}

void LinkCancel::release() {
  int socket = -1;
  {
    const std::lock_guard lock(mutex_);
    // After the swap cancel() sees -1, so the descriptor can be closed outside the lock.
    std::swap(socket, socket_);
  }
  if (socket >= 0) ::close(socket);
}

void LinkCancel::cancel() {
  const std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}
