#pragma once

#include "member_store.h"
#include "password_work.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kullanicikaydi {
// Insert or update on saving: "YENİ", "ESKİ" or empty. It belongs to the module and keeps its
// value from one opening of the window to the next.
extern QString KAYITISLEMTURU;
}  // namespace kullanicikaydi

// Registration of a new member (shared().kullanici_kayitno empty when shown), or the signed-in
// member's own account (kullanici_kayitno = its KAYITNO). Run modally by the login window and
// the vehicle list; the effect is in the database and in kullanici_kayitno.
class Tfrm_kullanicikaydi : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_kullanicikaydi(Database& db, QWidget* parent = nullptr);
  ~Tfrm_kullanicikaydi() override;

 public Q_SLOTS:
  void btn_kaydetClick();
  void btn_degistirClick();
  void btn_iptalClick();
  void btn_kapatClick();
  // A close that cannot be refused (from code, not the user): unsaved work is dropped as after
  // a confirmed close.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  QWidget* buildMemberPage();
  QWidget* buildExtraPage();
  QWidget* buildTopBar();
  QWidget* buildBottomBar();
  void setTabOrderOfBoxes();

  void FormShow();
  bool FormClose();
  void CMfocuschanged(QWidget* now);
  void orderDistrictsByProvince();
  void yenikayithazirla();
  void kaydigetir();
  bool yenikaydet();
  bool earlierRegistrationSettled();
  void takeRegistration(const member_store::Registration& registration);
  bool kaydidegistir();
  void ekraniac();
  void ekranikilitle();
  void TEMIZLE();
  void setStatus(const QString& text, const QColor& colour);
  bool requiredBoxesFilled();
  void emailTaken(const QString& message);
  QWidget* boxOfColumn(const QString& column) const;
  QVariant registrationDate() const;
  bool registrationDateReadable();
  // The columns an update writes; SIFRE (`passwordHash`) only when a password was typed.
  Bindings updateValues(const QString& passwordHash);
  // A typed password becomes the member account's password before the row is updated.
  bool changeAccountPassword(const password_work::NewPassword& password);
  bool saveOverChanges(const QList<member_store::ColumnChange>& changes,
                       const QString& alreadySaved);
  QString captionOf(const QString& column) const;

  // The link the window works on: the one it was given, or the new member's own after a
  // registration.
  Database* db_;
  std::unique_ptr<Database> ownLink_;
  // The member shown, as loaded; an update changes this row and no other.
  member_store::MemberKey loaded_;
  // Its row as last loaded or saved: a save finds it so, or asks.
  Rows loadedRow_;
  // The member this opening registered: loaded by its number although SIRKET is still empty.
  QString registered_;
  // The registration attempt last sent, kept while its address and password stay as typed: a
  // save again after a lost answer sends the same attempt, which the server recognises.
  struct Attempt {
    QString email;
    QString password;
    QString secret;
    member_store::Credentials credentials;
    // Sent without a clear answer: it may have landed, whatever the boxes say now.
    bool unsettled = false;
  };
  std::optional<Attempt> attempt_;

  QLabel* Label20 = nullptr;
  QLineEdit* edt_kayitno = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QLineEdit* edt_userkod = nullptr;
  QPlainTextEdit* edt_firmaadi = nullptr;
  QLineEdit* edt_firmakisaadi = nullptr;
  QLineEdit* edt_firmaslogani = nullptr;
  QLineEdit* edt_yetkili1 = nullptr;
  QLineEdit* edt_cepno = nullptr;
  QLineEdit* edt_tckimlikno = nullptr;
  QComboBox* edt_vdairesi = nullptr;
  QLineEdit* edt_vno = nullptr;
  QLineEdit* edt_web = nullptr;
  QLineEdit* edt_email = nullptr;
  QLineEdit* edt_sifre = nullptr;
  QPlainTextEdit* edt_adres = nullptr;
  QLineEdit* edt_semt = nullptr;
  QComboBox* edt_ilce = nullptr;
  QComboBox* edt_il = nullptr;
  QComboBox* edt_ulke = nullptr;
  QLineEdit* edt_tel1 = nullptr;
  QLineEdit* edt_tel2 = nullptr;
  QLineEdit* edt_cepno1 = nullptr;
  QLineEdit* edt_fax = nullptr;
  QPlainTextEdit* edt_firmatanitimi = nullptr;
  QLineEdit* edt_kayittarihi = nullptr;
  QLineEdit* edt_sektor = nullptr;
  QLineEdit* edt_durum = nullptr;
  QLineEdit* edt_yetkili2 = nullptr;
  QLineEdit* edt_cepno2 = nullptr;
  QLineEdit* edt_YETKILI3 = nullptr;
  QLineEdit* edt_cepno3 = nullptr;
  QPushButton* btn_kaydet = nullptr;
  QPushButton* btn_iptal = nullptr;
  QPushButton* btn_degistir = nullptr;
  QPushButton* btn_kapat = nullptr;
  QMetaObject::Connection focusChanged_;
  // Every box with the column it shows, in the order of the table.
  QList<QPair<QWidget*, QString>> boxes_;
};
