#pragma once

#include <QDialog>

class Database;

// Registration of a new member, or the signed-in member's own account.
class Tfrm_kullanicikaydi : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_kullanicikaydi(Database& db, QWidget* parent = nullptr);

 private:
  Database& db_;
};
