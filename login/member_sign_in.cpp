#include "member_sign_in.h"

#include "account_key.h"
#include "busy_cursor.h"
#include "dialogs.h"
#include "member_accounts.h"
#include "password_hash.h"
#include "password_work.h"

namespace member_sign_in {

namespace {

const QString kQuery1 = QStringLiteral("Query1");

enum class Attempt { SignedIn, Refused, Failed };

// Opens the member link of `account` with `secret`: refused for a wrong password or a missing
// account (the next candidate or twin may still match), failed (and reported) for anything else.
Attempt openAccount(const Settings& settings, const QString& account, const QString& secret,
                    const std::function<void(Database&)>& prepare,
                    std::unique_ptr<Database>& link) {
  link = std::make_unique<Database>(settings.asMember(account, secret));
  prepare(*link);
  const auto failure = link->connect(Report::ToCaller);
  if (!failure) return Attempt::SignedIn;
  const bool refused = member_accounts::isRefusedSignIn(*failure);
  if (!refused && !failure->cancelled) link->reportFailure(*failure, QString());
  link.reset();
  return refused ? Attempt::Refused : Attempt::Failed;
}

// The secret of `password` with `salt` (nothing: the password itself, for a plain key); an
// empty text for a salt that is not readable, nothing when the user gave up waiting.
std::optional<QString> secretOf(QWidget* window, const QString& password,
                                const std::optional<QString>& salt) {
  if (!salt || salt->isEmpty()) return password;
  const std::optional<QStringList> made = password_work::secrets(window, password, {*salt});
  if (!made) return std::nullopt;
  return made->first();
}

// How an account signed in: the secret of its salt (`current`, empty when the salt is not
// readable) and the one it opened with.
struct Opened {
  QString current;
  QString used;
};

// Tries the secret of the account's salt (the password itself for an account from before
// salts), then, while a change of salt may not have reached the key, the one before. Each is
// derived only when needed: every one costs the slow derivation.
Attempt openWithPassword(QWidget* window, const Settings& settings,
                         const member_accounts::Account& account, const QString& password,
                         const std::function<void(Database&)>& prepare,
                         std::unique_ptr<Database>& link, Opened& opened) {
  const std::optional<QString> current = secretOf(window, password, account.salt);
  if (!current) return Attempt::Failed;  // the user gave up waiting
  const auto open = [&](const QString& secret) {
    const Attempt attempt = openAccount(settings, account.name, secret, prepare, link);
    if (attempt == Attempt::SignedIn) opened = {*current, secret};
    return attempt;
  };
  if (!current->isEmpty()) {
    const Attempt attempt = open(*current);
    if (attempt != Attempt::Refused) return attempt;
  }
  if (!account.previousSalt) return Attempt::Refused;
  const std::optional<QString> previous = secretOf(window, password, *account.previousSalt);
  if (!previous) return Attempt::Failed;
  if (previous->isEmpty() || *previous == *current) return Attempt::Refused;
  return open(*previous);
}

// An account that opened with anything but its salt's secret moves to it: one without a salt
// gets one (an older account leaves the plain password's key behind), one whose key lagged
// behind its salt gets the key. Best effort: the sign-in goes on whatever happens here, and the
// next sign-in tries again.
void renewKey(QWidget* window, Database& link, const member_accounts::Account& account,
              const Opened& opened, const QString& password) {
  if (account.salt && opened.used == opened.current) return;
  if (account.salt) {
    if (!opened.current.isEmpty()) member_accounts::setOwnKey(link, opened.current);
    return;
  }
  const QString salt = newAccountSalt();
  const std::optional<QStringList> secret = password_work::secrets(window, password, {salt});
  if (secret) member_accounts::setOwnPassword(link, salt, secret->first());
}

// Writes `hash` into the member's SIFRE, only while SIFRE is still what the sign-in read. The
// condition never names a clear-text password: a stored hash is compared as it is, a clear
// text only as "not a hash yet". A column still too narrow for the hash (an older table not yet
// upgraded) refuses it, as the link's strict mode refuses any value that does not fit, rather
// than store it cut. Best effort: the next sign-in tries again.
void storeHash(Database& link, const Rows& member, const QString& hash) {
  const QString stored = member.value(QStringLiteral("SIFRE")).toString();
  Bindings values{{QStringLiteral(":HASH"), hash},
                  {QStringLiteral(":KAYITNO"), member.value(QStringLiteral("KAYITNO"))}};
  QString guard;
  if (isPasswordHash(stored)) {
    guard = QStringLiteral("SIFRE = :SIFRE");
    values.append({QStringLiteral(":SIFRE"), stored});
  } else {
    guard = QStringLiteral("(SIFRE IS NULL OR SIFRE NOT LIKE '$argon2%')");
  }
  link.write(
      kQuery1,
      QStringLiteral("UPDATE KULLANICILAR SET SIFRE = :HASH WHERE KAYITNO = :KAYITNO AND ") + guard,
      values, Report::ToCaller);
}

// The member's stored password follows the account's: a clear-text or weaker one is hashed
// again, and one that no longer matches (a password change cut short after the account took
// the new one) is replaced.
void storePasswordAgain(QWidget* window, Database& link, const Rows& member,
                        const QString& password) {
  const QString stored = member.value(QStringLiteral("SIFRE")).toString();
  const std::optional<int> matched = password_work::firstMatch(window, {stored}, password);
  if (!matched || (*matched == 0 && !passwordNeedsRehash(stored))) return;
  const std::optional<QString> hashed = password_work::hash(window, password);
  if (hashed) storeHash(link, member, *hashed);
}

// The administrator's one-time password opened the account: the member chooses its own before
// going on, under a salt of its own. False when the member refuses or the change fails (the
// user has been told): the member is then signed out.
bool replaceOneTimePassword(QWidget* window, Database& link, const Rows& member,
                            const QString& oneTime) {
  std::optional<password_work::NewPassword> made;
  while (!made) {
    const std::optional<QString> chosen = dialogs().newPassword(window, kChooseOwnPassword);
    if (!chosen) return false;
    if (*chosen == oneTime) {
      dialogs().message(window, kSameAsOneTime);
      continue;
    }
    made = password_work::newPassword(window, *chosen);
    if (!made) return false;  // the user gave up waiting
  }
  const auto failed = [&](const DbResult<WriteSummary>& done) {
    if (done) return false;
    if (!done.failure().cancelled) link.reportFailure(done.failure(), kQuery1);
    return true;
  };
  if (failed(member_accounts::setOwnPassword(link, made->salt, made->secret)) ||
      failed(member_accounts::oneTimePasswordReplaced(link)))
    return false;
  // SIFRE last: if it fails, the next sign-in stores it again.
  storeHash(link, member, made->hash);
  return true;
}

}  // namespace

std::optional<SignedIn> signIn(QWidget* window, const Settings& settings, Database& registration,
                               const QString& email, const QString& password,
                               const std::function<void(Database&)>& prepare) {
  const BusyCursor busy;
  auto accounts = member_accounts::ofEmail(registration, email, Report::ToCaller);
  if (!accounts) {
    const DbFailure& failure = accounts.failure();
    // 1305: no such routine; 1370: not allowed to run it; 1044: no rights on the schema.
    if (failure.code == 1305 || failure.code == 1370 || failure.code == 1044)
      dialogs().error(window, kNotSetUp);
    else if (!failure.cancelled)
      registration.reportFailure(failure, kQuery1);
    return std::nullopt;
  }
  std::unique_ptr<Database> link;
  const member_accounts::Account* account = nullptr;
  Opened opened;
  // The accounts in the order of their members: the first that the password signs in decides.
  for (const member_accounts::Account& candidate : *accounts) {
    const Attempt attempt =
        openWithPassword(window, settings, candidate, password, prepare, link, opened);
    if (attempt == Attempt::Failed) return std::nullopt;
    if (attempt == Attempt::SignedIn) {
      account = &candidate;
      break;
    }
  }
  if (!link) {
    dialogs().message(window, kNoMatch);
    return std::nullopt;
  }
  // The member's own row: the only one its view shows, and the one its number names.
  auto member =
      link->read(kQuery1, QStringLiteral("SELECT * FROM KULLANICILAR WHERE KAYITNO = :KAYITNO"),
                 {{QStringLiteral(":KAYITNO"), account->kayitno}});
  if (!member) return std::nullopt;
  if (!member->next()) {
    dialogs().message(window, kNoMatch);
    return std::nullopt;
  }
  // An ended membership changes nothing of the member's password or account.
  if (member->value(QStringLiteral("DURUM")).toString() != QLatin1String("A")) {
    dialogs().message(window, kMembershipEnded);
    return std::nullopt;
  }
  if (account->oneTime) {
    if (!replaceOneTimePassword(window, *link, *member, password)) return std::nullopt;
  } else {
    renewKey(window, *link, *account, opened, password);
    storePasswordAgain(window, *link, *member, password);
  }
  return SignedIn{std::move(link), std::move(*member)};
}

}  // namespace member_sign_in
