#include "member_accounts.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace member_accounts {

namespace {

const QString kComponent = QStringLiteral("qry_uyari");

// An account's key as libsodium writes it: 32 bytes in Base64 without padding. It goes into a
// statement's text (SET PASSWORD takes no bound value), so nothing else may pass.
bool wellFormedKey(const QString& key) {
  static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9+/]{43}$"));
  return form.match(key).hasMatch();
}

}  // namespace

QString accountName(qulonglong kayitno) { return QStringLiteral("u%1").arg(kayitno); }

bool isRefusedSignIn(const DbFailure& failure) {
  // 1045: wrong password; 5010: no such account, with only ed25519 allowed.
  return failure.code == 1045 || failure.code == 5010;
}

DbResult<QList<Account>> ofEmail(Database& registration, const QString& email, Report report) {
  auto rows = registration.read(kComponent, QStringLiteral("CALL UYE_HESAPLARI(:EMAIL)"),
                                {{QStringLiteral(":EMAIL"), email}}, report);
  if (!rows) return rows.failure();
  QList<Account> accounts;
  while (rows->next())
    accounts.append({rows->value(QStringLiteral("HESAP")).toString(),
                     rows->value(QStringLiteral("KAYITNO")).toULongLong(),
                     rows->value(QStringLiteral("HAZIR")).toInt() == 1});
  return accounts;
}

DbResult<Registered> registerMember(Database& registration, const QString& email,
                                    const QString& passwordHash, const QString& key,
                                    const QJsonObject& columns) {
  // The routine may run twice when the link is lost under it: the same address and key only
  // complete or repeat the registration.
  auto rows = registration.read(
      QStringLiteral("Query1"),
      QStringLiteral("CALL UYE_KAYDET(:EMAIL, :SIFRE, :ANAHTAR, :BILGILER)"),
      {{QStringLiteral(":EMAIL"), email},
       {QStringLiteral(":SIFRE"), passwordHash},
       {QStringLiteral(":ANAHTAR"), key},
       {QStringLiteral(":BILGILER"),
        QString::fromUtf8(QJsonDocument(columns).toJson(QJsonDocument::Compact))}},
      Report::ToCaller);
  if (!rows) return rows.failure();
  if (!rows->next()) return DbFailure::fromCode(0, QStringLiteral("Kayıt numarası alınamadı."));
  return Registered{rows->value(QStringLiteral("KAYITNO")).toULongLong(),
                    rows->value(QStringLiteral("HESAP")).toString()};
}

DbResult<std::optional<Landed>> registrationOutcome(Database& registration, const QString& email,
                                                    const QString& key) {
  auto rows = registration.read(
      kComponent, QStringLiteral("CALL UYE_KAYIT_SONUCU(:EMAIL, :ANAHTAR)"),
      {{QStringLiteral(":EMAIL"), email}, {QStringLiteral(":ANAHTAR"), key}}, Report::ToCaller);
  if (!rows) return rows.failure();
  if (!rows->next()) return std::optional<Landed>();
  return std::optional<Landed>(Landed{{rows->value(QStringLiteral("KAYITNO")).toULongLong(),
                                       rows->value(QStringLiteral("HESAP")).toString()},
                                      rows->value(QStringLiteral("TAMAM")).toInt() == 1});
}

DbResult<WriteSummary> setOwnKey(Database& member, const QString& key) {
  if (!wellFormedKey(key))
    return DbFailure::fromCode(0, QStringLiteral("Geçersiz hesap anahtarı."));
  return member.write(QStringLiteral("Query1"), QStringLiteral("SET PASSWORD = '%1'").arg(key), {},
                      Report::ToCaller);
}

DbResult<std::optional<QString>> storedPasswordWithoutAccount(Database& shared,
                                                              qulonglong kayitno) {
  auto rows = shared.read(kComponent, QStringLiteral("CALL ESKI_UYE_SIFRESI(:KAYITNO)"),
                          {{QStringLiteral(":KAYITNO"), kayitno}}, Report::ToCaller);
  if (!rows) return rows.failure();
  if (!rows->next()) return std::optional<QString>();
  return std::optional<QString>(rows->value(QStringLiteral("SIFRE")).toString());
}

DbResult<WriteSummary> giveAccount(Database& shared, qulonglong kayitno, const QString& key) {
  return shared.write(kComponent, QStringLiteral("CALL ESKI_UYE_HESABI_KUR(:KAYITNO, :ANAHTAR)"),
                      {{QStringLiteral(":KAYITNO"), kayitno}, {QStringLiteral(":ANAHTAR"), key}},
                      Report::ToCaller);
}

}  // namespace member_accounts
