#pragma once

#include "database.h"

#include <QStringList>
#include <optional>

// The statements of the registration window on KULLANICILAR. Every value is bound; column names
// come only from the lists below.
namespace member_store {

// The 32 columns an insert names, in the table's order.
const QStringList& insertColumns();
// The 25 columns a member's update sets, in the same order: not the number and the codes, nor
// the registration date, the status and the sector.
const QStringList& updateColumns();

// The member a window shows: its record number and the company code of the row as loaded.
struct MemberKey {
  QString kayitno;
  QString sirketkodu;
  bool isEmpty() const { return kayitno.isEmpty(); }
};

// The table's next auto-increment value: a prediction only, another registration may take it.
std::optional<double> nextNumber(Database& db);

// KAYITNO of every member whose e-mail (the sign-in name) is `email`, whatever its company.
std::optional<QList<qulonglong>> membersWithEmail(Database& db, const QString& email);

// The member row with this number and company code, its version included; an empty Rows when
// there is none.
DbResult<Rows> load(Database& db, const MemberKey& key);

// Whether a member already uses the address, asked on the registration account's link (which
// reads no table); nothing when the statement failed (the user has been told).
std::optional<bool> emailRegistered(Database& registration, const QString& email);

// The server refused a new member whose number's company code already has rows (and recorded
// it for the administrator).
inline const QString kRegistrationNotCompleted =
    QStringLiteral("Üye kaydınız tamamlanamadı. Lütfen veritabanı yöneticinize başvurun.");

struct Registration {
  // Unknown: the user stopped waiting and the registration had not landed (yet) when asked; the
  // server may still complete it.
  enum Result { Inserted, EmailTaken, Unknown, Failed } result = Failed;
  qulonglong kayitno = 0;  // the number the database assigned
  QString account;         // the member's own database account
};
// What a registration sends of the password, made once per attempt and kept with it until the
// attempt has landed: the hash for SIFRE, the account's key and the salt of its secret, and the
// attempt's own random token (newAttemptToken).
struct Credentials {
  QString passwordHash;
  QString key;
  QString salt;
  QString attempt;
};
// Registers a member through the registration routine, on the registration account's link: its
// row (SIFRE = the hash; codes = the assigned number; active, sector GALVORA, registered today;
// the other columns from `columns`) and its own account, made with the key. EmailTaken when
// another member already uses the address (the server's unique index refuses it, also when two
// registrations overlap). A lost answer is looked up by the attempt's token: a registration
// that landed is taken, one cut short is completed; sent again with the same credentials, an
// attempt that landed meanwhile is answered again rather than refused. Unknown when the user
// stopped waiting and it had not landed when asked. Other failures are reported to the user.
Registration registerMember(Database& registration, const QString& email,
                            const Credentials& credentials, const Bindings& columns);

// The member row's version: raised by the server on every update of the row, by whichever
// program, and not part of SELECT *.
inline const QString kVersionColumn = QStringLiteral("SURUM");

// A column the window writes whose stored value differs between two reads of the row.
struct ColumnChange {
  QString column;
  QString before;
  QString after;
};
// The written columns that differ between two reads of one member row; the password hash is
// left out (a sign-in renews it).
QList<ColumnChange> changesMeanwhile(const Rows& before, const Rows& after);

enum class UpdateResult { Updated, NoSuchMember, EmailTaken, ChangedMeanwhile, Failed };
// Updates the given columns of exactly the member `key` names; NoSuchMember when the key is
// empty or no row has that number and company code; EmailTaken when the new address is
// another member's.
UpdateResult update(Database& db, const MemberKey& key, const Bindings& columns);

struct CheckedUpdate {
  UpdateResult result = UpdateResult::Failed;
  QList<ColumnChange> changes;  // ChangedMeanwhile: what changed since `loaded`
  Rows row;                     // Updated: the row as stored; ChangedMeanwhile: as it is now
};
// The same, holding only while the row is at the version `loaded` shows (null: as it is now):
// when anybody saved it since and changed a column the window writes, nothing is written and
// the result says what changed. A save that changed nothing the window shows (a sign-in's new
// hash, an administrator's status) is saved over.
CheckedUpdate update(Database& db, const MemberKey& key, const Bindings& columns,
                     const Rows* loaded);

}  // namespace member_store
