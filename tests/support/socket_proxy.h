#pragma once

#include <QString>
#include <atomic>
#include <thread>

// A Unix-socket relay in front of a server, for network faults: when a client drops its side,
// the relay keeps the server's side open, as a link cut somewhere on the way would (the
// server never learns that the client is gone).
class SocketProxy {
 public:
  // Relays connections made to `path` to the server socket `target`.
  SocketProxy(QString path, QString target);
  ~SocketProxy();
  SocketProxy(const SocketProxy&) = delete;
  SocketProxy& operator=(const SocketProxy&) = delete;

  bool isListening() const { return listener_ >= 0; }
  const QString& path() const { return path_; }

 private:
  void run();

  QString path_, target_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};
