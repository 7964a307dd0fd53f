#pragma once

// The record editor's documents: the sales contract and the vehicle label printed from the
// templates beside the program, the report designer for the label, and the QR code of the
// vehicle's public page.
//
// How the editor wires it (one VehicleDocuments per editor window, living as long as it):
//
//   documents_ = new VehicleDocuments(db_, this);
//   Image1 = VehicleDocuments::createImage1(resimPage());  // the "Resim" tab's right half
//   const QVariantMap row = VehicleDocuments::rowOf(qry_arac_);
//
//   BitBtn5Click, "Satış Sözleşmesi":  documents_->printContract(row);
//   BitBtn2Click, "Yazdır":            documents_->printLabel(row);
//   BitBtn1Click, "Rapor Dizaynı":     documents_->openReportDesigner(row);
//   BitBtn3Click, "Barkod Oluştur":    documents_->makeQrCode(edt_kayitno->text(), Image1);
//   takeAssignedNumber, after a new vehicle's save learnt its number:
//     documents_->vehicleNumberAssigned(predictedNumber_, QString::number(number), Image1);
//
// After a new vehicle has been saved the editor's vehicle query holds no row (or the vehicle
// shown before); hand the documents {{"KAYITNO", assigned number}} instead, so they show the
// saved vehicle. Only KAYITNO of a row is used: the documents read the stored row themselves.
//
// Besides the vehicle's columns a document gets ARACSAYFASI, the vehicle's page address (empty
// when no code of it can be made), and the selling dealership: the member's own row as
// UYEFIRMAADI, UYEADRES, UYESEMT, UYEILCE, UYEIL, UYEVDAIRESI, UYEVNO and UYETEL1.

#include "db_result.h"
#include "qr_code.h"
#include "report_renderer.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QSize>
#include <QVariantMap>
#include <optional>

class Database;
class QLabel;
class QWidget;

namespace documents {

// The report query (qry_rapor1): every column of the one vehicle with this record number of the
// member with this company code. A failure is reported through the connection.
DbResult<Rows> readReportVehicle(Database& db, qlonglong recordNumber, const QString& companyCode);

// The member's columns a document gets, each as a field of this prefix and the column's name.
inline const QString kMemberFieldPrefix = QStringLiteral("UYE");
const QStringList& memberFieldNames();
// The member's own row (company name, address, tax office and number) of this company code.
DbResult<Rows> readMemberCompany(Database& db, const QString& companyCode);
// Those columns as fields; empty values when the rows hold none.
QVariantMap memberFields(const Rows& rows);

}  // namespace documents

class VehicleDocuments : public QObject {
  Q_OBJECT
 public:
  static inline const QString kContractTemplate = QStringLiteral("aracsatissozlesmesi1.fr3");
  static inline const QString kLabelTemplate = QStringLiteral("aracbarkod.fr3");
  static inline const QString kQrFile = QStringLiteral("barkod.png");
  static inline const QString kPageField = QStringLiteral("ARACSAYFASI");
  static constexpr QSize kImage1Size{313, 298};
  static inline const QString kEnterNumber = QStringLiteral("Kod Giriniz");
  static inline const QString kNoPageHost = QStringLiteral(
      "Araç sayfasının adresi ayarlanmamış ya da geçersiz, QR kodu oluşturulamadı.\n"
      "Ayarlardaki web/vehicle_page_host değerini giriniz (örnek: https://www.ornek.com.tr).");

  static inline const QString kLabelWithoutCode = QStringLiteral(
      "Araç sayfasının adresi ayarlanmamış ya da geçersiz olduğu için etikette QR kodu yok.\n"
      "Ayarlardaki web/vehicle_page_host değerini giriniz (örnek: https://www.ornek.com.tr).");

  // Messages appear over `owner`, which also owns the previews and the designer.
  VehicleDocuments(Database& db, QWidget* owner);

  // "Satış Sözleşmesi": sets raporbul_raporyolu to the contract, then Raporlaolustur.
  void printContract(const QVariantMap& row);
  // "Yazdır": sets raporbul_raporyolu to the label, then Raporlaolustur.
  void printLabel(const QVariantMap& row);
  // Previews the template raporbul_raporyolu of the program folder, filled with the stored row
  // of the vehicle `row` names (the report query qry_rapor1, values bound) and the member's
  // row. Without a vehicle it does nothing; a missing or broken template is reported by name
  // instead of a preview. The template is read, parsed and filled off the window's thread.
  void Raporlaolustur(const QVariantMap& row);
  // "Rapor Dizaynı": the report file browser with its path box on the label template; its
  // designer previews with the vehicle `row` names, or a sample vehicle without one.
  void openReportDesigner(const QVariantMap& row);

  // "Barkod Oluştur": the QR code of the vehicle page for record number `kayitno` (the text of
  // edt_kayitno), from the QR service or, when that gives none, made here; shown in Image1 and
  // written to barkod.png. "Kod Giriniz" for an empty number; a message naming the setting when
  // no vehicle page host is configured, and then nothing changes. While the service answers the
  // window waits with "QR kodu alınıyor…"; İptal there changes nothing either.
  void makeQrCode(const QString& kayitno, QLabel* Image1);
  // A new vehicle's save gave it `assigned` instead of the `predicted` number: a code made for
  // the predicted number is made again for the assigned one.
  void vehicleNumberAssigned(const QString& predicted, const QString& assigned, QLabel* Image1);

  // The QR picture area of the "Resim" tab: 313 × 298, the picture stretched to it.
  static QLabel* createImage1(QWidget* parent);
  // The first row of the editor's vehicle query by column name; empty without a row.
  static QVariantMap rowOf(const Rows& rows);

  // The page address of a vehicle of the member with this company code; empty without a valid
  // page host setting.
  QString pageAddress(const QString& companyCode, const QString& recordNumber) const;
  // What a template of this vehicle gets: the report query's columns and row, the member's
  // fields, and the QR code of that very vehicle as "barkod.png" with its page address.
  report::DataSet dataSet(const Rows& rows, const QVariantMap& member) const;

  const documents::QrLimits& qrLimits() const { return limits_; }
  void setQrLimits(const documents::QrLimits& limits) { limits_ = limits; }

 private:
  // The stored row of the vehicle `row` names; nothing without a vehicle or after a failure,
  // which the connection has reported.
  std::optional<Rows> reportQuery(const QVariantMap& row);
  // The member's fields; nothing after a failure, which the connection has reported.
  std::optional<QVariantMap> memberFields();
  report::DataSet designerData(const QVariantMap& row);
  // The data set of one row and the member's fields, with the QR code of the vehicle the row
  // names: made here, since barkod.png may hold the code of another vehicle.
  report::DataSet documentData(QStringList columns, QVariantMap row,
                               const QVariantMap& member) const;

  Database& db_;
  QWidget* owner_;
  QNetworkAccessManager network_;
  documents::QrLimits limits_;
  QString codeNumber_;  // the record number of the code last shown
};
