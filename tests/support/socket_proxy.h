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
  // A slow but steady link: the server's answers are passed on `bytes` at a time, one such
  // piece every `ms` (0: as fast as they come).
  void setServerPace(int bytes, int ms) {
    paceBytes_ = bytes;
    paceMs_ = ms;
  }
  const QString& path() const { return path_; }

 private:
  void run();

  QString path_, target_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> paceBytes_{0};
  std::atomic<int> paceMs_{0};
  std::thread thread_;
};
