#pragma once

#include <QDialog>

class Database;
class QLabel;
class QTableWidget;

// A vehicle's change history ("Geçmiş"), newest first: when, who, what was done, which box,
// the text before and after. Read once when it opens.
class VehicleHistoryWindow : public QDialog {
  Q_OBJECT
 public:
  VehicleHistoryWindow(Database& db, qlonglong number, const QString& companyCode,
                       const QString& plate, QWidget* parent = nullptr);

  // Reads the history into the table; false when the read failed (reported).
  bool load();
  QTableWidget* table() const { return table_; }

  // The table's columns.
  enum Column { Time, User, Action, Box, Before, After, ColumnCount };

 private:
  Database& db_;
  qlonglong number_;
  QString companyCode_;
  QTableWidget* table_ = nullptr;
  QLabel* heading_ = nullptr;
};
