#pragma once

#include "database.h"

#include <QJsonObject>

// The routines through which members get and use database accounts of their own: each member
// signs in as its own account (u<KAYITNO>, ed25519), which reaches only that member's rows.
// Only the account's key ever travels, never the password.
namespace member_accounts {

// An account of a member with the e-mail address, and whether it has been made yet.
struct Account {
  QString name;
  qulonglong kayitno = 0;
  bool ready = false;
};

// The accounts of the members with an address, oldest first (an older database may hold an
// address twice). On the registration account's link.
DbResult<QList<Account>> ofEmail(Database& registration, const QString& email,
                                 Report report = Report::ToUser);

// A new member's row and account: KAYITNO and the account name on success.
struct Registered {
  qulonglong kayitno = 0;
  QString account;
};
// Registers a member (the row with the hash for SIFRE, its other columns from `columns`, and
// the account with `key`). The same address and key again completes a registration cut short
// or answers a finished one again. A failure is the caller's to report.
DbResult<Registered> registerMember(Database& registration, const QString& email,
                                    const QString& passwordHash, const QString& key,
                                    const QJsonObject& columns);
// For a registration whose answer was lost: the member it made, with `finished` false while
// its account is still missing; nothing when it never landed.
struct Landed {
  Registered member;
  bool finished = false;
};
DbResult<std::optional<Landed>> registrationOutcome(Database& registration, const QString& email,
                                                    const QString& key);

// Gives the signed-in member's account a new key, on the member's own link. It commits on its
// own: the caller stores the password's hash afterwards.
DbResult<WriteSummary> setOwnKey(Database& member, const QString& key);

// Members of an older database who have no account yet: the stored password of one (none when
// it has an account or no such member exists), and giving it its account. On the older shared
// account's link.
DbResult<std::optional<QString>> storedPasswordWithoutAccount(Database& shared, qulonglong kayitno);
DbResult<WriteSummary> giveAccount(Database& shared, qulonglong kayitno, const QString& key);

// The account name of a member number.
QString accountName(qulonglong kayitno);

// Whether a sign-in failure means that the account does not exist or the password is wrong
// (the server's texts for these are not for users).
bool isRefusedSignIn(const DbFailure& failure);

}  // namespace member_accounts
