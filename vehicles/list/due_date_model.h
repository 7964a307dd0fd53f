#pragma once

#include "list_reader.h"

#include <QAbstractTableModel>
#include <QDate>
#include <memory>
#include <vector>

// The coming and passed dates for the read-only grid of "Yaklaşan Tarihler": the rows stay in
// the reader's compact store as the server sent them (KAYITNO, PLAKASI, MARKASI, TIPI,
// TARIHTURU, BITISTARIHI), and each cell's text is made when it is painted; nothing per cell
// is kept.
class DueDateModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kNumber, kPlate, kBrand, kType, kKind, kEnds, kDaysLeft, kColumnCount };

  explicit DueDateModel(QObject* parent = nullptr);

  // Starts showing `load`, counting the days left from `today`; the rows shown so far go.
  void begin(std::shared_ptr<ListLoad> load, const QDate& today);
  // Takes what the reader has for `load`; false when `load` is not the one shown. A load that
  // failed shows no rows.
  bool take(const std::shared_ptr<ListLoad>& load);
  bool loading() const { return load_ && !finished_; }
  const std::optional<DbFailure>& failure() const { return failure_; }

  QString kayitno(int row) const;
  // The row of the vehicle `kayitno`'s first date; -1: none.
  int rowOf(const QString& kayitno) const;
  // Days until the date of `row` ends (negative once passed).
  int daysLeft(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 Q_SIGNALS:
  void loadFinished();

 private:
  QString field(int row, int index) const;
  QDate ends(int row) const;

  std::shared_ptr<ListLoad> load_;
  std::vector<const std::uint8_t*> rows_;
  bool finished_ = true;
  std::optional<DbFailure> failure_;
  QDate today_;
};
