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

// Opens the member link of `account`: refused for a wrong password or a missing account (the
// next twin may still match), failed (and reported) for anything else.
Attempt openAccount(const Settings& settings, const QString& account, const QString& password,
                    const std::function<void(Database&)>& prepare,
                    std::unique_ptr<Database>& link) {
  link = std::make_unique<Database>(settings.asMember(account, password));
  prepare(*link);
  const auto failure = link->connect(Report::ToCaller);
  if (!failure) return Attempt::SignedIn;
  const bool refused = member_accounts::isRefusedSignIn(*failure);
  if (!refused && !failure->cancelled) link->reportFailure(*failure, QString());
  link.reset();
  return refused ? Attempt::Refused : Attempt::Failed;
}

// A member of an older database who has no account yet: when the password matches the stored
// one, the older shared account gives the member its account. Refused when it does not match.
Attempt giveAccount(QWidget* window, const Settings& settings, qulonglong kayitno,
                    const QString& password, const std::function<void(Database&)>& prepare) {
  Database shared(settings);
  prepare(shared);
  auto stored = member_accounts::storedPasswordWithoutAccount(shared, kayitno);
  if (!stored) {
    if (!stored.failure().cancelled) shared.reportFailure(stored.failure(), kQuery1);
    return Attempt::Failed;
  }
  if (!*stored) return Attempt::Refused;  // made meanwhile, or no such member
  const std::optional<int> matched = password_work::firstMatch(window, {**stored}, password);
  if (!matched) return Attempt::Failed;  // the user gave up waiting
  if (*matched < 0) return Attempt::Refused;
  auto given = member_accounts::giveAccount(shared, kayitno, accountKey(password));
  if (!given) {
    if (!given.failure().cancelled) shared.reportFailure(given.failure(), kQuery1);
    return Attempt::Failed;
  }
  return Attempt::SignedIn;
}

// The member's stored password follows the account's: a clear-text or weaker one is hashed
// again, and one that no longer matches (a password change cut short after the account took
// the new one) is replaced. Best effort: the account accepted the password, so the sign-in goes
// on whatever happens here. Never into a column too narrow for the hash (an older table not yet
// upgraded): a server that is not strict would store it cut.
void storePasswordAgain(QWidget* window, Database& link, const Rows& member,
                        const QString& password) {
  const QString stored = member.value(QStringLiteral("SIFRE")).toString();
  const std::optional<int> matched = password_work::firstMatch(window, {stored}, password);
  if (!matched || (*matched == 0 && !passwordNeedsRehash(stored))) return;
  const std::optional<QString> hashed = password_work::hash(window, password);
  if (!hashed) return;
  auto width =
      link.read(kQuery1,
                QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'KULLANICILAR' "
                               "AND COLUMN_NAME = 'SIFRE'"),
                {}, Report::ToCaller);
  if (!width || !width->next() || width->value(0).toLongLong() < hashed->size()) return;
  link.write(kQuery1,
             QStringLiteral("UPDATE KULLANICILAR SET SIFRE = :HASH "
                            "WHERE KAYITNO = :KAYITNO AND SIFRE = :SIFRE"),
             {{QStringLiteral(":HASH"), *hashed},
              {QStringLiteral(":KAYITNO"), member.value(QStringLiteral("KAYITNO"))},
              {QStringLiteral(":SIFRE"), stored}},
             Report::ToCaller);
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
  qulonglong kayitno = 0;
  // The accounts in the order of their members: the first that the password signs in decides.
  for (const member_accounts::Account& account : *accounts) {
    if (!account.ready && settings.hasSharedAccount()) {
      const Attempt given = giveAccount(window, settings, account.kayitno, password, prepare);
      if (given == Attempt::Failed) return std::nullopt;
      if (given == Attempt::Refused) continue;
    }
    const Attempt attempt = openAccount(settings, account.name, password, prepare, link);
    if (attempt == Attempt::Failed) return std::nullopt;
    if (attempt == Attempt::SignedIn) {
      kayitno = account.kayitno;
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
                 {{QStringLiteral(":KAYITNO"), kayitno}});
  if (!member) return std::nullopt;
  if (!member->next()) {
    dialogs().message(window, kNoMatch);
    return std::nullopt;
  }
  storePasswordAgain(window, *link, *member, password);
  return SignedIn{std::move(link), std::move(*member)};
}

}  // namespace member_sign_in
