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
// grid's columns, each showing one field of the result by name. A load that fails or is given
// up never becomes the list: the last whole list comes back (or none).
class VehicleListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit VehicleListModel(QObject* parent = nullptr);
  ~VehicleListModel() override;

  // The stock age: not a column of the table but worked out from the row, in days since the
  // purchase (or, without one, since the record was made) of a vehicle still in stock.
  static inline const QString kStockAgeField = QStringLiteral("STOKYASI");

  // A column's field index standing for the stock age.
  static constexpr int kStockAge = -2;
  // The fields the stock age is worked out from: state, sale, purchase and record dates.
  struct StockFields {
    int state = -1, sale = -1, purchase = -1, record = -1;
  };

  // From this many rows on, summaries and sort orders are worked out off the window's thread.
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
  // Gives up the load being shown: the last whole list comes back, or none.
  void abandon(std::optional<DbFailure> failure);
  bool loading() const { return load_ && !finished_; }
  // Why the last load ended early, if it did.
  const std::optional<DbFailure>& failure() const { return failure_; }
  const std::shared_ptr<ListLoad>& load() const { return load_; }
  // The query whose whole result is shown; nothing while none is.
  std::optional<ListQuery> shownQuery() const;
  // Rows read again by their key (`rows` with their `fields`, read by `changed` through
  // ListQuery::changedRowsSql) into the whole list shown: a key read again takes its row's place,
  // one no longer there leaves, a new one goes where the query's order puts it. `gone` are the keys
  // asked for that must leave when `changed` lacks them. False when no whole list is shown (nothing
  // changed).
  bool patch(const std::shared_ptr<ListLoad>& changed, const QList<ResultField>& fields,
             const std::vector<const std::uint8_t*>& rows, const QStringList& gone);
  // The largest record number shown (0: none).
  qlonglong largestKey() const;
  // A sort order is being worked out aside: the rows keep their order until it comes.
  bool sortPending() const { return sortPending_; }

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
  // A sort order worked out aside has been applied.
  void sorted();

 private:
  const std::uint8_t* rowAt(int row) const {
    return order_.empty() ? rows_[std::size_t(row)] : rows_[order_[std::size_t(row)]];
  }
  void resolveColumns();
  std::vector<std::shared_ptr<ListLoad>> loadsShown() const;
  int viewRowOf(std::size_t queryRow) const;
  static void releaseLater(std::shared_ptr<ListLoad> load);
  void releaseLater(std::vector<std::shared_ptr<ListLoad>> loads);
  void applySort();
  void setOrder(std::vector<std::uint32_t> order);
  QString computeSummary(int column) const;
  // What a whole list is made of, to bring it back when a newer load fails.
  struct Shown {
    std::vector<std::shared_ptr<ListLoad>> loads;  // the load and the rows read again since
    QList<ResultField> fields;
    std::vector<const std::uint8_t*> rows;
  };
  void restore(Shown shown);

  QList<GridColumn> columns_;
  // Field index per column, -1 when the result lacks it, kStockAge for the stock age.
  QList<int> columnField_;
  StockFields stock_;
  std::shared_ptr<ListLoad> load_;
  std::vector<std::shared_ptr<ListLoad>> patches_;  // rows read again since load_
  // The last whole list while a newer load streams in; given back once that one is whole.
  std::optional<Shown> lastWhole_;
  bool whole_ = false;  // the rows shown are a whole result
  bool finished_ = true;
  std::optional<DbFailure> failure_;
  QList<ResultField> fields_;
  QHash<QString, int> fieldIndex_;
  std::vector<const std::uint8_t*> rows_;
  std::vector<std::uint32_t> order_;  // sorted position -> query position; empty: query order
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  bool sortPending_ = false;
  quint64 sortGeneration_ = 0;  // a sort order worked out aside counts for this generation only
  mutable QHash<int, QString> summaries_;  // per column, while the rows stay the same
  // Summaries being worked out aside, for the rows of one generation.
 public:
  struct Summarising;
  struct SortTask;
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
  void endReset();
  void forgetSummaries();
  Q_INVOKABLE void takeSummaries();
  Q_INVOKABLE void takeSortOrder();
};
