#pragma once

#include "db_result.h"
#include "settings.h"
#include "sql_link.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class Transaction;

// Who hears of a failure: the user, through the connection's reporter (once per
// failure), or only the caller, which shows a text of its own.
enum class Report { ToUser, ToCaller };

// What became of a transaction.
struct TransactionOutcome {
  bool committed = false;
  std::optional<DbFailure> failure;  // empty also when the body chose to roll back
  QList<qulonglong> writtenKeys;     // keys its inserts received
  explicit operator bool() const { return committed; }
};

// How far a job has gone towards changing anything, for a job given up while it runs.
enum class JobStage {
  NothingSent,    // a read, or a write not yet sent
  WriteSent,      // a statement that changes rows has been sent on its own
  InTransaction,  // inside a transaction: closing the link rolls it back
  CommitSent,     // the COMMIT has been sent: its outcome cannot be known from here
};

// What one job on the worker leaves for the thread that handed it over, and how the two agree
// on giving it up. Everything is guarded by `mutex`.
struct JobRecord {
  std::mutex mutex;
  bool done = false;
  // Given up by its owner: the job sends nothing more and runs no more of the caller's code.
  bool abandoned = false;
  // The job runs code of its caller (a transaction's body), which may use the caller's stack:
  // the caller does not return until it has left it.
  bool inCallerCode = false;
  std::condition_variable callerCodeLeft;

  std::vector<std::pair<DbFailure, QString>> failures;  // to report, in order
  QString notice;
  JobStage stage = JobStage::NothingSent;
  SessionRef session;  // of the link, as last connected
  QList<qulonglong> writtenKeys;
  bool connected = false;  // the link is up at the end of the job
  bool reconnecting = false;

  bool isAbandoned() {
    const std::lock_guard lock(mutex);
    return abandoned;
  }
  void setStage(JobStage next) {
    const std::lock_guard lock(mutex);
    stage = next;
  }
};

// What became of an earlier session whose commit went unanswered (DbFailure::lostSession).
enum class EarlierSession {
  Ended,        // it has left the server: its commit landed or never will
  OtherServer,  // this connection reached a server that cannot tell: the outcome is unknown
  StillThere,   // it did not leave the server within the timeout
  Failed,       // a statement failed (reported as asked)
};

// The connection's error policy, applied on the worker's thread to the worker's link:
//  * a failure is reported once, to the reporter, unless the caller asks for it;
//  * a lost link is reconnected at most once per failure, never from inside a reconnection;
//    a read is then repeated, silently when that works; a write is never sent twice;
//  * inside a transaction nothing is repeated: a lost link means the transaction did not
//    happen, except during the commit, when its outcome is unknown and the caller is told so;
//  * a TLS failure is not retried on every statement: only open() tries again.
// Reports are left in the job's record, for the owner's thread.
class ConnectionCore {
 public:
  explicit ConnectionCore(const Settings& settings) : settings(settings) {}
  const Settings settings;

  void setBeforeReconnect(std::function<void()> hook);
  void setBeforeCommit(std::function<void()> hook);
  // open() tries a TLS failure again.
  void forgetTlsFailure();

  std::optional<DbFailure> open(SqlLink& link, JobRecord& job);
  DbResult<Rows> read(SqlLink& link, JobRecord& job, const QString& component, const QString& sql,
                      const Bindings& values, Report report);
  DbResult<WriteSummary> write(SqlLink& link, JobRecord& job, const QString& component,
                               const QString& sql, const Bindings& values, Report report);
  TransactionOutcome transaction(SqlLink& link, JobRecord& job, const QString& component,
                                 const std::function<bool(Transaction&)>& body, Report report);
  EarlierSession endEarlierSession(SqlLink& link, JobRecord& job, const QString& component,
                                   const SessionRef& earlier, Report report);

 private:
  std::optional<DbFailure> connectNow(SqlLink& link, JobRecord& job);
  std::optional<DbFailure> reconnectOnce(SqlLink& link, JobRecord& job);
  void checkSchemaVersion(SqlLink& link, JobRecord& job);
  EarlierSession endOnOtherNode(SqlLink& link, JobRecord& job, const QString& component,
                                const SessionRef& earlier, Report report);
  template <class T>
  DbResult<T> runStatement(SqlLink& link, JobRecord& job, const QString& component, Report report,
                           bool repeatable, const std::function<DbResult<T>()>& run);
  TransactionOutcome attempt(SqlLink& link, JobRecord& job,
                             const std::function<bool(Transaction&)>& body);
  static void tell(JobRecord& job, const DbFailure& failure, const QString& component,
                   Report report);

  std::mutex mutex_;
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
  friend class ConnectionCore;
  explicit Transaction(SqlLink& link) : link_(link) {}
  template <class T>
  DbResult<T> guard(DbResult<T> result);

  SqlLink& link_;
  std::optional<DbFailure> failure_;
  QList<qulonglong> writtenKeys_;
};
