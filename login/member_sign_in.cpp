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

// What an account may sign in with, in the order tried: the secret of its salt (the password
// itself for an account made before salts), then, while a change of salt may not have reached
// the key, the one before. `current` is empty when the account's salt is not readable.
struct Candidates {
  QString current;
  QStringList all;
};

std::optional<Candidates> candidatesOf(QWidget* window, const member_accounts::Account& account,
                                       const QString& password) {
  QStringList salts;
  if (account.salt) salts << *account.salt;
  const bool previousSalted = account.previousSalt && !account.previousSalt->isEmpty();
  if (previousSalted) salts << *account.previousSalt;
  const std::optional<QStringList> secrets = password_work::secrets(window, password, salts);
  if (!secrets) return std::nullopt;  // the user gave up waiting
  Candidates candidates;
  candidates.current = account.salt ? secrets->first() : password;
  candidates.all << candidates.current;
  if (account.previousSalt) candidates.all << (previousSalted ? secrets->last() : password);
  candidates.all.removeAll(QString());
  candidates.all.removeDuplicates();
  return candidates;
}

// An account that opened with anything but its salt's secret moves to it: one without a salt
// gets one (an older account leaves the plain password's key behind), one whose key lagged
// behind its salt gets the key. Best effort: the sign-in goes on whatever happens here, and the
// next sign-in tries again.
void renewKey(QWidget* window, Database& link, const member_accounts::Account& account,
              const Candidates& candidates, const QString& used, const QString& password) {
  if (account.salt && used == candidates.current) return;
  if (account.salt) {
    if (!candidates.current.isEmpty()) member_accounts::setOwnKey(link, candidates.current);
    return;
  }
  const QString salt = newAccountSalt();
  const std::optional<QStringList> secret = password_work::secrets(window, password, {salt});
  if (secret) member_accounts::setOwnPassword(link, salt, secret->first());
}

// Writes `hash` into the member's SIFRE, only while SIFRE is still what the sign-in read. The
// condition never names a clear-text password: a stored hash is compared as it is, a clear
// text only as "not a hash yet". Never into a column too narrow for the hash (an older table
// not yet upgraded): a server that is not strict would store it cut. Best effort.
void storeHash(Database& link, const Rows& member, const QString& hash) {
  auto width =
      link.read(kQuery1,
                QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'KULLANICILAR' "
                               "AND COLUMN_NAME = 'SIFRE'"),
                {}, Report::ToCaller);
  if (!width || !width->next() || width->value(0).toLongLong() < hash.size()) return;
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
  const member_accounts::Account* opened = nullptr;
  Candidates candidates;
  QString used;
  // The accounts in the order of their members: the first that the password signs in decides.
  for (const member_accounts::Account& account : *accounts) {
    const std::optional<Candidates> ofAccount = candidatesOf(window, account, password);
    if (!ofAccount) return std::nullopt;
    for (const QString& secret : ofAccount->all) {
      const Attempt attempt = openAccount(settings, account.name, secret, prepare, link);
      if (attempt == Attempt::Failed) return std::nullopt;
      if (attempt == Attempt::SignedIn) {
        opened = &account;
        candidates = *ofAccount;
        used = secret;
        break;
      }
    }
    if (opened) break;
  }
  if (!link) {
    dialogs().message(window, kNoMatch);
    return std::nullopt;
  }
  // The member's own row: the only one its view shows, and the one its number names.
  auto member =
      link->read(kQuery1, QStringLiteral("SELECT * FROM KULLANICILAR WHERE KAYITNO = :KAYITNO"),
                 {{QStringLiteral(":KAYITNO"), opened->kayitno}});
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
  if (opened->oneTime) {
    if (!replaceOneTimePassword(window, *link, *member, password)) return std::nullopt;
  } else {
    renewKey(window, *link, *opened, candidates, used, password);
    storePasswordAgain(window, *link, *member, password);
  }
  return SignedIn{std::move(link), std::move(*member)};
}

}  // namespace member_sign_in
