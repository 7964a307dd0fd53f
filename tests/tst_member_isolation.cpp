// The server keeps the members apart: what a member's account, the registration account, the
// older program's shared account and the routines can and cannot do, and that the program's
// statements run alike on the base database and the member schema, through plain links to a
// real server.
#include "account_key.h"
#include "member_store.h"
#include "password_hash.h"
#include "schema_version.h"
#include "test_server.h"
#include "vehicle_statements.h"
#include "vehicle_store.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kRegistrationPassword = QStringLiteral("kayıt-Parolası-9");
// The account that every installation of the older program shares.
const QString kSharedAccount = QStringLiteral("galvora_ortak");
const QString kSharedPassword = QStringLiteral("Ortak-Parola-3");
const QByteArray kMemberSettings = "SET @galvora_registrations_per_source = 1000;";

struct Member {
  int kayitno = 0;
  QString password;
  int vehicle = 0;
  int picture = 0;
};

}  // namespace

class MemberIsolationTest : public QObject {
  Q_OBJECT

 private:
  TestServer& server_ = TestServer::instance();
  QString schema_;
  Member a_, b_;

  LinkSettings link(const QString& user, const QString& password) const {
    LinkSettings link;
    link.socket = server_.server().socketPath();
    link.user = user;
    link.password = password;
    link.database = schema_;
    return link;
  }
  std::unique_ptr<SqlLink> connected(const QString& user, const QString& password) {
    auto sql = std::make_unique<SqlLink>(link(user, password));
    const auto failure = sql->connect();
    if (failure) qWarning("%s: %s", qPrintable(user), qPrintable(failure->text));
    return failure ? nullptr : std::move(sql);
  }
  std::unique_ptr<SqlLink> member(const Member& m) {
    return connected(QStringLiteral("u%1").arg(m.kayitno), m.password);
  }
  std::unique_ptr<SqlLink> registration() {
    return connected(QStringLiteral("galvora_kayit"), kRegistrationPassword);
  }
  std::unique_ptr<SqlLink> shared() { return connected(kSharedAccount, kSharedPassword); }
  std::unique_ptr<SqlLink> linkOf(const QString& account) {
    if (account == "member") return member(a_);
    if (account == "shared") return shared();
    if (account == "program") return program();
    return registration();
  }
  // The program's own account on the base database, as administrators and tests use it.
  std::unique_ptr<SqlLink> program() {
    const Settings s = server_.settings();
    LinkSettings base = link(s.userName, s.password);
    base.database = s.database;
    auto sql = std::make_unique<SqlLink>(base);
    return sql->connect() ? nullptr : std::move(sql);
  }
  // Every row of an answer as "NAME=value" cells, in the answer's order.
  static QStringList dump(Rows rows) {
    QStringList lines;
    while (rows.next()) {
      QStringList cells;
      for (int c = 0; c < rows.columns().size(); ++c)
        cells << rows.columns().at(c) + '=' + rows.value(c).toString();
      lines << cells.join(u' ');
    }
    return lines;
  }
  // What the program sends to register: the hash for SIFRE and the account's key, never the
  // password itself.
  // (The slow hash only where the log is read.)
  // The attempt's token: the same for the same address and password here, so that a test can
  // repeat an attempt.
  static QString attemptToken(const QString& email, const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash((email + u'|' + password).toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::OmitTrailingEquals));
  }
  DbResult<Rows> registerMember(SqlLink& link, const QString& email, const QString& password,
                                bool hashed = false, const QString& key = {}) {
    return link.query(
        QStringLiteral("CALL UYE_KAYDET(:EMAIL, :SIFRE, :ANAHTAR, :TUZ, :DENEME, :BILGILER)"),
        {{":EMAIL", email},
         {":SIFRE", hashed ? hashPassword(password) : QStringLiteral("$argon2id$deneme")},
         {":ANAHTAR", key.isNull() ? accountKey(password) : key},
         {":TUZ", QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA")},
         {":DENEME", attemptToken(email, password)},
         {":BILGILER", QString::fromUtf8(QJsonDocument(QJsonObject{{"FIRMAADI", "DENEME OTO"}})
                                             .toJson(QJsonDocument::Compact))}});
  }
  Member addMember(const QString& email, const QString& password) {
    auto sql = registration();
    if (!sql) qFatal("no registration link");
    auto rows = registerMember(*sql, email, password);
    if (!rows || !rows->next()) qFatal("registration failed: %s", qPrintable(rows.failure().text));
    Member m{rows->value(QStringLiteral("KAYITNO")).toInt(), password};
    const QString code = QString::number(m.kayitno);
    m.vehicle = int(server_
                        .exec("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, MARKASI) "
                              "VALUES (:S, :P, 'FORD')",
                              {{":S", code}, {":P", "34 U " + code}})
                        .lastInsertId);
    m.picture = int(server_
                        .exec("INSERT INTO RESIMLER (SIRKETKODU, RESIMKODU, RESIMYERI) "
                              "VALUES (:S, :R, 'ARAC')",
                              {{":S", code}, {":R", m.vehicle}})
                        .lastInsertId);
    // The vehicle's insert wrote its history row.
    return m;
  }
  // A fingerprint of every row of a company, to show that nothing of it changed.
  QString companyRows(int kayitno) {
    const QVariant code = QString::number(kayitno);
    QStringList parts;
    for (const char* sql :
         {"SELECT COUNT(*), COALESCE(SUM(CRC32(CONCAT_WS('|', KAYITNO, PLAKASI, SIRKETKODU))), 0) "
          "FROM ARACLAR WHERE SIRKETKODU = :S",
          "SELECT COUNT(*), COALESCE(SUM(CRC32(CONCAT_WS('|', KAYITNO, ACIKLAMA, SIRKETKODU))), 0) "
          "FROM RESIMLER WHERE SIRKETKODU = :S",
          "SELECT COUNT(*), COALESCE(SUM(CRC32(CONCAT_WS('|', KAYITNO, FIRMAADI, SIRKETKODU, "
          "DURUM, SEKTOR, EMAIL))), 0) FROM KULLANICILAR WHERE SIRKETKODU = :S",
          "SELECT COUNT(*), COALESCE(SUM(CRC32(CONCAT_WS('|', KAYITNO, ARACKAYITNO, ALAN, "
          "ESKIDEGER, YENIDEGER, SIRKETKODU))), 0) FROM ARACGECMISI WHERE SIRKETKODU = :S"}) {
      Rows rows = server_.query(QString::fromLatin1(sql), {{":S", code}});
      rows.next();
      parts << rows.value(0).toString() + '/' + rows.value(1).toString();
    }
    return parts.join(u' ');
  }
  // {A} {B}: the members' numbers (= company codes); {AV} {BV}, {AP} {BP}: their vehicle and
  // picture; {KEY}: a well-formed key.
  QString expand(QString sql) const {
    return sql.replace("{AV}", QString::number(a_.vehicle))
        .replace("{BV}", QString::number(b_.vehicle))
        .replace("{AP}", QString::number(a_.picture))
        .replace("{BP}", QString::number(b_.picture))
        .replace("{A}", QString::number(a_.kayitno))
        .replace("{B}", QString::number(b_.kayitno))
        .replace("{KEY}", accountKey(QStringLiteral("x")));
  }

 private Q_SLOTS:
  void initTestCase() {
    // The server the program starts can take ed25519 accounts before any script installs it.
    QCOMPARE(server_
                 .scalar("SELECT PLUGIN_STATUS FROM information_schema.PLUGINS "
                         "WHERE PLUGIN_NAME = 'ed25519'")
                 .toString(),
             QStringLiteral("ACTIVE"));
    server_.exec(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'%' IDENTIFIED BY '%2'")
                     .arg(kSharedAccount, kSharedPassword));
    schema_ = server_.provisionMembers(kMemberSettings);
    server_.exec(QStringLiteral("ALTER USER 'galvora_kayit'@'%' IDENTIFIED VIA ed25519 USING "
                                "'%1' ACCOUNT UNLOCK")
                     .arg(accountKey(kRegistrationPassword)));
  }

  void init() {
    server_.reset();
    server_.exec("DELETE FROM UYEHESAPLARI");
    server_.exec("UPDATE UYEKAYITHIZI SET SAYI = 0, SINIR = 20, KAYNAKSINIRI = 1000");
    server_.exec("DELETE FROM UYEKAYITKAYNAKLARI");
    Rows accounts = server_.query(
        "SELECT User FROM mysql.global_priv WHERE User REGEXP '^u[0-9]+$' AND Host = '%'");
    while (accounts.next())
      server_.exec(QStringLiteral("DROP USER '%1'@'%'").arg(accounts.value(0).toString()));
    a_ = addMember(QStringLiteral("a@galvora.com.tr"), QStringLiteral("Şifre-A-1"));
    b_ = addMember(QStringLiteral("b@galvora.com.tr"), QStringLiteral("Şifre-B-2"));
  }

  void accountKeyIsTheServers_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << "galvora";
    QTest::newRow("turkish letters") << "ŞifreğüİıÇö";
    QTest::newRow("long") << QString(200, u'z');
  }
  // The key worked out here is what the server makes of the password itself, and it signs in.
  void accountKeyIsTheServers() {
    QFETCH(QString, password);
    server_.exec(QStringLiteral("CREATE OR REPLACE USER 'anahtar_deneme'@'localhost' "
                                "IDENTIFIED VIA ed25519 USING PASSWORD('%1')")
                     .arg(password));
    QCOMPARE(accountKey(password),
             server_
                 .scalar("SELECT JSON_VALUE(Priv, '$.authentication_string') "
                         "FROM mysql.global_priv WHERE User = 'anahtar_deneme'")
                 .toString());
    LinkSettings signIn = link(QStringLiteral("anahtar_deneme"), password);
    signIn.database.clear();
    SqlLink sql(signIn);
    QVERIFY(!sql.connect());
    server_.exec("DROP USER 'anahtar_deneme'@'localhost'");
  }

  void accountReachesOnlyWhatItMay_data() {
    QTest::addColumn<QString>("account");  // "member" (member A), "registration", "shared" or
                                           // "program" (the base tables)
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("error");   // expected error number, 0 for none
    QTest::addColumn<int>("result");  // first value read, or rows changed
    const auto row = [](const char* name, const char* account, const char* sql, int error,
                        int result = 0) {
      QTest::newRow(name) << account << sql << error << result;
    };
    // The member's own rows are reachable: the walls are not merely closed doors.
    row("own vehicles read", "member", "SELECT COUNT(*) FROM ARACLAR", 0, 1);
    row("own pictures read", "member", "SELECT COUNT(*) FROM RESIMLER", 0, 1);
    row("own member row read", "member", "SELECT KAYITNO FROM KULLANICILAR", 0, 0 /*{A}*/);
    row("own vehicle changed", "member", "UPDATE ARACLAR SET PLAKASI = 'YENİ' WHERE KAYITNO = {AV}",
        0, 1);
    row("own vehicle added", "member",
        "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('{A}', 'EK')", 0, 1);
    row("own firm name changed", "member", "UPDATE KULLANICILAR SET FIRMAADI = 'YENİ AD'", 0, 1);
    row("all-company brands", "member", "CALL TUM_SIRKETLER_MARKALARI()", 0, 2);
    row("next vehicle number", "member", "SELECT SONRAKI_ARAC_NO() > {BV}", 0, 1);
    row("next picture number", "member", "SELECT SONRAKI_RESIM_NO() > {BP}", 0, 1);
    // Another member's rows.
    row("other's vehicles read", "member",
        "SELECT COUNT(*) FROM ARACLAR WHERE SIRKETKODU = '{B}' OR KAYITNO = {BV}", 0, 0);
    row("other's pictures read", "member",
        "SELECT COUNT(*) FROM RESIMLER WHERE SIRKETKODU = '{B}' OR KAYITNO = {BP}", 0, 0);
    row("other's member row read", "member",
        "SELECT COUNT(*) FROM KULLANICILAR WHERE KAYITNO = {B}", 0, 0);
    row("vehicle added for other", "member",
        "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('{B}', 'X')", 1644);
    row("picture added for other", "member",
        "INSERT INTO RESIMLER (SIRKETKODU, RESIMKODU) VALUES ('{B}', '1')", 1644);
    row("member row added", "member",
        "INSERT INTO KULLANICILAR (EMAIL, SIRKETKODU) VALUES ('x@y', '{B}')", 1142);
    row("other's vehicle changed", "member",
        "UPDATE ARACLAR SET PLAKASI = 'X' WHERE KAYITNO = {BV}", 0, 0);
    row("other's picture changed", "member",
        "UPDATE RESIMLER SET ACIKLAMA = 'X' WHERE KAYITNO = {BP}", 0, 0);
    row("other's member row changed", "member",
        "UPDATE KULLANICILAR SET FIRMAADI = 'X' WHERE KAYITNO = {B}", 0, 0);
    row("own vehicle moved to other", "member",
        "UPDATE ARACLAR SET SIRKETKODU = '{B}' WHERE KAYITNO = {AV}", 1644);
    row("own picture moved to other", "member",
        "UPDATE RESIMLER SET SIRKETKODU = '{B}' WHERE KAYITNO = {AP}", 1644);
    row("own member row moved", "member", "UPDATE KULLANICILAR SET SIRKETKODU = '{B}'", 1143);
    row("other's vehicle deleted", "member", "DELETE FROM ARACLAR WHERE KAYITNO = {BV}", 0, 0);
    row("other's picture deleted", "member", "DELETE FROM RESIMLER WHERE KAYITNO = {BP}", 0, 0);
    row("other's member row deleted", "member", "DELETE FROM KULLANICILAR WHERE KAYITNO = {B}",
        1142);
    row("other's rows joined", "member",
        "SELECT COUNT(*) FROM ARACLAR a JOIN KULLANICILAR k ON k.SIRKETKODU = a.SIRKETKODU "
        "WHERE a.SIRKETKODU = '{B}'",
        0, 0);
    // What only an administrator changes.
    row("own status raised", "member", "UPDATE KULLANICILAR SET DURUM = 'A'", 1143);
    row("own sector changed", "member", "UPDATE KULLANICILAR SET SEKTOR = 'X'", 1143);
    row("own registration date changed", "member",
        "UPDATE KULLANICILAR SET KAYITTARIHI = '2000-01-01'", 1143);
    row("own number changed", "member", "UPDATE KULLANICILAR SET KAYITNO = {B}", 1143);
    row("own member code changed", "member", "UPDATE KULLANICILAR SET USERKOD = '{B}'", 1143);
    row("own user code changed", "member", "UPDATE KULLANICILAR SET KULLANICIKODU = '{B}'", 1143);
    // The change history: read and added to, never changed or deleted, not even by the
    // program's own account on the base tables.
    row("own history read", "member", "SELECT COUNT(*) FROM ARACGECMISI", 0, 1);
    row("own history added", "member",
        "INSERT INTO ARACGECMISI (ARACKAYITNO, SIRKETKODU, ISLEM) VALUES ({AV}, '{A}', 'SILME')",
        1142);
    row("own history changed", "member", "UPDATE ARACGECMISI SET YENIDEGER = 'X'", 1142);
    row("own history deleted", "member", "DELETE FROM ARACGECMISI", 1142);
    row("other's history read", "member",
        "SELECT COUNT(*) FROM ARACGECMISI WHERE SIRKETKODU = '{B}'", 0, 0);
    row("history added for other", "member",
        "INSERT INTO ARACGECMISI (ARACKAYITNO, SIRKETKODU, ISLEM) VALUES ({BV}, '{B}', 'SILME')",
        1142);
    row("shared history read", "member", "SELECT COUNT(*) FROM vistakodata.ARACGECMISI", 1142);
    row("program changes history", "program",
        "UPDATE ARACGECMISI SET YENIDEGER = 'X' WHERE SIRKETKODU = '{B}'", 1644);
    row("program deletes history", "program", "DELETE FROM ARACGECMISI WHERE SIRKETKODU = '{B}'",
        1644);
    // The shared tables and the routines that are not the member's.
    row("shared vehicles read", "member", "SELECT COUNT(*) FROM vistakodata.ARACLAR", 1142);
    row("shared pictures read", "member", "SELECT COUNT(*) FROM vistakodata.RESIMLER", 1142);
    row("shared members read", "member", "SELECT COUNT(*) FROM vistakodata.KULLANICILAR", 1142);
    row("accounts read", "member", "SELECT COUNT(*) FROM vistakodata.UYEHESAPLARI", 1142);
    row("member registers", "member", "CALL UYE_KAYDET('c@d', 'h', '{KEY}', '{}')", 1370);
    row("member sets a key", "member", "CALL UYE_HESABI_KUR({B}, '{KEY}')", 1370);
    row("member grants rights", "member", "CALL UYE_YETKILERI_VER('u{B}')", 1370);
    row("member looks up accounts", "member", "CALL UYE_HESAPLARI('b@galvora.com.tr')", 1370);
    row("member moves older members", "member", "CALL ESKI_UYELERI_TASI()", 1370);
    row("member version", "member", "SELECT SEMA_SURUMU()", 0, kSchemaVersion);
    // The registration account runs its routines and reads nothing.
    row("next member number", "registration", "SELECT SONRAKI_UYE_NO() > {B}", 0, 1);
    row("schema version", "registration", "SELECT SEMA_SURUMU()", 0, kSchemaVersion);
    row("accounts of an address", "registration", "CALL UYE_HESAPLARI('B@GALVORA.COM.TR')", 0,
        0 /*{B}*/);
    row("registration views read", "registration", "SELECT COUNT(*) FROM KULLANICILAR", 1142);
    row("registration vehicles read", "registration", "SELECT COUNT(*) FROM ARACLAR", 1142);
    row("registration shared read", "registration", "SELECT COUNT(*) FROM vistakodata.KULLANICILAR",
        1142);
    row("registration accounts read", "registration",
        "SELECT COUNT(*) FROM vistakodata.UYEHESAPLARI", 1142);
    row("registration next vehicle", "registration", "SELECT SONRAKI_ARAC_NO()", 1370);
    row("registration brands", "registration", "CALL TUM_SIRKETLER_MARKALARI()", 1370);
    row("registration sets a key", "registration", "CALL UYE_HESABI_KUR({A}, '{KEY}')", 1370);
    row("registration moves older members", "registration", "CALL ESKI_UYELERI_TASI()", 1370);
    row("registration sets a salt", "registration",
        "CALL UYE_TUZU_DEGISTIR('c2FsdHNhbHRzYWx0c2FsdA')", 1370);
  }
  void accountReachesOnlyWhatItMay() {
    QFETCH(QString, account);
    QFETCH(QString, sql);
    QFETCH(int, error);
    QFETCH(int, result);
    const QString others = companyRows(b_.kayitno);
    auto link = linkOf(account);
    QVERIFY(link);
    const QString statement = expand(sql);
    const bool reads = statement.startsWith("SELECT") || statement.startsWith("CALL");
    if (reads) {
      auto rows = link->query(statement);
      QCOMPARE(rows ? 0 : int(rows.failure().code), error);
      if (rows && QByteArray(QTest::currentDataTag()) == "all-company brands") {
        QCOMPARE(rows->size(), 1);  // one brand, FORD, of both members
        QCOMPARE(rows->value(0, "ADET").toInt(), result);
      } else if (rows && result == 0 && !statement.contains("COUNT")) {
        QVERIFY(rows->next());  // exactly one number: member A's own row, or B's account
        QCOMPARE(rows->value(QStringLiteral("KAYITNO")).toInt(),
                 account == "member" ? a_.kayitno : b_.kayitno);
        QVERIFY(!rows->next());
      } else if (rows) {
        QVERIFY(rows->next());
        QCOMPARE(rows->value(0).toInt(), result);
      }
    } else {
      auto done = link->execute(statement);
      QCOMPARE(done ? 0 : int(done.failure().code), error);
      if (done) QCOMPARE(int(done->foundRows), result);
    }
    QCOMPARE(companyRows(b_.kayitno), others);
  }

  // While the member's status is not active, its vehicles and pictures are out of reach too;
  // its own row stays visible, so that sign-in can say why it is refused.
  void inactiveMemberReachesNoVehicles() {
    server_.exec("UPDATE KULLANICILAR SET DURUM = 'P' WHERE KAYITNO = :K", {{":K", a_.kayitno}});
    auto link = member(a_);
    QVERIFY(link);
    QCOMPARE(link->query("SELECT COUNT(*) FROM ARACLAR")->value(0, 0).toInt(), 0);
    QCOMPARE(link->query("SELECT COUNT(*) FROM RESIMLER")->value(0, 0).toInt(), 0);
    QCOMPARE(link->query("SELECT DURUM FROM KULLANICILAR")->value(0, 0).toString(), "P");
    auto added =
        link->execute(expand("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('{A}', 'PASİF')"));
    QCOMPARE(int(added.failure().code), 1644);
    QCOMPARE(
        link->execute(expand("UPDATE ARACLAR SET PLAKASI = 'X' WHERE KAYITNO = {AV}"))->foundRows,
        0ull);
    QCOMPARE(link->query("CALL TUM_SIRKETLER_MARKALARI()")->size(), 0);
    QCOMPARE(int(link->execute("UPDATE KULLANICILAR SET DURUM = 'A'").failure().code), 1143);
  }

  void cutRegistrationCompletesWhenRepeated_data() {
    QTest::addColumn<QString>("cut");
    // Each leaves what a registration cut at that point leaves behind.
    QTest::newRow("after the row") << "DROP USER 'u{N}'@'%'";
    QTest::newRow("after the account") << "REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'u{N}'@'%'";
    QTest::newRow("after the rights") << "DO 0";
  }
  void cutRegistrationCompletesWhenRepeated() {
    QFETCH(QString, cut);
    const QString email = QStringLiteral("yarim@galvora.com.tr");
    const QString password = QStringLiteral("Yarım-Kayıt-7");
    auto sql = registration();
    QVERIFY(sql);
    auto first = registerMember(*sql, email, password);
    QVERIFY2(first && first->next(), qPrintable(first.failure().text));
    const int kayitno = first->value(QStringLiteral("KAYITNO")).toInt();
    server_.exec("UPDATE UYEHESAPLARI SET TAMAM = 0 WHERE KAYITNO = :K", {{":K", kayitno}});
    server_.exec(QString(cut).replace("{N}", QString::number(kayitno)));

    // The lost answer can be asked for.
    auto outcome = sql->query("CALL UYE_KAYIT_SONUCU(:E, :K)",
                              {{":E", email}, {":K", attemptToken(email, password)}});
    QVERIFY(outcome && outcome->next());
    QCOMPARE(outcome->value("KAYITNO").toInt(), kayitno);
    QCOMPARE(outcome->value("TAMAM").toInt(), 0);

    // Another registrant with the address is refused; the same one completes.
    auto other = registerMember(*sql, email.toUpper(), QStringLiteral("başka"));
    QCOMPARE(int(other.failure().code), 1062);
    auto again = registerMember(*sql, email, password);
    QVERIFY2(again && again->next(), qPrintable(again.failure().text));
    QCOMPARE(again->value(QStringLiteral("KAYITNO")).toInt(), kayitno);
    QCOMPARE(server_.scalar("SELECT COUNT(*) FROM KULLANICILAR WHERE EMAIL = :E", {{":E", email}})
                 .toInt(),
             1);
    QCOMPARE(server_.scalar("SELECT TAMAM FROM UYEHESAPLARI WHERE KAYITNO = :K", {{":K", kayitno}})
                 .toInt(),
             1);
    auto own = connected(QStringLiteral("u%1").arg(kayitno), password);
    QVERIFY(own);
    auto row = own->query("SELECT KAYITNO, SIRKETKODU, DURUM, SEKTOR, FIRMAADI FROM KULLANICILAR");
    QVERIFY(row && row->next());
    QCOMPARE(row->value("KAYITNO").toInt(), kayitno);
    QCOMPARE(row->value("SIRKETKODU").toString(), QString::number(kayitno));
    QCOMPARE(row->value("DURUM").toString(), "A");
    QCOMPARE(row->value("SEKTOR").toString(), "GALVORA");
    QCOMPARE(row->value("FIRMAADI").toString(), "DENEME OTO");
    QVERIFY(own->execute("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES (:S, 'TAMAM')",
                         {{":S", QString::number(kayitno)}}));
  }

  // The registration account cannot add members faster than the server allows.
  void registrationsAreLimited() {
    server_.exec("UPDATE UYEKAYITHIZI SET SINIR = 3, SAYI = 0, PENCERE = NOW()");
    auto sql = registration();
    QVERIFY(sql);
    QVERIFY(registerMember(*sql, "h1@galvora.com.tr", "p1"));
    QVERIFY(registerMember(*sql, "h2@galvora.com.tr", "p2"));
    QVERIFY(registerMember(*sql, "h3@galvora.com.tr", "p3"));
    auto refused = registerMember(*sql, "h4@galvora.com.tr", "p4");
    QCOMPARE(int(refused.failure().code), 1644);
    QVERIFY(refused.failure().text.contains("KAYIT_SINIRI"));
    QCOMPARE(server_.scalar("SELECT COUNT(*) FROM KULLANICILAR WHERE EMAIL = 'h4@galvora.com.tr'")
                 .toInt(),
             0);
    // A minute later the window is open again.
    server_.exec("UPDATE UYEKAYITHIZI SET PENCERE = NOW() - INTERVAL 61 SECOND");
    QVERIFY(registerMember(*sql, "h4@galvora.com.tr", "p4"));
  }

  // The administrators' routine gives a member of an older database its account.
  void administratorSetsAMembersKey() {
    const int kayitno = server_.addMember("eski@galvora.com.tr", "eski-parola");
    QVERIFY(!connected(QStringLiteral("u%1").arg(kayitno), "eski-parola"));
    server_.exec(QStringLiteral("CALL %1.UYE_HESABI_KUR(:K, :A)").arg(schema_),
                 {{":K", kayitno}, {":A", accountKey("yeni-parola")}});
    auto own = connected(QStringLiteral("u%1").arg(kayitno), "yeni-parola");
    QVERIFY(own);
    QCOMPARE(own->query("SELECT KAYITNO FROM KULLANICILAR")->value(0, 0).toInt(), kayitno);
    QCOMPARE(own->query("SELECT COUNT(*) FROM ARACLAR")->value(0, 0).toInt(), 0);
    QCOMPARE(server_
                 .scalar("SELECT JSON_VALUE(Priv, '$.max_user_connections') FROM "
                         "mysql.global_priv WHERE User = :U",
                         {{":U", QStringLiteral("u%1").arg(kayitno)}})
                 .toInt(),
             12);
  }

  // The administrator's script moves an older database's members whose stored password is the
  // password itself to accounts of their own on the server, with no window left; a member
  // whose stored password is a hash is listed for a one-time password instead.
  void olderMembersMoveOnTheServer() {
    const int clear =
        server_.addMember("eski@galvora.com.tr", "eski-parola", "A", "ESKİ OTO", true);
    const int hashed = server_.addMember("karma@galvora.com.tr", "x");
    server_.exec("UPDATE KULLANICILAR SET SIFRE = :H WHERE KAYITNO = :K",
                 {{":H", hashPassword("karma-parola")}, {":K", hashed}});
    auto left = server_.query(QStringLiteral("CALL %1.ESKI_UYELERI_TASI()").arg(schema_));
    QCOMPARE(dump(left), QStringList{QStringLiteral("KAYITNO=%1 EMAIL=karma@galvora.com.tr "
                                                    "FIRMAADI=%2")
                                         .arg(hashed)
                                         .arg(server_
                                                  .scalar("SELECT FIRMAADI FROM KULLANICILAR "
                                                          "WHERE KAYITNO = :K",
                                                          {{":K", hashed}})
                                                  .toString())});
    auto own = connected(QStringLiteral("u%1").arg(clear), "eski-parola");
    QVERIFY(own);
    QCOMPARE(own->query("SELECT KAYITNO FROM KULLANICILAR")->value(0, 0).toInt(), clear);
    QVERIFY(!connected(QStringLiteral("u%1").arg(hashed), "karma-parola"));
    // Nothing reachable by a client hands out a stored password any more.
    QCOMPARE(server_
                 .scalar("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_NAME "
                         "LIKE 'ESKI_UYE_%' AND ROUTINE_NAME <> 'ESKI_UYELERI_TASI'")
                 .toInt(),
             0);
    // The one-time password the administrator gives must be changed at the next sign-in.
    server_.exec(QStringLiteral("CALL %1.UYE_HESABI_KUR(:K, :A)").arg(schema_),
                 {{":K", hashed}, {":A", accountKey("gecici-1")}});
    QVERIFY(connected(QStringLiteral("u%1").arg(hashed), "gecici-1"));
    QCOMPARE(server_.scalar("SELECT GECICI FROM UYEHESAPLARI WHERE KAYITNO = :K", {{":K", hashed}})
                 .toInt(),
             1);
  }

  // Statements of every shape a member or the registration account can send: none reaches
  // another member's rows, chooses a number or moves a counter. Each row was an attack that
  // worked through the views alone.
  void attacksOnOtherMembersAreRefused_data() {
    QTest::addColumn<QString>("account");  // "member" (member A) or "registration"
    QTest::addColumn<QString>("sql");      // statements separated by " ;; "
    QTest::addColumn<int>("error");        // error of the last statement, 0 for none
    const auto row = [](const char* name, const char* account, const char* sql, int error) {
      QTest::newRow(name) << account << sql << error;
    };
    row("take a vehicle by its key", "member",
        "INSERT INTO ARACLAR (KAYITNO, SIRKETKODU, PLAKASI) VALUES ({BV}, '{A}', 'X') "
        "ON DUPLICATE KEY UPDATE SIRKETKODU = '{A}'",
        1644);
    row("take a picture by its key", "member",
        "INSERT INTO RESIMLER (KAYITNO, SIRKETKODU, RESIMKODU) VALUES ({BP}, '{A}', '1') "
        "ON DUPLICATE KEY UPDATE SIRKETKODU = '{A}'",
        1644);
    row("delete a vehicle by replacing it", "member",
        "REPLACE INTO ARACLAR (KAYITNO, SIRKETKODU, PLAKASI) VALUES ({BV}, '{A}', 'X')", 1644);
    row("delete a picture by replacing it", "member",
        "REPLACE INTO RESIMLER (KAYITNO, SIRKETKODU, RESIMKODU) VALUES ({BP}, '{A}', '1')", 1644);
    row("take a vehicle by the next number", "member",
        "SET insert_id = {BV} ;; INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('{A}', 'X') "
        "ON DUPLICATE KEY UPDATE SIRKETKODU = '{A}'",
        1644);
    row("replace by the next number", "member",
        "SET insert_id = {BV} ;; REPLACE INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('{A}', 'X')",
        1644);
    row("read every vehicle, rolled back", "member",
        "START TRANSACTION ;; INSERT INTO ARACLAR (KAYITNO, SIRKETKODU) SELECT {BV}, '{A}' "
        "ON DUPLICATE KEY UPDATE SIRKETKODU = '{A}'",
        1644);
    row("move another's vehicle in a join", "member",
        "UPDATE ARACLAR a JOIN RESIMLER r ON 1 SET a.PLAKASI = 'X' WHERE a.KAYITNO = {BV}", 1142);
    row("delete another's vehicle in a join", "member",
        "DELETE a FROM ARACLAR a JOIN RESIMLER r ON 1 WHERE a.KAYITNO = {BV}", 0);
    row("last vehicle number", "member",
        "INSERT INTO ARACLAR (KAYITNO, SIRKETKODU, PLAKASI) VALUES (2147483647, '{A}', 'X')", 1644);
    row("last vehicle number by insert_id", "member",
        "SET insert_id = 2147483647 ;; INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('{A}', "
        "'X')",
        1644);
    row("last picture number", "member",
        "SET insert_id = 2147483647 ;; INSERT INTO RESIMLER (SIRKETKODU, RESIMKODU) VALUES ('{A}', "
        "'1')",
        1644);
    row("own vehicle renumbered", "member",
        "UPDATE ARACLAR SET KAYITNO = 2147483647 WHERE KAYITNO = {AV}", 1644);
    row("numbers used up by the step", "member",
        "SET SESSION auto_increment_increment = 65535 ;; INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) "
        "VALUES ('{A}', 'X')",
        1644);
    row("row zero", "member",
        "SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO' ;; INSERT INTO ARACLAR (KAYITNO, "
        "SIRKETKODU, "
        "PLAKASI) VALUES (0, '{A}', 'X')",
        1644);
    row("last history number", "member",
        "INSERT INTO ARACGECMISI (KAYITNO, ARACKAYITNO, SIRKETKODU, ISLEM) VALUES "
        "(9223372036854775807, {AV}, '{A}', 'SILME')",
        1142);
    row("last history number by an update", "member",
        "SET insert_id = 9223372036854775807 ;; UPDATE ARACLAR SET PLAKASI = 'Z' WHERE KAYITNO = "
        "{AV}",
        1644);
    row("own member row moved", "member",
        "UPDATE KULLANICILAR SET FIRMAADI = 'X' WHERE KAYITNO = {B}", 0);
    row("registration chooses the member number", "registration",
        "SET insert_id = {BNEXT} ;; CALL UYE_KAYDET('yeni@x.com', 'h', '{KEY}', "
        "'c2FsdHNhbHRzYWx0c2FsdA', '{KEY}', '{}')",
        1644);
    row("registration uses the numbers up", "registration",
        "SET insert_id = 2147483647 ;; CALL UYE_KAYDET('yeni@x.com', 'h', '{KEY}', "
        "'c2FsdHNhbHRzYWx0c2FsdA', '{KEY}', '{}')",
        1644);
    row("key with a line end", "registration",
        "CALL UYE_KAYDET('yeni@x.com', 'h', '{KEY}\\n', 'c2FsdHNhbHRzYWx0c2FsdA', '{KEY}', '{}')",
        1644);
    row("registration reads a password's key", "registration",
        "CALL UYE_KAYIT_SONUCU('b@galvora.com.tr', '{BKEY}')", 0);
  }
  void attacksOnOtherMembersAreRefused() {
    QFETCH(QString, account);
    QFETCH(QString, sql);
    QFETCH(int, error);
    const QString others = companyRows(b_.kayitno);
    const auto counters = [&] {
      return server_
          .scalar(
              "SELECT GROUP_CONCAT(AUTO_INCREMENT ORDER BY TABLE_NAME) FROM "
              "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN "
              "('ARACLAR', 'RESIMLER', 'ARACGECMISI', 'KULLANICILAR')")
          .toString();
    };
    const QString before = counters();
    auto link = linkOf(account);
    QVERIFY(link);
    const QStringList statements = expand(sql)
                                       .replace("{BNEXT}", QString::number(b_.kayitno + 1))
                                       .replace("{BKEY}", accountKey(b_.password))
                                       .split(QStringLiteral(" ;; "));
    for (int i = 0; i < statements.size(); ++i) {
      const QString& statement = statements.at(i);
      if (statement.startsWith("SELECT") || statement.startsWith("CALL")) {
        auto rows = link->query(statement);
        if (i + 1 == statements.size()) {
          QCOMPARE(rows ? 0 : int(rows.failure().code), error);
          if (rows) QCOMPARE(rows->size(), 0);  // nothing that a guessed key could confirm
        }
      } else if (statement.startsWith("START") || statement.startsWith("SET")) {
        const auto failure = link->command(statement.toUtf8());
        QVERIFY2(!failure, failure ? qPrintable(failure->text) : "");
      } else {
        auto done = link->execute(statement);
        if (i + 1 < statements.size())
          QVERIFY2(done, qPrintable(done.failure().text));
        else
          QCOMPARE(done ? 0 : int(done.failure().code), error);
        if (done && i + 1 == statements.size()) QCOMPARE(int(done->foundRows), 0);
      }
    }
    link->command("ROLLBACK");
    QCOMPARE(companyRows(b_.kayitno), others);
    // No number was taken beyond the next one, none moved to the end of its range.
    const QStringList was = before.split(u','), now = counters().split(u',');
    QCOMPARE(now.size(), was.size());
    for (int i = 0; i < now.size(); ++i)
      QVERIFY(now.at(i).toLongLong() <= was.at(i).toLongLong() + 2);
    QCOMPARE(server_.scalar("SELECT COUNT(*) FROM KULLANICILAR WHERE EMAIL = 'yeni@x.com'").toInt(),
             0);
    QCOMPARE(server_.scalar("SELECT COUNT(*) FROM UYEHESAPLARI").toInt(), 2);
  }

  // A history row names who changed the row from what the server knows: a member's e-mail
  // address whatever the session claims, another account's name, never the row's last user.
  void historyNamesWhoChanged() {
    auto link = member(a_);
    QVERIFY(link);
    QVERIFY(link->execute("SET @galvora_kullanici = 'b@galvora.com.tr'"));
    QVERIFY(link->execute(expand("DELETE FROM ARACLAR WHERE KAYITNO = {AV}")));
    QVERIFY(
        program()->execute("UPDATE ARACLAR SET PLAKASI = 'YÖNETİCİ', KULLANICI = "
                           "'b@galvora.com.tr' WHERE KAYITNO = :K",
                           {{":K", b_.vehicle}}));
    const auto author = [&](int vehicle, const char* what) {
      return server_
          .scalar("SELECT KULLANICI FROM ARACGECMISI WHERE ARACKAYITNO = :V AND ISLEM = :I",
                  {{":V", vehicle}, {":I", QString::fromLatin1(what)}})
          .toString();
    };
    QCOMPARE(author(a_.vehicle, "SILME"), QStringLiteral("a@galvora.com.tr"));
    QCOMPARE(author(b_.vehicle, "DEGISIKLIK"), server_.settings().userName);
  }

  // A member that locks its own rows and keeps its transaction open delays another member's
  // save by no more than the watchman allows; one that lifts its statement limit is stopped.
  void membersCannotHoldOthersUp() {
    auto attacker = member(a_);
    auto victim = member(b_);
    QVERIFY(attacker && victim);
    QVERIFY(victim->execute("SET SESSION innodb_lock_wait_timeout = 30"));
    // The shape that read (and so locked) every member's rows through the view.
    const auto begin = [&] {
      const auto failure = attacker->command("START TRANSACTION");
      if (failure) qWarning("%s", qPrintable(failure->text));
      return !failure;
    };
    QVERIFY(begin());
    QVERIFY(attacker->execute("UPDATE ARACLAR SET RENK = RENK WHERE KAYITNO > 0"));
    QElapsedTimer waited;
    waited.start();
    QVERIFY(
        victim->execute(expand("UPDATE ARACLAR SET RENK = 'KIRMIZI' WHERE KAYITNO = {BV} "
                               "AND SIRKETKODU = '{B}'")));
    QVERIFY(
        victim->execute(expand("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('{B}', 'Y')")));
    QVERIFY2(waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
    // The next company's first row in that index stays locked (the end of the attacker's range):
    // the watchman ends the attacker's link within its seconds, and the save goes on.
    attacker = member(a_);
    QVERIFY(attacker);
    // An administrator's link waits on a member's own locked row: the member's link is ended
    // after the allowed seconds (3), long before the wait's own limit (30).
    QVERIFY(begin());
    QVERIFY(attacker->execute(expand("UPDATE ARACLAR SET RENK = 'MAVİ' WHERE KAYITNO = {AV}")));
    auto admin = program();
    QVERIFY(admin && admin->execute("SET SESSION innodb_lock_wait_timeout = 30"));
    waited.restart();
    QVERIFY(admin->execute(expand("UPDATE ARACLAR SET RENK = 'YEŞİL' WHERE KAYITNO = {AV}")));
    QVERIFY2(waited.elapsed() < 25000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(attacker->command("COMMIT"));  // its link was ended, its change rolled back
  }

  // The registration account's links are limited, so that its password cannot fill the
  // server; members still sign in.
  void registrationLinksAreLimited() {
    std::vector<std::unique_ptr<SqlLink>> links;
    for (int i = 0; i < 10; ++i) {
      links.push_back(registration());
      QVERIFY(links.back());
    }
    SqlLink more(link(QStringLiteral("galvora_kayit"), kRegistrationPassword));
    const auto refused = more.connect();
    QVERIFY(refused);
    QCOMPARE(refused->code, 1226u);
    QVERIFY(member(a_));
  }

  // One client address cannot keep the others from registering.
  void registrationsArePerSource() {
    server_.exec("UPDATE UYEKAYITHIZI SET KAYNAKSINIRI = 2, SINIR = 20");
    server_.exec("DELETE FROM UYEKAYITKAYNAKLARI");
    auto sql = registration();
    QVERIFY(sql);
    QVERIFY(registerMember(*sql, "k1@galvora.com.tr", "p1"));
    QVERIFY(registerMember(*sql, "k2@galvora.com.tr", "p2"));
    auto refused = registerMember(*sql, "k3@galvora.com.tr", "p3");
    QVERIFY(refused.failure().text.contains("KAYIT_SINIRI"));
    // Another address (as the server sees it) still registers.
    server_.exec("UPDATE UYEKAYITKAYNAKLARI SET KAYNAK = 'baska-bir-yer'");
    QVERIFY(registerMember(*sql, "k3@galvora.com.tr", "p3"));
    // The session's clock does not open a new window.
    server_.exec("UPDATE UYEKAYITKAYNAKLARI SET SAYI = 2 WHERE KAYNAK = 'localhost'");
    QVERIFY(!sql->command("SET SESSION timestamp = UNIX_TIMESTAMP() + 3600"));
    QVERIFY(
        registerMember(*sql, "k4@galvora.com.tr", "p4").failure().text.contains("KAYIT_SINIRI"));
  }

  // A new member whose company code already has rows is refused, and recorded for the
  // administrator; nothing of it is left.
  void registrationNeverInheritsRows() {
    const int next = server_
                         .scalar(
                             "SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE "
                             "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'KULLANICILAR'")
                         .toInt();
    server_.exec("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES (:S, 'SAHİPSİZ')",
                 {{":S", QString::number(next)}});
    auto sql = registration();
    QVERIFY(sql);
    auto refused = registerMember(*sql, "miras@galvora.com.tr", "p");
    QVERIFY2(refused.failure().text.contains("SIRKET_KODU_DOLU"),
             qPrintable(refused.failure().text));
    QCOMPARE(
        server_.scalar("SELECT COUNT(*) FROM KULLANICILAR WHERE EMAIL = 'miras@galvora.com.tr'")
            .toInt(),
        0);
    QCOMPARE(
        server_.scalar("SELECT UYENO FROM UYEKAYITSORUNLARI ORDER BY KAYITNO DESC LIMIT 1").toInt(),
        next);
    QVERIFY(registerMember(*sql, "miras@galvora.com.tr", "p"));  // under the next number
  }

  // Rights granted to everybody are taken back (a stock server gives everybody its test
  // databases); new accounts follow the TLS setting.
  void publicRightsAndTlsSetting() {
    QCOMPARE(server_.scalar("SELECT COUNT(*) FROM mysql.db WHERE User = 'PUBLIC'").toInt(), 0);
    server_.provisionMembers(kMemberSettings + "SET @galvora_require_tls = 1;");
    const auto restore = qScopeGuard(
        [&] { server_.provisionMembers(kMemberSettings + "SET @galvora_require_tls = 0;"); });
    auto sql = registration();
    QVERIFY(sql);
    auto rows = registerMember(*sql, "tls@galvora.com.tr", "p");
    QVERIFY(rows && rows->next());
    QCOMPARE(server_
                 .scalar("SELECT JSON_VALUE(Priv, '$.ssl_type') FROM mysql.global_priv "
                         "WHERE User = :U",
                         {{":U", "u" + rows->value("KAYITNO").toString()}})
                 .toInt(),
             1);  // ANY: TLS required
  }

  void sameStatementsOnTheBaseAndTheMemberSchema_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");  // run by the administrator on the base tables
    const auto next = [](const char* table) {
      return QStringLiteral(
                 "SELECT AUTO_INCREMENT AS ID FROM information_schema.TABLES "
                 "WHERE TABLE_SCHEMA = 'vistakodata' AND TABLE_NAME = '%1'")
          .arg(QLatin1String(table));
    };
    QTest::newRow("next vehicle") << "SELECT SONRAKI_ARAC_NO() AS ID" << next("ARACLAR");
    QTest::newRow("next picture") << "SELECT SONRAKI_RESIM_NO() AS ID" << next("RESIMLER");
    QTest::newRow("next member") << "SELECT SONRAKI_UYE_NO() AS ID" << next("KULLANICILAR");
    QTest::newRow("version") << "SELECT SEMA_SURUMU() AS SURUM"
                             << QStringLiteral("SELECT %1 AS SURUM").arg(kSchemaVersion);
    QTest::newRow("all-company brands")
        << "CALL TUM_SIRKETLER_MARKALARI()"
        << "SELECT MARKASI, COUNT(*) AS ADET FROM ARACLAR GROUP BY MARKASI";
  }
  // The program's statements give the same answers on the base database (its own account) and
  // through the member schema (a member's account).
  void sameStatementsOnTheBaseAndTheMemberSchema() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    server_.exec("INSERT INTO ARACLAR (SIRKETKODU, MARKASI) VALUES (:S, 'OPEL'), (:S, NULL)",
                 {{":S", QString::number(b_.kayitno)}});
    QStringList truth = dump(server_.query(expected));
    truth.sort();
    QVERIFY(!truth.isEmpty());
    std::vector<std::unique_ptr<SqlLink>> links;
    links.push_back(program());
    links.push_back(member(a_));
    for (const auto& link : links) {
      QVERIFY(link);
      auto rows = link->query(sql);
      QVERIFY2(rows, qPrintable(rows.failure().text));
      QStringList answer = dump(*rows);
      answer.sort();
      QCOMPARE(answer, truth);
    }
  }

  void nextNumbersAsTheProgramReadsThem_data() {
    QTest::addColumn<QString>("account");  // "program", "member" (member A) or "registration"
    QTest::addColumn<QString>("table");
    QTest::newRow("vehicle, program") << "program"
                                      << "ARACLAR";
    QTest::newRow("vehicle, member") << "member"
                                     << "ARACLAR";
    QTest::newRow("member, program") << "program"
                                     << "KULLANICILAR";
    QTest::newRow("member, registration") << "registration"
                                          << "KULLANICILAR";
  }
  // The editor's and the registration window's predicted numbers, on the base database and
  // through the member schema.
  void nextNumbersAsTheProgramReadsThem() {
    QFETCH(QString, account);
    QFETCH(QString, table);
    Settings settings = server_.settings();
    if (account != "program") {
      settings.database = schema_;
      settings.userName =
          account == "member" ? QStringLiteral("u%1").arg(a_.kayitno) : "galvora_kayit";
      settings.password = account == "member" ? a_.password : kRegistrationPassword;
    }
    Database db(settings);
    QVERIFY(db.open());
    const QVariant expected = server_.scalar(
        "SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
        "'vistakodata' AND TABLE_NAME = :T",
        {{":T", table}});
    QVERIFY(expected.toLongLong() > 1);
    if (table == "ARACLAR") {
      const auto next = vehicle::VehicleStore(db).nextNumber();
      QVERIFY(next);
      QCOMPARE(next->toLongLong(), expected.toLongLong());
    } else {
      const auto next = member_store::nextNumber(db);
      QVERIFY(next);
      QCOMPARE(qlonglong(*next), expected.toLongLong());
    }
  }

  void versionCheckOnConnecting_data() {
    QTest::addColumn<QString>("account");  // "member" (member A) or "program"
    QTest::addColumn<QString>("older");    // what makes the database older, empty for nothing
    QTest::addColumn<QString>("notice");   // a part of the notice, empty for none
    const QString versionThree =
        "DELETE FROM SEMASURUMU; INSERT INTO SEMASURUMU (SURUM) VALUES (3);";
    const QString older = QStringLiteral("(sürüm 3, beklenen %1)").arg(kSchemaVersion);
    QTest::newRow("member") << "member"
                            << ""
                            << "";
    QTest::newRow("member, older tables") << "member" << versionThree << older;
    QTest::newRow("program") << "program"
                             << ""
                             << "";
    QTest::newRow("program, older tables") << "program" << versionThree << older;
    QTest::newRow("program, older tables without routines")
        << "program" << versionThree + "DROP FUNCTION SEMA_SURUMU;" << older;
  }
  // Opening the connection checks the tables' version, for a member through its schema too;
  // a database older than the routines still gets its notice.
  void versionCheckOnConnecting() {
    QFETCH(QString, account);
    QFETCH(QString, older);
    QFETCH(QString, notice);
    QFile upgrade(QStringLiteral(":/db/upgrade.sql"));
    QVERIFY(upgrade.open(QIODevice::ReadOnly));
    const QByteArray upgradeSql = upgrade.readAll();
    const auto restore = qScopeGuard([&] {
      server_.exec("DELETE FROM SEMASURUMU");
      QVERIFY(!server_.server().runScript(upgradeSql, QStringLiteral("vistakodata")));
    });
    if (!older.isEmpty())
      QVERIFY(!server_.server().runScript(older.toUtf8(), QStringLiteral("vistakodata")));
    Settings settings = server_.settings();
    if (account == "member") {
      settings.database = schema_;
      settings.userName = QStringLiteral("u%1").arg(a_.kayitno);
      settings.password = a_.password;
    }
    Database db(settings);
    QStringList heard;
    db.setReporter({[&](const DbFailure& failure, const QString&) { heard << failure.text; },
                    [&](const QString& text) { heard << text; }});
    QVERIFY(db.open());
    QCOMPARE(heard.size(), notice.isEmpty() ? 0 : 1);
    if (!notice.isEmpty()) QVERIFY2(heard.first().contains(notice), qPrintable(heard.first()));
  }

  // An older database may hold an address twice: sign-in is given every twin's account.
  void accountsOfAnAddressIncludeOlderTwins() {
    const int first = server_.addMember("ikiz@galvora.com.tr", "bir");
    const int twin = server_.addLegacyTwin("ikiz@galvora.com.tr", "iki");
    auto sql = registration();
    QVERIFY(sql);
    auto rows = sql->query("CALL UYE_HESAPLARI('IKIZ@Galvora.com.tr')");
    QVERIFY(rows);
    QCOMPARE(rows->size(), 2);
    QCOMPARE(rows->value(0, "HESAP").toString(), QStringLiteral("u%1").arg(first));
    QCOMPARE(rows->value(1, "HESAP").toString(), QStringLiteral("u%1").arg(twin));
    QCOMPARE(rows->value(1, "HAZIR").toInt(), 0);  // no account until it is given one
  }

  // The script may run again: it then gives the existing accounts the connection limit of
  // its setting, and the server refuses a link beyond it.
  void connectionLimitFollowsTheSetting() {
    server_.provisionMembers(kMemberSettings + "SET @galvora_member_connections = 2;");
    const auto restore = qScopeGuard([&] {
      server_.provisionMembers(kMemberSettings + "SET @galvora_member_connections = 12;");
    });
    auto first = member(a_);
    auto second = member(a_);
    QVERIFY(first && second);
    SqlLink third(link(QStringLiteral("u%1").arg(a_.kayitno), a_.password));
    const auto refused = third.connect();
    QVERIFY(refused);
    QCOMPARE(refused->code, 1226u);
    QVERIFY(member(b_));  // per account, not per server
  }

  // Registering and signing in send the key, never the password: the general log shows none.
  void generalLogShowsNoPassword() {
    QTemporaryDir folder;
    const QString log = folder.filePath("general.log");
    server_.exec(QStringLiteral("SET GLOBAL general_log_file = '%1'").arg(log));
    server_.exec("SET GLOBAL log_output = 'FILE'");
    server_.exec("SET GLOBAL general_log = 1");
    const QString password = QStringLiteral("Gizli-Parola-4711");
    {
      auto sql = registration();
      QVERIFY(sql);
      auto rows = registerMember(*sql, "log@galvora.com.tr", password, true);
      QVERIFY(rows && rows->next());
      QVERIFY(connected("u" + rows->value("KAYITNO").toString(), password));
    }
    server_.exec("SET GLOBAL general_log = 0");
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains(accountKey(password).toLatin1()));
    QVERIFY(!text.contains(password.toUtf8()));
    QVERIFY(!text.contains(kRegistrationPassword.toUtf8()));
  }

  void viewsReadNoMoreRowsThanTheTable_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("values");  // "plain", or the editor's "update" or "insert"
    // The list's statements, and the picture tab's (as vehicles/list and vehicles/pictures
    // send them).
    QTest::newRow("list") << "SELECT * FROM ARACLAR WHERE SIRKETKODU = :SIRKET"
                          << "plain";
    QTest::newRow("list newest first")
        << "SELECT * FROM ARACLAR WHERE SIRKETKODU = :SIRKET ORDER BY KAYITNO DESC LIMIT 2147483647"
        << "plain";
    QTest::newRow("plate search") << "SELECT * FROM ARACLAR WHERE PLAKASI LIKE "
                                     "CONCAT(UPPER(:ARA), '%') AND SIRKETKODU = :SIRKET "
                                     "ORDER BY KAYITNO"
                                  << "plain";
    QTest::newRow("pictures") << "SELECT * FROM RESIMLER WHERE RESIMKODU = :RESIMKODU AND "
                                 "RESIMYERI = :RESIMYERI AND SIRKETKODU = :SIRKETKODU"
                              << "plain";
    QTest::newRow("picture added")
        << "INSERT INTO RESIMLER (SIRKETKODU, ACIKLAMA, KAYITTARIHI, RESIMYERI, RESIMKAYITNO, "
           "KULLANICI, DEGISTIRMETARIHI, RESIM, RESIMKODU, RESIMTURU) VALUES (:SIRKETKODU, "
           ":ACIKLAMA, :KAYITTARIHI, :RESIMYERI, :RESIMKAYITNO, :KULLANICI, :DEGISTIRMETARIHI, "
           ":RESIM, :RESIMKODU, :RESIMTURU)"
        << "plain";
    QTest::newRow("picture's earlier copies deleted")
        << "DELETE FROM RESIMLER WHERE RESIMKAYITNO = :RESIMKAYITNO AND SIRKETKODU = "
           ":SIRKETKODU AND RESIMYERI = :RESIMYERI AND RESIMKODU = :RESIMKODU AND ACIKLAMA = "
           ":ACIKLAMA"
        << "plain";
    QTest::newRow("pictures moved to the saved vehicle")
        << "UPDATE RESIMLER SET RESIMKAYITNO = :RESIMKAYITNO, DEGISTIRMETARIHI = "
           ":DEGISTIRMETARIHI WHERE KAYITNO IN (:K0) AND SIRKETKODU = :SIRKETKODU AND "
           "RESIMYERI = :RESIMYERI"
        << "plain";
    // The editor's, as it composes them.
    QTest::newRow("editor load") << vehicle::selectVehicleSql() << "plain";
    QTest::newRow("editor check") << vehicle::vehicleExistsSql() << "plain";
    QTest::newRow("editor update") << vehicle::updateSql() << "update";
    QTest::newRow("editor insert") << vehicle::insertSql() << "insert";
    QTest::newRow("editor barcode") << vehicle::barcodeSql() << "plain";
    QTest::newRow("editor pictures deleted") << vehicle::deletePicturesSql() << "plain";
    QTest::newRow("editor delete") << vehicle::deleteVehicleSql() << "plain";
  }
  // Through the member's views the program's statements read no more rows than on the table:
  // the filter does not turn an index lookup into a scan. Member A has 500 vehicles among
  // 15,000, and as many pictures. A write is rolled back after it is counted.
  void viewsReadNoMoreRowsThanTheTable() {
    QFETCH(QString, sql);
    QFETCH(QString, values);
    const auto fill = [&](int kayitno, int count) {
      const Bindings code{{":S", QString::number(kayitno)}};
      server_.exec(QStringLiteral("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, MARKASI) "
                                  "SELECT :S, CONCAT(IF(seq % 10 = 0, '06', '34'), ' ', seq), "
                                  "'FIAT' FROM seq_1_to_%1")
                       .arg(count),
                   code);
      server_.exec(QStringLiteral("INSERT INTO RESIMLER (SIRKETKODU, RESIMKODU, RESIMYERI, "
                                  "RESIMKAYITNO, ACIKLAMA) SELECT :S, CONCAT('34 ', seq), "
                                  "'ARAC', seq, CONCAT('34 ', seq, '_1') FROM seq_1_to_%1")
                       .arg(count),
                   code);
    };
    fill(a_.kayitno, 500);
    fill(b_.kayitno, 14500);
    server_.exec("UPDATE RESIMLER SET ACIKLAMA = 'ILK_1', RESIMKAYITNO = :V WHERE KAYITNO = :K",
                 {{":K", a_.picture}, {":V", a_.vehicle}});
    server_.query("ANALYZE TABLE ARACLAR");
    server_.query("ANALYZE TABLE RESIMLER");
    const QString code = QString::number(a_.kayitno);
    Bindings bound{{":SIRKET", code},
                   {":SIRKETKODU", code},
                   {":ARA", "06"},
                   {":KAYITNO", a_.vehicle},
                   {":BARKODKODU", QString::number(a_.vehicle)},
                   {":RESIMKODU", QString::number(a_.vehicle)},
                   {":RESIMYERI", "ARAC"},
                   {":RESIMKAYITNO", double(a_.vehicle)},
                   {":ACIKLAMA", "ILK_1"},
                   {":KAYITTARIHI", QDate::currentDate()},
                   {":DEGISTIRMETARIHI", QDate::currentDate()},
                   {":KULLANICI", "a"},
                   {":RESIM", QByteArray("resim")},
                   {":RESIMTURU", QVariant(QMetaType(QMetaType::QString))},
                   {":K0", a_.picture}};
    if (values != "plain") {
      // The boxes as the editor fills them from the vehicle's row.
      Rows row = server_.query(vehicle::selectVehicleSql(), vehicle::vehicleKey(a_.vehicle, code));
      QVERIFY(row.next());
      QVariantMap boxes;
      for (int c = 0; c < row.columns().size(); ++c)
        boxes.insert(row.columns().at(c), row.value(c));
      const vehicle::SaveContext context{code, QStringLiteral("a"), QDate::currentDate()};
      bound = (values == "update" ? vehicle::updateBindings(boxes, context, a_.vehicle)
                                  : vehicle::insertBindings(boxes, context)) +
              bound;
    }
    const auto rowsRead = [&](SqlLink& link) {
      const QString handler = QStringLiteral(
          "SELECT SUM(VARIABLE_VALUE) FROM information_schema.SESSION_STATUS "
          "WHERE VARIABLE_NAME LIKE 'HANDLER\\_READ\\_%'");
      const bool reads = sql.startsWith("SELECT");
      if (!reads && link.command("START TRANSACTION")) qFatal("no transaction");
      const qlonglong before = link.query(handler)->value(0, 0).toLongLong();
      qulonglong count = 0;
      if (reads) {
        auto rows = link.query(sql, bound);
        if (!rows) qFatal("%s", qPrintable(rows.failure().text));
        count = qulonglong(rows->size());
      } else {
        auto done = link.execute(sql, bound);
        if (!done) qFatal("%s", qPrintable(done.failure().text));
        count = done->foundRows;
      }
      const qlonglong after = link.query(handler)->value(0, 0).toLongLong();
      if (!reads && link.command("ROLLBACK")) qFatal("no rollback");
      return std::pair{after - before, count};
    };
    auto view = member(a_);
    QVERIFY(view);
    LinkSettings admin = server_.server().adminLink("vistakodata");
    admin.multiStatements = false;
    SqlLink table(admin);
    QVERIFY(!table.connect());
    const auto [viewReads, viewRows] = rowsRead(*view);
    const auto [tableReads, tableRows] = rowsRead(table);
    qInfo("rows read: view %lld, table %lld (%llu rows)", viewReads, tableReads, tableRows);
    QCOMPARE(viewRows, tableRows);
    QVERIFY(tableRows > 0);
    // The view's own lookup of the account and the member row: a few reads.
    // The tables' triggers look the member's account up by its key for every row a member's
    // statement writes: a few reads more, never a scan.
    QVERIFY2(viewReads <= tableReads + 30,
             qPrintable(QStringLiteral("%1 > %2").arg(viewReads).arg(tableReads)));
  }
};

QTEST_GUILESS_MAIN(MemberIsolationTest)
#include "tst_member_isolation.moc"
