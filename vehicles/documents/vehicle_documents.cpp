/*
 * Prints the contract and label templates, opens the report designer and makes the vehicle's QR
 * code for the record editor. A document reads the stored vehicle row by the KAYITNO its row names
 * and the member's dealership row, then merges both into one report data set that carries a QR
 * code made locally. It loads the template off the window's thread before showing a modal preview.
 * printContract and printLabel pass the template to Raporlaolustur through
 * shared().raporbul_raporyolu. makeQrCode records in codeNumber_ which number its picture was made
 * for, so that vehicleNumberAssigned can make it again once a new vehicle's real number is known.
 */
#include "vehicle_documents.h"

#include "database.h"
#include "dialogs.h"
#include "paths.h"
#include "qt_thread.h"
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

// The program folder is where barkod.png is written and the templates are found.
QString programFile(const QString& name) {
  return QDir(shared().PROGRAMINCALISMAYERI).filePath(name);
}

QStringList vehicleColumns() {
  QStringList columns;
  // Column names come from vehicle::tableColumns(), so the report query and the designer's sample
  // vehicle use the same fields.
  for (const vehicle::TableColumn& column : vehicle::tableColumns()) columns << column.columnName();
  return columns;
}

// The report query: every column of the member's one vehicle.
const QString& reportSql() {
  // Built once on first use; only column names are spliced into the text, while the record number
  // and company code are bound as parameters.
  static const QString sql = QStringLiteral(
                                 "SELECT %1 FROM ARACLAR WHERE KAYITNO = :KAYITNO AND "
                                 "SIRKETKODU = :SIRKETKODU")
                                 .arg(vehicleColumns().join(QStringLiteral(", ")));
  return sql;
}

// What a document may print of the member's own row: the selling dealership.
const QStringList& memberColumns() {
  // This list fixes both the member query's columns and the UYE field names derived from them.
  static const QStringList columns{QStringLiteral("FIRMAADI"), QStringLiteral("ADRES"),
                                   QStringLiteral("SEMT"),     QStringLiteral("ILCE"),
                                   QStringLiteral("IL"),       QStringLiteral("VDAIRESI"),
                                   QStringLiteral("VNO"),      QStringLiteral("TEL1")};
  return columns;
}

const QString& memberSql() {
  static const QString sql = QStringLiteral(
                                 "SELECT %1 FROM KULLANICILAR WHERE KAYITNO = :KAYITNO AND "
                                 "SIRKETKODU = :SIRKETKODU")
                                 .arg(memberColumns().join(QStringLiteral(", ")));
  return sql;
}

// The record number a row names, when it names one.
std::optional<qlonglong> recordNumber(const QVariant& value) {
  bool ok = false;
  // The value is read through its text and trimmed, so a number stored as text also works. For
  // example " 1001 " gives 1001, while "", "abc", "0" and "-5" give nothing.
  const qlonglong number = value.toString().trimmed().toLongLong(&ok);
  if (!ok || number <= 0) return std::nullopt;
  return number;
}

}  // namespace

const QStringList& documents::memberFieldNames() {
  // Built once: FIRMAADI becomes UYEFIRMAADI, and so on for each member column.
  static const QStringList names = [] {
    QStringList fields;
    for (const QString& column : memberColumns()) fields << kMemberFieldPrefix + column;
    return fields;
  }();
  return names;
}

DbResult<Rows> documents::readMemberCompany(Database& db, const QString& companyCode) {
  // The company code serves both as the member row's KAYITNO (as a number, so a non-numeric code
  // binds 0) and as its SIRKETKODU.
  return db.read(QStringLiteral("qry_rapor1"), memberSql(),
                 {{QStringLiteral(":KAYITNO"), companyCode.toLongLong()},
                  {QStringLiteral(":SIRKETKODU"), companyCode}});
}

QVariantMap documents::memberFields(const Rows& rows) {
  QVariantMap fields;
  for (const QString& column : memberColumns())
    fields.insert(kMemberFieldPrefix + column, rows.isEmpty() ? QVariant() : rows.value(0, column));
  return fields;
}

DbResult<Rows> documents::readReportVehicle(Database& db, qlonglong recordNumber,
                                            const QString& companyCode) {
  return db.read(
      QStringLiteral("qry_rapor1"), reportSql(),
      {{QStringLiteral(":KAYITNO"), recordNumber}, {QStringLiteral(":SIRKETKODU"), companyCode}});
}

VehicleDocuments::VehicleDocuments(Database& db, QWidget* owner)
    : QObject(owner), db_(db), owner_(owner) {
  // The cookie jar is parented to network_, so it lives exactly as long as the manager and keeps
  // cookies across QR requests.
  network_.setCookieJar(new QNetworkCookieJar(&network_));
}

void VehicleDocuments::printContract(const QVariantMap& row) {
  // The template path travels through shared state that Raporlaolustur reads, so it must be set
  // before that call.
  shared().raporbul_raporyolu = kContractTemplate;
  Raporlaolustur(row);
}

void VehicleDocuments::printLabel(const QVariantMap& row) {
  shared().raporbul_raporyolu = kLabelTemplate;
  Raporlaolustur(row);
}

void VehicleDocuments::Raporlaolustur(const QVariantMap& row) {
  const std::optional<Rows> rows = reportQuery(row);
  // With no usable KAYITNO, a failed query (already reported) or no stored row, no preview
  // appears.
  if (!rows || rows->isEmpty()) return;
  const std::optional<QVariantMap> member = memberFields();
  // A failed member query also stops the preview, unlike the designer, which goes on without
  // member values.
  if (!member) return;
  // Read, parsed and filled off the window's thread: a template may be a megabyte of text.
  WaitResult<report::LoadedReport> loaded = waitForDocumentWork<report::LoadedReport>(
      owner_, kPreparingPreview,
      [path = readableFile(shared().PROGRAMINCALISMAYERI, shared().raporbul_raporyolu),
       data = dataSet(*rows, *member)](const std::atomic<bool>&) {
        // The path and data set were captured by value when the work was started, so the worker
        // touches no shared state. The cancel flag it receives is not consulted here.
        return report::loadReport(path, data);
      });
  if (loaded.cancelled()) return;
  // A load without a report carries the message shown in place of the preview.
  if (!loaded.value->report) {
    dialogs().message(owner_, loaded.value->message);
    return;
  }
  ReportPreview preview(std::move(*loaded.value->report),
                        QFileInfo(shared().raporbul_raporyolu).fileName(), owner_);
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
  // An unset or invalid service host skips the request without a message; the code is then made
  // locally.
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
  // A local code fails only for an address too long to encode; then the label, the file and
  // codeNumber_ keep their previous state.
  if (picture.isNull()) return;
  // Set only once a picture exists, because vehicleNumberAssigned compares against it.
  codeNumber_ = kayitno;
  if (Image1) {
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap::fromImage(picture));
  }
  // Written and synced to the disk off the window's thread: a busy disk holds a sync up.
  const QString file = programFile(kQrFile);
  // The picture and path are copied into the work, and an empty string means the write succeeded.
  const WaitResult<QString> written =
      waitFor<QString>(owner_, documents::kQrWaitReason, [picture, file] {
        QString error;
        return documents::TImageToPNG(picture, file, &error) ? QString() : error;
      });
  // No message appears when the wait was cancelled or the write succeeded; the picture stays shown
  // in either case.
  if (!written.cancelled() && !written.value->isEmpty())
    dialogs().error(
        owner_,
        QStringLiteral("%1 yazılamadı:\n%2").arg(QDir::toNativeSeparators(file), *written.value));
}

void VehicleDocuments::vehicleNumberAssigned(const QString& predicted, const QString& assigned,
                                             QLabel* Image1) {
  // For example, predicted "1005", assigned "1006" and a last code for "1005" remake the code for
  // "1006". A last code for "1004", or equal numbers, leave it alone.
  if (predicted.isEmpty() || assigned.isEmpty() || predicted == assigned ||
      codeNumber_ != predicted)
    return;
  makeQrCode(assigned, Image1);
}

QLabel* VehicleDocuments::createImage1(QWidget* parent) {
  // The parent widget owns the label.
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
  // Only the first row is copied, by column position mapped to its name.
  for (int column = 0; column < rows.columns().size(); ++column)
    row.insert(rows.columns().at(column), rows.value(0, column));
  return row;
}

QString VehicleDocuments::pageAddress(const QString& companyCode,
                                      const QString& recordNumber) const {
  const auto host = documents::hostSetting(db_.settings().vehiclePageHost);
  // An empty address is what every caller treats as "no code can be made".
  if (!host) return {};
  return documents::vehiclePageAddress(*host, companyCode, recordNumber);
}

report::DataSet VehicleDocuments::dataSet(const Rows& rows, const QVariantMap& member) const {
  return documentData(rows.columns(), rowOf(rows), member);
}

report::DataSet VehicleDocuments::documentData(QStringList columns, QVariantMap row,
                                               const QVariantMap& member) const {
  report::DataSet data{std::move(columns), std::move(row), {}, {}};
  // The page field and member names are listed as columns even when their values end up missing,
  // so templates that use them still load.
  data.columns << kPageField << documents::memberFieldNames();
  // A member field replaces any vehicle value under the same name.
  for (auto it = member.cbegin(); it != member.cend(); ++it) data.row.insert(it.key(), it.value());
  const QVariant number = data.row.value(QStringLiteral("KAYITNO"));
  const QString address =
      number.toString().isEmpty() ? QString() : pageAddress(shared().SIRKET, number.toString());
  // Without a page address there is no code of this vehicle: barkod.png in the program folder
  // would put another vehicle's on the label.
  const QImage code = address.isEmpty() ? QImage() : documents::localQrCode(address);
  if (code.isNull()) {
    // The reason text stands in for barkod.png, so the label never falls back to a file that may
    // show another vehicle.
    data.withheldImages.insert(kQrFile, kLabelWithoutCode);
  } else {
    data.images.insert(kQrFile, code);
    // ARACSAYFASI is set only together with the picture, so the printed address and code always
    // match.
    data.row.insert(kPageField, address);
  }
  return data;
}

std::optional<Rows> VehicleDocuments::reportQuery(const QVariantMap& row) {
  const auto number = recordNumber(row.value(QStringLiteral("KAYITNO")));
  if (!number) return std::nullopt;
  // The company comes from shared().SIRKET, not from the row, so only the member's own vehicles
  // are found.
  DbResult<Rows> rows = documents::readReportVehicle(db_, *number, shared().SIRKET);
  if (!rows) return std::nullopt;
  // The rows may be empty; each caller checks for that itself.
  return std::move(*rows);
}

std::optional<QVariantMap> VehicleDocuments::memberFields() {
  DbResult<Rows> rows = documents::readMemberCompany(db_, shared().SIRKET);
  if (!rows) return std::nullopt;
  return documents::memberFields(*rows);
}

report::DataSet VehicleDocuments::designerData(const QVariantMap& row) {
  // A failed member query does not stop the designer: it then gets no member values, though the
  // names stay listed.
  const QVariantMap member = memberFields().value_or(QVariantMap());
  if (const std::optional<Rows> rows = reportQuery(row); rows && !rows->isEmpty())
    return dataSet(*rows, member);
  // Without a stored vehicle, the sample is made for the current company with kullanici1 as the
  // recording member.
  return documentData(vehicleColumns(),
                      documents::sampleVehicle(shared().SIRKET, shared().kullanici1), member);
}
