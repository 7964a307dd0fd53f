#pragma once

#include <QDialog>

class Database;

// The record editor for one vehicle. It reads the vehicle to show from shared().arac_kayitno
// when it is shown (empty: a new vehicle) and is run modally by the vehicle list.
class Tfrm_arackayit : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_arackayit(Database& db, QWidget* parent = nullptr);
  ~Tfrm_arackayit() override;

 private:
  Database& db_;
};
