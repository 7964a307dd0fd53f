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

QString composeInsert() {
  QStringList names, values;
  for (const TableColumn& column : tableColumns()) {
    names << column.columnName();
    values << parameter(column);
  }
  return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
      .arg(kTable, names.join(u','), values.join(u','));
}

QString composeUpdate() {
  QStringList assignments;
  for (const TableColumn& column : tableColumns())
    if (updated(column)) assignments << column.columnName() + u'=' + parameter(column);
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
  static const QString sql = QStringLiteral(
                                 "SELECT * FROM %1 WHERE KAYITNO = :KAYITNO AND SIRKETKODU = "
                                 ":SIRKETKODU ORDER BY 1")
                                 .arg(kTable);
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

const QString& checkedUpdateSql() {
  static const QString sql = [] {
    QStringList conditions;
    for (const TableColumn& column : tableColumns()) {
      if (column.source == ColumnSource::Database) continue;  // the key, already compared
      const QString name = column.columnName();
      // A text compared in the column's collation would miss a change of case or accent.
      conditions << (column.type == ColumnType::Text
                         ? QStringLiteral("CAST(%1 AS BINARY) <=> CAST(:W_%1 AS BINARY)").arg(name)
                         : QStringLiteral("%1 <=> :W_%1").arg(name));
    }
    return updateSql() + QStringLiteral(" AND ") + conditions.join(QStringLiteral(" AND "));
  }();
  return sql;
}

Bindings seenBindings(const Rows& seen) {
  static const QStringList names = [] {
    QStringList list;
    for (const TableColumn& column : tableColumns()) list << column.columnName();
    return list;
  }();
  Bindings values;
  values.reserve(names.size());
  for (qsizetype i = 0; i < names.size(); ++i) {
    if (tableColumns()[size_t(i)].source == ColumnSource::Database) continue;
    // SELECT * gives the table's order: look a column up only where it differs.
    const int at = seen.columns().value(i) == names[i] ? int(i) : seen.column(names[i]);
    const QVariant value = seen.value(0, at);
    values.append({QStringLiteral(":W_") + names[i], value.isNull() ? QVariant() : value});
  }
  return values;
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

QString historyInsertSql(int rows) {
  QStringList values;
  for (int i = 0; i < rows; ++i)
    values << QStringLiteral(
                  "(:ARACKAYITNO,:SIRKETKODU,:ISLEM%1,:ALAN%1,:ESKIDEGER%1,"
                  ":YENIDEGER%1,:KULLANICI)")
                  .arg(i);
  return QStringLiteral(
             "INSERT INTO ARACGECMISI (ARACKAYITNO,SIRKETKODU,ISLEM,ALAN,ESKIDEGER,YENIDEGER,"
             "KULLANICI) VALUES %1")
      .arg(values.join(u','));
}

const QString& historyOfDeletionSql() {
  static const QString sql = QStringLiteral(
                                 "INSERT INTO ARACGECMISI (ARACKAYITNO,SIRKETKODU,ISLEM,ALAN,"
                                 "ESKIDEGER,KULLANICI) SELECT KAYITNO,SIRKETKODU,'SILME',"
                                 "'PLAKASI',PLAKASI,:KULLANICI FROM %1 WHERE KAYITNO = :KAYITNO "
                                 "AND SIRKETKODU = :SIRKETKODU")
                                 .arg(kTable);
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
