#pragma once

#include <QList>
#include <QString>
#include <optional>

// What the footer shows under a column.
enum class SummaryKind { None, Count, Sum, Min, Max, Average };

// One column of the vehicle grid: the ARACLAR column it shows and how.
struct GridColumn {
  QString field;
  QString caption;
  int width = 64;
  bool visible = true;
  SummaryKind summary = SummaryKind::None;
  QString summaryText;  // shown before the value ("K.SAYISI")
};

// The arrangement of the grid: its columns in the order shown, and the sorting.
struct GridLayout {
  QList<GridColumn> columns;
  QString sortField;  // empty: the query's order
  bool sortDescending = false;
};

// The columns, headers, widths and summaries the list starts with.
GridLayout defaultGridLayout();

// The layout file of the list (ARACTABLOAYAR.ini) under the view name "GridView". Saving
// writes a temporary file beside it and renames it over the old one, so a failed save keeps
// the layout saved before.
bool saveGridLayout(const QString& path, const GridLayout& layout, QString* error);

// The layout saved at `path`, or nothing when there is no file or it is not a layout file of
// this grid. Names that are no ARACLAR column are dropped; what cannot be read of a column
// keeps the default; a layout that would show no column shows all its columns.
std::optional<GridLayout> loadGridLayout(const QString& path);

QString summaryName(SummaryKind kind);
