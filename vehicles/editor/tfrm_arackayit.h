#pragma once

#include "db_result.h"
#include "field_widgets.h"
#include "vehicle_store.h"

#include <QDialog>
#include <QPointer>
#include <optional>
#include <vector>

class Database;
class VehicleDocuments;
namespace pictures {
class VehiclePicturesTab;
}
class QLabel;
class QLineEdit;
class QPushButton;

// The record editor for one vehicle (caption "Arac Kaydı"). It reads the vehicle to show from
// shared().arac_kayitno when it is shown (empty: a new vehicle) and is run modally by the
// vehicle list. Its state is the header text: locked, new vehicle or editing; KAYITISLEMTURU
// chooses between insert and update on saving.
class Tfrm_arackayit : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_arackayit(Database& db, QWidget* parent = nullptr);
  ~Tfrm_arackayit() override;

  QString headerText() const;
  QColor headerColour() const;
  const QString& KAYITISLEMTURU() const { return KAYITISLEMTURU_; }
  FieldForm& form() const { return *form_; }
  QLineEdit& edt_kayitno() const { return *edt_kayitno_; }
  // The vehicle query: the row the last load found (none after a new vehicle was opened).
  const Rows& qry_arac() const { return qry_arac_; }
  // The history window the "Geçmiş" command opened last, while it is open.
  QDialog* historyWindow() const { return historyWindow_; }
  // The "Resim" tab's page, with the pictures and the documents' QR code.
  QWidget* resimPage() const;
  pictures::VehiclePicturesTab* picturesTab() const { return picturesTab_; }
  // The size the window opens at on a screen whose free area is `available`: a whole tab
  // without scroll bars, as far as the area allows.
  QSize openingSize(const QRect& available) const;
  // A statement that goes with every insert of a new vehicle, in its transaction.
  void addInsertStep(vehicle::InsertStep step) { insertSteps_.push_back(std::move(step)); }

  // The window's operations: load the vehicle of arac_kayitno, unlock, lock, clear, profit.
  void Kayitgetir();
  void ekraniac();
  void ekranikilitle();
  void TEMIZLE();
  void karhesapla();

 public Q_SLOTS:
  void FormShow();
  void btn_kaydetClick();
  void btn_yeniClick();
  void btn_silClick();
  void btn_iptalClick();
  void btn_degistirClick();
  void btn_kapatClick();
  void btn_gecmisClick();  // "Geçmiş": the vehicle's change history
  void edt_markasiDblClick();
  void BitBtn1Click();     // "Rapor Dizaynı"
  void BitBtn2Click();     // "Yazdır"
  void BitBtn3Click();     // "Barkod Oluştur"
  void BitBtn5Click();     // "Satış Sözleşmesi"
  void reject() override;  // every way of closing asks FormClose first

 Q_SIGNALS:
  // The window was closed with "Kapat": the list shows what was saved or deleted.
  void closedForRefresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildWindow();
  void buildResimTab();
  void buildButtons(QWidget* strip);
  void watchBoxes();
  void setHeader(const QString& text);
  void setHeaderColour(const QColor& colour);
  void CMfocuschanged(QWidget* now);
  void keepHighlight();
  void EDT_SATISTUTARIExit();
  enum class Load { Found, Missing, Failed };
  Load loadVehicle();
  QVariantMap userChanges(const QVariantMap& values) const;
  bool FormClose();
  bool yenikayitekle();
  bool kayitguncelle();
  bool plateMayBeSaved(std::optional<qlonglong> self);
  bool saveOverChanges(const QList<vehicle::ColumnChange>& changes);
  bool saveUnsettledInsert();
  bool barcodeShowsPrediction() const;
  std::optional<QVariantMap> readBoxes();
  vehicle::SaveContext saveContext() const;
  void takeAssignedNumber(qlonglong number);

  Database& db_;
  vehicle::VehicleStore store_;
  QLabel* Label20_ = nullptr;
  QLineEdit* edt_kayitno_ = nullptr;
  FieldForm* form_ = nullptr;
  QPushButton* btn_yeni_ = nullptr;
  QPushButton* btn_sil_ = nullptr;
  QString KAYITISLEMTURU_;
  Rows qry_arac_;
  // What the boxes showed after the vehicle was loaded or saved: a save writes only the boxes
  // whose text differs. None: every box is written (a new vehicle's row found after a lost
  // commit).
  std::optional<FieldForm::ShownTexts> shownAfterLoad_;
  QString predictedNumber_;  // the number the new-vehicle command showed
  // An insert whose commit was sent but never confirmed: its row may exist under this number.
  std::optional<qlonglong> unsettledInsert_;
  SessionRef unsettledSession_;  // the session that sent that commit
  std::vector<vehicle::InsertStep> insertSteps_;
  pictures::VehiclePicturesTab* picturesTab_ = nullptr;
  VehicleDocuments* documents_ = nullptr;
  QLabel* Image1_ = nullptr;  // the QR code of the vehicle page
  QPointer<QWidget> highlighted_;
  QPointer<QDialog> historyWindow_;
  bool centred_ = false;
};
