#pragma once

#include "db_result.h"

#include <QAbstractTableModel>

// The finder's grid model: the rows of its last query, read-only, one grid column per result
// column under the result's own name. A null shows as an empty cell.
class FinderModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Replaces what the grid shows; an empty Rows closes the result (no columns, no rows).
  void setRows(Rows rows);
  const Rows& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  Rows rows_;
};
