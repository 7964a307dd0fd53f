/*
 * Derives from the field table the columns that each save writes by itself, adds the version
 * column, and splices their comma-joined list into the upgrade script's placeholder line so that
 * the server's history leaves those columns out.
 */
#include "history_columns.h"

#include "vehicle_fields.h"

namespace vehicle {

QStringList columnsEverySaveSets() {
  QStringList names;
  for (const TableColumn& column : tableColumns()) {
    switch (column.source) {
      case ColumnSource::Database:
      case ColumnSource::CompanyCode:
      case ColumnSource::SignedInUser:
      case ColumnSource::SaveDate:
        names << column.columnName();
        break;
      // Dates only the insert sets: a later change of them is somebody's, and recorded.
      case ColumnSource::Today:
      case ColumnSource::Box:
      case ColumnSource::Unset:
      case ColumnSource::Fixed:
        break;
    }
  }
  names << kVersionColumn;
  return names;
}

QByteArray upgradeScriptWithSaveColumns(const QByteArray& templateText) {
  // The newlines on both sides mean only a whole line matches, and only its first occurrence is
  // replaced; the names go in as one quoted text literal.
  static const QByteArray placeholder = "\nSET @galvora_gecmis_disi = NULL;\n";
  const qsizetype at = templateText.indexOf(placeholder);
  if (at < 0) return {};
  QByteArray script = templateText;
  return script.replace(
      at, placeholder.size(),
      "\nSET @galvora_gecmis_disi = '" + columnsEverySaveSets().join(u',').toLatin1() + "';\n");
}

}  // namespace vehicle
