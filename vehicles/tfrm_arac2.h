#pragma once

#include <QDialog>

class Database;

// The member's vehicle list, opened modally after each successful sign-in.
class Tfrm_arac2 : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_arac2(Database& db, QWidget* parent = nullptr);
  ~Tfrm_arac2() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Database& db_;
};
