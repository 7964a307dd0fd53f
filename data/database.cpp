#include "database.h"

#include "link_threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>

LinkSettings linkSettings(const Settings& s) {
  LinkSettings link;
  link.host = s.server;
  link.port = unsigned(s.port);
  for (const ServerAddress& address : s.serverAddresses())
    link.servers.append({address.host, unsigned(address.port)});
  if (!link.servers.isEmpty()) {
    link.host = link.servers.first().host;
    link.port = link.servers.first().port;
  }
  link.socket = s.socket;
  link.user = s.userName;
  link.password = s.password;
  link.database = s.database;
  link.tlsCaFile = s.tlsCaFile;
  // A CA file means the installation expects an encrypted, verified link.
  link.verifyServer = s.requiresTls() || !s.tlsCaFile.isEmpty();
  link.memberAccount = s.memberAccount;
  link.readWriteTimeoutSeconds = unsigned(qMax(0, s.timeoutSeconds));
  if (s.timeoutSeconds > 0) link.connectTimeoutSeconds = unsigned(s.timeoutSeconds);
  return link;
}

namespace {

LinkSettings identifying(LinkSettings link) {
  link.identifyServer = true;
  return link;
}

}  // namespace

WaitEnd blockingWait(const std::function<void(std::function<void()>)>& start,
                     QDeadlineTimer deadline) {
  struct Over {
    std::mutex mutex;
    std::condition_variable changed;
    bool over = false;
  };
  const auto state = std::make_shared<Over>();
  start([state] {
    const std::lock_guard lock(state->mutex);
    state->over = true;
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  const auto over = [&] { return state->over; };
  if (deadline.isForever())
    state->changed.wait(lock, over);
  else
    state->changed.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()), over);
  return WaitEnd::Over;
}

namespace {

// Tells the server to stop what an abandoned session is doing, on a short link of its own, in
// the background: a server that is not answering keeps nobody waiting. Only that server:
// thread ids are per server, and the same number on another node names another session.
void stopOnServer(LinkSettings settings, const SessionRef& session) {
  const unsigned long threadId = session.threadId;
  if (threadId == 0) return;
  settings = onServerOf(std::move(settings), session);
  settings.identifyServer = false;
  link_threads::started();
  std::thread([settings = std::move(settings), threadId] {
    {
      SqlLink side(settings);
      if (!side.connect()) side.command("KILL QUERY " + QByteArray::number(qulonglong(threadId)));
    }
    link_threads::ended();
  }).detach();
}

}  // namespace

Database::Database(const Settings& settings)
    : settings_(settings),
      core_(std::make_shared<ConnectionCore>(settings)),
      linkSettings_(identifying(linkSettings(settings))),
      worker_(std::make_unique<LinkWorker>(linkSettings_)) {}

Database::~Database() { close(); }

DbFailure Database::timedOut(int seconds) {
  return DbFailure::fromCode(2013,
                             QStringLiteral("Sunucu %1 saniye içinde yanıt vermedi.").arg(seconds));
}

QDeadlineTimer Database::commandDeadline() const {
  const int seconds = core_->settings.timeoutSeconds;
  return seconds > 0 ? QDeadlineTimer(seconds * 1000 + kGraceMs)
                     : QDeadlineTimer(QDeadlineTimer::Forever);
}

Database::Command::Command(Database& db) : db_(db), outer_(db.command_) {
  if (db.command_ && db.command_->level == db.waits_) return;  // part of the one around it
  db.command_ = CommandTime{db.commandDeadline(), db.waits_};
}

Database::Command::~Command() { db_.command_ = outer_; }

QDeadlineTimer Database::deadlineOfNextStatement(QDeadlineTimer until) const {
  QDeadlineTimer deadline = std::min(commandDeadline(), until);
  if (command_ && command_->level == waits_) deadline = std::min(deadline, command_->end);
  return deadline;
}

template <class T>
T Database::onWorker(Kind kind, const QString& component, Report report,
                     std::function<T(SqlLink&, JobRecord&)> work,
                     const std::function<T(const DbFailure&)>& givenUp, QDeadlineTimer until) {
  const auto job = std::make_shared<JobRecord>();
  const auto value = std::make_shared<std::optional<T>>();  // guarded by job->mutex
  const int seconds = core_->settings.timeoutSeconds;
  const QDeadlineTimer deadline = deadlineOfNextStatement(until);
  LinkWorker::JobId jobId = 0;
  const quint64 worker = workerCount_;
  const auto start = [&](std::function<void()> finish) {
    jobId = worker_->post(
        [job, value, work = std::move(work), finish = std::move(finish)](SqlLink& link) {
          {
            const std::lock_guard lock(job->mutex);
            job->session = link.session();
          }
          T result = work(link, *job);
          {
            const std::lock_guard lock(job->mutex);
            job->connected = link.isConnected();
            job->session = link.session();
            value->emplace(std::move(result));
            job->done = true;
          }
          finish();
        });
  };
  ++waits_;
  const WaitEnd end = waiter_ ? waiter_(start, deadline) : blockingWait(start, deadline);
  --waits_;
  // Given up, by the user or because its time ran out, unless it is over: from here on the
  // job sends nothing more.
  const bool over = [&] {
    const std::lock_guard lock(job->mutex);
    job->abandoned = !job->done;
    return job->done;
  }();
  if (over) {
    deliver(*job, worker);
    return std::move(**value);
  }
  // Only this job is stopped: one that waited behind another never ran, and the link goes on.
  if (worker == workerCount_ && worker_->giveUp(jobId) == LinkWorker::GivenUp::WhileRunning)
    abandonWorker(job);
  const JobStage stage = [&] {
    const std::lock_guard lock(job->mutex);
    return job->stage;
  }();
  const bool byUser = end == WaitEnd::GivenUp;
  DbFailure failure =
      byUser ? DbFailure::fromCode(2013, QStringLiteral("İptal edildi.")) : timedOut(seconds);
  failure.kind = FailureClass::Unreachable;
  failure.cancelled = byUser;
  {
    const std::lock_guard lock(job->mutex);
    switch (stage) {
      case JobStage::CommitSent:
        failure.writtenKeys = job->writtenKeys;
        [[fallthrough]];
      case JobStage::WriteSent:
        failure.outcomeUnknown = true;
        failure.lostSession = job->session;
        break;
      case JobStage::NothingSent:
        failure.notSent = true;
        break;
      case JobStage::InTransaction:
        break;
    }
  }
  // A read the user gave up needs no message: nothing happened that they did not ask for.
  if (report == Report::ToUser && !(byUser && kind == Kind::Read))
    reportFailure(failure, component);
  return givenUp(failure);
}

void Database::abandonWorker(const std::shared_ptr<JobRecord>& job) {
  SessionRef session;
  {
    // The worker may be inside the caller's code (a transaction's body), which may use the
    // caller's variables: it leaves it at once now that its statements fail.
    std::unique_lock lock(job->mutex);
    job->callerCodeLeft.wait(lock, [&] { return !job->inCallerCode; });
    session = job->session;
  }
  stopOnServer(linkSettings_, session);
  worker_ = std::make_unique<LinkWorker>(linkSettings_);
  ++workerCount_;
  connected_ = false;
}

void Database::deliver(JobRecord& job, quint64 worker) {
  // A job of a worker given up since (by a statement started during this one's wait) says
  // nothing about the link of the one that replaced it.
  if (worker == workerCount_) {
    connected_ = job.connected;
    session_ = job.session;
  }
  for (const auto& [failure, component] : job.failures) reportFailure(failure, component);
  if (!job.notice.isEmpty() && reporter_.notice) reporter_.notice(job.notice);
}

std::optional<DbFailure> Database::connect(Report report) {
  auto failure = onWorker<std::optional<DbFailure>>(
      Kind::Read, QString(), Report::ToCaller,
      [core = core_](SqlLink& link, JobRecord& job) { return core->open(link, job); },
      [](const DbFailure& f) { return std::optional<DbFailure>(f); });
  if (failure && !failure->cancelled && report == Report::ToUser)
    reportFailure(*failure, QString());
  return failure;
}

void Database::changePassword(const QString& password) {
  settings_.password = password;
  linkSettings_.password = password;
  worker_->post([password](SqlLink& link) { link.setPassword(password); });
}

void Database::close() {
  // The worker is idle whenever no statement is waited for: closing takes a moment at most.
  // A worker that does not answer is left to close its link on its own.
  struct Closed {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
  };
  const auto state = std::make_shared<Closed>();
  worker_->post([state](SqlLink& link) {
    link.disconnect();
    const std::lock_guard lock(state->mutex);
    state->closed = true;
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (!state->changed.wait_for(lock, std::chrono::seconds(1), [&] { return state->closed; })) {
    worker_ = std::make_unique<LinkWorker>(linkSettings_);
    ++workerCount_;
  }
  connected_ = false;
}

DbResult<Rows> Database::read(const QString& component, const QString& sql, const Bindings& values,
                              Report report, QDeadlineTimer until) {
  return onWorker<DbResult<Rows>>(
      Kind::Read, component, report,
      [core = core_, component, sql, values, report](SqlLink& link, JobRecord& job) {
        return core->read(link, job, component, sql, values, report);
      },
      [](const DbFailure& f) { return DbResult<Rows>(f); }, until);
}

DbResult<WriteSummary> Database::write(const QString& component, const QString& sql,
                                       const Bindings& values, Report report) {
  return onWorker<DbResult<WriteSummary>>(
      Kind::Write, component, report,
      [core = core_, component, sql, values, report](SqlLink& link, JobRecord& job) {
        return core->write(link, job, component, sql, values, report);
      },
      [](const DbFailure& f) { return DbResult<WriteSummary>(f); });
}

TransactionOutcome Database::transaction(const QString& component,
                                         const std::function<bool(Transaction&)>& body,
                                         Report report) {
  // The body is the caller's: the worker runs it only while the caller waits (see JobRecord).
  return onWorker<TransactionOutcome>(
      Kind::Write, component, report,
      [core = core_, component, &body, report](SqlLink& link, JobRecord& job) {
        return core->transaction(link, job, component, body, report);
      },
      [](const DbFailure& f) {
        TransactionOutcome outcome;
        outcome.failure = f;
        outcome.writtenKeys = f.writtenKeys;
        return outcome;
      });
}

Database::EarlierSession Database::endEarlierSession(const QString& component,
                                                     const SessionRef& earlier, Report report) {
  return onWorker<EarlierSession>(
      Kind::Read, component, report,
      [core = core_, component, earlier, report](SqlLink& link, JobRecord& job) {
        return core->endEarlierSession(link, job, component, earlier, report);
      },
      [](const DbFailure&) { return EarlierSession::Failed; });
}

void Database::reportFailure(const DbFailure& failure, const QString& component) const {
  if (reporter_.failure) reporter_.failure(failure, component);
}
