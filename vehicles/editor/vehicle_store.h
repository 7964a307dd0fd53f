#pragma once

// The record editor's reads and writes of ARACLAR over the program's one connection, each
// under the query object's name that the connection's error handler shows.

#include "database.h"
#include "vehicle_fields.h"

#include <QVariantMap>
#include <functional>
#include <optional>

namespace vehicle {

// A further statement of a new vehicle's insert, run in its transaction with the number the
// database gave the row; false rolls the whole insert back.
using InsertStep = std::function<bool(Transaction&, qlonglong assigned)>;

class VehicleStore {
 public:
  explicit VehicleStore(Database& db) : db_(db) {}

  // The member's vehicle (qry_arac): its one row, or no row.
  DbResult<Rows> load(qlonglong number, const QString& companyCode);
  DbResult<bool> exists(qlonglong number, const QString& companyCode);

  // The widths of the text columns as the live schema has them; read once per database. Empty
  // when they could not be read (the failure has been reported).
  std::optional<ColumnWidths> columnWidths();

  // The table's next auto-increment value (qry_uyari): nothing when the read failed (reported),
  // a null value when the catalogue has none.
  std::optional<QVariant> nextNumber();

  struct Inserted {
    bool committed = false;
    bool outcomeUnknown = false;  // the link was lost during the commit
    qlonglong number = 0;         // the row's number, also when the outcome is unknown
    SessionRef session;           // the session whose commit went unanswered
  };
  // Inserts the row (Query1). When `barcodeFollowsNumber`, BARKODKODU gets the assigned number
  // in the same transaction.
  Inserted insert(const QVariantMap& boxValues, const SaveContext& context,
                  bool barcodeFollowsNumber, const std::vector<InsertStep>& steps = {});
  // Updates the member's row (Query1); foundRows tells whether it was there.
  DbResult<WriteSummary> update(const QVariantMap& boxValues, const SaveContext& context,
                                qlonglong number);
  // Ends the session of an insert whose commit went unanswered, before its row is looked up.
  Database::EarlierSession endEarlierSession(const SessionRef& session);
  // Deletes the vehicle's pictures and the vehicle in one transaction (Query3). When the member
  // has no vehicle of that number the transaction is rolled back: the pictures stay.
  enum class Removal { Removed, NotFound, Failed };
  Removal remove(qlonglong number, const QString& companyCode);

 private:
  Database& db_;
};

}  // namespace vehicle
