#pragma once

#include "local_server.h"

#include <QString>
#include <memory>

struct Settings;
class QWidget;

// The demo member that a new local database receives, as the README gives it.
inline constexpr char kDemoEmail[] = "demo@galvora.com.tr";
inline constexpr char kDemoPassword[] = "galvora";

// What the waiting box says while the local database starts.
inline const QString kLocalStartReason = QStringLiteral("Yerel veritabanı başlatılıyor...");

// The folder of the local database server under the user's data directory.
QString defaultLocalServerFolder();

// This copy's share of the program's own database server. Every running copy of the program
// holds one; the first starts the server, later ones use it, and the last one to end stops
// it. A copy that is alone with the server gives the program's account a fresh random
// password; the others read it from the server's folder (protected for this user).
class LocalDatabase {
 public:
  ~LocalDatabase();
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;

  // Starts or joins the server and points `settings` at it: creates it on first use with the
  // schema and a demo member, brings its tables up to date. Nothing, with a message, on error.
  static std::unique_ptr<LocalDatabase> start(Settings& settings, QString* error,
                                              const QString& folder = defaultLocalServerFolder());

  // The same off the window's thread: the window (the splash at start-up) keeps painting and,
  // after a moment, the waiting box over `over` says so and offers "İptal". İptal returns at
  // once with nothing and `cancelled` set; the start is told to give up and ends soon after on
  // its own, giving back its share (the server stops unless another copy uses it).
  static std::unique_ptr<LocalDatabase> startWhileWaiting(
      QWidget* over, Settings& settings, QString* error, bool* cancelled,
      const QString& folder = defaultLocalServerFolder());
  // Waits up to `ms` for starts given up to end; false when one still runs. The program ends
  // only after them.
  static bool waitForAbandonedStarts(int ms);

  // Starts the server again when it has ended under the program, for any thread, on a copy of
  // the server's description: the connection's worker runs it before reconnecting, while the
  // window waits for the statement.
  static bool startAgain(LocalServer server);
  const LocalServer& server() const { return server_; }
  // Gives this copy's share back now (the destructor does it otherwise): the last copy stops
  // the server. Only system calls, so that it may run while the program exits.
  void leave();

 private:
  explicit LocalDatabase(const QString& folder) : server_(folder) {}
  bool join(Settings& settings, QString* error);

  LocalServer server_;
  int clientsLock_ = -1;  // held shared while this copy runs
};

// The same, as a function.
inline std::unique_ptr<LocalDatabase> startLocalDatabase(
    Settings& settings, QString* error, const QString& folder = defaultLocalServerFolder()) {
  return LocalDatabase::start(settings, error, folder);
}
