/*
 * A read-only table view with type-ahead search in the focused column. keyboardSearch adds the
 * typed text to the search so far if the last key came within the application's keyboard input
 * interval, else starts afresh. searchFor asks the model for the next row, from the current one,
 * whose cell starts with the text, and makes it current. Backspace drops a letter, and losing
 * focus or a key without text ends the search.
 */
#include "vehicle_grid.h"

#include "vehicle_list_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

VehicleGrid::VehicleGrid(QWidget* parent) : QTableView(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setTabKeyNavigation(false);
  setWordWrap(false);
  setAlternatingRowColors(true);
  setSortingEnabled(false);  // the header's clicks sort through the window
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  // Started here so elapsed() is valid before the first key.
  lastKey_.start();
}

void VehicleGrid::setListModel(VehicleListModel* model) {
  model_ = model;
  setModel(model);
}

QString VehicleGrid::searchText() const {
  // After a pause longer than the interval the search counts as ended, though search_ still holds
  // its text.
  return lastKey_.elapsed() > QApplication::keyboardInputInterval() ? QString() : search_;
}

bool VehicleGrid::searchFor(const QString& text, int from) {
  const QModelIndex current = currentIndex();
  int column = current.isValid() ? current.column() : -1;
  // With no current column, or a hidden one, the column shown at the left edge is searched.
  if (column < 0 || isColumnHidden(column)) column = horizontalHeader()->logicalIndexAt(0);
  const int row = model_->findPrefix(column, text, from);
  if (row < 0) return false;
  const QModelIndex found = model_->index(row, column);
  selectionModel()->setCurrentIndex(
      found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(found);
  return true;
}

void VehicleGrid::keyboardSearch(const QString& typed) {
  if (!model_ || typed.isEmpty()) return;
  const QString before = searchText();
  lastKey_.restart();
  const QString wanted = before + typed;
  // Searching from the current row keeps it when it still matches: typing "A" then "B" stays on an
  // "ABC" row.
  const int from = currentIndex().isValid() ? currentIndex().row() : 0;
  // A letter that matches no row is not taken, as if it had not been typed.
  search_ = searchFor(wanted, from) ? wanted : before;
}

void VehicleGrid::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Backspace && !searchText().isEmpty()) {
    lastKey_.restart();
    search_.chop(1);
    // The shorter text is looked for again from the top.
    if (!search_.isEmpty()) searchFor(search_, 0);
    return;
  }
  // Shift alone keeps the search; keys like arrows, which bring no text, end it.
  if (event->key() != Qt::Key_Shift && event->text().isEmpty()) search_.clear();
  QTableView::keyPressEvent(event);
}

void VehicleGrid::focusOutEvent(QFocusEvent* event) {
  search_.clear();
  QTableView::focusOutEvent(event);
}
