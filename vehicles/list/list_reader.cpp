#include "list_reader.h"

#include <mysql.h>

#include <QCoreApplication>
#include <QEvent>
#include <chrono>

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

ListReader::ListReader(LinkSettings link, QObject* parent)
    : QObject(parent), link_(std::move(link)), thread_([this] { run(); }) {}

ListReader::~ListReader() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    waiting_.reset();
    cancelRunning();
  }
  wake_.notify_one();
  thread_.join();
}

// Called with mutex_ held: the reader cannot move on to another load meanwhile, so the
// cancellation meets the link of this load only.
void ListReader::cancelRunning() {
  if (!running_ || running_->cancelled()) return;
  running_->cancelled_ = true;
  link_.cancel();
}

void ListReader::start(std::shared_ptr<ListLoad> load) {
  {
    const std::lock_guard lock(mutex_);
    if (waiting_) waiting_->cancelled_ = true;
    waiting_ = std::move(load);
    cancelRunning();
  }
  wake_.notify_one();
}

void ListReader::stop() {
  const std::lock_guard lock(mutex_);
  if (waiting_) waiting_->cancelled_ = true;
  waiting_.reset();
  cancelRunning();
}

void ListReader::run() {
  mysql_thread_init();
  for (;;) {
    std::shared_ptr<ListLoad> load;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return ending_ || waiting_; });
      if (ending_) break;
      load = std::move(waiting_);
      running_ = load;
    }
    read(load);
    const std::lock_guard lock(mutex_);
    // A cancelled load's link may have been shut down after its last row: never reuse it.
    if (load->cancelled()) link_.disconnect();
    running_.reset();
  }
  link_.disconnect();
  mysql_thread_end();
}

void ListReader::hand(const std::shared_ptr<ListLoad>& load,
                      const std::function<void(ListLoad::Batch&)>& add) {
  bool announce = false;
  {
    const std::lock_guard lock(load->mutex_);
    add(load->pending_);
    announce = !load->announced_;
    load->announced_ = true;
  }
  if (!announce) return;
  {
    const std::lock_guard lock(announceMutex_);
    announced_.push_back(load);
  }
  // The loads go over under this object's own lock and the event carries nothing, so the
  // hand-over is visible to a thread checker as well. Posted to this object: once the window
  // has destroyed the reader, nothing arrives.
  QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

void ListReader::customEvent(QEvent*) {
  std::vector<std::shared_ptr<ListLoad>> loads;
  {
    const std::lock_guard lock(announceMutex_);
    loads.swap(announced_);
  }
  for (const auto& load : loads) Q_EMIT batchReady(load);
}

void ListReader::read(const std::shared_ptr<ListLoad>& load) {
  std::optional<DbFailure> failure;
  // A link given up for an older query is closed; this one gets a fresh one.
  if (!link_.isConnected() && !load->cancelled()) failure = link_.connect();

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
    auto result = link_.streamText(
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
      if (failure->kind == FailureClass::Unreachable) link_.disconnect();
    }
  }
  handRows(true);
}
