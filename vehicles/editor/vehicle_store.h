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

// One column of one vehicle whose stored value differs between two moments, as text.
struct ColumnChange {
  QString column;
  QString before;
  QString after;
};

// A value as the save's question shows it: dates and numbers as the boxes show them under the
// regional settings; NULL and the empty text alike are empty.
QString valueText(const QVariant& value);
// The columns of the vehicle table whose values differ between two reads of one row.
QList<ColumnChange> differences(const Rows& before, const Rows& after);

// The history rows' kinds (ISLEM).
inline const QString kHistoryInsert = QStringLiteral("EKLEME");
inline const QString kHistoryDelete = QStringLiteral("SILME");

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
  struct Updated {
    // Unsettled: an earlier update of the vehicle went unanswered and its session could not be
    // ended, so whether it landed is still unknown; nothing was written.
    enum Outcome { Saved, NotFound, ChangedMeanwhile, Failed, Unsettled } outcome = Failed;
    // ChangedMeanwhile: what changed since `loaded`, and the row as it is now.
    QList<ColumnChange> changes;
    Rows current;
    // Saved: the row as stored, the state the next save compares with.
    Rows stored;
  };
  // Updates the member's row (Query1) with the boxes in `boxValues` (see checkedUpdate); the
  // server writes its change history in the same statement: one row per column whose value
  // changed. The row must still be at the version `loaded` shows (the row the editor read; without
  // one nothing is written: the outcome is NotFound); when anybody saved it since (any program),
  // nothing is written and the outcome says what changed. When this store's previous update of the
  // vehicle went unanswered, its outcome is settled first: once its session has ended, the
  // row's version tells whether it landed, and a landed update counts as seen, never as
  // somebody else's change.
  Updated update(const QVariantMap& boxValues, const SaveContext& context, qlonglong number,
                 const Rows* loaded);
  // The vehicle's change history, newest first (Query1).
  DbResult<Rows> history(qlonglong number, const QString& companyCode);
  // Ends the session of an insert whose commit went unanswered, before its row is looked up.
  Database::EarlierSession endEarlierSession(const SessionRef& session);
  // Deletes the vehicle's pictures and the vehicle in one transaction (Query3); the server's
  // history row that says so names the user. When the member has no vehicle of that number the
  // transaction is rolled back: the pictures stay.
  enum class Removal { Removed, NotFound, Failed };
  Removal remove(qlonglong number, const SaveContext& context);

 private:
  // Settles the lost update of `number`, if any: the row the next update must find.
  std::optional<Updated::Outcome> settleLostUpdate(qlonglong number, const Bindings& key,
                                                   Rows& seen);

  Database& db_;
  // An update whose reply was lost: the row it expected and what it wrote.
  struct LostUpdate {
    qlonglong number = 0;
    QVariant version;
    Bindings values;
    SessionRef session;
  };
  std::optional<LostUpdate> lost_;
};

}  // namespace vehicle
