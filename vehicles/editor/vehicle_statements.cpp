#include "vehicle_statements.h"

#include <QStringList>

namespace vehicle {
namespace {

const QString kTable = QStringLiteral("ARACLAR");

// Columns the update leaves alone: the key selects the row, the user code is never written.
bool updated(const TableColumn& column) {
  return column.source != ColumnSource::Database && column.source != ColumnSource::Unset;
}

QString parameter(const TableColumn& column) { return u':' + column.columnName(); }

// What a save writes into a column: its value, and for the user's column also the session's
// note of who saves, which the server's history names beside the account on a link that is not
// a member's own (a member's link is named by its member). Set in the writing statement itself,
// so that it never outlives the save.
QString written(const TableColumn& column, const QString& parameter) {
  if (column.source != ColumnSource::SignedInUser) return parameter;
  return QStringLiteral("(@galvora_kullanici := %1)").arg(parameter);
}

QString composeInsert() {
  QStringList names, values;
  for (const TableColumn& column : tableColumns()) {
    names << column.columnName();
    values << written(column, parameter(column));
  }
  return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
      .arg(kTable, names.join(u','), values.join(u','));
}

QString composeUpdate() {
  QStringList assignments;
  for (const TableColumn& column : tableColumns())
    if (updated(column))
      assignments << column.columnName() + u'=' + written(column, parameter(column));
  return QStringLiteral("UPDATE %1 SET %2 WHERE KAYITNO = :KAYITNO AND SIRKETKODU = :SIRKETKODU")
      .arg(kTable, assignments.join(u','));
}

// The values in table order; the update's leave out the columns it does not set.
Bindings saveValues(const QVariantMap& boxValues, const SaveContext& context, bool forUpdate) {
  static const QStringList parameters = [] {
    QStringList names;
    for (const TableColumn& column : tableColumns()) names << parameter(column);
    return names;
  }();
  Bindings values;
  values.reserve(parameters.size() + 1);
  qsizetype i = 0;
  for (const TableColumn& column : tableColumns()) {
    const QString& name = parameters[i++];
    if (forUpdate && !updated(column)) continue;
    values.append({name, column.source == ColumnSource::Box
                             ? boxValues.value(QStringView(name).mid(1).toString())
                             : fixedValue(column, context)});
  }
  return values;
}

}  // namespace

const QString& selectVehicleSql() {
  // The columns by name, with the version the save checks (not part of SELECT *).
  static const QString sql = [] {
    QStringList names;
    for (const TableColumn& column : tableColumns()) names << column.columnName();
    names << kVersionColumn;
    return QStringLiteral("SELECT %1 FROM %2 WHERE KAYITNO = :KAYITNO AND SIRKETKODU = :SIRKETKODU")
        .arg(names.join(u','), kTable);
  }();
  return sql;
}

const QString& vehicleExistsSql() {
  static const QString sql =
      QStringLiteral("SELECT KAYITNO FROM %1 WHERE KAYITNO = :KAYITNO AND SIRKETKODU = :SIRKETKODU")
          .arg(kTable);
  return sql;
}

Bindings vehicleKey(qlonglong number, const QString& companyCode) {
  return {{QStringLiteral(":KAYITNO"), number}, {QStringLiteral(":SIRKETKODU"), companyCode}};
}

const QString& insertSql() {
  static const QString sql = composeInsert();
  return sql;
}

const QString& updateSql() {
  static const QString sql = composeUpdate();
  return sql;
}

Bindings insertBindings(const QVariantMap& boxValues, const SaveContext& context) {
  return saveValues(boxValues, context, false);
}

Bindings updateBindings(const QVariantMap& boxValues, const SaveContext& context,
                        qlonglong number) {
  Bindings values = saveValues(boxValues, context, true);
  values.append({QStringLiteral(":KAYITNO"), number});
  return values;
}

namespace {

// Whether a value to write is what the row seen holds: only the same type and value count, so
// that anything in doubt is written.
bool sameValue(const QVariant& stored, const QVariant& boxValue) {
  if (stored.isNull() || boxValue.isNull()) return stored.isNull() && boxValue.isNull();
  return stored.typeId() == boxValue.typeId() && stored == boxValue;
}

// A save of a stored vehicle writes the boxes given (those the user changed) and the save's own
// record of who saved and when; the values an insert starts a vehicle with stay as they are.
bool writtenByUpdate(const TableColumn& column, const QVariantMap& boxValues) {
  switch (column.source) {
    case ColumnSource::Box:
      return boxValues.contains(column.columnName());
    case ColumnSource::SignedInUser:
    case ColumnSource::SaveDate:
      return true;
    default:
      return false;
  }
}

}  // namespace

BoundStatement checkedUpdate(const QVariantMap& boxValues, const SaveContext& context,
                             qlonglong number, const Rows& seen) {
  const Bindings all = updateBindings(boxValues, context, number);
  QStringList assignments;
  BoundStatement update;
  update.values.reserve(all.size() + 1);
  const QStringList& seenColumns = seen.columns();
  qsizetype next = 0;
  int at = 0;
  for (const TableColumn& column : tableColumns()) {
    const int position = at++;
    if (!updated(column)) continue;
    const auto& [name, value] = all[next++];
    if (column.source == ColumnSource::CompanyCode) {  // selects the row: never changes
      update.values.append({name, value});
      continue;
    }
    if (!writtenByUpdate(column, boxValues)) continue;
    // The user is always written: the statement is never empty, and the server's history
    // names who saved.
    if (!seen.isEmpty() && column.source != ColumnSource::SignedInUser) {
      // The editor's read has the table's order; any other read is searched by name.
      const QStringView columnName = QStringView(name).mid(1);
      const int index =
          seenColumns.value(position) == columnName ? position : seen.column(columnName.toString());
      if (index >= 0 && sameValue(seen.value(0, index), value)) continue;
    }
    assignments << name.mid(1) + u'=' + written(column, name);
    update.values.append({name, value});
  }
  update.values.append(all.last());  // :KAYITNO
  update.values.append({u':' + kVersionColumn, versionOf(seen)});
  update.sql = QStringLiteral(
                   "UPDATE %1 SET %2 WHERE KAYITNO = :KAYITNO AND SIRKETKODU = :SIRKETKODU "
                   "AND %3 = :%3")
                   .arg(kTable, assignments.join(u','), kVersionColumn);
  return update;
}

QVariant versionOf(const Rows& seen) {
  const int at = seen.column(kVersionColumn);
  return at >= 0 && !seen.isEmpty() ? seen.value(0, at) : QVariant();
}

const QString& barcodeSql() {
  static const QString sql = QStringLiteral(
                                 "UPDATE %1 SET BARKODKODU = :BARKODKODU WHERE KAYITNO = :KAYITNO "
                                 "AND SIRKETKODU = :SIRKETKODU")
                                 .arg(kTable);
  return sql;
}

const QString& deletePicturesSql() {
  static const QString sql = QStringLiteral(
      "DELETE FROM RESIMLER WHERE RESIMKAYITNO = :RESIMKAYITNO AND SIRKETKODU = :SIRKETKODU "
      "AND RESIMYERI = :RESIMYERI");
  return sql;
}

const QString& deleteVehicleSql() {
  static const QString sql =
      QStringLiteral("DELETE FROM %1 WHERE KAYITNO = :KAYITNO AND SIRKETKODU = :SIRKETKODU")
          .arg(kTable);
  return sql;
}

const QString& deletingUserSql() {
  static const QString sql = QStringLiteral("SET @galvora_kullanici = :KULLANICI");
  return sql;
}

const QString& historySql() {
  static const QString sql = QStringLiteral(
      "SELECT ZAMAN,ISLEM,ALAN,ESKIDEGER,YENIDEGER,KULLANICI FROM ARACGECMISI "
      "WHERE SIRKETKODU = :SIRKETKODU AND ARACKAYITNO = :ARACKAYITNO ORDER BY KAYITNO DESC");
  return sql;
}

const QString& nextNumberSql() {
  static const QString sql = QStringLiteral("SELECT SONRAKI_ARAC_NO() AS ID");
  return sql;
}

const QString& columnWidthsSql() {
  static const QString sql = QStringLiteral(
      "SELECT COLUMN_NAME, CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = :TABLE_SCHEMA AND TABLE_NAME = :TABLE_NAME "
      "AND CHARACTER_MAXIMUM_LENGTH IS NOT NULL");
  return sql;
}

Bindings tableInSchema(const QString& schema) {
  return {{QStringLiteral(":TABLE_SCHEMA"), schema}, {QStringLiteral(":TABLE_NAME"), kTable}};
}

}  // namespace vehicle
