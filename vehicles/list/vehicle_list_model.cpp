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
};

namespace {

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

// Summaries to work out, handed to the pool under a lock of this program's own (as the loads
// given back are), so that a thread checker sees the hand-over. Never destroyed: a pool thread
// may still use it while the program ends.
struct SummaryTasks {
  std::mutex mutex;
  std::vector<VehicleListModel::SummaryTask> tasks;
};
SummaryTasks& summaryTasks() {
  static auto* tasks = new SummaryTasks;
  return *tasks;
}

void summariseOne() {
  VehicleListModel::SummaryTask task;
  {
    const std::lock_guard lock(summaryTasks().mutex);
    if (summaryTasks().tasks.empty()) return;
    task = std::move(summaryTasks().tasks.back());
    summaryTasks().tasks.pop_back();
  }
  QString text = summarise(task.column, task.field, task.rows);
  const std::lock_guard lock(task.to->mutex);
  if (!task.to->owner) return;
  task.to->done.push_back({task.generation, task.columnIndex, std::move(text)});
  // By name: the call's event is made inside Qt, where the hand-over to the window's thread
  // is visible to the thread checker.
  QMetaObject::invokeMethod(task.to->owner, "takeSummaries", Qt::QueuedConnection);
}

}  // namespace

void VehicleListModel::summariseAside(SummaryTask task) {
  {
    const std::lock_guard lock(summaryTasks().mutex);
    summaryTasks().tasks.push_back(std::move(task));
  }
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
  stateField_ = fieldIndex(QStringLiteral("ARACDURUMU"));
  saleField_ = fieldIndex(QStringLiteral("ALISTARIHI"));
  purchaseField_ = fieldIndex(QStringLiteral("SATISTARIHI"));
  recordField_ = fieldIndex(QStringLiteral("KAYITTARIHI"));
}

std::optional<int> VehicleListModel::stockAgeOf(const std::uint8_t* row, const QDate& today) const {
  if (purchaseField_ < 0 && recordField_ < 0) return std::nullopt;
  // Sold (a sale date, or the state says so) or cancelled: no longer in stock.
  if (saleField_ >= 0 && !storedField(row, saleField_).text.empty()) return std::nullopt;
  if (stateField_ >= 0) {
    const QString state = textOf(storedField(row, stateField_).text).trimmed();
    if (state == QLatin1String("SATILDI") || state == QStringLiteral("İPTAL")) return std::nullopt;
  }
  const auto dateOf = [row](int field) {
    if (field < 0) return QDate();
    const std::string_view text = storedField(row, field).text;
    return QDate::fromString(QLatin1StringView(text.data(), qsizetype(text.size())), Qt::ISODate);
  };
  QDate since = dateOf(purchaseField_);
  if (!since.isValid()) since = dateOf(recordField_);
  if (!since.isValid()) return std::nullopt;
  // A purchase entered ahead of its day has not been in stock yet: no negative days.
  return int(std::max<qint64>(0, since.daysTo(today)));
}

std::optional<int> VehicleListModel::stockAge(int row) const {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  return stockAgeOf(rowAt(row), today());
}

void VehicleListModel::begin(std::shared_ptr<ListLoad> load) {
  beginResetModel();
  // The rows shown so far are given back once the new result is on screen, away from this
  // thread: returning a large result takes milliseconds that a keystroke should not wait for.
  releaseLater(std::move(retired_));
  retired_ = std::exchange(load_, std::move(load));
  finished_ = false;
  failure_.reset();
  rows_ = {};
  order_.clear();
  forgetSummaries();
  endResetModel();
  Q_EMIT summariesChanged();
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

void VehicleListModel::clearRows() {
  beginResetModel();
  rows_ = {};
  order_.clear();
  forgetSummaries();
  endResetModel();
  Q_EMIT summariesChanged();
}

bool VehicleListModel::take(const std::shared_ptr<ListLoad>& load) {
  if (!load || load != load_) return false;
  ListLoad::Batch batch = load->take();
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
    endInsertRows();
    forgetSummaries();
    Q_EMIT summariesChanged();
  }
  if (batch.finished) {
    finished_ = true;
    failure_ = batch.failure;
    if (sortColumn_ >= 0) applySort();
    forgetSummaries();
    Q_EMIT summariesChanged();
    Q_EMIT loadFinished();
    releaseLater(std::move(retired_));
  }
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
  const int field = sortColumn_ >= 0 ? columnField_[sortColumn_] : -1;
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  QList<std::uint32_t> queryRowOf;  // of each persistent index, to find it again
  for (const QModelIndex& index : before)
    queryRowOf << (order_.empty() ? std::uint32_t(index.row()) : order_[std::size_t(index.row())]);

  order_.resize(rows_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = std::uint32_t(i);
  if (field == kStockAge) {
    // Vehicles out of stock go first, as empty cells of a number column do.
    const QDate now = today();
    std::vector<int> keys(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
      keys[i] = stockAgeOf(rows_[i], now).value_or(std::numeric_limits<int>::min());
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return descending ? keys[b] < keys[a] : keys[a] < keys[b];
    });
  } else if (field >= 0) {
    const FieldKind kind = fields_[field].kind;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    if (kind == FieldKind::Integer || kind == FieldKind::Real) {
      std::vector<double> keys(rows_.size());
      for (std::size_t i = 0; i < rows_.size(); ++i) {
        const StoredField f = storedField(rows_[i], field);
        const auto number = f.null ? std::nullopt : numberOf(f.text);
        keys[i] = number ? *number : -std::numeric_limits<double>::infinity();
      }
      std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return descending ? keys[b] < keys[a] : keys[a] < keys[b];
      });
    } else if (kind == FieldKind::Text) {
      QCollator collator{QLocale()};
      std::vector<QCollatorSortKey> keys;
      keys.reserve(rows_.size());
      for (const std::uint8_t* row : rows_)
        keys.push_back(collator.sortKey(textOf(storedField(row, field).text)));
      std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return descending ? keys[b].compare(keys[a]) < 0 : keys[a].compare(keys[b]) < 0;
      });
    } else {  // dates and times: their ISO texts sort as they should
      std::vector<std::string_view> keys(rows_.size());
      for (std::size_t i = 0; i < rows_.size(); ++i) keys[i] = storedField(rows_[i], field).text;
      std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return descending ? keys[b] < keys[a] : keys[a] < keys[b];
      });
    }
  } else {
    order_.clear();
  }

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
