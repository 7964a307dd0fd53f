#include "vehicle_store.h"

#include "picture_texts.h"
#include "vehicle_statements.h"

#include <QHash>

namespace vehicle {
namespace {

const QString kLoadQuery = QStringLiteral("qry_arac");
const QString kSaveQuery = QStringLiteral("Query1");
const QString kDeleteQuery = QStringLiteral("Query3");
const QString kNumberQuery = QStringLiteral("qry_uyari");

// One database, however many editors and connections reach it.
QString databaseKey(const Settings& s) {
  return QStringLiteral("%1|%2|%3|%4").arg(s.server, QString::number(s.port), s.socket, s.database);
}

}  // namespace

DbResult<Rows> VehicleStore::load(qlonglong number, const QString& companyCode) {
  return db_.read(kLoadQuery, selectVehicleSql(), vehicleKey(number, companyCode));
}

DbResult<bool> VehicleStore::exists(qlonglong number, const QString& companyCode) {
  auto rows = db_.read(kSaveQuery, vehicleExistsSql(), vehicleKey(number, companyCode));
  if (!rows) return rows.failure();
  return !rows->isEmpty();
}

std::optional<ColumnWidths> VehicleStore::columnWidths() {
  static QHash<QString, ColumnWidths> known;
  const QString key = databaseKey(db_.settings());
  if (auto found = known.constFind(key); found != known.cend()) return *found;
  auto rows = db_.read(kSaveQuery, columnWidthsSql(), tableInSchema(db_.databaseName()));
  if (!rows) return std::nullopt;
  ColumnWidths widths = documentedWidths();
  while (rows->next()) {
    const QString column = rows->value(0).toString().toUpper();
    if (widths.contains(column)) widths.insert(column, rows->value(1).toInt());
  }
  known.insert(key, widths);
  return widths;
}

std::optional<QVariant> VehicleStore::nextNumber() {
  auto rows = db_.read(kNumberQuery, nextNumberSql());
  if (!rows) return std::nullopt;
  return rows->next() ? rows->value(QStringLiteral("ID")) : QVariant();
}

VehicleStore::Inserted VehicleStore::insert(const QVariantMap& boxValues,
                                            const SaveContext& context, bool barcodeFollowsNumber,
                                            const std::vector<InsertStep>& steps) {
  const Bindings values = insertBindings(boxValues, context);
  qlonglong assigned = 0;
  const TransactionOutcome outcome = db_.transaction(kSaveQuery, [&](Transaction& t) {
    auto inserted = t.write(insertSql(), values);
    if (!inserted) return false;
    assigned = qlonglong(inserted->lastInsertId);
    if (barcodeFollowsNumber) {
      Bindings barcode = vehicleKey(assigned, context.companyCode);
      barcode.append({QStringLiteral(":BARKODKODU"), QString::number(assigned)});
      if (!t.write(barcodeSql(), barcode)) return false;
    }
    for (const InsertStep& step : steps)
      if (!step(t, assigned)) return false;
    return true;
  });
  Inserted result;
  result.committed = outcome.committed;
  result.outcomeUnknown = outcome.failure && outcome.failure->outcomeUnknown;
  if (result.committed) {
    result.number = assigned;
  } else if (result.outcomeUnknown && !outcome.failure->writtenKeys.isEmpty()) {
    result.number = qlonglong(outcome.failure->writtenKeys.first());
    result.session = outcome.failure->lostSession;
  }
  return result;
}

Database::EarlierSession VehicleStore::endEarlierSession(const SessionRef& session) {
  return db_.endEarlierSession(kSaveQuery, session);
}

DbResult<WriteSummary> VehicleStore::update(const QVariantMap& boxValues,
                                            const SaveContext& context, qlonglong number) {
  return db_.write(kSaveQuery, updateSql(), updateBindings(boxValues, context, number));
}

VehicleStore::Removal VehicleStore::remove(qlonglong number, const QString& companyCode) {
  Bindings ofPictures{{QStringLiteral(":RESIMKAYITNO"), double(number)},
                      {QStringLiteral(":SIRKETKODU"), companyCode},
                      {QStringLiteral(":RESIMYERI"), pictures::kVehiclePlace}};
  bool found = false;
  const TransactionOutcome outcome = db_.transaction(kDeleteQuery, [&](Transaction& t) {
    found = false;  // a deadlock runs the body once more
    if (!t.write(deletePicturesSql(), ofPictures)) return false;
    const auto vehicle = t.write(deleteVehicleSql(), vehicleKey(number, companyCode));
    if (!vehicle) return false;
    found = vehicle->foundRows == 1;
    return found;
  });
  if (outcome.committed) return Removal::Removed;
  return !outcome.failure && !found ? Removal::NotFound : Removal::Failed;
}

}  // namespace vehicle
