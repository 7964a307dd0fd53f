/*
 * Asks the database whether a plate already belongs to another of the company's vehicles, with one
 * ARACLAR read that returns the lowest other record number, or nothing.
 */
#include "plate_check.h"

namespace vehicle {
namespace {

// Read through the (SIRKETKODU, PLAKASI) index.
const QString kPlateSql = QStringLiteral(
    "SELECT KAYITNO FROM ARACLAR WHERE SIRKETKODU = :SIRKETKODU AND PLAKASI = :PLAKASI "
    "AND KAYITNO <> :KAYITNO ORDER BY KAYITNO LIMIT 1");

}  // namespace

DbResult<std::optional<qlonglong>> otherVehicleWithPlate(Database& db, const QString& plate,
                                                         const QString& companyCode,
                                                         std::optional<qlonglong> self) {
  // An empty plate returns nothing without a query, so vehicles with no plate never clash.
  if (plate.isEmpty()) return std::optional<qlonglong>();
  // A vehicle not stored yet binds 0 for KAYITNO, so only a row numbered 0 would be left out.
  auto rows = db.read(QStringLiteral("qry_uyari"), kPlateSql,
                      {{QStringLiteral(":SIRKETKODU"), companyCode},
                       {QStringLiteral(":PLAKASI"), plate},
                       {QStringLiteral(":KAYITNO"), self.value_or(0)}});
  // A failed read is passed on as its failure, not as a value.
  if (!rows) return rows.failure();
  if (!rows->next()) return std::optional<qlonglong>();
  return std::optional<qlonglong>(rows->value(0).toLongLong());
}

}  // namespace vehicle
