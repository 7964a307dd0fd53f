#pragma once

#include "connection_core.h"
#include "db_result.h"
#include "link_worker.h"
#include "settings.h"
#include "sql_link.h"

#include <QDeadlineTimer>
#include <functional>
#include <memory>
#include <optional>

// How a connection to the database of `settings` is made: a CA file or "require TLS" means an
// encrypted, verified link; the settings' timeout ends a connect or a statement on a silent
// server.
LinkSettings linkSettings(const Settings& settings);

// Who hears what the connection reports. The owner installs it (the windows show it); the
// connection itself shows nothing, so that it can run where there is no window. It is called
// on the owner's thread, after the statement.
struct DbReporter {
  // A failure, with the component it happened in (empty while opening the connection).
  std::function<void(const DbFailure& failure, const QString& component)> failure;
  // A notice that is not a failure: tables of another version than the program's.
  std::function<void(const QString& text)> notice;
};

// How the owner's thread waits while a statement runs on the connection's worker: `start`
// hands the work the function that ends the wait (callable from any thread, also late). The
// waiter returns Over once that was called or `deadline` has passed, and GivenUp when the
// user chose to stop waiting.
enum class WaitEnd { Over, GivenUp };
using DbWaiter = std::function<WaitEnd(const std::function<void(std::function<void()>)>& start,
                                       QDeadlineTimer deadline)>;
// Waiting without a window: the thread blocks until the work ends or the time is up.
WaitEnd blockingWait(const std::function<void(std::function<void()>)>& start,
                     QDeadlineTimer deadline);

// The time of a command: when it must end, and how deep in statements' waits it was issued.
struct CommandTime {
  QDeadlineTimer end;
  int level = 0;
};

// The program's one connection to the shared database (con_vistako). Every statement of every
// window runs through read(), write() or transaction(), which bind every value and apply the
// error policy of ConnectionCore. The statements run on a worker thread that owns the link;
// the calling thread waits through the waiter, so a window keeps painting.
//
// A statement's time is the settings' timeout and kGraceMs, counted from the start of the
// command that issued it: of its Command, or of the statement itself when none was declared.
// Giving up belongs to the statement's job and stops nothing else. A job given up before it
// ran (it waited behind a statement whose wait it was started in) is dropped. A job given up
// while it runs (by the user, or because its time ran out) is abandoned with its worker: its
// socket is shut down, the server is told to stop it, and the next statement connects afresh
// on a new worker. Given up
//  * a read returns a failure (reported only when the time ran out);
//  * a write or transaction before its COMMIT was not saved: the closed link rolls it back;
//  * after its COMMIT (or a single write) was sent, its outcome is unknown, as for a link lost
//    then (DbFailure::outcomeUnknown, lostSession).
class Database {
 public:
  using EarlierSession = ::EarlierSession;

  explicit Database(const Settings& settings);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Connects and checks the schema version; a failure goes to the reporter and leaves the
  // connection closed.
  bool open() { return !connect(Report::ToUser); }
  // The same, with the failure for the caller when it asks for it.
  std::optional<DbFailure> connect(Report report);
  void close();
  bool isOpen() const { return connected_; }
  QString databaseName() const { return settings_.database; }
  // What this connection was opened with, for a second connection to the same database.
  const Settings& settings() const { return settings_; }
  // The account's password was changed on the server: this connection's later links (new
  // workers, reconnections, side links) and settings() use the new one.
  void changePassword(const QString& password);
  // The server's id of the current session, for administration and tests.
  unsigned long sessionId() const { return connected_ ? session_.threadId : 0; }
  // The session and server this connection last reached.
  const SessionRef& session() const { return session_; }

  // `until` ends the statement earlier than its own time, for a command that shares one
  // deadline among several statements.
  DbResult<Rows> read(const QString& component, const QString& sql, const Bindings& values = {},
                      Report report = Report::ToUser,
                      QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever));
  DbResult<WriteSummary> write(const QString& component, const QString& sql,
                               const Bindings& values = {}, Report report = Report::ToUser);

  // Runs `body` in one transaction; it returns true to commit, false to roll back. A deadlock
  // or lock-wait timeout makes the server roll back: the whole body then runs once more. The
  // body runs on the worker's thread, while the caller waits: it may use the caller's
  // variables, but no widget.
  TransactionOutcome transaction(const QString& component,
                                 const std::function<bool(Transaction&)>& body,
                                 Report report = Report::ToUser);

  // Ends `earlier` on its server and waits (up to the statement timeout) until it has gone, so
  // that a lookup made afterwards sees its commit or never will. Only on the same server (and
  // the same run of it: thread ids start again when a server restarts), or through another
  // node of the same cluster: once the earlier node has left the cluster, or the session has
  // ended on that node (a side link goes there), this node's reads see its commit or never will.
  EarlierSession endEarlierSession(const QString& component, const SessionRef& earlier,
                                   Report report = Report::ToUser);

  // Hands a failure to the reporter, as the connection does with those reported to the user.
  void reportFailure(const DbFailure& failure, const QString& component) const;

  // Who hears of failures and notices; without one they are dropped.
  void setReporter(DbReporter reporter) { reporter_ = std::move(reporter); }
  // How the calling thread waits; without one it simply blocks until the statement ends or
  // its time runs out.
  void setWaiter(DbWaiter waiter) { waiter_ = std::move(waiter); }
  // Runs on the worker before every reconnection, so that the program's own local server can
  // be brought back when it has ended.
  void setBeforeReconnect(std::function<void()> hook) {
    core_->setBeforeReconnect(std::move(hook));
  }
  // Runs on the worker right before a transaction's COMMIT is sent; lets tests cut the link.
  void setBeforeCommit(std::function<void()> hook) { core_->setBeforeCommit(std::move(hook)); }

  // The statements made while a Command lives share its time, counted from its start. Only
  // those issued by the command itself: a statement started while one of them is waited for
  // (a timer or a window's event in the waiting loop) is a command of its own. A Command
  // inside another of the same level is part of it.
  class Command {
   public:
    explicit Command(Database& db);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

   private:
    Database& db_;
    std::optional<CommandTime> outer_;
  };

  // How long past the settings' timeout a statement may keep its caller waiting.
  static constexpr int kGraceMs = 2000;
  // When a command started now must have ended: the settings' timeout and kGraceMs.
  QDeadlineTimer commandDeadline() const;
  // The failure of a statement that outlived its time.
  static DbFailure timedOut(int seconds);

 private:
  enum class Kind { Read, Write };
  template <class T>
  T onWorker(Kind kind, const QString& component, Report report,
             std::function<T(SqlLink&, JobRecord&)> work,
             const std::function<T(const DbFailure&)>& givenUp,
             QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever));
  void abandonWorker(const std::shared_ptr<JobRecord>& job);
  void deliver(JobRecord& job, quint64 worker);
  QDeadlineTimer deadlineOfNextStatement(QDeadlineTimer until) const;

  Settings settings_;
  std::shared_ptr<ConnectionCore> core_;
  LinkSettings linkSettings_;
  std::unique_ptr<LinkWorker> worker_;
  quint64 workerCount_ = 1;  // which worker is worker_: a job of an earlier one left the link
  int waits_ = 0;            // statements waited for on the owner's thread, one inside another
  std::optional<CommandTime> command_;
  DbReporter reporter_;
  DbWaiter waiter_;
  bool connected_ = false;
  SessionRef session_;
};
