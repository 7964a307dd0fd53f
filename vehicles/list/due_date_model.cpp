/*
 * Shows a list load in a read-only table, filled batch by batch: begin() switches to a new load
 * and empties the rows, take() appends whatever batch that load has ready and marks the end, and
 * data() builds each cell's text from the stored row only when asked. The last column is not
 * stored. It is counted from the row's end date against the date passed to begin(), so the same
 * rows show other day counts after a begin() with another date. A failed or cancelled load ends
 * with no rows and with its failure kept.
 */
#include "due_date_model.h"

#include "field_text.h"
#include "regional_text.h"

#include <QColor>

DueDateModel::DueDateModel(QObject* parent) : QAbstractTableModel(parent) {}

void DueDateModel::begin(std::shared_ptr<ListLoad> load, const QDate& today) {
  // The new load and the emptied rows are both set inside one reset, so a view never pairs rows of
  // the old load with the new one; finished_ false keeps loading() true until take() sees the last
  // batch.
  beginResetModel();
  load_ = std::move(load);
  rows_ = {};
  finished_ = false;
  failure_.reset();
  today_ = today;
  endResetModel();
}

bool DueDateModel::take(const std::shared_ptr<ListLoad>& load) {
  // A load replaced by a later begin(), or any call after the end, returns false and changes
  // nothing, so late calls for an old load are harmless.
  if (!load || load != load_ || finished_) return false;
  ListLoad::Batch batch = load->take();
  if (batch.finished && (batch.failure || load->cancelled())) {
    // A list cut short is not shown as if it were the list.
    beginResetModel();
    rows_ = {};
    finished_ = true;
    failure_ = batch.failure;
    endResetModel();
    Q_EMIT loadFinished();
    return true;
  }
  if (!batch.rows.empty()) {
    // The insert range covers exactly the new rows: with 40 rows shown and a batch of 25, rows 40
    // to 64 are announced.
    const int first = rowCount();
    beginInsertRows({}, first, first + int(batch.rows.size()) - 1);
    rows_.insert(rows_.end(), batch.rows.begin(), batch.rows.end());
    endInsertRows();
  }
  // A finishing batch may still carry rows; they are appended above before loadFinished is
  // emitted, so listeners see the complete list.
  if (batch.finished) {
    finished_ = true;
    Q_EMIT loadFinished();
  }
  return true;
}

QString DueDateModel::field(int row, int index) const {
  return textOf(storedField(rows_[std::size_t(row)], index).text);
}

QDate DueDateModel::ends(int row) const {
  const std::string_view text = storedField(rows_[std::size_t(row)], kEnds).text;
  // The end date is parsed from ISO text such as 2024-03-05 on every call; text that is not an ISO
  // date gives an invalid QDate.
  return QDate::fromString(QLatin1StringView(text.data(), qsizetype(text.size())), Qt::ISODate);
}

QString DueDateModel::kayitno(int row) const {
  return row >= 0 && row < rowCount() ? field(row, kNumber) : QString();
}

int DueDateModel::rowOf(const QString& kayitno) const {
  // Compares the raw stored bytes with the Latin-1 form of the number and returns the first match
  // in row order.
  const QByteArray wanted = kayitno.toLatin1();
  for (std::size_t row = 0; row < rows_.size(); ++row)
    if (storedField(rows_[row], kNumber).text == std::string_view(wanted.data(), wanted.size()))
      return int(row);
  return -1;
}

// With today 2024-03-05 and an end of 2024-03-01 this gives -4, which data() shows as "4 gün
// geçti".
int DueDateModel::daysLeft(int row) const { return int(today_.daysTo(ends(row))); }

int DueDateModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int DueDateModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant DueDateModel::data(const QModelIndex& index, int role) const {
  // An index left over from before a reset, pointing past the current rows, reads nothing.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row();
  switch (role) {
    case Qt::DisplayRole: {
      if (index.column() == kEnds) return regional::dateText(ends(row));
      if (index.column() != kDaysLeft) return field(row, index.column());
      const int days = daysLeft(row);
      return days < 0 ? QStringLiteral("%1 gün geçti").arg(-days) : QString::number(days);
    }
    case Qt::ForegroundRole:
      // Every cell of a passed row is painted red, not only the days column.
      if (daysLeft(row) < 0) return QColor(0xb0, 0x00, 0x20);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == kNumber || index.column() == kDaysLeft)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant DueDateModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const QStringList captions{QStringLiteral("KNO"),      QStringLiteral("PLAKA"),
                                    QStringLiteral("MARKA"),    QStringLiteral("TİPİ"),
                                    QStringLiteral("TARİH"),    QStringLiteral("BİTİŞ TARİHİ"),
                                    QStringLiteral("KALAN GÜN")};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < captions.size())
    return captions[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}
