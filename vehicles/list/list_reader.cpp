#include "list_reader.h"

#include "link_threads.h"

#include <mysql.h>

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <condition_variable>
#include <utility>

namespace {

FieldKind kindOf(int type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return FieldKind::Integer;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return FieldKind::Real;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return FieldKind::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return FieldKind::DateTime;
    case MYSQL_TYPE_TIME:
      return FieldKind::Time;
    default:
      return FieldKind::Text;
  }
}

// The first rows go to the window at once, so that the first screen paints; later ones in
// larger batches, or after a short while when the server sends slowly.
constexpr std::size_t kFirstBatch = 64;
constexpr std::size_t kBatch = 2048;
constexpr auto kBatchDelay = std::chrono::milliseconds(30);
// A small result that arrives at once is shown in one go: every hand-over costs a repaint.
constexpr auto kFirstBatchDelay = std::chrono::milliseconds(3);

}  // namespace

ListLoad::Batch ListLoad::take() {
  const std::lock_guard lock(mutex_);
  Batch batch = std::move(pending_);
  pending_ = Batch{};
  announced_ = false;
  return batch;
}

// What the reader thread works on. The thread holds it too, so that a thread left behind by a
// destroyed reader still has its link, its loads and its lock.
struct ListReader::State {
  explicit State(LinkSettings settings) : link(std::move(settings)) {}

  void run();
  void cancelRunning();
  void read(const std::shared_ptr<ListLoad>& load);
  void hand(const std::shared_ptr<ListLoad>& load,
            const std::function<void(ListLoad::Batch&)>& add);

  SqlLink link;  // used by the reader thread; cancel() from the window's thread
  std::mutex mutex;
  std::condition_variable wake;
  std::shared_ptr<ListLoad> waiting;
  std::shared_ptr<ListLoad> running;
  std::optional<QString> newPassword;  // for the link's next connect
  bool ending = false;
  std::mutex announceMutex;
  // The reader to tell about new batches; cleared, under announceMutex, by its destructor.
  ListReader* owner = nullptr;
  std::vector<std::shared_ptr<ListLoad>> announced;  // loads with a batch, for the window
};

ListReader::ListReader(LinkSettings link, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>(std::move(link))) {
  state_->owner = this;
  link_threads::started();
  thread_ = std::thread([state = state_] {
    state->run();
    link_threads::ended();
  });
}

ListReader::~ListReader() {
  {
    const std::lock_guard lock(state_->announceMutex);
    state_->owner = nullptr;
  }
  bool busy = false;
  {
    const std::lock_guard lock(state_->mutex);
    state_->ending = true;
    if (state_->waiting) state_->waiting->cancelled_ = true;
    state_->waiting.reset();
    busy = state_->running != nullptr;
    state_->cancelRunning();
  }
  state_->wake.notify_one();
  // A cancelled statement ends at once, but a connect waits for the server's greeting until
  // its timeout: the thread is not waited for, it closes its link when it gets there.
  if (busy)
    thread_.detach();
  else
    thread_.join();
}

// Called with mutex held: the reader cannot move on to another load meanwhile, so the
// cancellation meets the link of this load only.
void ListReader::State::cancelRunning() {
  if (!running || running->cancelled()) return;
  running->cancelled_ = true;
  link.cancel();
}

void ListReader::start(std::shared_ptr<ListLoad> load) {
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->waiting) state_->waiting->cancelled_ = true;
    state_->waiting = std::move(load);
    state_->cancelRunning();
  }
  state_->wake.notify_one();
}

void ListReader::stop() {
  const std::lock_guard lock(state_->mutex);
  if (state_->waiting) state_->waiting->cancelled_ = true;
  state_->waiting.reset();
  state_->cancelRunning();
}

void ListReader::State::run() {
  mysql_thread_init();
  for (;;) {
    std::shared_ptr<ListLoad> load;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return ending || waiting; });
      if (ending) break;
      load = std::move(waiting);
      running = load;
      if (newPassword) link.setPassword(*std::exchange(newPassword, std::nullopt));
    }
    read(load);
    const std::lock_guard lock(mutex);
    // A cancelled load's link may have been shut down after its last row: never reuse it.
    if (load->cancelled()) link.disconnect();
    running.reset();
  }
  link.disconnect();
  mysql_thread_end();
}

void ListReader::setPassword(const QString& password) {
  const std::lock_guard lock(state_->mutex);
  state_->newPassword = password;
}

void ListReader::State::hand(const std::shared_ptr<ListLoad>& load,
                             const std::function<void(ListLoad::Batch&)>& add) {
  bool announce = false;
  {
    const std::lock_guard lock(load->mutex_);
    add(load->pending_);
    announce = !load->announced_;
    load->announced_ = true;
  }
  if (!announce) return;
  // The loads go over under this lock and the event carries nothing, so the hand-over is
  // visible to a thread checker as well. The event is posted under the lock that the reader's
  // destructor takes to clear `owner`: once that is done, nothing is posted; what was posted
  // before goes with the object.
  const std::lock_guard lock(announceMutex);
  if (!owner) return;
  announced.push_back(load);
  QCoreApplication::postEvent(owner, new QEvent(QEvent::User));
}

void ListReader::customEvent(QEvent*) {
  std::vector<std::shared_ptr<ListLoad>> loads;
  {
    const std::lock_guard lock(state_->announceMutex);
    loads.swap(state_->announced);
  }
  for (const auto& load : loads) Q_EMIT batchReady(load);
}

void ListReader::State::read(const std::shared_ptr<ListLoad>& load) {
  std::optional<DbFailure> failure;
  // A link given up for an older query is closed; this one gets a fresh one.
  if (!link.isConnected() && !load->cancelled()) failure = link.connect();

  std::vector<const std::uint8_t*> rows;
  std::optional<QList<ResultField>> fields;
  int fieldCount = 0;
  auto lastHand = std::chrono::steady_clock::now();
  std::size_t handAt = kFirstBatch;
  const auto handRows = [&](bool finished) {
    hand(load, [&](ListLoad::Batch& batch) {
      if (fields) batch.fields = std::move(fields);
      fields.reset();
      batch.rows.insert(batch.rows.end(), rows.begin(), rows.end());
      if (!finished) return;
      batch.finished = true;
      if (!load->cancelled()) batch.failure = failure;
    });
    rows.clear();
    lastHand = std::chrono::steady_clock::now();
  };

  if (!failure && !load->cancelled()) {
    auto result = link.streamText(
        load->query.sql, load->query.values,
        [&](const QList<SqlLink::TextField>& header) {
          QList<ResultField> list;
          for (const auto& f : header) list.append({f.name, kindOf(f.type)});
          fieldCount = int(list.size());
          fields = std::move(list);
        },
        [&](const char* const* values, const unsigned long* lengths) {
          if (load->cancelled()) return false;
          rows.push_back(load->arena_.append(values, lengths, fieldCount));
          const auto waited = std::chrono::steady_clock::now() - lastHand;
          if ((rows.size() >= handAt && (handAt != kFirstBatch || waited >= kFirstBatchDelay)) ||
              waited > kBatchDelay) {
            handRows(false);
            handAt = kBatch;
          }
          return true;
        });
    if (!result) {
      failure = result.failure();
      if (failure->kind == FailureClass::Unreachable) link.disconnect();
    }
  }
  handRows(true);
}
