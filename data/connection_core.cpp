#include "connection_core.h"

#include "schema_version.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QThread>

namespace {

// A deadlock, a lock wait given up, or on a cluster a conflict with a write committed through
// another node: the server rolled the transaction back, so it ran once more; this is the second
// time. A statement on its own runs once more too, but not a routine: it may have committed
// part of its work before it failed.
DbFailure conflictedTwice(DbFailure failure) {
  failure.text = QStringLiteral(
      "Kayıt, aynı anda yapılan başka bir değişiklikle çakıştı; iki denemede de kaydedilemedi. "
      "Lütfen yeniden deneyin.");
  return failure;
}

DbFailure givenUp() {
  DbFailure failure = DbFailure::fromCode(2013, QStringLiteral("given up"));
  failure.notSent = true;
  return failure;
}

}  // namespace

void ConnectionCore::setBeforeReconnect(std::function<void()> hook) {
  const std::lock_guard lock(mutex_);
  beforeReconnect_ = std::move(hook);
}

void ConnectionCore::setBeforeCommit(std::function<void()> hook) {
  const std::lock_guard lock(mutex_);
  beforeCommit_ = std::move(hook);
}

void ConnectionCore::forgetTlsFailure() {
  const std::lock_guard lock(mutex_);
  tlsFailure_.reset();
}

std::optional<DbFailure> ConnectionCore::connectNow(SqlLink& link, JobRecord& job) {
  {
    const std::lock_guard lock(mutex_);
    if (tlsFailure_) return tlsFailure_;
  }
  if (settings.passwordUnreadable) {
    // Never try an empty password in place of one that could not be read.
    return DbFailure::fromCode(1045,
                               settings.problem.isEmpty()
                                   ? QStringLiteral("Veritabanı şifresi okunamadı; bağlanılmadı.")
                                   : settings.problem + QStringLiteral("\nBağlanılmadı."));
  }
  if (job.isAbandoned()) return givenUp();
  auto failure = link.connect();
  if (failure && failure->kind == FailureClass::Tls) {
    const std::lock_guard lock(mutex_);
    tlsFailure_ = failure;
  }
  if (!failure) {
    const std::lock_guard lock(job.mutex);
    job.session = link.session();
    // Given up while connecting: the owner could not shut the socket down yet.
    if (job.abandoned) {
      link.disconnect();
      return givenUp();
    }
  }
  return failure;
}

std::optional<DbFailure> ConnectionCore::reconnectOnce(SqlLink& link, JobRecord& job) {
  if (job.reconnecting)
    return DbFailure::fromCode(2006, QStringLiteral("reconnection in progress"));
  job.reconnecting = true;
  std::function<void()> hook;
  bool tls = false;
  {
    const std::lock_guard lock(mutex_);
    hook = beforeReconnect_;
    tls = tlsFailure_.has_value();
  }
  if (hook && !tls) hook();
  auto failure = connectNow(link, job);
  job.reconnecting = false;
  return failure;
}

std::optional<DbFailure> ConnectionCore::open(SqlLink& link, JobRecord& job) {
  forgetTlsFailure();
  link.disconnect();
  if (auto failure = connectNow(link, job)) return failure;
  checkSchemaVersion(link, job);
  return std::nullopt;
}

void ConnectionCore::checkSchemaVersion(SqlLink& link, JobRecord& job) {
  if (auto notice = schemaNotice(link)) job.notice = *notice;
}

void ConnectionCore::tell(JobRecord& job, const DbFailure& failure, const QString& component,
                          Report report) {
  if (report == Report::ToUser) job.failures.emplace_back(failure, component);
}

template <class T>
DbResult<T> ConnectionCore::runStatement(SqlLink& link, JobRecord& job, const QString& component,
                                         Report report, bool repeatable,
                                         const std::function<DbResult<T>()>& run) {
  if (job.isAbandoned()) return givenUp();
  if (!link.isConnected()) {
    if (auto failure = reconnectOnce(link, job)) {
      tell(job, *failure, component, report);
      return *failure;
    }
  }
  const bool write = !repeatable;
  // Checked and marked at once: an owner that gives up meanwhile knows the write went out.
  const auto mayWrite = [&job] {
    const std::lock_guard lock(job.mutex);
    if (job.abandoned) return false;
    job.stage = JobStage::WriteSent;
    return true;
  };
  if (write && !mayWrite()) return givenUp();
  DbResult<T> result = run();
  if (result || result.failure().kind != FailureClass::Unreachable) {
    if (!result) tell(job, result.failure(), component, report);
    return result;
  }
  // The link is gone. Bring it back once; repeat only what cannot have changed anything: a
  // read, or a statement whose execution was never sent (the link was found dead before).
  link.disconnect();
  DbFailure lost = result.failure();
  repeatable = repeatable || lost.notSent;
  lost.outcomeUnknown = !repeatable;
  if (lost.notSent) job.setStage(JobStage::NothingSent);
  if (reconnectOnce(link, job) || !repeatable) {
    tell(job, lost, component, report);
    return lost;
  }
  if (write && !mayWrite()) return givenUp();
  result = run();
  if (!result) {
    if (result.failure().kind == FailureClass::Unreachable) link.disconnect();
    tell(job, result.failure(), component, report);
  }
  return result;
}

DbResult<Rows> ConnectionCore::read(SqlLink& link, JobRecord& job, const QString& component,
                                    const QString& sql, const Bindings& values, Report report) {
  return runStatement<Rows>(link, job, component, report, true,
                            [&] { return link.query(sql, values); });
}

DbResult<WriteSummary> ConnectionCore::write(SqlLink& link, JobRecord& job,
                                             const QString& component, const QString& sql,
                                             const Bindings& values, Report report) {
  return runStatement<WriteSummary>(link, job, component, report, false, [&] {
    auto result = link.execute(sql, values);
    // Rolled back whole by the server (autocommit): running it again changes nothing twice.
    if (result || result.failure().kind != FailureClass::Deadlock ||
        QStringView(sql).trimmed().startsWith(u"CALL", Qt::CaseInsensitive))
      return result;
    result = link.execute(sql, values);
    if (!result && result.failure().kind == FailureClass::Deadlock)
      return DbResult<WriteSummary>(conflictedTwice(result.failure()));
    return result;
  });
}

TransactionOutcome ConnectionCore::attempt(SqlLink& link, JobRecord& job,
                                           const std::function<bool(Transaction&)>& body) {
  TransactionOutcome outcome;
  auto fail = [&](DbFailure failure) {
    if (failure.kind == FailureClass::Unreachable) {
      link.disconnect();
    } else {
      link.command("ROLLBACK");
    }
    outcome.failure = std::move(failure);
    return outcome;
  };
  // Nothing has reached the server before the transaction starts: a stale link may be
  // replaced once without any doubt about what happened.
  std::optional<DbFailure> begin;
  const bool wasConnected = link.isConnected();
  if (job.isAbandoned()) return fail(givenUp());
  if (!wasConnected) begin = reconnectOnce(link, job);
  if (!begin) begin = link.command("START TRANSACTION");
  if (begin && begin->kind == FailureClass::Unreachable && wasConnected) {
    link.disconnect();
    begin = reconnectOnce(link, job);
    if (!begin) begin = link.command("START TRANSACTION");
  }
  if (begin) return fail(*begin);
  job.setStage(JobStage::InTransaction);

  Transaction transaction(link);
  {
    const std::lock_guard lock(job.mutex);
    if (job.abandoned) return fail(givenUp());
    job.inCallerCode = true;
  }
  const bool commit = body(transaction);
  {
    const std::lock_guard lock(job.mutex);
    job.inCallerCode = false;
    job.callerCodeLeft.notify_all();
  }
  outcome.writtenKeys = transaction.writtenKeys_;
  if (transaction.failure_) return fail(*transaction.failure_);
  if (!commit) {
    link.command("ROLLBACK");
    return outcome;
  }
  std::function<void()> beforeCommit;
  {
    const std::lock_guard lock(mutex_);
    beforeCommit = beforeCommit_;
  }
  if (beforeCommit) beforeCommit();
  {
    // From here on a transaction given up may still land.
    const std::lock_guard lock(job.mutex);
    if (job.abandoned) return fail(givenUp());
    job.stage = JobStage::CommitSent;
    job.writtenKeys = outcome.writtenKeys;
  }
  if (auto failure = link.command("COMMIT")) {
    failure->outcomeUnknown = failure->kind == FailureClass::Unreachable;
    failure->writtenKeys = outcome.writtenKeys;
    if (failure->outcomeUnknown) failure->lostSession = link.session();
    return fail(*failure);
  }
  outcome.committed = true;
  return outcome;
}

TransactionOutcome ConnectionCore::transaction(SqlLink& link, JobRecord& job,
                                               const QString& component,
                                               const std::function<bool(Transaction&)>& body,
                                               Report report) {
  TransactionOutcome outcome = attempt(link, job, body);
  if (outcome.failure && outcome.failure->kind == FailureClass::Deadlock) {
    job.setStage(JobStage::NothingSent);
    outcome = attempt(link, job, body);  // the server rolled it back: one more try
    if (outcome.failure && outcome.failure->kind == FailureClass::Deadlock)
      outcome.failure = conflictedTwice(*outcome.failure);
  }
  if (outcome.failure) tell(job, *outcome.failure, component, report);
  return outcome;
}

EarlierSession ConnectionCore::endEarlierSession(SqlLink& link, JobRecord& job,
                                                 const QString& component,
                                                 const SessionRef& earlier, Report report) {
  if (earlier.isEmpty()) return EarlierSession::Ended;
  // A statement that makes sure the link is up, so that session() names this server.
  if (!read(link, job, component, QStringLiteral("SELECT 1"), {}, report))
    return EarlierSession::Failed;
  const SessionRef now = link.session();
  if (!now.sameServer(earlier)) {
    // Another node of the same cluster can tell, once the earlier one has left it or its
    // session has ended there; a separate server cannot.
    if (earlier.clusterAddress.isEmpty() || now.clusterAddress.isEmpty())
      return EarlierSession::OtherServer;
    return endOnOtherNode(link, job, component, earlier, report);
  }
  // After a restart the earlier run's sessions are gone, and its ids may name new ones.
  if (!now.sameServerRun(earlier)) return EarlierSession::Ended;
  if (now.threadId == earlier.threadId) return EarlierSession::Ended;
  const QByteArray kill = "KILL CONNECTION " + QByteArray::number(qulonglong(earlier.threadId));
  auto killed = runStatement<WriteSummary>(link, job, component, Report::ToCaller, false, [&] {
    if (auto failure = link.command(kill)) return DbResult<WriteSummary>(*failure);
    return DbResult<WriteSummary>(WriteSummary{});
  });
  job.setStage(JobStage::NothingSent);  // ending a session changes no rows
  // 1094: no such thread, it has ended already.
  if (!killed && killed.failure().code != 1094) {
    tell(job, killed.failure(), component, report);
    return EarlierSession::Failed;
  }
  // A killed session leaves the process list only once its transaction is rolled back or its
  // commit has landed.
  const int seconds = settings.timeoutSeconds > 0 ? settings.timeoutSeconds : 30;
  QDeadlineTimer deadline(std::chrono::seconds{seconds});
  for (;;) {
    auto present = read(link, job, component,
                        QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                       "WHERE ID = :ID"),
                        {{QStringLiteral(":ID"), qulonglong(earlier.threadId)}}, report);
    if (!present || !present->next()) return EarlierSession::Failed;
    if (present->value(0).toInt() == 0) return EarlierSession::Ended;
    if (deadline.hasExpired() || job.isAbandoned()) return EarlierSession::StillThere;
    QThread::msleep(50);
  }
}

// The earlier session was on another node of the cluster. A node's write sets reach the
// primary component in order, before a view without that node: once the earlier node is no
// longer a member, or the session has left it, this node's reads (which wait for what the
// cluster committed) see its commit or never will.
EarlierSession ConnectionCore::endOnOtherNode(SqlLink& link, JobRecord& job,
                                              const QString& component, const SessionRef& earlier,
                                              Report report) {
  const int seconds = settings.timeoutSeconds > 0 ? settings.timeoutSeconds : 30;
  QDeadlineTimer deadline(std::chrono::seconds{seconds});
  LinkSettings sideSettings = onServerOf(link.settings(), earlier);
  sideSettings.identifyServer = true;
  sideSettings.connectTimeoutSeconds = qMin(sideSettings.connectTimeoutSeconds, 5u);
  for (;;) {
    auto members =
        read(link, job, component,
             QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                            "WHERE VARIABLE_NAME = 'WSREP_INCOMING_ADDRESSES'"),
             {}, report);
    if (!members) return EarlierSession::Failed;
    const QStringList addresses =
        members->next() ? members->value(0).toString().split(u',') : QStringList();
    if (!std::any_of(addresses.begin(), addresses.end(),
                     [&](const QString& a) { return a.trimmed() == earlier.clusterAddress; }))
      return EarlierSession::Ended;
    // Still a member: end the session on its own node, where its thread id means it.
    SqlLink side(sideSettings);
    if (!side.connect()) {
      if (!side.session().sameServerRun(earlier)) return EarlierSession::Ended;
      const QByteArray kill = "KILL CONNECTION " + QByteArray::number(qulonglong(earlier.threadId));
      // 1094: no such thread, it has ended already.
      if (auto failure = side.command(kill); failure && failure->code != 1094) {
        tell(job, *failure, component, report);
        return EarlierSession::Failed;
      }
      for (;;) {
        auto present = side.query(QStringLiteral("SELECT COUNT(*) FROM "
                                                 "information_schema.PROCESSLIST WHERE ID = :ID"),
                                  {{QStringLiteral(":ID"), qulonglong(earlier.threadId)}});
        if (!present) break;  // the node went meanwhile: ask the cluster again
        if (present->next() && present->value(0).toInt() == 0) return EarlierSession::Ended;
        if (deadline.hasExpired() || job.isAbandoned()) return EarlierSession::StillThere;
        QThread::msleep(50);
      }
    }
    // Not reachable but not yet left the cluster: its leaving is noticed within seconds.
    if (deadline.hasExpired() || job.isAbandoned()) return EarlierSession::StillThere;
    QThread::msleep(100);
  }
}

template <class T>
DbResult<T> Transaction::guard(DbResult<T> result) {
  if (!result) failure_ = result.failure();
  return result;
}

DbResult<Rows> Transaction::read(const QString& sql, const Bindings& values) {
  if (failure_) return *failure_;
  return guard(link_.query(sql, values));
}

DbResult<WriteSummary> Transaction::write(const QString& sql, const Bindings& values) {
  if (failure_) return *failure_;
  auto result = guard(link_.execute(sql, values));
  if (result && result->lastInsertId != 0) writtenKeys_ << result->lastInsertId;
  return result;
}
