#pragma once

#include "database.h"
#include "settings.h"

#include <QWidget>
#include <functional>

class ClickLabel;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

// The program's main window: signs a member in on the member's own database account. Before
// sign-in (and for "Üye Ol") its connection is the registration account's; a signed-in member's
// windows use the member's link, which closes with the vehicle list.
class Tfrm_login : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_login(const Settings& settings, QWidget* parent = nullptr);
  ~Tfrm_login() override;

  // The registration account's connection.
  Database& con_vistako() { return con_vistako_; }
  // Runs before every reconnection of every link the window opens (see Database).
  void setBeforeReconnect(std::function<void()> hook);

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
  // Readies a link of this window: failures over the window in front, its way of waiting.
  void prepare(Database& link);
  // Connects the registration link and closes it again: whether the server is reachable.
  bool checkRegistrationLink();
  void FormShow();
  void FormClose();

  Settings settings_;
  Database con_vistako_;
  bool reachable_ = false;  // the registration link's last check
  std::function<void()> beforeReconnect_;
  QLineEdit* edt_user = nullptr;
  QLineEdit* edt_pass = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QLabel* lbl_durum = nullptr;
  ClickLabel* Label1 = nullptr;
  ClickLabel* Label2 = nullptr;
  QAction* AyarlarKaydet1 = nullptr;
};
