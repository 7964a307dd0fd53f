#include "database.h"

#include "schema_version.h"

#include <QDeadlineTimer>
#include <QThread>

LinkSettings linkSettings(const Settings& s) {
  LinkSettings link;
  link.host = s.server;
  link.port = unsigned(s.port);
  link.socket = s.socket;
  link.user = s.userName;
  link.password = s.password;
  link.database = s.database;
  link.tlsCaFile = s.tlsCaFile;
  // A CA file means the installation expects an encrypted, verified link.
  link.verifyServer = s.tlsRequired || !s.tlsCaFile.isEmpty();
  link.readWriteTimeoutSeconds = unsigned(qMax(0, s.timeoutSeconds));
  return link;
}

namespace {

LinkSettings identifying(LinkSettings link) {
  link.identifyServer = true;
  return link;
}

}  // namespace

Database::Database(const Settings& settings)
    : settings_(settings), link_(identifying(linkSettings(settings))) {}

Database::~Database() { close(); }

std::optional<DbFailure> Database::connectNow() {
  if (tlsFailure_) return tlsFailure_;
  if (settings_.passwordUnreadable) {
    // Never try an empty password in place of one that could not be read.
    return DbFailure::fromCode(1045,
                               settings_.problem.isEmpty()
                                   ? QStringLiteral("Veritabanı şifresi okunamadı; bağlanılmadı.")
                                   : settings_.problem + QStringLiteral("\nBağlanılmadı."));
  }
  auto failure = link_.connect();
  if (failure && failure->kind == FailureClass::Tls) tlsFailure_ = failure;
  return failure;
}

std::optional<DbFailure> Database::reconnectOnce() {
  if (reconnecting_) return DbFailure::fromCode(2006, QStringLiteral("reconnection in progress"));
  reconnecting_ = true;
  if (beforeReconnect_ && !tlsFailure_) beforeReconnect_();
  auto failure = connectNow();
  reconnecting_ = false;
  return failure;
}

bool Database::open() {
  tlsFailure_.reset();
  if (auto failure = connectNow()) {
    reportFailure(*failure, QString());
    return false;
  }
  checkSchemaVersion();
  return true;
}

void Database::close() { link_.disconnect(); }

void Database::checkSchemaVersion() {
  auto version = link_.query(QStringLiteral("SELECT MAX(SURUM) FROM SEMASURUMU"));
  int found = 0;
  if (version && version->next()) {
    found = version->value(0).toInt();
  } else if (!version && version.failure().code != 1146) {
    return;  // not a missing table: the next statement will meet the same trouble
  }
  const QString message = schemaVersionMessage(found);
  if (!message.isEmpty() && reporter_.notice) reporter_.notice(message);
}

void Database::tell(const DbFailure& failure, const QString& component, Report report) {
  if (report == Report::ToUser) reportFailure(failure, component);
}

template <class T>
DbResult<T> Database::runStatement(const QString& component, Report report, bool repeatable,
                                   const std::function<DbResult<T>()>& run) {
  if (!link_.isConnected()) {
    if (auto failure = reconnectOnce()) {
      tell(*failure, component, report);
      return *failure;
    }
  }
  DbResult<T> result = run();
  if (result || result.failure().kind != FailureClass::Unreachable) {
    if (!result) tell(result.failure(), component, report);
    return result;
  }
  // The link is gone. Bring it back once; repeat only what cannot have changed anything: a
  // read, or a statement whose execution was never sent (the link was found dead before).
  link_.disconnect();
  DbFailure lost = result.failure();
  repeatable = repeatable || lost.notSent;
  lost.outcomeUnknown = !repeatable;
  if (reconnectOnce() || !repeatable) {
    tell(lost, component, report);
    return lost;
  }
  result = run();
  if (!result) {
    if (result.failure().kind == FailureClass::Unreachable) link_.disconnect();
    tell(result.failure(), component, report);
  }
  return result;
}

DbResult<Rows> Database::read(const QString& component, const QString& sql, const Bindings& values,
                              Report report) {
  return runStatement<Rows>(component, report, true, [&] { return link_.query(sql, values); });
}

DbResult<WriteSummary> Database::write(const QString& component, const QString& sql,
                                       const Bindings& values, Report report) {
  return runStatement<WriteSummary>(component, report, false,
                                    [&] { return link_.execute(sql, values); });
}

TransactionOutcome Database::attempt(const std::function<bool(Transaction&)>& body) {
  TransactionOutcome outcome;
  auto fail = [&](DbFailure failure) {
    if (failure.kind == FailureClass::Unreachable) {
      link_.disconnect();
    } else {
      link_.command("ROLLBACK");
    }
    outcome.failure = std::move(failure);
    return outcome;
  };
  // Nothing has reached the server before the transaction starts: a stale link may be
  // replaced once without any doubt about what happened.
  std::optional<DbFailure> begin;
  const bool wasConnected = link_.isConnected();
  if (!wasConnected) begin = reconnectOnce();
  if (!begin) begin = link_.command("START TRANSACTION");
  if (begin && begin->kind == FailureClass::Unreachable && wasConnected) {
    link_.disconnect();
    begin = reconnectOnce();
    if (!begin) begin = link_.command("START TRANSACTION");
  }
  if (begin) return fail(*begin);

  Transaction transaction(link_);
  const bool commit = body(transaction);
  outcome.writtenKeys = transaction.writtenKeys_;
  if (transaction.failure_) return fail(*transaction.failure_);
  if (!commit) {
    link_.command("ROLLBACK");
    return outcome;
  }
  if (beforeCommit_) beforeCommit_();
  if (auto failure = link_.command("COMMIT")) {
    failure->outcomeUnknown = failure->kind == FailureClass::Unreachable;
    failure->writtenKeys = outcome.writtenKeys;
    if (failure->outcomeUnknown) failure->lostSession = link_.session();
    return fail(*failure);
  }
  outcome.committed = true;
  return outcome;
}

TransactionOutcome Database::transaction(const QString& component,
                                         const std::function<bool(Transaction&)>& body,
                                         Report report) {
  TransactionOutcome outcome = attempt(body);
  if (outcome.failure && outcome.failure->kind == FailureClass::Deadlock)
    outcome = attempt(body);  // the server rolled it back: one more try
  if (outcome.failure) tell(*outcome.failure, component, report);
  return outcome;
}

Database::EarlierSession Database::endEarlierSession(const QString& component,
                                                     const SessionRef& earlier, Report report) {
  if (earlier.isEmpty()) return EarlierSession::Ended;
  // A statement that makes sure the link is up, so that session() names this server.
  if (!read(component, QStringLiteral("SELECT 1"), {}, report)) return EarlierSession::Failed;
  const SessionRef now = link_.session();
  if (!now.sameServer(earlier)) return EarlierSession::OtherServer;
  // After a restart the earlier run's sessions are gone, and its ids may name new ones.
  if (!now.sameServerRun(earlier)) return EarlierSession::Ended;
  if (now.threadId == earlier.threadId) return EarlierSession::Ended;
  const QString id = QString::number(earlier.threadId);
  const QByteArray kill = "KILL CONNECTION " + id.toLatin1();
  auto killed = runStatement<WriteSummary>(component, Report::ToCaller, false, [&] {
    if (auto failure = link_.command(kill)) return DbResult<WriteSummary>(*failure);
    return DbResult<WriteSummary>(WriteSummary{});
  });
  // 1094: no such thread, it has ended already.
  if (!killed && killed.failure().code != 1094) {
    tell(killed.failure(), component, report);
    return EarlierSession::Failed;
  }
  // A killed session leaves the process list only once its transaction is rolled back or its
  // commit has landed.
  const int seconds = settings_.timeoutSeconds > 0 ? settings_.timeoutSeconds : 30;
  QDeadlineTimer deadline(std::chrono::seconds{seconds});
  for (;;) {
    auto present = read(component,
                        QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                       "WHERE ID = :ID"),
                        {{QStringLiteral(":ID"), qulonglong(earlier.threadId)}}, report);
    if (!present || !present->next()) return EarlierSession::Failed;
    if (present->value(0).toInt() == 0) return EarlierSession::Ended;
    if (deadline.hasExpired()) return EarlierSession::StillThere;
    QThread::msleep(50);
  }
}

void Database::reportFailure(const DbFailure& failure, const QString& component) const {
  if (reporter_.failure) reporter_.failure(failure, component);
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
