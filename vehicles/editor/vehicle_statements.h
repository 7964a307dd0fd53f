#pragma once

// The record editor's statements, composed from the field map: table and column names come
// only from the program's own tables, and every value travels as a bound parameter named
// like its column (":PLAKASI").

#include "db_result.h"
#include "vehicle_fields.h"

#include <QVariantMap>

namespace vehicle {

// Every column of one vehicle of one member, in table order, then its version: binds :KAYITNO
// and :SIRKETKODU.
const QString& selectVehicleSql();
// Whether that vehicle exists, for a save whose outcome was not learnt.
const QString& vehicleExistsSql();
Bindings vehicleKey(qlonglong number, const QString& companyCode);

// All 186 columns; KAYITNO and KULLANICIKODU are bound as NULL.
const QString& insertSql();
// Every column but KAYITNO and KULLANICIKODU, for the member's row :KAYITNO.
const QString& updateSql();
// The values of a save: the boxes' values by column name, and the values of the columns
// without a box; the update's also select the member's row `number`.
Bindings insertBindings(const QVariantMap& boxValues, const SaveContext& context);
Bindings updateBindings(const QVariantMap& boxValues, const SaveContext& context, qlonglong number);

// A statement with its values.
struct BoundStatement {
  QString sql;
  Bindings values;
};
// The save's update of the member's row `number` while the row is still at the version of the
// row seen (versionOf): it writes the columns of the boxes in `boxValues` (the boxes the user
// changed; a box left out is not written) and the user and date of the save, each only where
// its value differs from the row seen. The columns that an insert fills by itself (approval
// state, sale type…) keep what they hold. It finds no row when anybody changed it since, with
// any program: the server raises the version on every update.
BoundStatement checkedUpdate(const QVariantMap& boxValues, const SaveContext& context,
                             qlonglong number, const Rows& seen);
// The version of the row seen: null when the read had none.
QVariant versionOf(const Rows& seen);

// The barcode of a row just inserted: binds :BARKODKODU, :KAYITNO, :SIRKETKODU.
const QString& barcodeSql();

// Deleting a vehicle: its pictures (binds :RESIMKAYITNO, :SIRKETKODU, :RESIMYERI) and its row
// (vehicleKey).
const QString& deletePicturesSql();
const QString& deleteVehicleSql();

// The change history (ARACGECMISI) is written by the server's triggers in the writing
// statement. On a link that is not a member's own, a row names beside the account the user a
// save writes, or for a deletion the user given here first (binds :KULLANICI).
const QString& deletingUserSql();
// A vehicle's history, newest first: binds :ARACKAYITNO, :SIRKETKODU.
const QString& historySql();

// The vehicle table's next auto-increment value as ID, from the connected schema's routine
// (the catalogue shows none for a member's view), and, from the catalogue, the widths of its
// text columns, which binds :TABLE_SCHEMA and :TABLE_NAME (tableInSchema).
const QString& nextNumberSql();
const QString& columnWidthsSql();
Bindings tableInSchema(const QString& schema);

}  // namespace vehicle
