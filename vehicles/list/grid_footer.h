#pragma once

#include <QWidget>

class QTableView;
class VehicleListModel;

// The footer under the grid: each column's summary under that column, following its moves,
// resizes and the horizontal scrolling. A right click chooses a column's summary.
class GridFooter : public QWidget {
  Q_OBJECT
 public:
  GridFooter(QTableView* view, VehicleListModel* model, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // The text shown under a column, and where (in the footer's coordinates).
  QString textUnder(int column) const;
  QRect cellRect(int column) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int viewportLeft() const;

  QTableView* view_;
  VehicleListModel* model_;
};
