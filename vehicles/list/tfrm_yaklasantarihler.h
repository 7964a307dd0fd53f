#pragma once

#include "due_dates.h"

#include <QDialog>
#include <functional>

class Database;
class DueDateModel;
class ListReader;
class QLabel;
class QTableView;

// "Yaklaşan Tarihler": the member's vehicles in stock whose insurance, inspection, power of
// attorney or rental ends within the set number of days or has passed, the most urgent first.
// The dates stream in on a link of the window's own into a model over compact rows, so the
// window opens at once however many there are. A double-click (or Enter) opens the vehicle
// through `openVehicle`; the list is read again afterwards.
class Tfrm_yaklasantarihler : public QDialog {
  Q_OBJECT
 public:
  Tfrm_yaklasantarihler(Database& db, std::function<void(const QString& kayitno)> openVehicle,
                        QWidget* parent = nullptr);
  ~Tfrm_yaklasantarihler() override;

  static inline const QString kTitle = QStringLiteral("Yaklaşan Tarihler");

  // Reads the dates again; they show as they arrive, loaded() when all are there (a failure
  // is reported).
  void reload();
  bool isLoading() const;
  DueDateModel& model() const { return *model_; }
  QTableView& table() const { return *grid_; }
  void openRow(int row);

 Q_SIGNALS:
  void loaded();

 private:
  void batchArrived(const std::shared_ptr<ListLoad>& load);

  Database& db_;
  std::function<void(const QString&)> openVehicle_;
  DueDateModel* model_ = nullptr;
  ListReader* reader_ = nullptr;
  QTableView* grid_ = nullptr;
  QLabel* heading_ = nullptr;
  QString focusAfterLoad_;  // KAYITNO of the row to focus once the dates are read again
};
