#include "vehicle_store.h"

#include "picture_texts.h"
#include "vehicle_statements.h"

#include <QDate>
#include <QDateTime>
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

QString valueText(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return {};
  switch (value.typeId()) {
    case QMetaType::QDate:
      return dateText(value.toDate());
    case QMetaType::QDateTime:
      return dateTimeText(value.toDateTime());
    case QMetaType::Double:
    case QMetaType::Float:
      return numberText(value.toDouble());
    default:
      return value.toString();
  }
}

QList<ColumnChange> differences(const Rows& before, const Rows& after) {
  QList<ColumnChange> changes;
  if (before.isEmpty() || after.isEmpty()) return changes;
  const QStringList& names = before.columns();
  for (int i = 0; i < names.size(); ++i) {
    if (names[i] == kVersionColumn) continue;  // tells that a save happened, not what changed
    // Both reads usually come from the same statement: the same columns in the same order.
    const int j = after.columns().value(i) == names[i] ? i : after.column(names[i]);
    if (j < 0) continue;
    const QVariant a = before.value(0, i);
    const QVariant b = after.value(0, j);
    if (a.isNull() == b.isNull() && (a.isNull() || a == b)) continue;
    const QString was = valueText(a);
    const QString is = valueText(b);
    // NULL and the empty text, a number as double or as integer: alike on the screen.
    if (was == is) continue;
    changes.append({names[i].toUpper(), was, is});
  }
  return changes;
}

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

namespace {

// The row as a successful update leaves it: the seen row with the values written and the
// version the server gave it.
Rows afterUpdate(const Rows& seen, const Bindings& written) {
  QHash<QStringView, const QVariant*> value;
  value.reserve(written.size());
  for (const auto& [name, v] : written) value.insert(QStringView(name).mid(1), &v);
  Rows row(seen.columns());
  QList<QVariant> cells;
  cells.reserve(seen.columns().size());
  for (int i = 0; i < seen.columns().size(); ++i) {
    const QString& name = seen.columns()[i];
    if (name == kVersionColumn) {  // bound too, as the version the update expected
      cells << seen.value(0, i).toLongLong() + 1;
      continue;
    }
    const QVariant* w = value.value(name, nullptr);
    cells << (w ? *w : seen.value(0, i));
  }
  row.appendRow(cells);
  return row;
}

}  // namespace

std::optional<VehicleStore::Updated::Outcome> VehicleStore::settleLostUpdate(qlonglong number,
                                                                             const Bindings& key,
                                                                             Rows& seen) {
  if (!lost_ || lost_->number != number) return std::nullopt;
  // Until its session has ended on the server, the lost update may still land.
  switch (db_.endEarlierSession(kSaveQuery, lost_->session)) {
    case Database::EarlierSession::Ended:
      break;
    case Database::EarlierSession::Failed:
      return Updated::Failed;
    case Database::EarlierSession::OtherServer:
    case Database::EarlierSession::StillThere:
      return Updated::Unsettled;
  }
  auto now = db_.read(kSaveQuery, selectVehicleSql(), key);
  if (!now) return Updated::Failed;
  const LostUpdate lost = *std::exchange(lost_, std::nullopt);
  if (now->isEmpty()) return Updated::NotFound;
  // A version past the one it expected: it landed (perhaps with other saves after it). Its
  // values are then the user's own, saved, whatever came after them.
  if (versionOf(seen) == lost.version && versionOf(*now) != lost.version)
    seen = afterUpdate(seen, lost.values);
  return std::nullopt;
}

VehicleStore::Updated VehicleStore::update(const QVariantMap& boxValues, const SaveContext& context,
                                           qlonglong number, const Rows* loaded) {
  const Bindings key = vehicleKey(number, context.companyCode);
  Updated result;
  if (!loaded || loaded->isEmpty()) {  // never a save over a row that was not read
    result.outcome = Updated::NotFound;
    return result;
  }
  const Database::Command command(db_);  // its reads and writes share one time
  Rows seen = *loaded;
  if (const auto settled = settleLostUpdate(number, key, seen)) {
    result.outcome = *settled;
    return result;
  }
  // The update holds only while the row is at the version seen; the server writes the history
  // of what it changed in the same statement.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const BoundStatement update = checkedUpdate(boxValues, context, number, seen);
    const auto written = db_.write(kSaveQuery, update.sql, update.values);
    if (!written) {
      if (written.failure().outcomeUnknown)
        lost_ = LostUpdate{number, versionOf(seen), update.values, written.failure().lostSession};
      return result;
    }
    if (written->foundRows == 1) {
      result.outcome = Updated::Saved;
      result.stored = afterUpdate(seen, update.values);
      return result;
    }
    // Not as seen: deleted, or changed by somebody.
    auto now = db_.read(kSaveQuery, selectVehicleSql(), key);
    if (!now) return result;
    if (now->isEmpty()) {
      result.outcome = Updated::NotFound;
      return result;
    }
    result.changes = differences(seen, *now);
    result.current = *now;
    if (!result.changes.isEmpty()) break;
    seen = *now;  // saved again meanwhile, but nothing on the screen differs: save over it
  }
  result.outcome = Updated::ChangedMeanwhile;
  return result;
}

DbResult<Rows> VehicleStore::history(qlonglong number, const QString& companyCode) {
  return db_.read(
      kSaveQuery, historySql(),
      {{QStringLiteral(":ARACKAYITNO"), number}, {QStringLiteral(":SIRKETKODU"), companyCode}});
}

VehicleStore::Removal VehicleStore::remove(qlonglong number, const SaveContext& context) {
  const QString& companyCode = context.companyCode;
  Bindings ofPictures{{QStringLiteral(":RESIMKAYITNO"), double(number)},
                      {QStringLiteral(":SIRKETKODU"), companyCode},
                      {QStringLiteral(":RESIMYERI"), pictures::kVehiclePlace}};
  bool found = false;
  const TransactionOutcome outcome = db_.transaction(kDeleteQuery, [&](Transaction& t) {
    found = false;  // a deadlock runs the body once more
    if (!t.write(deletePicturesSql(), ofPictures)) return false;
    if (!t.write(deletingUserSql(), {{QStringLiteral(":KULLANICI"), context.user}})) return false;
    const auto vehicle = t.write(deleteVehicleSql(), vehicleKey(number, companyCode));
    if (!vehicle) return false;
    found = vehicle->foundRows == 1;
    return found;
  });
  if (outcome.committed) return Removal::Removed;
  return !outcome.failure && !found ? Removal::NotFound : Removal::Failed;
}

}  // namespace vehicle
