#include "member_store.h"

#include "member_accounts.h"

#include <QJsonObject>

namespace member_store {

namespace {

const QString kQuery1 = QStringLiteral("Query1");
const QString kQryUyari = QStringLiteral("qry_uyari");
const QString kTooManyRegistrations = QStringLiteral(
    "Şu anda çok sayıda yeni üye kaydı yapılıyor. Lütfen bir dakika sonra yeniden deneyin.");

// The unique index through which the server refuses a second member with one address.
bool isAddressTaken(const DbFailure& failure) {
  return failure.kind == FailureClass::DuplicateKey &&
         failure.text.contains(QLatin1String("UX_KULLANICILAR_EMAILTEKIL"));
}

Bindings ofKey(const MemberKey& key) {
  return {{QStringLiteral(":KAYITNO"), key.kayitno},
          {QStringLiteral(":SIRKETKODU"), key.sirketkodu}};
}

}  // namespace

const QStringList& insertColumns() {
  static const QStringList columns{
      "KAYITNO",      "KULLANICIKODU", "SIRKETKODU", "USERKOD",  "FIRMAADI", "FIRMAKISAADI",
      "FIRMASLOGANI", "FIRMATANITIMI", "YETKILI1",   "CEPNO1",   "YETKILI2", "CEPNO2",
      "YETKILI3",     "CEPNO3",        "TCKIMLIKNO", "TEL1",     "TEL2",     "FAX",
      "CEPNO",        "EMAIL",         "SIFRE",      "VDAIRESI", "VNO",      "WEB",
      "KAYITTARIHI",  "ADRES",         "SEMT",       "IL",       "ILCE",     "ULKE",
      "DURUM",        "SEKTOR"};
  return columns;
}

const QStringList& updateColumns() {
  // The insert's columns without the number and the three codes, which an update never
  // changes, and without what only an administrator changes: the registration date, the status
  // and the sector. Writing those back from the boxes loaded when the window opened would undo
  // an administrator's change made meanwhile (a member deactivated would be active again).
  static const QStringList columns = [] {
    QStringList member = insertColumns().mid(4);
    for (const char* kept : {"KAYITTARIHI", "DURUM", "SEKTOR"}) member.removeOne(kept);
    return member;
  }();
  return columns;
}

namespace {

// The row by its columns, with the version the save checks (invisible to SELECT *).
const QString& selectSql() {
  static const QString sql =
      QStringLiteral(
          "SELECT %1, %2 FROM KULLANICILAR WHERE KAYITNO = :KAYITNO AND SIRKETKODU = :SIRKETKODU")
          .arg(insertColumns().join(QStringLiteral(", ")), kVersionColumn);
  return sql;
}

}  // namespace

// The connected schema's routine reads the catalogue, for the base database and for the
// member schema alike (whose view has no counter of its own): the schema's name is not needed.
std::optional<double> nextNumber(Database& db) {
  auto qry_uyari = db.read(kQryUyari, QStringLiteral("SELECT SONRAKI_UYE_NO() AS ID"));
  if (!qry_uyari) return std::nullopt;
  return qry_uyari->next() ? qry_uyari->value(QStringLiteral("ID")).toDouble() : 0.0;
}

std::optional<QList<qulonglong>> membersWithEmail(Database& db, const QString& email) {
  auto qry_uyari =
      db.read(kQryUyari, QStringLiteral("SELECT KAYITNO FROM KULLANICILAR WHERE EMAIL = :EMAIL"),
              {{QStringLiteral(":EMAIL"), email}});
  if (!qry_uyari) return std::nullopt;
  QList<qulonglong> numbers;
  while (qry_uyari->next()) numbers << qry_uyari->value(0).toULongLong();
  return numbers;
}

DbResult<Rows> load(Database& db, const MemberKey& key) {
  return db.read(kQuery1, selectSql(), ofKey(key));
}

std::optional<bool> emailRegistered(Database& registration, const QString& email) {
  auto accounts = member_accounts::ofEmail(registration, email);
  if (!accounts) return std::nullopt;
  return !accounts->isEmpty();
}

Registration registerMember(Database& registration, const QString& email,
                            const Credentials& credentials, const Bindings& columns) {
  QJsonObject values;
  for (const auto& [column, value] : columns) values.insert(column, value.toString());
  const auto registered = [](const member_accounts::Registered& member) {
    return Registration{Registration::Inserted, member.kayitno, member.account};
  };
  const auto send = [&] {
    return member_accounts::registerMember(registration, email, credentials.passwordHash,
                                           credentials.key, credentials.salt, credentials.attempt,
                                           values);
  };
  auto outcome = send();
  if (outcome) return registered(*outcome);
  const DbFailure failure = outcome.failure();
  if (isAddressTaken(failure)) return {Registration::EmailTaken, 0, {}};
  if (failure.kind == FailureClass::Unreachable || failure.cancelled) {
    // The answer was lost or the user stopped waiting: it may have landed, in full or in part.
    auto landed = member_accounts::registrationOutcome(registration, email, credentials.attempt);
    if (landed && *landed && (*landed)->finished) return registered((*landed)->member);
    if (landed && *landed && !failure.cancelled) {
      // Cut short after its row: the same address and attempt complete it.
      outcome = send();
      if (outcome) return registered(*outcome);
      registration.reportFailure(outcome.failure(), kQuery1);
      return {};
    }
    if (failure.cancelled) return {Registration::Unknown, 0, {}};  // the user asked for it
  }
  if (failure.code == 1644 && failure.text.contains(QLatin1String("KAYIT_SINIRI")))
    registration.reportFailure(DbFailure::fromCode(1644, kTooManyRegistrations), {});
  else if (failure.code == 1644 && failure.text.contains(QLatin1String("SIRKET_KODU_DOLU")))
    registration.reportFailure(DbFailure::fromCode(1644, kRegistrationNotCompleted), {});
  else
    registration.reportFailure(failure, kQuery1);
  return {};
}

UpdateResult update(Database& db, const MemberKey& key, const Bindings& columns) {
  return update(db, key, columns, nullptr).result;
}

QList<ColumnChange> changesMeanwhile(const Rows& before, const Rows& after) {
  QList<ColumnChange> changes;
  if (before.isEmpty() || after.isEmpty()) return changes;
  for (const QString& column : updateColumns()) {
    if (column == QLatin1String("SIFRE")) continue;
    const QString was = before.value(0, column).toString();
    const QString is = after.value(0, column).toString();
    if (was != is) changes.append({column, was, is});
  }
  return changes;
}

CheckedUpdate update(Database& db, const MemberKey& key, const Bindings& columns,
                     const Rows* loaded) {
  const Database::Command command(db);  // its reads and writes share one time
  CheckedUpdate outcome;
  if (key.isEmpty()) {
    outcome.result = UpdateResult::NoSuchMember;
    return outcome;
  }
  QStringList assignments;
  Bindings values;
  for (const auto& [column, value] : columns) {
    Q_ASSERT(updateColumns().contains(column));
    assignments << column + QStringLiteral(" = :") + column;
    values.append({':' + column, value});
  }
  values += ofKey(key);
  const QString update = QStringLiteral(
                             "UPDATE KULLANICILAR SET %1 WHERE KAYITNO = :KAYITNO AND "
                             "SIRKETKODU = :SIRKETKODU AND %2 = :%2")
                             .arg(assignments.join(QStringLiteral(", ")), kVersionColumn);
  const QString versionName = u':' + kVersionColumn;
  Rows seen = loaded ? *loaded : Rows();
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (seen.isEmpty()) {  // nothing loaded: the row as it is now is what the save replaces
      auto now = load(db, key);
      if (!now) return outcome;
      if (now->isEmpty()) {
        outcome.result = UpdateResult::NoSuchMember;
        return outcome;
      }
      seen = *now;
    }
    Bindings checked = values;
    checked.append({versionName, seen.value(0, kVersionColumn)});
    bool atVersion = false;
    const TransactionOutcome done = db.transaction(
        kQuery1,
        [&](Transaction& t) {
          atVersion = false;  // a deadlock runs the body once more
          auto written = t.write(update, checked);
          if (!written) return false;
          atVersion = written->foundRows == 1;
          if (!atVersion) return false;
          // Read back in the transaction: the next save compares with exactly this row.
          auto after = t.read(selectSql(), ofKey(key));
          if (!after) return false;
          outcome.row = *after;
          return true;
        },
        Report::ToCaller);
    if (done.committed) {
      outcome.result = UpdateResult::Updated;
      return outcome;
    }
    if (done.failure) {
      if (isAddressTaken(*done.failure)) {
        outcome.result = UpdateResult::EmailTaken;
      } else {
        db.reportFailure(*done.failure, kQuery1);
        outcome.result = UpdateResult::Failed;
      }
      return outcome;
    }
    // Not at the version seen: deleted, or saved by somebody.
    auto now = load(db, key);
    if (!now) return outcome;
    if (now->isEmpty()) {
      outcome.result = UpdateResult::NoSuchMember;
      return outcome;
    }
    outcome.changes = changesMeanwhile(seen, *now);
    outcome.row = *now;
    if (!outcome.changes.isEmpty()) break;
    seen = *now;  // saved meanwhile, but nothing the window writes differs: save over it
  }
  outcome.result = UpdateResult::ChangedMeanwhile;
  return outcome;
}

}  // namespace member_store
