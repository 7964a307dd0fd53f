#pragma once

#include "db_result.h"
#include "settings.h"
#include "sql_link.h"

#include <functional>

class Transaction;

// How a connection to the database of `settings` is made: a CA file or "require TLS" means an
// encrypted, verified link; the settings' timeout ends a statement on a silent server.
LinkSettings linkSettings(const Settings& settings);

// Who hears of a failure: the user, through the connection's reporter (once per
// failure), or only the caller, which shows a text of its own.
enum class Report { ToUser, ToCaller };

// Who hears what the connection reports. The owner installs it (the windows show it); the
// connection itself shows nothing, so that it can run where there is no window.
struct DbReporter {
  // A failure, with the component it happened in (empty while opening the connection).
  std::function<void(const DbFailure& failure, const QString& component)> failure;
  // A notice that is not a failure: tables of another version than the program's.
  std::function<void(const QString& text)> notice;
};

// What became of a transaction.
struct TransactionOutcome {
  bool committed = false;
  std::optional<DbFailure> failure;  // empty also when the body chose to roll back
  QList<qulonglong> writtenKeys;     // keys its inserts received
  explicit operator bool() const { return committed; }
};

// The program's one connection to the shared database (con_vistako). Every statement of every
// window runs through read(), write() or transaction(), which bind every value and apply the
// error policy:
//  * a failure is reported once, to the reporter, unless the caller asks for it;
//  * a lost link is reconnected at most once per failure, never from inside a reconnection;
//    a read is then repeated, silently when that works; a write is never sent twice;
//  * inside a transaction nothing is repeated: a lost link means the transaction did not
//    happen, except during the commit, when its outcome is unknown and the caller is told so;
//  * a TLS failure is not retried on every statement: only open() tries again.
class Database {
 public:
  explicit Database(const Settings& settings);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Connects and checks the schema version; a failure goes to the reporter and leaves the
  // connection closed.
  bool open();
  void close();
  bool isOpen() const { return link_.isConnected(); }
  QString databaseName() const { return settings_.database; }
  // What this connection was opened with, for a second connection to the same database.
  const Settings& settings() const { return settings_; }
  // The server's id of the current session, for administration and tests.
  unsigned long sessionId() const { return link_.sessionId(); }
  // The session and server this connection last reached.
  const SessionRef& session() const { return link_.session(); }

  DbResult<Rows> read(const QString& component, const QString& sql, const Bindings& values = {},
                      Report report = Report::ToUser);
  DbResult<WriteSummary> write(const QString& component, const QString& sql,
                               const Bindings& values = {}, Report report = Report::ToUser);

  // Runs `body` in one transaction; it returns true to commit, false to roll back. A deadlock
  // or lock-wait timeout makes the server roll back: the whole body then runs once more.
  TransactionOutcome transaction(const QString& component,
                                 const std::function<bool(Transaction&)>& body,
                                 Report report = Report::ToUser);

  // What became of an earlier session whose commit went unanswered (DbFailure::lostSession).
  enum class EarlierSession {
    Ended,        // it has left the server: its commit landed or never will
    OtherServer,  // this connection reached another server: the outcome is still unknown
    StillThere,   // it did not leave the server within the timeout
    Failed,       // a statement failed (reported as asked)
  };
  // Ends `earlier` on its server and waits (up to the statement timeout) until it has gone, so
  // that a lookup made afterwards sees its commit or never will. Only on the same server (and
  // the same run of it: thread ids start again when a server restarts).
  EarlierSession endEarlierSession(const QString& component, const SessionRef& earlier,
                                   Report report = Report::ToUser);

  // Hands a failure to the reporter, as the connection does with those reported to the user.
  void reportFailure(const DbFailure& failure, const QString& component) const;

  // Who hears of failures and notices; without one they are dropped.
  void setReporter(DbReporter reporter) { reporter_ = std::move(reporter); }
  // Runs before every reconnection, so that the program's own local server can be brought
  // back when it has ended.
  void setBeforeReconnect(std::function<void()> hook) { beforeReconnect_ = std::move(hook); }
  // Runs right before a transaction's COMMIT is sent; lets tests cut the link at that moment.
  void setBeforeCommit(std::function<void()> hook) { beforeCommit_ = std::move(hook); }

 private:
  std::optional<DbFailure> connectNow();
  std::optional<DbFailure> reconnectOnce();
  void checkSchemaVersion();
  template <class T>
  DbResult<T> runStatement(const QString& component, Report report, bool repeatable,
                           const std::function<DbResult<T>()>& run);
  TransactionOutcome attempt(const std::function<bool(Transaction&)>& body);
  void tell(const DbFailure& failure, const QString& component, Report report);

  Settings settings_;
  SqlLink link_;
  DbReporter reporter_;
  bool reconnecting_ = false;
  std::optional<DbFailure> tlsFailure_;  // sticky until open() is called again
  std::function<void()> beforeReconnect_;
  std::function<void()> beforeCommit_;
};

// The statements of one transaction. After the first failure every further statement returns
// that failure without running, and the transaction is rolled back.
class Transaction {
 public:
  DbResult<Rows> read(const QString& sql, const Bindings& values = {});
  DbResult<WriteSummary> write(const QString& sql, const Bindings& values = {});
  bool failed() const { return failure_.has_value(); }

 private:
  friend class Database;
  explicit Transaction(SqlLink& link) : link_(link) {}
  template <class T>
  DbResult<T> guard(DbResult<T> result);

  SqlLink& link_;
  std::optional<DbFailure> failure_;
  QList<qulonglong> writtenKeys_;
};
