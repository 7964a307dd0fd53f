#include "member_store.h"

#include "member_table.h"

namespace member_store {

namespace {

const QString kQuery1 = QStringLiteral("Query1");
const QString kQryUyari = QStringLiteral("qry_uyari");

// The unique index through which the server refuses a second member with one address.
bool isAddressTaken(const DbFailure& failure) {
  return failure.kind == FailureClass::DuplicateKey &&
         failure.text.contains(QLatin1String("UX_KULLANICILAR_EMAILTEKIL"));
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

// The connected schema's routine reads the catalogue, for the base database and for the
// member schema alike (whose view has no counter of its own): the schema's name is not needed.
std::optional<double> nextNumber(Database& db, const QString& /*schema*/) {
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
  return db.read(
      kQuery1,
      QStringLiteral("SELECT * FROM KULLANICILAR WHERE KAYITNO = :KAYITNO AND "
                     "SIRKETKODU = :SIRKETKODU ORDER BY 1"),
      {{QStringLiteral(":KAYITNO"), key.kayitno}, {QStringLiteral(":SIRKETKODU"), key.sirketkodu}});
}

Registration registerMember(Database& db, const Bindings& columns) {
  Registration registration;
  const auto outcome = db.transaction(
      kQuery1,
      [&](Transaction& t) {
        registration = {};  // a deadlock runs the body once more
        auto kayitno = insertMember(t, columns);
        if (!kayitno) return false;
        registration = {Registration::Inserted, *kayitno};
        return true;
      },
      Report::ToCaller);
  if (outcome.committed) return registration;
  registration = {};
  if (outcome.failure && isAddressTaken(*outcome.failure))
    registration.result = Registration::EmailTaken;
  else if (outcome.failure)
    db.reportFailure(*outcome.failure, kQuery1);
  return registration;
}

UpdateResult update(Database& db, const MemberKey& key, const Bindings& columns) {
  if (key.isEmpty()) return UpdateResult::NoSuchMember;
  QStringList assignments;
  Bindings values;
  for (const auto& [column, value] : columns) {
    Q_ASSERT(updateColumns().contains(column));
    assignments << column + QStringLiteral(" = :") + column;
    values.append({':' + column, value});
  }
  values.append({QStringLiteral(":KAYITNO"), key.kayitno});
  values.append({QStringLiteral(":SIRKETKODU"), key.sirketkodu});
  auto Query1 = db.write(kQuery1,
                         QStringLiteral("UPDATE KULLANICILAR SET %1 WHERE KAYITNO = :KAYITNO AND "
                                        "SIRKETKODU = :SIRKETKODU")
                             .arg(assignments.join(QStringLiteral(", "))),
                         values, Report::ToCaller);
  if (!Query1) {
    if (isAddressTaken(Query1.failure())) return UpdateResult::EmailTaken;
    db.reportFailure(Query1.failure(), kQuery1);
    return UpdateResult::Failed;
  }
  return Query1->foundRows == 0 ? UpdateResult::NoSuchMember : UpdateResult::Updated;
}

}  // namespace member_store
