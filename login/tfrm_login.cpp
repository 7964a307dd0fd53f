/*
 * Builds the login window over the painted backdrop and runs the sign-in. The registration link is
 * checked at construction and closed after every lookup or registration. A successful
 * member_sign_in::signIn fills the shared values from the member's row, then runs the vehicle list
 * modally on the member's own link, which is dropped once the list closes. prepare() gives each
 * link the window's failure presenter and, once one is set, its reconnect hook.
 */
#include "tfrm_login.h"

#include "busy_cursor.h"
#include "click_label.h"
#include "dialogs.h"
#include "failure_presenter.h"
#include "login_background.h"
#include "member_sign_in.h"
#include "modal_run.h"
#include "password_box.h"
#include "paths.h"
#include "portal_file.h"
#include "shared_values.h"
#include "tfrm_arac2.h"
#include "tfrm_kullanicikaydi.h"
#include "window_placement.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kEmptyUser = QStringLiteral("Kullanıcı Adı Boş Olamaz");
const QString kEmptyPassword = QStringLiteral("Şifre Boş Olamaz");

QLabel* caption(QWidget* parent, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->setStyleSheet(QStringLiteral("color: #33415c; font-weight: 600;"));
  return label;
}

QLineEdit* box(QWidget* parent, const char* name, const QRect& geometry) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setGeometry(geometry);
  return edit;
}

}  // namespace

// The flags keep only the title, the system menu and the close button, with no minimise or
// maximise.
Tfrm_login::Tfrm_login(const Settings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settings_(settings),
      con_vistako_(settings.asRegistration()) {
  setObjectName(QStringLiteral("frm_login"));
  setWindowTitle(QStringLiteral("KARVEN YAZILIM - PORTAL"));
  setFixedSize(565, 353);
  centreOnScreen(this);
  // setFixedSize comes first, so the background, which takes rect() in buildControls, covers the
  // full 565 by 353.
  buildControls();
  // The window registers itself in the shared values before the first link check, so the check can
  // already find it there.
  shared().frm_login = this;
  FailurePresenter::attach(con_vistako_, this);
  checkRegistrationLink();
}

// The registration account's links are few for every installation together: this window
// connects only to look up or register, and lets go at once (a statement connects again).
bool Tfrm_login::checkRegistrationLink() {
  reachable_ = con_vistako_.open();
  con_vistako_.close();
  return reachable_;
}

Tfrm_login::~Tfrm_login() = default;

void Tfrm_login::buildControls() {
  auto* background = new LoginBackground(this);
  background->setObjectName(QStringLiteral("Image1"));
  background->setGeometry(rect());
  AyarlarKaydet1 = new QAction(QStringLiteral("Ayarları Kaydet"), background);
  AyarlarKaydet1->setObjectName(QStringLiteral("AyarlarKaydet1"));
  background->addAction(AyarlarKaydet1);
  background->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(AyarlarKaydet1, &QAction::triggered, this, &Tfrm_login::AyarlarKaydet1Click);

  const QRect card = LoginBackground::cardRect();
  // The boxes sit inside the card with a 20-pixel margin each side: x = 292 + 20 = 312 and w = 252
  // − 40 = 212.
  const int x = card.x() + 20, w = card.width() - 40;
  caption(background, QStringLiteral("Kullanıcı :"), {x, 56, w, 18});
  edt_user = box(background, "edt_user", {x, 76, w, 30});
  caption(background, QStringLiteral("Şifre :"), {x, 116, w, 18});
  edt_pass = box(background, "edt_pass", {x, 136, w, 30});
  edt_pass->setEchoMode(QLineEdit::Password);
  edt_pass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  limitPasswordLength(edt_pass);

  BitBtn1 = new QPushButton(QStringLiteral("Giriş"), background);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(x, 182, w, 36);
  BitBtn1->setDefault(true);
  BitBtn1->setStyleSheet(QStringLiteral(
      "QPushButton { background: #13315c; color: white; border: none; border-radius: 5px;"
      " font-weight: 600; font-size: 11pt; }"
      "QPushButton:hover { background: #1d4a86; } QPushButton:pressed { background: #0b2545; }"));
  connect(BitBtn1, &QPushButton::clicked, this, &Tfrm_login::BitBtn1Click);
  // Enter in either box signs in, as the window's default button.
  connect(edt_user, &QLineEdit::returnPressed, BitBtn1, &QPushButton::click);
  connect(edt_pass, &QLineEdit::returnPressed, BitBtn1, &QPushButton::click);
  setTabOrder(edt_user, edt_pass);
  setTabOrder(edt_pass, BitBtn1);

  lbl_durum = new QLabel(QStringLiteral("Bağlanmadı"), background);
  lbl_durum->setObjectName(QStringLiteral("lbl_durum"));
  lbl_durum->setGeometry(x, 230, w, 36);
  lbl_durum->setAlignment(Qt::AlignCenter);
  lbl_durum->setStyleSheet(QStringLiteral("color: #5c677d;"));

  Label1 = new ClickLabel(QStringLiteral("Üye Ol"), background);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(32, 236, 120, 26);
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->setStyleSheet(QStringLiteral("color: #ffd400; font-weight: bold; font-size: 12pt;"));
  connect(Label1, &ClickLabel::clicked, this, &Tfrm_login::Label1Click);

  Label2 = new ClickLabel(settings_.vendorUrl, background);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(32, 312, 300, 22);
  Label2->setCursor(Qt::PointingHandCursor);
  Label2->setStyleSheet(QStringLiteral("color: #c9d6e3;"));
  connect(Label2, &ClickLabel::doubleClicked, this, &Tfrm_login::Label2DblClick);

  // The labels never take focus, so Tab moves only through the boxes and the button.
  for (QLabel* label : background->findChildren<QLabel*>()) label->setFocusPolicy(Qt::NoFocus);
}

void Tfrm_login::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // FormShow runs only for shows the program asks for, not for spontaneous ones from the window
  // system, such as restoring a minimised window.
  if (!event->spontaneous()) FormShow();
}

void Tfrm_login::FormShow() {
  shared().mydata = con_vistako_.databaseName();
  // PROGRAMINCALISMAYERI is set here, and the context action that saves the typed fields reads it
  // from the shared values.
  shared().PROGRAMINCALISMAYERI = programFolder(settings_);
  lbl_durum->setText(reachable_ ? QStringLiteral("Bağlantı Sağlandı.")
                                : QStringLiteral("Bağlantı Yok."));
}

void Tfrm_login::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void Tfrm_login::FormClose() { con_vistako_.close(); }

void Tfrm_login::BitBtn1Click() {
  const QString email = edt_user->text();
  const QString password = edt_pass->text();
  // message() returns void, so each empty-field check reports and leaves in one statement.
  if (email.isEmpty()) return dialogs().message(this, kEmptyUser);
  if (password.isEmpty()) return dialogs().message(this, kEmptyPassword);

  auto signedIn = member_sign_in::signIn(this, settings_, con_vistako_, email, password,
                                         [this](Database& link) { prepare(link); });
  // signIn looked the e-mail up on the registration link, and that link is released whatever the
  // outcome.
  con_vistako_.close();
  if (!signedIn) return;
  const Rows& member = signedIn->member;

  SharedValues& values = shared();
  const QString kayitno = member.value(QStringLiteral("KAYITNO")).toString();
  // SIRKET and kullanici_kayitno both get the member's KAYITNO.
  values.SIRKET = kayitno;
  values.user = email;
  values.mydata = signedIn->link->databaseName();
  values.kullanici1 = member.value(QStringLiteral("FIRMAKISAADI")).toString();
  values.kullanici_kayitno = kayitno;

  // Only the member's link is open while the member works; closing the list closes it, so that
  // nothing later runs on this member's account.
  {
    // The list lives in its own scope so that it is destroyed before the member link it refers to
    // is reset.
    Tfrm_arac2 list(*signedIn->link);
    list.exec();
  }
  signedIn->link.reset();
  // With the member link gone, the registration link is checked again so that the status shows the
  // current state.
  lbl_durum->setText(checkRegistrationLink() ? QStringLiteral("Bağlantı Sağlandı.")
                                             : QStringLiteral("Bağlantı Yok."));
}

void Tfrm_login::prepare(Database& link) {
  FailurePresenter::attach(link, this);
  // A link prepared before setBeforeReconnect was called keeps no hook.
  if (beforeReconnect_) link.setBeforeReconnect(beforeReconnect_);
}

void Tfrm_login::setBeforeReconnect(std::function<void()> hook) {
  beforeReconnect_ = std::move(hook);
  // The registration link gets the hook at once, while member links get it in prepare().
  con_vistako_.setBeforeReconnect(beforeReconnect_);
}

void Tfrm_login::Label1Click() {
  // The number is cleared so that the registration window does not start with an earlier member's
  // number.
  shared().kullanici_kayitno.clear();
  Tfrm_kullanicikaydi registration(con_vistako_, this);
  runModal(registration);
  con_vistako_.close();
}

void Tfrm_login::Label2DblClick() {
  // The address is the label's own text, and an invalid or empty one does nothing.
  const QUrl address(Label2->text());
  if (address.isValid() && !address.isEmpty()) dialogs().openUrl(address);
}

void Tfrm_login::AyarlarKaydet1Click() {
  QString error;
  // The boxes' text is written as typed, and any failure is shown with the reason appendSignInData
  // gives.
  if (!appendSignInData(shared().PROGRAMINCALISMAYERI, edt_user->text(), edt_pass->text(), &error))
    dialogs().error(this, error);
}
