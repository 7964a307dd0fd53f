#pragma once

#include "due_dates.h"

#include <QDialog>
#include <functional>

class Database;
class QLabel;
class QTableWidget;

// "Yaklaşan Tarihler": the member's vehicles in stock whose insurance, inspection, power of
// attorney or rental ends within the set number of days or has passed, the most urgent first.
// A double-click (or Enter) opens the vehicle through `openVehicle`; the list is read again
// afterwards.
class Tfrm_yaklasantarihler : public QDialog {
  Q_OBJECT
 public:
  Tfrm_yaklasantarihler(Database& db, std::function<void(const QString& kayitno)> openVehicle,
                        QWidget* parent = nullptr);

  static inline const QString kTitle = QStringLiteral("Yaklaşan Tarihler");

  // Reads the dates again; false when the read failed (the failure has been shown).
  bool reload();
  const QList<due_dates::DueDate>& dates() const { return dates_; }
  QTableWidget& table() const { return *grid_; }
  void openRow(int row);

 private:
  Database& db_;
  std::function<void(const QString&)> openVehicle_;
  QList<due_dates::DueDate> dates_;
  QTableWidget* grid_ = nullptr;
  QLabel* heading_ = nullptr;
};
