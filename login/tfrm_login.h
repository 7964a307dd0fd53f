#pragma once

#include "database.h"
#include "settings.h"

#include <QWidget>
#include <optional>

class ClickLabel;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

// The program's main window: signs a member in and owns the one database connection.
class Tfrm_login : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_login(const Settings& settings, QWidget* parent = nullptr);
  ~Tfrm_login() override;

  Database& con_vistako() { return con_vistako_; }

 public Q_SLOTS:
  void BitBtn1Click();
  void Label1Click();
  void Label2DblClick();
  void AyarlarKaydet1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  // The member row that the e-mail and password sign in (placed on it), or nothing when none
  // does (the user has been told why).
  std::optional<Rows> findMember(const QString& email, const QString& password);
  void FormShow();
  void FormClose();

  Settings settings_;
  Database con_vistako_;
  QLineEdit* edt_user = nullptr;
  QLineEdit* edt_pass = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QLabel* lbl_durum = nullptr;
  ClickLabel* Label1 = nullptr;
  ClickLabel* Label2 = nullptr;
  QAction* AyarlarKaydet1 = nullptr;
};
