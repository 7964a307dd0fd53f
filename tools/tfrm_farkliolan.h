#pragma once

#include "db_result.h"

#include <QDialog>
#include <QString>

class Database;
class FinderModel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace finder {
struct Source;
}

// Inputs of the finder, set by the caller before each use and kept afterwards: the table and
// the column whose values are listed. Program constants, never user input.
namespace farkliolan {
extern QString tabloadi;
extern QString alanadi;
}  // namespace farkliolan

// Lists the different values one column already holds among the member's rows, with their
// counts, and returns the one the user picks. Only table/column pairs of the program's own list
// (finder_queries.h) are queried; any other pair leaves the grid empty.
class Tfrm_farkliolan : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_farkliolan(Database& db, QWidget* parent = nullptr);
  ~Tfrm_farkliolan() override;

  // Runs the window modally; "-1" when it was cancelled, else the current row's value.
  QString dosya_ara_modal();

  // Opening query: the member's values with their counts.
  void FormShow();
  // Narrows the list to the values that begin with the search text; an empty text keeps it.
  void edt_araChange();
  // Ends the window with the OK result.
  void DBGrid1DblClick();
  // "Tüm Şirketlerdeki  Kayıtları Göster": the values of all companies with their counts.
  void mirketlerdekiKaytlarGster1Click();
  // "Tüm Girilmişleri Göster": the member's values with their counts again.
  void mGirilmileriGster1Click();

  // The column alanadi of the grid's current row as text; empty without a row or for null.
  QString currentValue() const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  // Closes T_ARA, then opens it on the statement for the current source (nothing runs for a
  // pair outside the program's list); its first row becomes the current row.
  void openT_ARA(QString (*statement)(const finder::Source&), const Bindings& values);
  // The focus rule after narrowing: an exact match sends the focus to the grid, an empty
  // result back to the search box.
  void followSearchFocus();

  Database& db_;
  QLineEdit* edt_ara = nullptr;
  QTableView* DBGrid1 = nullptr;
  FinderModel* T_ARA = nullptr;
  bool T_ARAOpen = false;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};
