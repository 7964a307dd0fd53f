/*
 * Shows a Rows result as a flat read-only table: setRows swaps the whole result inside a model
 * reset, so views re-read counts and headers; rowCount and columnCount are zero under any valid
 * parent, keeping it a table rather than a tree.
 */
#include "finder_model.h"

void FinderModel::setRows(Rows rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int FinderModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.size();
}

int FinderModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.columns().size());
}

QVariant FinderModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const QVariant value = rows_.value(index.row(), index.column());
  switch (role) {
    case Qt::DisplayRole:
      return value.isNull() ? QVariant() : value;
    case Qt::TextAlignmentRole: {
      // Counts line up on the right, as numbers do in a grid.
      const int type = value.typeId();
      // Only 64-bit integers and doubles count as numbers; any other type, a null included, aligns
      // left.
      const bool number =
          type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Double;
      return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
      return {};
  }
}

QVariant FinderModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= rows_.columns().size()) return {};
  return rows_.columns().at(section);
}
