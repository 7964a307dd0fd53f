/*
 * Relays Unix-socket connections to a target socket on one background thread. The constructor
 * binds the listening socket, opens a wake pipe and starts run(). The destructor writes a byte to
 * the pipe, so run() leaves its poll loop and closes all pairs before the thread is joined. run()
 * polls the pipe, the listener and both ends of every client/server pair and copies bytes each
 * way, pacing the server-to-client direction with the values setServerPace stores in the atomics.
 */
#include "socket_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

sockaddr_un address(const QString& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  // qstrncpy always ends the copy with a NUL, so a path longer than sun_path is cut short rather
  // than overrunning it.
  qstrncpy(a.sun_path, name.constData(), sizeof a.sun_path);
  return a;
}

struct Pair {
  int client = -1;
  int server = -1;
};

}  // namespace

SocketProxy::SocketProxy(QString path, QString target)
    : path_(std::move(path)), target_(std::move(target)) {
  // A leftover socket file at the path would make bind fail.
  QFile::remove(path_);
  const sockaddr_un a = address(path_);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    // With listener_ at -1, isListening() reports false and no thread is started, so the
    // destructor only closes descriptors and removes the path.
    return;
  }
  thread_ = std::thread([this] { run(); });
}

SocketProxy::~SocketProxy() {
  if (thread_.joinable()) {
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
  QFile::remove(path_);
}

void SocketProxy::run() {
  std::vector<Pair> pairs;
  char buffer[65536];
  for (;;) {
    // The list is rebuilt on each pass, so watched[2 + 2*i] and watched[3 + 2*i] line up with
    // pairs[i] even after pairs are erased.
    std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Pair& p : pairs) {
      watched.push_back({p.client, POLLIN, 0});
      watched.push_back({p.server, POLLIN, 0});
    }
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents) break;
    if (watched[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_un a = address(target_);
      if (client >= 0 && server >= 0 &&
          ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        pairs.push_back({client, server});
      } else {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
      }
      // After an accept, the pairs' events from this pass are skipped; poll reports them again on
      // the next pass.
      continue;
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      Pair& p = pairs[i];
      const pollfd& fromClient = watched[2 + 2 * i];
      const pollfd& fromServer = watched[3 + 2 * i];
      if (p.client >= 0 && (fromClient.revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::read(p.client, buffer, sizeof buffer);
        if (n > 0) {
          [[maybe_unused]] const auto sent = ::write(p.server, buffer, size_t(n));
        } else {
          // The client is gone; the server is not told.
          ::close(p.client);
          p.client = -1;
        }
      }
      if (fromServer.revents & (POLLIN | POLLHUP | POLLERR)) {
        // Example: a pace of 1000 bytes every 50 ms sleeps 50 ms and then reads at most 1000
        // bytes, so a large answer arrives at 1000 bytes per 50 ms.
        const int pace = paceBytes_;
        if (pace > 0 && paceMs_ > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(paceMs_.load()));
        const size_t most = pace > 0 ? std::min(sizeof buffer, size_t(pace)) : sizeof buffer;
        const ssize_t n = ::read(p.server, buffer, most);
        if (n > 0 && p.client >= 0) {
          [[maybe_unused]] const auto sent = ::write(p.client, buffer, size_t(n));
        } else if (n <= 0) {
          if (p.client >= 0) ::close(p.client);
          ::close(p.server);
          p = {};
        }
      }
    }
    // A pair whose server side ended is gone; one whose client left stays while the server
    // keeps its side (its answers are read and dropped).
    std::erase_if(pairs, [](const Pair& p) { return p.server < 0; });
  }
  for (const Pair& p : pairs) {
    if (p.client >= 0) ::close(p.client);
    ::close(p.server);
  }
}
