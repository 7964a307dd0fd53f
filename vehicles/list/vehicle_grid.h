#pragma once

#include <QElapsedTimer>
#include <QTableView>

class VehicleListModel;

// The read-only grid of the list: whole rows selected, several at once; typing searches
// incrementally in the focused column (Backspace takes back a letter, a pause starts anew).
class VehicleGrid : public QTableView {
  Q_OBJECT
 public:
  explicit VehicleGrid(QWidget* parent = nullptr);
  void setListModel(VehicleListModel* model);
  // The text searched for so far; empty when no search is under way.
  QString searchText() const;
  void keyboardSearch(const QString& search) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool searchFor(const QString& text, int from);

  VehicleListModel* model_ = nullptr;
  QString search_;
  QElapsedTimer lastKey_;
};
