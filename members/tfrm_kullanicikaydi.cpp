#include "tfrm_kullanicikaydi.h"

#include "choice_lists.h"

#include "account_key.h"
#include "changed_meanwhile.h"
#include "clock.h"
#include "dialogs.h"
#include "failure_presenter.h"
#include "member_accounts.h"
#include "member_boxes.h"
#include "password_work.h"
#include "regional_text.h"
#include "shared_values.h"
#include "window_placement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <utility>

namespace kullanicikaydi {
QString KAYITISLEMTURU;
}  // namespace kullanicikaydi

using kullanicikaydi::KAYITISLEMTURU;

namespace {

// The status caption, which also tells the window's state.
const QString kLocked = QStringLiteral("KAYIT KİLİTLİ");
const QString kUnlocked = QStringLiteral("KAYIT DÜZENLE");
const QString kNew = QStringLiteral("YENİ KULLANICI KAYDI");
const QString kChanging = QStringLiteral("KAYIT DEĞİŞTİRME");

const QString kYeni = QStringLiteral("YENİ");
const QString kEski = QStringLiteral("ESKİ");

const QString kEmptyCompany = QStringLiteral("Firma Adı Boş Olamaz.Lütfen Değer Giriniz");
const QString kEmptyMobile = QStringLiteral("Cep No Boş Olamaz.");
const QString kEmptyEmail = QStringLiteral("Email Boş Olamaz.Lütfen mail Giriniz");
const QString kEmptyPassword = QStringLiteral("Şifre Boş Olamaz");
const QString kSaveQuestion =
    QStringLiteral("Bu Kullanıcı Bilgilerini Kaydetmek İstiyormusunuz ? ");
const QString kEmailTakenNew =
    QStringLiteral("Bu Email ile Kayıtlı Kart Var. Lütfen Farklı Bir Email Kullanınız");
const QString kEmailTakenChange =
    QStringLiteral("Bu  Email ile Kayıtlı Kayıt Var. Lütfen Farklı Bir Email Kullanınız");
// What of a change is in force although the change question's "Hayır" reloads the row.
const QString kNewPasswordSaved = QStringLiteral("yeni şifreniz");
const QString kNoSuchMember =
    QStringLiteral("Kullanıcı kaydı bulunamadı. Değişiklikler kaydedilmedi.");
const QString kLeaveChange =
    QStringLiteral("Değiştirme İşlemini Kaydetmeden Çıkıyorsunuz. Onaylıyor musunuz ? ");
const QString kLeaveNew =
    QStringLiteral("Yeni Kayıt İşlemini Kaydetmeden Çıkıyorsunuz. Onaylıyor musunuz ? ");
const QString kNoNextNumber = QStringLiteral("Yeni Kayıt Numarası Alınamadı.");
// The user stopped waiting for a registration the server may still complete.
const QString kRegistrationUnknown = QStringLiteral(
    "Kayıt isteğiniz sunucuya gönderildi, ancak sonucu beklenmedi. Kaydet'e yeniden "
    "bastığınızda önce bu kaydın sonucuna bakılır; üye iki kez kaydedilmez.");
const QString kEarlierRegistrationLanded = QStringLiteral(
    "Beklemeyi bıraktığınız üye kaydı sunucuda tamamlanmış. Kayıtlı bilgiler gösteriliyor; "
    "değiştirmek için Değiştir'e basınız.");

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kWhite(255, 255, 255);
const QColor kAqua(0, 255, 255);

// A stored date and time as the box shows it: the date alone at midnight. The date has a
// four-digit year like the editor's dates: a two-digit short year would turn 2024 into 1924.
QString dateText(const QVariant& value) {
  const QDateTime at = value.toDateTime();
  if (value.isNull() || !at.isValid()) return {};
  const QString date = regional::dateText(at.date());
  if (at.time() == QTime(0, 0)) return date;
  return date + u' ' + QLocale().toString(at.time(), QLocale::ShortFormat);
}

}  // namespace

Tfrm_kullanicikaydi::Tfrm_kullanicikaydi(Database& db, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      db_(&db) {
  setObjectName(QStringLiteral("frm_kullanicikaydi"));
  setWindowTitle(QStringLiteral("Kullanıcı Kaydı"));
  buildControls();
  resize(900, 640);
  // The window previews the keys of its boxes (Enter and Esc).
  for (const auto& [box, column] : boxes_) {
    box->installEventFilter(this);
    if (auto* choice = qobject_cast<QComboBox*>(box)) choice->lineEdit()->installEventFilter(this);
  }
  focusChanged_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget*, QWidget* now) { CMfocuschanged(now); });
  // A chosen, typed or loaded province puts its districts first.
  connect(edt_il, &QComboBox::currentTextChanged, this,
          &Tfrm_kullanicikaydi::orderDistrictsByProvince);
}

void Tfrm_kullanicikaydi::orderDistrictsByProvince() {
  const QStringList choices = districtChoicesFor(edt_il->currentText());
  QStringList shown;
  for (int i = 0; i < edt_ilce->count(); ++i) shown << edt_ilce->itemText(i);
  if (shown == choices) return;
  // The district typed or loaded stays; only the suggestions change their order.
  const QString district = edt_ilce->currentText();
  const QSignalBlocker quiet(edt_ilce);
  edt_ilce->clear();
  edt_ilce->addItems(choices);
  edt_ilce->setCurrentIndex(-1);
  edt_ilce->setEditText(district);
}

// The boxes go with the base class, and focus moves while they do.
Tfrm_kullanicikaydi::~Tfrm_kullanicikaydi() { disconnect(focusChanged_); }

void Tfrm_kullanicikaydi::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  centreOnScreen(this);
  FormShow();
}

void Tfrm_kullanicikaydi::FormShow() {
  PageControl1->setCurrentIndex(0);
  TEMIZLE();
  if (!shared().kullanici_kayitno.isEmpty()) kaydigetir();
  if (shared().kullanici_kayitno.isEmpty()) yenikayithazirla();
}

void Tfrm_kullanicikaydi::TEMIZLE() {
  for (const auto& [box, column] : boxes_) setBoxText(box, QString());
  loaded_ = {};  // nothing shown, nothing to update
  loadedRow_ = Rows();
}

void Tfrm_kullanicikaydi::setStatus(const QString& text, const QColor& colour) {
  Label20->setText(text);
  QPalette palette = Label20->palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::WindowText, kWhite);
  Label20->setPalette(palette);
}

void Tfrm_kullanicikaydi::ekraniac() {
  TabSheet1->setEnabled(true);
  btn_degistir->setEnabled(false);
  setStatus(kUnlocked, palette().color(QPalette::Active, QPalette::Highlight));
}

void Tfrm_kullanicikaydi::ekranikilitle() {
  TabSheet1->setEnabled(false);
  btn_degistir->setEnabled(true);
  setStatus(kLocked, kRed);
}

void Tfrm_kullanicikaydi::yenikayithazirla() {
  // The number first: without it the window does not go into the New state at all.
  const auto next = member_store::nextNumber(*db_);
  if (!next) return;  // the connection's error handler has told the user
  if (*next < 1) {    // no row or no counter for the table
    dialogs().message(this, kNoNextNumber);
    return;
  }
  ekraniac();
  KAYITISLEMTURU = kYeni;
  TEMIZLE();
  edt_kayittarihi->setText(regional::dateText(today()));
  setBoxText(edt_ulke, QStringLiteral("TÜRKİYE"));
  shared().KAYITNO_ID = *next;
  edt_kayitno->setText(QString::number(qlonglong(*next)));
  shared().kullanici_kayitno = edt_kayitno->text();
  edt_userkod->setText(edt_kayitno->text());
  Label20->setText(kNew);
}

void Tfrm_kullanicikaydi::kaydigetir() {
  edt_kayitno->setText(shared().kullanici_kayitno);
  ekranikilitle();
  // Before sign-in SIRKET is empty: the member registered in this opening is found by its
  // number, which is also its company code.
  const QString& kayitno = shared().kullanici_kayitno;
  const QString sirketkodu =
      !registered_.isEmpty() && kayitno == registered_ ? registered_ : shared().SIRKET;
  const auto Query1 = member_store::load(*db_, {kayitno, sirketkodu});
  if (!Query1 || Query1->isEmpty()) return;
  for (const auto& [box, column] : boxes_) {
    const QVariant value = Query1->value(0, column);
    if (box == edt_sifre) {
      setBoxText(box, QString());  // the stored hash is never shown
    } else if (box == edt_kayittarihi) {
      setBoxText(box, dateText(value));
    } else {
      setBoxText(box, value.isNull() ? QString() : value.toString());
    }
  }
  loaded_ = {Query1->value(0, QStringLiteral("KAYITNO")).toString(),
             Query1->value(0, QStringLiteral("SIRKETKODU")).toString()};
  loadedRow_ = *Query1;
}

QWidget* Tfrm_kullanicikaydi::boxOfColumn(const QString& column) const {
  for (const auto& [box, boxColumn] : boxes_)
    if (boxColumn == column) return box;
  return nullptr;
}

// The registration date box read as it is shown, with its four-digit year.
QVariant Tfrm_kullanicikaydi::registrationDate() const {
  const QDate date = regional::readDate(edt_kayittarihi->text());
  if (!date.isValid()) return QVariant(QMetaType::fromType<QString>());  // NULL
  return DateForMySql(date);
}

// A registration date that cannot be read stops the save; it is never stored as NULL.
bool Tfrm_kullanicikaydi::registrationDateReadable() {
  if (!registrationDate().isNull()) return true;
  dialogs().message(this, QStringLiteral("Kayıt Tarihi Alanındaki \"%1\" Geçerli Bir Tarih Değil.")
                              .arg(edt_kayittarihi->text()));
  return false;
}

bool Tfrm_kullanicikaydi::requiredBoxesFilled() {
  // Blanks are content: only a box without any character is empty.
  const QList<QPair<QWidget*, QString>> required{
      {edt_firmaadi, kEmptyCompany},
      {edt_cepno, kEmptyMobile},
      {edt_email, kEmptyEmail},
      // The stored password is kept when the box stays empty on a change.
      {KAYITISLEMTURU == kYeni ? edt_sifre : nullptr, kEmptyPassword}};
  for (const auto& [box, message] : required) {
    if (!box || !boxText(box).isEmpty()) continue;
    dialogs().message(this, message);
    box->setFocus();
    return false;
  }
  return true;
}

void Tfrm_kullanicikaydi::emailTaken(const QString& message) {
  dialogs().message(this, message);
  edt_email->setFocus();
}

void Tfrm_kullanicikaydi::btn_kaydetClick() {
  if (KAYITISLEMTURU == kYeni && !earlierRegistrationSettled()) return;
  if (!requiredBoxesFilled()) return;
  // Only a new member's date is written.
  if (KAYITISLEMTURU == kYeni && !registrationDateReadable()) return;
  if (KAYITISLEMTURU == kYeni) {
    // Before sign-in the registration account answers only whether the address is in use.
    const auto taken = member_store::emailRegistered(*db_, edt_email->text());
    if (!taken) return;
    if (!dialogs().question(this, kSaveQuestion)) return;
    // An attempt of this window whose answer was lost may hold the address itself: sent again,
    // the server recognises it, and refuses it only when the address is another's.
    const bool ownAttempt = attempt_ && attempt_->email == edt_email->text();
    if (*taken && !ownAttempt) return emailTaken(kEmailTakenNew);
    if (!yenikaydet()) return;
  } else {
    // Nothing loaded (a registration cancelled): there is no member to change, and before
    // sign-in no table to ask.
    if (loaded_.isEmpty()) return dialogs().message(this, kNoSuchMember);
    const auto holders = member_store::membersWithEmail(*db_, edt_email->text());
    if (!holders) return;
    // Any other member's address is taken; the member's own address (its row among the
    // holders) stays usable even where an older database holds it twice. A member's link sees
    // only its own row: there the server's unique index answers for the others.
    const bool own = !loaded_.isEmpty() && holders->contains(loaded_.kayitno.toULongLong());
    if (!own && !holders->isEmpty()) return emailTaken(kEmailTakenChange);
    if (!kaydidegistir()) return;
    ekranikilitle();
    KAYITISLEMTURU.clear();
  }
}

bool Tfrm_kullanicikaydi::yenikaydet() {
  // The routine sets the number, the codes, the status, the sector and the date itself.
  static const QStringList setByTheServer{"KAYITNO",     "KULLANICIKODU", "SIRKETKODU",
                                          "USERKOD",     "EMAIL",         "SIFRE",
                                          "KAYITTARIHI", "DURUM",         "SEKTOR"};
  Bindings columns;
  for (const QString& column : member_store::insertColumns())
    if (!setByTheServer.contains(column)) columns.append({column, boxText(boxOfColumn(column))});
  const QString email = edt_email->text();
  const QString password = edt_sifre->text();
  if (!attempt_ || attempt_->email != email || attempt_->password != password) {
    const std::optional<password_work::NewPassword> made =
        password_work::newPassword(this, password);
    if (!made) return false;  // the user gave up waiting: nothing was sent
    attempt_ = Attempt{email,
                       password,
                       made->secret,
                       {made->hash, accountKey(made->secret), made->salt, newAttemptToken()}};
  }
  const auto registration =
      member_store::registerMember(*db_, email, attempt_->credentials, columns);
  switch (registration.result) {
    case member_store::Registration::Inserted:
      takeRegistration(registration);
      return true;
    case member_store::Registration::EmailTaken:
      emailTaken(kEmailTakenNew);
      return false;
    case member_store::Registration::Unknown:
      attempt_->unsettled = true;
      dialogs().message(this, kRegistrationUnknown);
      return false;
    case member_store::Registration::Failed:
      attempt_->unsettled = true;  // a lost answer may have landed; asked before the next save
      return false;
  }
  return false;
}

// A registration sent without a clear answer is looked up by its attempt before anything else
// is saved, whatever the boxes say now: saved again under another address, or refused as a
// taken address, it would leave a member the user does not know of. False when the save stops:
// the registration landed (the window now shows it) or the lookup failed (reported).
bool Tfrm_kullanicikaydi::earlierRegistrationSettled() {
  if (!attempt_ || !attempt_->unsettled) return true;
  const auto landed =
      member_accounts::registrationOutcome(*db_, attempt_->email, attempt_->credentials.attempt);
  if (!landed) {
    db_->reportFailure(landed.failure(), QStringLiteral("Query1"));
    return false;
  }
  if (!*landed) {  // it never landed: this save is a registration of its own
    attempt_->unsettled = false;
    return true;
  }
  member_store::Registration registration{member_store::Registration::Inserted,
                                          (*landed)->member.kayitno, (*landed)->member.account};
  if (!(*landed)->finished) {
    // Cut short after its row: the same attempt completes it.
    registration = member_store::registerMember(*db_, attempt_->email, attempt_->credentials, {});
    if (registration.result != member_store::Registration::Inserted) return false;
  }
  takeRegistration(registration);
  dialogs().message(this, kEarlierRegistrationLanded);
  return false;
}

// From here on the window works as the new member, on the member's own account, and shows the
// row as stored under the number the database gave it.
void Tfrm_kullanicikaydi::takeRegistration(const member_store::Registration& registration) {
  ownLink_ = std::make_unique<Database>(
      db_->settings().asMember(registration.account, std::exchange(attempt_, {})->secret));
  FailurePresenter::attach(*ownLink_, this);
  db_ = ownLink_.get();
  registered_ = QString::number(registration.kayitno);
  shared().kullanici_kayitno = registered_;
  loaded_ = {registered_, registered_};
  kaydigetir();
  KAYITISLEMTURU = kEski;
}

Bindings Tfrm_kullanicikaydi::updateValues(const QString& passwordHash) {
  Bindings columns;
  for (const QString& column : member_store::updateColumns()) {
    if (column == QLatin1String("SIFRE")) {
      // An empty box keeps the stored password; a typed one replaces it.
      if (!passwordHash.isEmpty()) columns.append({column, passwordHash});
    } else {
      columns.append({column, boxText(boxOfColumn(column))});
    }
  }
  return columns;
}

bool Tfrm_kullanicikaydi::kaydidegistir() {
  std::optional<password_work::NewPassword> password;
  if (!edt_sifre->text().isEmpty()) {
    password = password_work::newPassword(this, edt_sifre->text());
    if (!password) return false;  // the user gave up waiting
  }
  const Bindings values = updateValues(password ? password->hash : QString());
  Rows seen = loadedRow_;
  QString alreadySaved;
  if (password && db_->settings().memberAccount) {
    // The account's password commits on its own, before the row: the row is checked first, so
    // that the change question's "Hayır" leaves the password as it was.
    const auto now = member_store::load(*db_, loaded_);
    if (!now) return false;  // the connection's error handler has told the user
    if (now->isEmpty()) {
      dialogs().message(this, kNoSuchMember);
      return false;
    }
    const auto changes = member_store::changesMeanwhile(seen, *now);
    if (!changes.isEmpty() && !saveOverChanges(changes, {})) return false;
    seen = *now;
    if (!changeAccountPassword(*password)) return false;
    alreadySaved = kNewPasswordSaved;  // a row saved between the two is still asked about
  }
  for (;;) {
    member_store::CheckedUpdate saved =
        member_store::update(*db_, loaded_, values, seen.isEmpty() ? nullptr : &seen);
    switch (saved.result) {
      case member_store::UpdateResult::Updated:
        loadedRow_ = saved.row;
        edt_sifre->clear();  // stored now; not kept on the screen
        return true;
      case member_store::UpdateResult::NoSuchMember:
        dialogs().message(this, kNoSuchMember);
        return false;
      case member_store::UpdateResult::EmailTaken:
        emailTaken(kEmailTakenChange);
        return false;
      case member_store::UpdateResult::Failed:
        return false;  // the connection's error handler has told the user
      case member_store::UpdateResult::ChangedMeanwhile:
        if (!saveOverChanges(saved.changes, alreadySaved)) return false;
        seen = saved.row;  // a further change meanwhile is asked about again
        break;
    }
  }
}

// Shows what somebody else changed since the row was loaded; Yes saves over it, No shows the
// stored row and locks the window as after a load.
bool Tfrm_kullanicikaydi::saveOverChanges(const QList<member_store::ColumnChange>& changes,
                                          const QString& alreadySaved) {
  QList<changed_meanwhile::Change> shown;
  for (const member_store::ColumnChange& change : changes)
    shown.append({captionOf(change.column), change.before, change.after});
  if (changed_meanwhile::askSaveOver(this, changed_meanwhile::kMember, shown, alreadySaved))
    return true;
  kaydigetir();
  KAYITISLEMTURU.clear();
  return false;
}

// The caption of a column's box, as its label shows it.
QString Tfrm_kullanicikaydi::captionOf(const QString& column) const {
  QWidget* box = boxOfColumn(column);
  for (const QLabel* label : findChildren<QLabel*>())
    if (box && label->buddy() == box) return label->text();
  return column;
}

bool Tfrm_kullanicikaydi::changeAccountPassword(const password_work::NewPassword& password) {
  if (!db_->settings().memberAccount) return true;
  // The account takes the new password first; SIFRE follows in the update. The two cannot
  // share a transaction: if the update fails, the next sign-in stores SIFRE again.
  const auto changed = member_accounts::setOwnPassword(*db_, password.salt, password.secret);
  if (!changed) {
    db_->reportFailure(changed.failure(), QStringLiteral("Query1"));
    return false;
  }
  return true;
}

void Tfrm_kullanicikaydi::btn_degistirClick() {
  ekraniac();
  KAYITISLEMTURU = kEski;
  setStatus(kChanging, kGreen);
}

void Tfrm_kullanicikaydi::btn_iptalClick() {
  TEMIZLE();
  if (Label20->text() == kNew)
    ekranikilitle();
  else
    kaydigetir();
  KAYITISLEMTURU.clear();
}

void Tfrm_kullanicikaydi::btn_kapatClick() { close(); }

void Tfrm_kullanicikaydi::closeEvent(QCloseEvent* event) {
  if (!FormClose()) return event->ignore();
  QDialog::closeEvent(event);
}

bool Tfrm_kullanicikaydi::FormClose() {
  const QString state = Label20->text();
  const QString question = state == kChanging ? kLeaveChange
                           : state == kNew    ? kLeaveNew
                                              : QString();
  if (question.isEmpty()) return true;
  if (!dialogs().question(this, question)) return false;
  shared().kullanici_kayitno.clear();
  return true;
}

void Tfrm_kullanicikaydi::reject() {
  if (Label20->text() == kChanging || Label20->text() == kNew) shared().kullanici_kayitno.clear();
  QDialog::reject();
}

void Tfrm_kullanicikaydi::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return btn_iptal->click();  // the cancel button's role
  QDialog::keyPressEvent(event);
}

bool Tfrm_kullanicikaydi::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();  // never a line break in a memo
      return true;
    }
    if (key == Qt::Key_Escape) {
      btn_iptal->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Tfrm_kullanicikaydi::CMfocuschanged(QWidget* now) {
  if (!now || now->window() != this) return;
  QWidget* focused = boxOf(now);
  if (!focused) return;  // another kind of control: colours stay
  for (const auto& [box, column] : boxes_) paintBox(box, kWhite);
  paintBox(focused, kAqua);
}
