#include "vehicle_documents.h"

#include "database.h"
#include "dialogs.h"
#include "paths.h"
#include "report_preview.h"
#include "sample_vehicle.h"
#include "shared_values.h"
#include "tfrm_freemainform.h"
#include "vehicle_fields.h"
#include "vehicle_page.h"
#include "waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkCookieJar>
#include <QPixmap>
#include <QUrl>

namespace {

QString programFile(const QString& name) {
  return QDir(shared().PROGRAMINCALISMAYERI).filePath(name);
}

QStringList vehicleColumns() {
  QStringList columns;
  for (const vehicle::TableColumn& column : vehicle::tableColumns()) columns << column.columnName();
  return columns;
}

// The report query: every column of the member's one vehicle.
const QString& reportSql() {
  static const QString sql = QStringLiteral(
                                 "SELECT %1 FROM ARACLAR WHERE KAYITNO = :KAYITNO AND "
                                 "SIRKETKODU = :SIRKETKODU")
                                 .arg(vehicleColumns().join(QStringLiteral(", ")));
  return sql;
}

// The record number a row names, when it names one.
std::optional<qlonglong> recordNumber(const QVariant& value) {
  bool ok = false;
  const qlonglong number = value.toString().trimmed().toLongLong(&ok);
  if (!ok || number <= 0) return std::nullopt;
  return number;
}

}  // namespace

DbResult<Rows> documents::readReportVehicle(Database& db, qlonglong recordNumber,
                                            const QString& companyCode) {
  return db.read(
      QStringLiteral("qry_rapor1"), reportSql(),
      {{QStringLiteral(":KAYITNO"), recordNumber}, {QStringLiteral(":SIRKETKODU"), companyCode}});
}

VehicleDocuments::VehicleDocuments(Database& db, QWidget* owner)
    : QObject(owner), db_(db), owner_(owner) {
  network_.setCookieJar(new QNetworkCookieJar(&network_));
}

void VehicleDocuments::printContract(const QVariantMap& row) {
  shared().raporbul_raporyolu = kContractTemplate;
  Raporlaolustur(row);
}

void VehicleDocuments::printLabel(const QVariantMap& row) {
  shared().raporbul_raporyolu = kLabelTemplate;
  Raporlaolustur(row);
}

void VehicleDocuments::Raporlaolustur(const QVariantMap& row) {
  if (!recordNumber(row.value(QStringLiteral("KAYITNO")))) return;
  const report::TemplateFile file = report::TemplateFile::load(
      readableFile(shared().PROGRAMINCALISMAYERI, shared().raporbul_raporyolu));
  if (!file.loaded()) {
    dialogs().message(owner_, file.message());
    return;
  }
  const std::optional<Rows> rows = reportQuery(row);
  if (!rows || rows->isEmpty()) return;
  ReportPreview preview(report::Report(file.text, dataSet(*rows), QFileInfo(file.path).path()),
                        QFileInfo(file.path).fileName(), owner_);
  preview.exec();
}

void VehicleDocuments::openReportDesigner(const QVariantMap& row) {
  Tfrm_freeMainForm browser(designerData(row), owner_);
  // The designer changes the user's copies; an installed program's own stay as installed.
  changeableFile(shared().PROGRAMINCALISMAYERI, kContractTemplate);
  browser.edt_konum->setText(changeableFile(shared().PROGRAMINCALISMAYERI, kLabelTemplate));
  browser.exec();
}

void VehicleDocuments::makeQrCode(const QString& kayitno, QLabel* Image1) {
  if (kayitno.trimmed().isEmpty()) {
    dialogs().message(owner_, kEnterNumber);
    return;
  }
  const QString address = pageAddress(shared().SIRKET, kayitno);
  if (address.isEmpty()) {
    dialogs().message(owner_, kNoPageHost);
    return;
  }
  QImage picture;
  if (const auto serviceHost = documents::hostSetting(db_.settings().qrServiceHost)) {
    bool cancelled = false;
    picture = documents::fetchQrCode(
        network_, QUrl::fromEncoded(documents::qrRequestAddress(*serviceHost, address)), limits_,
        owner_, &cancelled);
    if (cancelled) return;  // the user gave up: the picture shown and barkod.png stay
  }
  // Without the service's picture the code is made here: keeping the previous one would show
  // another vehicle's code.
  if (picture.isNull()) picture = documents::localQrCode(address);
  if (picture.isNull()) return;
  codeNumber_ = kayitno;
  if (Image1) {
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap::fromImage(picture));
  }
  // Written and synced to the disk off the window's thread: a busy disk holds a sync up.
  const QString file = programFile(kQrFile);
  const WaitResult<QString> written =
      waitFor<QString>(owner_, documents::kQrWaitReason, [picture, file] {
        QString error;
        return documents::TImageToPNG(picture, file, &error) ? QString() : error;
      });
  if (!written.cancelled() && !written.value->isEmpty())
    dialogs().error(
        owner_,
        QStringLiteral("%1 yazılamadı:\n%2").arg(QDir::toNativeSeparators(file), *written.value));
}

void VehicleDocuments::vehicleNumberAssigned(const QString& predicted, const QString& assigned,
                                             QLabel* Image1) {
  if (predicted.isEmpty() || assigned.isEmpty() || predicted == assigned ||
      codeNumber_ != predicted)
    return;
  makeQrCode(assigned, Image1);
}

QLabel* VehicleDocuments::createImage1(QWidget* parent) {
  auto* image = new QLabel(parent);
  image->setObjectName(QStringLiteral("Image1"));
  image->setFixedSize(kImage1Size);
  image->setScaledContents(true);
  image->setFrameShape(QFrame::Box);
  return image;
}

QVariantMap VehicleDocuments::rowOf(const Rows& rows) {
  QVariantMap row;
  if (rows.isEmpty()) return row;
  for (int column = 0; column < rows.columns().size(); ++column)
    row.insert(rows.columns().at(column), rows.value(0, column));
  return row;
}

QString VehicleDocuments::pageAddress(const QString& companyCode,
                                      const QString& recordNumber) const {
  const auto host = documents::hostSetting(db_.settings().vehiclePageHost);
  if (!host) return {};
  return documents::vehiclePageAddress(*host, companyCode, recordNumber);
}

report::DataSet VehicleDocuments::dataSet(const Rows& rows) const {
  return withQrCode(rows.columns(), rowOf(rows));
}

report::DataSet VehicleDocuments::withQrCode(QStringList columns, QVariantMap row) const {
  report::DataSet data{std::move(columns), std::move(row), {}, {}};
  const QImage code = ownQrCode(data.row.value(QStringLiteral("KAYITNO")));
  // Without a page address there is no code of this vehicle: barkod.png in the program folder
  // would put another vehicle's on the label.
  if (code.isNull())
    data.withheldImages.insert(kQrFile, kLabelWithoutCode);
  else
    data.images.insert(kQrFile, code);
  return data;
}

// The printed vehicle's own code, made here from its page address: barkod.png may hold the
// code of another vehicle (or of a number the database did not give this one).
QImage VehicleDocuments::ownQrCode(const QVariant& recordNumber) const {
  const QString address = pageAddress(shared().SIRKET, recordNumber.toString());
  return address.isEmpty() || recordNumber.toString().isEmpty() ? QImage()
                                                                : documents::localQrCode(address);
}

std::optional<Rows> VehicleDocuments::reportQuery(const QVariantMap& row) {
  const auto number = recordNumber(row.value(QStringLiteral("KAYITNO")));
  if (!number) return std::nullopt;
  DbResult<Rows> rows = documents::readReportVehicle(db_, *number, shared().SIRKET);
  if (!rows) return std::nullopt;
  return std::move(*rows);
}

report::DataSet VehicleDocuments::designerData(const QVariantMap& row) {
  if (const std::optional<Rows> rows = reportQuery(row); rows && !rows->isEmpty())
    return dataSet(*rows);
  return withQrCode(vehicleColumns(),
                    documents::sampleVehicle(shared().SIRKET, shared().kullanici1));
}
