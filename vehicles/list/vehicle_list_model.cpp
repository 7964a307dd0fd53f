#include "vehicle_list_model.h"

#include "clock.h"
#include "field_text.h"
#include "vehicle_fields.h"

#include <QCollator>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

// What the threads that work summaries out hand back, and to whom: the model clears `owner`
// when it goes, under the mutex, so that nothing is posted to it afterwards.
struct VehicleListModel::Summarising {
  struct Done {
    quint64 generation = 0;
    int column = -1;
    QString text;
  };
  std::mutex mutex;
  VehicleListModel* owner = nullptr;
  std::vector<Done> done;
  struct Sorted {
    quint64 generation = 0;
    std::vector<std::uint32_t> order;
  };
  std::optional<Sorted> sorted;
};

// What a sort order is worked out from, on whichever thread.
struct VehicleListModel::SortTask {
  std::shared_ptr<Summarising> to;
  std::vector<std::shared_ptr<ListLoad>> loads;  // keep the rows alive
  std::vector<const std::uint8_t*> rows;
  int field = -1;  // kStockAge for the stock age
  FieldKind kind = FieldKind::Text;
  bool descending = false;
  StockFields stock;
  QDate today;
  quint64 generation = 0;
};

namespace {

// The stock age of `row`: days since the purchase (or the record) of a vehicle in stock.
std::optional<int> stockAgeIn(const std::uint8_t* row, const VehicleListModel::StockFields& f,
                              const QDate& today) {
  if (f.purchase < 0 && f.record < 0) return std::nullopt;
  // Sold (a sale date, or the state says so) or cancelled: no longer in stock.
  if (f.sale >= 0 && !storedField(row, f.sale).text.empty()) return std::nullopt;
  if (f.state >= 0) {
    const QString state = textOf(storedField(row, f.state).text).trimmed();
    if (state == QLatin1String("SATILDI") || state == QStringLiteral("İPTAL")) return std::nullopt;
  }
  const auto dateOf = [row](int field) {
    if (field < 0) return QDate();
    const std::string_view text = storedField(row, field).text;
    return QDate::fromString(QLatin1StringView(text.data(), qsizetype(text.size())), Qt::ISODate);
  };
  QDate since = dateOf(f.purchase);
  if (!since.isValid()) since = dateOf(f.record);
  if (!since.isValid()) return std::nullopt;
  // A purchase entered ahead of its day has not been in stock yet: no negative days.
  return int(std::max<qint64>(0, since.daysTo(today)));
}

// A column's summary over `rows`, as the footer shows it.
QString summarise(const GridColumn& c, int field, const std::vector<const std::uint8_t*>& rows) {
  double sum = 0;
  double least = std::numeric_limits<double>::infinity();
  double most = -least;
  std::size_t count = 0;
  for (const std::uint8_t* row : rows) {
    const StoredField f = storedField(row, field);
    if (f.null) continue;
    const auto number = numberOf(f.text);
    if (!number) continue;
    sum += *number;
    least = std::min(least, *number);
    most = std::max(most, *number);
    ++count;
  }
  double result = sum;
  if (c.summary == SummaryKind::Min) result = least;
  if (c.summary == SummaryKind::Max) result = most;
  if (c.summary == SummaryKind::Average) result = count ? sum / double(count) : 0;
  if (count == 0 && c.summary != SummaryKind::Sum) return {};
  const QString value = vehicle::numberText(result);
  if (value.isEmpty()) return {};
  return c.summaryText.isEmpty() ? value : c.summaryText + QStringLiteral(": ") + value;
}

// Work handed to the pool under a lock of this program's own (as the loads given back are), so
// that a thread checker sees the hand-over. Never destroyed: a pool thread may still use it
// while the program ends.
template <class Task>
class PoolTasks {
 public:
  static PoolTasks& instance() {
    static auto* tasks = new PoolTasks;
    return *tasks;
  }
  void push(Task task) {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  std::optional<Task> take() {
    const std::lock_guard lock(mutex_);
    if (tasks_.empty()) return std::nullopt;
    Task task = std::move(tasks_.back());
    tasks_.pop_back();
    return task;
  }

 private:
  std::mutex mutex_;
  std::vector<Task> tasks_;
};
using SummaryTasks = PoolTasks<VehicleListModel::SummaryTask>;
using SortTasks = PoolTasks<VehicleListModel::SortTask>;

void summariseOne() {
  std::optional<VehicleListModel::SummaryTask> taken = SummaryTasks::instance().take();
  if (!taken) return;
  VehicleListModel::SummaryTask& task = *taken;
  QString text = summarise(task.column, task.field, task.rows);
  const std::lock_guard lock(task.to->mutex);
  if (!task.to->owner) return;
  task.to->done.push_back({task.generation, task.columnIndex, std::move(text)});
  // By name: the call's event is made inside Qt, where the hand-over to the window's thread
  // is visible to the thread checker.
  QMetaObject::invokeMethod(task.to->owner, "takeSummaries", Qt::QueuedConnection);
}

template <class Key>
void sortBy(std::vector<std::uint32_t>& order, const std::vector<Key>& keys, bool descending) {
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return descending ? keys[b] < keys[a] : keys[a] < keys[b];
  });
}

// The sorted position -> query position of `task`'s rows; stable, so ties keep the query's order.
std::vector<std::uint32_t> orderOf(const VehicleListModel::SortTask& task) {
  const auto& rows = task.rows;
  std::vector<std::uint32_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
  if (task.field == VehicleListModel::kStockAge) {
    // Vehicles out of stock go first, as empty cells of a number column do.
    std::vector<int> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      keys[i] =
          stockAgeIn(rows[i], task.stock, task.today).value_or(std::numeric_limits<int>::min());
    sortBy(order, keys, task.descending);
  } else if (task.kind == FieldKind::Integer || task.kind == FieldKind::Real) {
    std::vector<double> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const StoredField f = storedField(rows[i], task.field);
      const auto number = f.null ? std::nullopt : numberOf(f.text);
      keys[i] = number ? *number : -std::numeric_limits<double>::infinity();
    }
    sortBy(order, keys, task.descending);
  } else if (task.kind == FieldKind::Text) {
    QCollator collator{QLocale()};
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows.size());
    for (const std::uint8_t* row : rows)
      keys.push_back(collator.sortKey(textOf(storedField(row, task.field).text)));
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return task.descending ? keys[b].compare(keys[a]) < 0 : keys[a].compare(keys[b]) < 0;
    });
  } else {  // dates and times: their ISO texts sort as they should
    std::vector<std::string_view> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = storedField(rows[i], task.field).text;
    sortBy(order, keys, task.descending);
  }
  return order;
}

void sortOne() {
  std::optional<VehicleListModel::SortTask> taken = SortTasks::instance().take();
  if (!taken) return;
  VehicleListModel::SortTask& task = *taken;
  std::vector<std::uint32_t> order = orderOf(task);
  const std::lock_guard lock(task.to->mutex);
  if (!task.to->owner) return;
  // Only the newest order counts: an older one finishing later never takes its place.
  if (task.to->sorted && task.to->sorted->generation > task.generation) return;
  task.to->sorted = VehicleListModel::Summarising::Sorted{task.generation, std::move(order)};
  QMetaObject::invokeMethod(task.to->owner, "takeSortOrder", Qt::QueuedConnection);
}

}  // namespace

void VehicleListModel::summariseAside(SummaryTask task) {
  SummaryTasks::instance().push(std::move(task));
  QThreadPool::globalInstance()->start(&summariseOne);
}

VehicleListModel::VehicleListModel(QObject* parent)
    : QAbstractTableModel(parent), summarising_(std::make_shared<Summarising>()) {
  summarising_->owner = this;
}

VehicleListModel::~VehicleListModel() {
  const std::lock_guard lock(summarising_->mutex);
  summarising_->owner = nullptr;
}

void VehicleListModel::forgetSummaries() {
  summaries_.clear();
  summariesPending_.clear();
  ++summaryGeneration_;
}

void VehicleListModel::takeSummaries() {
  std::vector<Summarising::Done> done;
  {
    const std::lock_guard lock(summarising_->mutex);
    done.swap(summarising_->done);
  }
  bool changed = false;
  for (Summarising::Done& d : done) {
    if (d.generation != summaryGeneration_) continue;  // for rows no longer shown
    summariesPending_.remove(d.column);
    summaries_.insert(d.column, std::move(d.text));
    changed = true;
  }
  if (changed) Q_EMIT summariesChanged();
}

void VehicleListModel::setColumns(const QList<GridColumn>& columns) {
  beginResetModel();
  columns_ = columns;
  sortColumn_ = -1;
  sortPending_ = false;
  ++sortGeneration_;
  order_.clear();
  resolveColumns();
  forgetSummaries();
  endResetModel();
  Q_EMIT summariesChanged();
}

int VehicleListModel::columnOf(const QString& field) const {
  for (int i = 0; i < columns_.size(); ++i)
    if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void VehicleListModel::resolveColumns() {
  columnField_.clear();
  for (const GridColumn& column : columns_)
    columnField_ << (column.field.compare(kStockAgeField, Qt::CaseInsensitive) == 0
                         ? kStockAge
                         : fieldIndex(column.field));
  stock_.state = fieldIndex(QStringLiteral("ARACDURUMU"));
  stock_.sale = fieldIndex(QStringLiteral("ALISTARIHI"));
  stock_.purchase = fieldIndex(QStringLiteral("SATISTARIHI"));
  stock_.record = fieldIndex(QStringLiteral("KAYITTARIHI"));
}

std::optional<int> VehicleListModel::stockAge(int row) const {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  return stockAgeIn(rowAt(row), stock_, today());
}

namespace {

// Loads given back on a pool thread. They go over under a lock of this program's own, so that
// a thread checker sees that the window's thread is done with their rows before they are freed.
// Never destroyed: a pool thread may still use it while the program ends.
struct Releasing {
  std::mutex mutex;
  std::vector<std::shared_ptr<ListLoad>> loads;
};
Releasing& releasing() {
  static auto* waiting = new Releasing;
  return *waiting;
}

void releaseWaiting() {
  std::vector<std::shared_ptr<ListLoad>> loads;
  const std::lock_guard lock(releasing().mutex);
  loads.swap(releasing().loads);
}

}  // namespace

void VehicleListModel::releaseLater(std::shared_ptr<ListLoad> load) {
  if (!load) return;
  {
    const std::lock_guard lock(releasing().mutex);
    releasing().loads.push_back(std::move(load));
  }
  QThreadPool::globalInstance()->start(&releaseWaiting);
}

std::vector<std::shared_ptr<ListLoad>> VehicleListModel::loadsShown() const {
  std::vector<std::shared_ptr<ListLoad>> loads;
  if (load_) loads.push_back(load_);
  loads.insert(loads.end(), patches_.begin(), patches_.end());
  return loads;
}

void VehicleListModel::releaseLater(std::vector<std::shared_ptr<ListLoad>> loads) {
  for (auto& load : loads) releaseLater(std::move(load));
}

void VehicleListModel::begin(std::shared_ptr<ListLoad> load) {
  beginResetModel();
  // A whole list is kept until the new one is whole, to come back if that one fails; other
  // rows are given back away from this thread (a large result takes milliseconds to free).
  if (whole_) {
    if (lastWhole_) releaseLater(std::move(lastWhole_->loads));
    lastWhole_ = Shown{loadsShown(), fields_, std::move(rows_)};
  } else {
    releaseLater(loadsShown());
  }
  load_ = std::move(load);
  patches_.clear();
  whole_ = false;
  finished_ = false;
  failure_.reset();
  endReset();
}

void VehicleListModel::clearRows() {
  beginResetModel();
  releaseLater(loadsShown());
  load_.reset();
  patches_.clear();
  whole_ = false;
  finished_ = true;
  endReset();
}

// The rows, their order and their sums forgotten, and the reset the caller began ended.
void VehicleListModel::endReset() {
  rows_ = {};
  order_.clear();
  sortPending_ = false;
  ++sortGeneration_;
  forgetSummaries();
  endResetModel();
  Q_EMIT summariesChanged();
}

void VehicleListModel::abandon(std::optional<DbFailure> failure) {
  std::optional<Shown> last = std::exchange(lastWhole_, std::nullopt);
  restore(last ? std::move(*last) : Shown{});
  failure_ = std::move(failure);
}

void VehicleListModel::restore(Shown shown) {
  beginResetModel();
  releaseLater(loadsShown());
  whole_ = !shown.loads.empty();
  load_ = whole_ ? shown.loads.front() : nullptr;
  patches_.assign(whole_ ? shown.loads.begin() + 1 : shown.loads.end(), shown.loads.end());
  finished_ = true;
  if (whole_) {
    fields_ = std::move(shown.fields);
    fieldIndex_.clear();
    for (int i = 0; i < fields_.size(); ++i) fieldIndex_.insert(fields_[i].name.toUpper(), i);
    resolveColumns();
  }
  rows_ = std::move(shown.rows);
  order_.clear();
  sortPending_ = false;
  ++sortGeneration_;
  forgetSummaries();
  endResetModel();
  if (sortColumn_ >= 0) applySort();
  Q_EMIT summariesChanged();
}

std::optional<ListQuery> VehicleListModel::shownQuery() const {
  if (!whole_ || !load_) return std::nullopt;
  return load_->query;
}

bool VehicleListModel::take(const std::shared_ptr<ListLoad>& load) {
  if (!load || load != load_ || finished_) return false;
  ListLoad::Batch batch = load->take();
  if (batch.finished && (batch.failure || load->cancelled())) {
    // Cut short: what arrived is no list. The last whole one comes back.
    abandon(batch.failure);
    Q_EMIT loadFinished();
    return true;
  }
  if (batch.fields) {
    fields_ = std::move(*batch.fields);
    fieldIndex_.clear();
    for (int i = 0; i < fields_.size(); ++i) fieldIndex_.insert(fields_[i].name.toUpper(), i);
    resolveColumns();
  }
  if (!batch.rows.empty()) {
    const int first = rowCount();
    beginInsertRows({}, first, first + int(batch.rows.size()) - 1);
    if (!order_.empty())  // sorted: the new rows wait at the end until all are there
      for (std::size_t i = 0; i < batch.rows.size(); ++i)
        order_.push_back(std::uint32_t(rows_.size() + i));
    rows_.insert(rows_.end(), batch.rows.begin(), batch.rows.end());
    ++sortGeneration_;  // an order worked out for fewer rows no longer fits
    endInsertRows();
    forgetSummaries();
    Q_EMIT summariesChanged();
  }
  if (batch.finished) {
    finished_ = true;
    whole_ = true;
    if (lastWhole_) releaseLater(std::move(std::exchange(lastWhole_, std::nullopt)->loads));
    if (sortColumn_ >= 0) applySort();
    forgetSummaries();
    Q_EMIT summariesChanged();
    Q_EMIT loadFinished();
  }
  return true;
}

int VehicleListModel::viewRowOf(std::size_t queryRow) const {
  if (order_.empty()) return int(queryRow);
  const auto at = std::find(order_.begin(), order_.end(), std::uint32_t(queryRow));
  return at == order_.end() ? -1 : int(at - order_.begin());
}

qlonglong VehicleListModel::largestKey() const {
  const int key = fieldIndex(QStringLiteral("KAYITNO"));
  qlonglong largest = 0;
  if (key < 0) return 0;
  for (const std::uint8_t* row : rows_) {
    const std::string_view text = storedField(row, key).text;
    qlonglong number = 0;
    for (const char c : text) number = number * 10 + (c - '0');
    largest = std::max(largest, number);
  }
  return largest;
}

bool VehicleListModel::patch(const std::shared_ptr<ListLoad>& changed,
                             const QList<ResultField>& fields,
                             const std::vector<const std::uint8_t*>& rows,
                             const QStringList& gone) {
  const int key = fieldIndex(QStringLiteral("KAYITNO"));
  if (!whole_ || loading() || key < 0 || !load_) return false;
  if (!rows.empty()) {  // the same statement's fields, or the rows could not be read alike
    if (fields.size() != fields_.size()) return false;
    for (int i = 0; i < fields.size(); ++i)
      if (fields[i].name != fields_[i].name) return false;
  }
  const auto keyOf = [key](const std::uint8_t* row) {
    const std::string_view text = storedField(row, key).text;
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
  };
  patches_.push_back(changed);
  QHash<QString, std::size_t> shownAt;
  QSet<QString> wanted(gone.begin(), gone.end());
  for (const std::uint8_t* row : rows) wanted.insert(keyOf(row));
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (const QString k = keyOf(rows_[i]); wanted.contains(k)) shownAt.insert(k, i);

  // Rows read again take their own places; the others are new.
  std::vector<const std::uint8_t*> added;
  QSet<QString> read;
  for (const std::uint8_t* row : rows) {
    const QString k = keyOf(row);
    read.insert(k);
    const auto at = shownAt.constFind(k);
    if (at == shownAt.constEnd()) {
      added.push_back(row);
      continue;
    }
    rows_[*at] = row;
    const int view = viewRowOf(*at);
    Q_EMIT dataChanged(index(view, 0), index(view, columnCount() - 1));
  }
  // Asked for and not read: no longer there (or no longer in the query).
  for (const QString& k : gone) {
    if (read.contains(k)) continue;
    const auto at = shownAt.constFind(k);
    if (at == shownAt.constEnd()) continue;
    const std::size_t queryRow = *at;
    const int view = viewRowOf(queryRow);
    beginRemoveRows({}, view, view);
    rows_.erase(rows_.begin() + qsizetype(queryRow));
    if (!order_.empty()) {
      order_.erase(order_.begin() + view);
      for (std::uint32_t& o : order_)
        if (o > queryRow) --o;
    }
    for (auto it = shownAt.begin(); it != shownAt.end(); ++it)
      if (*it > queryRow) --*it;
    endRemoveRows();
  }
  // New rows where the query puts them: at the top when it counts down, else at the end (in
  // a sorted grid at its end, as rows still arriving are).
  if (!added.empty()) {
    const bool top = load_->query.newestFirst;
    const auto number = [&](const std::uint8_t* row) { return keyOf(row).toLongLong(); };
    std::stable_sort(added.begin(), added.end(), [&](const auto* a, const auto* b) {
      return top ? number(b) < number(a) : number(a) < number(b);
    });
    const int count = int(added.size());
    const int first = order_.empty() && top ? 0 : rowCount();
    beginInsertRows({}, first, first + count - 1);
    if (top) {
      rows_.insert(rows_.begin(), added.begin(), added.end());
      for (std::uint32_t& o : order_) o += std::uint32_t(count);
      if (!order_.empty())
        for (int i = 0; i < count; ++i) order_.push_back(std::uint32_t(i));
    } else {
      if (!order_.empty())
        for (int i = 0; i < count; ++i) order_.push_back(std::uint32_t(rows_.size()) + i);
      rows_.insert(rows_.end(), added.begin(), added.end());
    }
    endInsertRows();
  }
  if (sortPending_) applySort();  // the order on its way was for the rows before
  forgetSummaries();
  Q_EMIT summariesChanged();
  return true;
}

QString VehicleListModel::text(int row, const QString& field) const {
  const int index = fieldIndex(field);
  if (row < 0 || row >= rowCount() || index < 0) return {};
  return cellText(fields_[index].kind, storedField(rowAt(row), index));
}

int VehicleListModel::findRow(const QString& field, const QString& text) const {
  const int index = fieldIndex(field);
  if (index < 0) return -1;
  const FieldKind kind = fields_[index].kind;
  for (int row = 0; row < rowCount(); ++row)
    if (cellText(kind, storedField(rowAt(row), index)) == text) return row;
  return -1;
}

int VehicleListModel::findPrefix(int column, const QString& prefix, int from) const {
  const int rows = rowCount();
  if (column < 0 || column >= columns_.size() || rows == 0 || prefix.isEmpty()) return -1;
  const int field = columnField_[column];
  if (field < 0) return -1;
  const QLocale locale;
  const QString wanted = locale.toUpper(prefix);
  const FieldKind kind = fields_[field].kind;
  from = qBound(0, from, rows - 1);
  for (int step = 0; step < rows; ++step) {
    const int row = (from + step) % rows;
    const QString cell = cellText(kind, storedField(rowAt(row), field));
    if (cell.size() >= wanted.size() && locale.toUpper(cell.left(wanted.size())) == wanted)
      return row;
  }
  return -1;
}

QString VehicleListModel::summaryText(int column) const {
  if (column < 0 || column >= columns_.size()) return {};
  const auto cached = summaries_.constFind(column);
  if (cached != summaries_.constEnd()) return *cached;
  const QString text = computeSummary(column);
  if (!summariesPending_.contains(column)) summaries_.insert(column, text);
  return text;
}

void VehicleListModel::refreshSummaries() {
  forgetSummaries();
  Q_EMIT summariesChanged();
}

QString VehicleListModel::computeSummary(int column) const {
  const GridColumn& c = columns_[column];
  if (c.summary == SummaryKind::Count) {
    const QString value = QString::number(rows_.size());
    return c.summaryText.isEmpty() ? value : c.summaryText + QStringLiteral(": ") + value;
  }
  if (c.summary == SummaryKind::None || loading()) return {};
  const int field = columnField_[column];
  if (field < 0) return {};
  if (rows_.size() < kSummariseAsideFrom) return summarise(c, field, rows_);
  // Many rows: worked out on a pool thread, which keeps the load (and so its rows) alive.
  if (!summariesPending_.contains(column)) {
    summariesPending_.insert(column);
    summariseAside({summarising_, load_, rows_, c, field, column, summaryGeneration_});
  }
  return QString();
}

int VehicleListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int VehicleListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

QVariant VehicleListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_.size()) return {};
  const int field = columnField_[index.column()];
  if (field == kStockAge) {
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    const auto age = stockAge(index.row());
    return age ? QString::number(*age) : QString();
  }
  if (field < 0) return {};
  const FieldKind kind = fields_[field].kind;
  switch (role) {
    case Qt::DisplayRole:
      return cellText(kind, storedField(rowAt(index.row()), field));
    case Qt::TextAlignmentRole:
      if (kind == FieldKind::Integer || kind == FieldKind::Real)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant VehicleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < columns_.size())
    return columns_[section].caption;
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags VehicleListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void VehicleListModel::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column >= 0 && column < columns_.size() ? column : -1;
  sortOrder_ = order;
  applySort();
}

void VehicleListModel::applySort() {
  ++sortGeneration_;
  sortPending_ = false;
  const int field = sortColumn_ >= 0 ? columnField_[sortColumn_] : -1;
  if (field == -1 || rows_.empty()) return setOrder({});
  SortTask task{summarising_,
                {},
                rows_,
                field,
                field >= 0 ? fields_[field].kind : FieldKind::Integer,
                sortOrder_ == Qt::DescendingOrder,
                stock_,
                today(),
                sortGeneration_};
  if (rows_.size() < kSummariseAsideFrom) return setOrder(orderOf(task));
  // Many rows: a pool thread works the order out (keeping the rows alive); the grid keeps its
  // order and stays usable until it comes.
  task.loads = loadsShown();
  sortPending_ = true;
  SortTasks::instance().push(std::move(task));
  QThreadPool::globalInstance()->start(&sortOne);
}

void VehicleListModel::takeSortOrder() {
  std::optional<Summarising::Sorted> result;
  {
    const std::lock_guard lock(summarising_->mutex);
    result.swap(summarising_->sorted);
  }
  if (!result || result->generation != sortGeneration_ || !sortPending_) return;
  sortPending_ = false;
  setOrder(std::move(result->order));
  Q_EMIT sorted();
}

void VehicleListModel::setOrder(std::vector<std::uint32_t> order) {
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  QList<std::uint32_t> queryRowOf;  // of each persistent index, to find it again
  for (const QModelIndex& index : before)
    queryRowOf << (order_.empty() ? std::uint32_t(index.row()) : order_[std::size_t(index.row())]);
  order_ = std::move(order);
  std::vector<int> positionOf;
  if (!order_.empty()) {
    positionOf.resize(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) positionOf[order_[i]] = int(i);
  }
  QModelIndexList after;
  for (qsizetype i = 0; i < before.size(); ++i) {
    const int row = order_.empty() ? int(queryRowOf[i]) : positionOf[queryRowOf[i]];
    after << index(row, before[i].column());
  }
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
