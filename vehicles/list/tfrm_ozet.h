#pragma once

#include "overview.h"

#include <QDialog>

class Database;
class QChart;
class QComboBox;
class QLabel;
class QTableWidget;

// "Özet": the member's stock and the money in it per currency, the stock's age as a histogram,
// and the purchases, sales and profit per month of the last twelve months, in one currency at a
// time.
class Tfrm_ozet : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_ozet(Database& db, QWidget* parent = nullptr);

  static inline const QString kTitle = QStringLiteral("Özet");

  // Reads the figures again; false when the read failed (the failure has been shown).
  bool reload();
  const overview::Figures& figures() const { return figures_; }
  // The currency the monthly chart shows.
  void showCurrency(const QString& currency);

 private:
  void showAges();
  void showMonths();

  Database& db_;
  overview::Figures figures_;
  QLabel* lbl_stok = nullptr;
  QTableWidget* grd_stok = nullptr;
  QLabel* lbl_tarihsiz = nullptr;  // the vehicles in stock the histogram cannot place
  QChart* ageChart_ = nullptr;
  QChart* monthChart_ = nullptr;
  QComboBox* cmb_parabirimi = nullptr;
};
