/*
 * Wraps the stored routines through which members register and manage their own database accounts.
 * ofEmail, registerMember and registrationOutcome run on the registration account's link and turn
 * result rows into Account, Registered and Landed values. setOwnPassword, setOwnKey and
 * oneTimePasswordReplaced run on the member's own link. setOwnPassword writes the new salt before
 * the key, and the link switches to the new secret only after the server accepts the key.
 */
#include "member_accounts.h"

#include "account_key.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace member_accounts {

namespace {

const QString kComponent = QStringLiteral("qry_uyari");
const QString kQuery1 = QStringLiteral("Query1");

// An account's key as libsodium writes it: 32 bytes in Base64 without padding. It goes into a
// statement's text (SET PASSWORD takes no bound value), so nothing else may pass.
bool wellFormedKey(const QString& key) {
  // 43 characters × 6 bits = 258 bits, which holds 32 bytes (256 bits) with 2 spare bits and no
  // '=' padding.
  static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9+/]{43}$"));
  return form.match(key).hasMatch();
}

std::optional<QString> optionalText(const Rows& rows, const QString& column) {
  const QVariant value = rows.value(column);
  // A NULL column becomes nullopt, not an empty string, so "no salt" stays distinct from an empty
  // previous salt.
  if (value.isNull()) return std::nullopt;
  return value.toString();
}

}  // namespace

// For example, 42 gives "u42".
QString accountName(qulonglong kayitno) { return QStringLiteral("u%1").arg(kayitno); }

bool isRefusedSignIn(const DbFailure& failure) {
  // 1045: wrong password; 5010: no such account, with only ed25519 allowed.
  return failure.code == 1045 || failure.code == 5010;
}

DbResult<QList<Account>> ofEmail(Database& registration, const QString& email, Report report) {
  auto rows = registration.read(kComponent, QStringLiteral("CALL UYE_HESAPLARI(:EMAIL)"),
                                {{QStringLiteral(":EMAIL"), email}}, report);
  // A failed lookup is passed back as is; `report` decided whether the user was already told.
  if (!rows) return rows.failure();
  QList<Account> accounts;
  // One Account is made per row, in the routine's order. HAZIR and GECICI are true only when they
  // read 1.
  while (rows->next())
    accounts.append({rows->value(QStringLiteral("HESAP")).toString(),
                     rows->value(QStringLiteral("KAYITNO")).toULongLong(),
                     rows->value(QStringLiteral("HAZIR")).toInt() == 1,
                     optionalText(*rows, QStringLiteral("TUZ")),
                     optionalText(*rows, QStringLiteral("ONCEKITUZ")),
                     rows->value(QStringLiteral("GECICI")).toInt() == 1});
  return accounts;
}

DbResult<Registered> registerMember(Database& registration, const QString& email,
                                    const QString& passwordHash, const QString& key,
                                    const QString& salt, const QString& attempt,
                                    const QJsonObject& columns) {
  // The routine may run twice when the link is lost under it: the same address and attempt
  // only complete or repeat the registration.
  auto rows = registration.read(
      kQuery1,
      QStringLiteral("CALL UYE_KAYDET(:EMAIL, :SIFRE, :ANAHTAR, :TUZ, :DENEME, :BILGILER)"),
      {{QStringLiteral(":EMAIL"), email},
       {QStringLiteral(":SIFRE"), passwordHash},
       {QStringLiteral(":ANAHTAR"), key},
       {QStringLiteral(":TUZ"), salt},
       {QStringLiteral(":DENEME"), attempt},
       {QStringLiteral(":BILGILER"),
        QString::fromUtf8(QJsonDocument(columns).toJson(QJsonDocument::Compact))}},
      Report::ToCaller);
  if (!rows) return rows.failure();
  // A call that succeeds but returns no row becomes a failure with code 0.
  if (!rows->next()) return DbFailure::fromCode(0, QStringLiteral("Kayıt numarası alınamadı."));
  return Registered{rows->value(QStringLiteral("KAYITNO")).toULongLong(),
                    rows->value(QStringLiteral("HESAP")).toString()};
}

DbResult<std::optional<Landed>> registrationOutcome(Database& registration, const QString& email,
                                                    const QString& attempt) {
  auto rows = registration.read(
      kComponent, QStringLiteral("CALL UYE_KAYIT_SONUCU(:EMAIL, :DENEME)"),
      {{QStringLiteral(":EMAIL"), email}, {QStringLiteral(":DENEME"), attempt}}, Report::ToCaller);
  if (!rows) return rows.failure();
  // No row means the attempt never landed. TAMAM = 1 marks it finished.
  if (!rows->next()) return std::optional<Landed>();
  return std::optional<Landed>(Landed{{rows->value(QStringLiteral("KAYITNO")).toULongLong(),
                                       rows->value(QStringLiteral("HESAP")).toString()},
                                      rows->value(QStringLiteral("TAMAM")).toInt() == 1});
}

DbResult<WriteSummary> setOwnKey(Database& member, const QString& secret) {
  // An empty secret yields an empty key, which fails the form check, so accountKey is never called
  // with it.
  const QString key = secret.isEmpty() ? QString() : accountKey(secret);
  if (!wellFormedKey(key))
    return DbFailure::fromCode(0, QStringLiteral("Geçersiz hesap anahtarı."));
  auto set =
      member.write(kQuery1, QStringLiteral("SET PASSWORD = '%1'").arg(key), {}, Report::ToCaller);
  // Only after the server accepts the key, so the link never switches to a secret the account does
  // not have.
  if (set) member.changePassword(secret);
  return set;
}

DbResult<WriteSummary> setOwnPassword(Database& member, const QString& salt,
                                      const QString& secret) {
  // Checked before the salt write, so an empty secret cannot leave a new salt without a matching
  // key.
  if (secret.isEmpty()) return DbFailure::fromCode(0, QStringLiteral("Geçersiz hesap anahtarı."));
  auto salted = member.write(kQuery1, QStringLiteral("CALL UYE_TUZU_DEGISTIR(:TUZ)"),
                             {{QStringLiteral(":TUZ"), salt}}, Report::ToCaller);
  // A failed salt change leaves the key untouched. If only the key step then fails, the salt has
  // already changed.
  if (!salted) return salted;
  return setOwnKey(member, secret);
}

DbResult<WriteSummary> oneTimePasswordReplaced(Database& member) {
  return member.write(kQuery1, QStringLiteral("CALL UYE_GECICI_BITTI()"), {}, Report::ToCaller);
}

}  // namespace member_accounts
