#pragma once

#include "grid_layout.h"
#include "list_reader.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QSet>
#include <memory>
#include <vector>

// The rows of the list query for the read-only grid: the rows stay in the reader's compact
// store, the model keeps only their addresses and an optional sort order. Its columns are the
// grid's columns, each showing one field of the result by name.
class VehicleListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit VehicleListModel(QObject* parent = nullptr);
  ~VehicleListModel() override;

  // The stock age: not a column of the table but worked out from the row, in days since the
  // purchase (or, without one, since the record was made) of a vehicle still in stock.
  static inline const QString kStockAgeField = QStringLiteral("STOKYASI");

  // From this many rows on, summaries are worked out off the window's thread.
  static constexpr std::size_t kSummariseAsideFrom = 20000;

  void setColumns(const QList<GridColumn>& columns);
  const QList<GridColumn>& columns() const { return columns_; }
  GridColumn& column(int index) { return columns_[index]; }
  int columnOf(const QString& field) const;

  // Starts showing `load`: the rows shown so far go.
  void begin(std::shared_ptr<ListLoad> load);
  // Takes what the reader has for `load`; false when `load` is not the one shown.
  bool take(const std::shared_ptr<ListLoad>& load);
  // Drops the rows, as after a failed query.
  void clearRows();
  bool loading() const { return load_ && !finished_; }
  // Why the last load ended early, if it did.
  const std::optional<DbFailure>& failure() const { return failure_; }
  const std::shared_ptr<ListLoad>& load() const { return load_; }

  // The result's fields and rows in the query's order (the export reads these).
  const QList<ResultField>& fields() const { return fields_; }
  const std::vector<const std::uint8_t*>& queryRows() const { return rows_; }
  int fieldIndex(const QString& name) const { return fieldIndex_.value(name.toUpper(), -1); }

  // The plain text of `field` in the row shown at `row`.
  QString text(int row, const QString& field) const;
  // The stock age of the row shown at `row`; nothing when the vehicle is not in stock or has
  // no date to count from.
  std::optional<int> stockAge(int row) const;
  // The first row shown whose `field` reads `text`; -1: none.
  int findRow(const QString& field, const QString& text) const;
  // The first row from `from` on (wrapping around) whose cell in `column` starts with
  // `prefix`, compared as the regional settings compare letters of either case; -1: none.
  int findPrefix(int column, const QString& prefix, int from) const;
  // The footer's text under `column`; the count shows while rows arrive, the others once all
  // rows are there. Over many rows they are worked out away from the window's thread: empty
  // until then, summariesChanged() when they are there.
  QString summaryText(int column) const;
  // After a column's summary has been changed.
  void refreshSummaries();

  int sortColumn() const { return sortColumn_; }
  Qt::SortOrder sortOrder() const { return sortOrder_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 Q_SIGNALS:
  void loadFinished();
  void summariesChanged();

 private:
  const std::uint8_t* rowAt(int row) const {
    return order_.empty() ? rows_[std::size_t(row)] : rows_[order_[std::size_t(row)]];
  }
  void resolveColumns();
  std::optional<int> stockAgeOf(const std::uint8_t* row, const QDate& today) const;
  static void releaseLater(std::shared_ptr<ListLoad> load);
  void applySort();
  QString computeSummary(int column) const;

  QList<GridColumn> columns_;
  // Field index per column, -1 when the result lacks it, kStockAge for the stock age.
  QList<int> columnField_;
  static constexpr int kStockAge = -2;
  // The fields the stock age is worked out from: state, sale, purchase and record dates.
  int stateField_ = -1, saleField_ = -1, purchaseField_ = -1, recordField_ = -1;
  std::shared_ptr<ListLoad> load_;
  std::shared_ptr<ListLoad> retired_;  // the rows shown before load_, until it has finished
  bool finished_ = true;
  std::optional<DbFailure> failure_;
  QList<ResultField> fields_;
  QHash<QString, int> fieldIndex_;
  std::vector<const std::uint8_t*> rows_;
  std::vector<std::uint32_t> order_;  // sorted position -> query position; empty: query order
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  mutable QHash<int, QString> summaries_;  // per column, while the rows stay the same
  // Summaries being worked out aside, for the rows of one generation.
 public:
  struct Summarising;
  struct SummaryTask {
    std::shared_ptr<Summarising> to;
    std::shared_ptr<ListLoad> load;  // keeps the rows alive
    std::vector<const std::uint8_t*> rows;
    GridColumn column;
    int field = -1;
    int columnIndex = -1;
    quint64 generation = 0;
  };

 private:
  static void summariseAside(SummaryTask task);
  std::shared_ptr<Summarising> summarising_;
  mutable quint64 summaryGeneration_ = 0;
  mutable QSet<int> summariesPending_;
  void forgetSummaries();
  Q_INVOKABLE void takeSummaries();
};
