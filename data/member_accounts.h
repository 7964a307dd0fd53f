#pragma once

#include "database.h"

#include <QJsonObject>
#include <optional>

// The routines through which members get and use database accounts of their own: each member
// signs in as its own account (u<KAYITNO>, ed25519), which reaches only that member's rows.
// Only the account's key ever travels, never the password or the secret derived from it.
namespace member_accounts {

// An account of a member with the e-mail address, and whether it has been made yet.
struct Account {
  QString name;
  qulonglong kayitno = 0;
  bool ready = false;
  // The salt its secret is derived with (see accountSecret); none while the account still has
  // the key of the plain password, as accounts made before salts existed do.
  std::optional<QString> salt;
  // While a change of salt may not have reached the key yet: the salt before it, empty when
  // the key before was the plain password's. None once the key follows `salt`.
  std::optional<QString> previousSalt;
  // The administrator gave a one-time password: the member must choose its own at sign-in.
  bool oneTime = false;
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
// the account with `key`, made from the secret of `salt`). `attempt` (newAttemptToken) names
// this registration: the same address and attempt again complete a registration cut short or
// answer a finished one again. A failure is the caller's to report.
DbResult<Registered> registerMember(Database& registration, const QString& email,
                                    const QString& passwordHash, const QString& key,
                                    const QString& salt, const QString& attempt,
                                    const QJsonObject& columns);
// For a registration whose answer was lost: the member that the attempt made, with `finished`
// false while its account is still missing; nothing when it never landed. Nothing of the
// password is asked, so that the registration account cannot test guesses with it.
struct Landed {
  Registered member;
  bool finished = false;
};
DbResult<std::optional<Landed>> registrationOutcome(Database& registration, const QString& email,
                                                    const QString& attempt);

// Gives the signed-in member's account a new password, on the member's own link: the new salt
// first (the server keeps the one before until the key follows, so that a change cut short
// still signs in with the password before it), then the key of `secret`; the link uses
// `secret` from then on. Each step commits on its own: the caller stores the password's hash
// afterwards.
DbResult<WriteSummary> setOwnPassword(Database& member, const QString& salt, const QString& secret);
// The key alone, for a key that lags behind the account's salt.
DbResult<WriteSummary> setOwnKey(Database& member, const QString& secret);
// The member replaced the administrator's one-time password with its own.
DbResult<WriteSummary> oneTimePasswordReplaced(Database& member);

// The account name of a member number.
QString accountName(qulonglong kayitno);

// Whether a sign-in failure means that the account does not exist or the password is wrong
// (the server's texts for these are not for users).
bool isRefusedSignIn(const DbFailure& failure);

}  // namespace member_accounts
