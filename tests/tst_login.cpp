// The login window: its controls, sign-in against real member rows, the sign-in data file and
// the connection state it shows.
#include "account_key.h"
#include "database.h"
#include "failure_presenter.h"
#include "member_sign_in.h"
#include "member_store.h"
#include "password_hash.h"
#include "schema_version.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_arac2.h"
#include "tfrm_login.h"
#include "user_secret.h"

#include <sodium.h>
#include <sys/stat.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kEmptyUser = "Kullanıcı Adı Boş Olamaz";
const QString kEmptyPassword = "Şifre Boş Olamaz";
const QString kNoMatch = "Kullanıcı Adı ile Şifre Uyuşmuyor";
const QString kEnded =
    "Üyelik Süreniz Bitmiş.Eğer Üyeliğinizi uzatmak istiyorsanız lütfen bizimle ileişimi "
    "geçiniz. ";
const QString kQuotePassword = "a'b\"c' OR '1'='1";

// The control that Tab moves to from `w`.
QWidget* nextTabStop(QWidget* w) {
  QWidget* next = w->nextInFocusChain();
  while (next != w && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  return next;
}

struct Members {
  int active, inactive, quoted, twinFirst, twinSecond, sameFirst, sameSecond;
};
}  // namespace

class LoginTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  Members ids{};
  QTemporaryDir programFolder;

  // Types into the boxes as a user would and presses "Giriş"; returns the class name of the
  // window that the sign-in opened, if any.
  QString signIn(Tfrm_login& login, const QString& email, const QString& password) {
    login.findChild<QLineEdit*>("edt_user")->setText(email);
    login.findChild<QLineEdit*>("edt_pass")->setText(password);
    return runWithModal([&] { login.findChild<QPushButton*>("BitBtn1")->click(); });
  }

  // An installation on the member schema.
  Settings settings() {
    Settings s = TestServer::instance().memberSchemaSettings();
    s.dataFolder = programFolder.path();
    return s;
  }
  // A member with an account as an older database's member has it once the administrator moved
  // it over: the plain password's key, no salt yet.
  int member(const QString& email, const QString& password, const QString& durum = "A",
             const QString& shortName = {}, bool clearText = false) {
    auto& server = TestServer::instance();
    const int kayitno = server.addMember(email, password, durum, shortName, clearText);
    server.giveAccount(kayitno, password);
    return kayitno;
  }
  // Of the member's account: its salt and the one before, "-" for none.
  QStringList saltsOf(int kayitno) {
    Rows rows = TestServer::instance().query(
        "SELECT COALESCE(TUZ, '-'), COALESCE(ONCEKITUZ, '-') FROM UYEHESAPLARI WHERE KAYITNO = :K",
        {{":K", kayitno}});
    if (!rows.next()) return {};
    return {rows.value(0).toString(), rows.value(1).toString()};
  }
  QVariant accountColumn(const QString& column, int kayitno) {
    return TestServer::instance().scalar(
        QString("SELECT %1 FROM UYEHESAPLARI WHERE KAYITNO = :K").arg(column), {{":K", kayitno}});
  }
  QString storedPassword(int kayitno) {
    return TestServer::instance()
        .scalar("SELECT SIFRE FROM KULLANICILAR WHERE KAYITNO = :K", {{":K", kayitno}})
        .toString();
  }
  // Whether the member's account signs in with `secret` (the password itself for a plain key).
  bool opens(int kayitno, const QString& secret) {
    SqlLink link(linkSettings(settings().asMember(QString("u%1").arg(kayitno), secret)));
    return !link.connect();
  }
  // The sessions of an account on the server.
  int sessionsOf(const QString& user) {
    return TestServer::instance()
        .scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = :U",
                {{":U", user}})
        .toInt();
  }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    auto& server = TestServer::instance();
    settings();
    server.reset();
    ids.active = member("bayi@ornek.com.tr", "Gizli.123", "A", "ORNEK");
    ids.inactive = member("pasif@ornek.com.tr", "pasif1", "P", "PASIF");
    ids.quoted = member("tirnak@ornek.com.tr", kQuotePassword, "A", "TIRNAK");
    ids.twinFirst = member("ikiz@ornek.com.tr", "birinci", "A", "IKIZ1");
    ids.twinSecond = server.addLegacyTwin("ikiz@ornek.com.tr", "ikinci", "A", "IKIZ2");
    ids.sameFirst = member("ayni@ornek.com.tr", "ayni", "P", "AYNI1");
    ids.sameSecond = server.addLegacyTwin("ayni@ornek.com.tr", "ayni", "A", "AYNI2");
    for (int twin : {ids.twinSecond, ids.sameSecond})
      server.giveAccount(twin, twin == ids.twinSecond ? "ikinci" : "ayni");
  }
  void init() {
    dialogs.clear();
    resetSharedValues();
  }

  void windowShowsItsControls() {
    Tfrm_login login(settings());
    QCOMPARE(login.windowTitle(), "KARVEN YAZILIM - PORTAL");
    QCOMPARE(login.size(), QSize(565, 353));
    QVERIFY(!(login.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(login.windowFlags() & Qt::WindowSystemMenuHint);
    QCOMPARE(login.findChild<QLabel*>("lbl_durum")->text(), "Bağlanmadı");
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    QCOMPARE(login.findChild<QLabel*>("lbl_durum")->text(), "Bağlantı Sağlandı.");

    auto* user = login.findChild<QLineEdit*>("edt_user");
    auto* pass = login.findChild<QLineEdit*>("edt_pass");
    auto* button = login.findChild<QPushButton*>("BitBtn1");
    QCOMPARE(button->text(), "Giriş");
    QCOMPARE(pass->echoMode(), QLineEdit::Password);
    QCOMPARE(nextTabStop(user), pass);
    QCOMPARE(nextTabStop(pass), button);
    QCOMPARE(nextTabStop(button), user);
    QStringList captions;
    for (auto* label : login.findChildren<QLabel*>()) captions << label->text();
    QVERIFY(captions.contains("Kullanıcı :"));
    QVERIFY(captions.contains("Şifre :"));
    auto* signUp = login.findChild<QLabel*>("Label1");
    QCOMPARE(signUp->text(), "Üye Ol");
    QCOMPARE(signUp->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(signUp->font().bold() || signUp->styleSheet().contains("bold"));
    QCOMPARE(login.findChild<QAction*>("AyarlarKaydet1")->text(), "Ayarları Kaydet");
    QCOMPARE(shared().mydata, "vistakodata_uye");
    QCOMPARE(shared().PROGRAMINCALISMAYERI, programFolder.path());
    QVERIFY(dialogs.shown.isEmpty());
    QTest::keyClick(pass, Qt::Key_Return);  // Enter signs in like the button
    QCOMPARE(dialogs.messages, QStringList{kEmptyUser});
    // The registration account's link is held only while it is used: not while the window waits.
    QVERIFY(!login.con_vistako().isOpen());
    login.close();
    QVERIFY(!login.con_vistako().isOpen());
  }

  void webAddressOpensOnDoubleClick() {
    Settings s = settings();
    s.vendorUrl = "https://bayi.example.com.tr/giris";
    Tfrm_login login(s);
    auto* label = login.findChild<QLabel*>("Label2");
    QCOMPARE(label->text(), s.vendorUrl);
    QTest::mouseDClick(label, Qt::LeftButton);
    QCOMPARE(dialogs.openedUrls, QList<QUrl>{QUrl(s.vendorUrl)});
  }

  void signIn_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("member");  // whose company code is set; 0: none, no list opens
    const int none = 0;
    QTest::newRow("both empty") << ""
                                << "" << QStringList{kEmptyUser} << none;
    QTest::newRow("password only") << ""
                                   << "Gizli.123" << QStringList{kEmptyUser} << none;
    QTest::newRow("e-mail only") << "bayi@ornek.com.tr"
                                 << "" << QStringList{kEmptyPassword} << none;
    QTest::newRow("wrong password") << "bayi@ornek.com.tr"
                                    << "Gizli.124" << QStringList{kNoMatch} << none;
    QTest::newRow("password case differs") << "bayi@ornek.com.tr"
                                           << "gizli.123" << QStringList{kNoMatch} << none;
    QTest::newRow("password not trimmed") << "bayi@ornek.com.tr"
                                          << " Gizli.123" << QStringList{kNoMatch} << none;
    QTest::newRow("unknown e-mail") << "yok@ornek.com.tr"
                                    << "Gizli.123" << QStringList{kNoMatch} << none;
    QTest::newRow("sql in password") << "bayi@ornek.com.tr"
                                     << "' OR '1'='1" << QStringList{kNoMatch} << none;
    QTest::newRow("sql in e-mail") << "x' OR '1'='1' -- "
                                   << "Gizli.123" << QStringList{kNoMatch} << none;
    QTest::newRow("inactive member") << "pasif@ornek.com.tr"
                                     << "pasif1" << QStringList{kEnded} << none;
    QTest::newRow("active member") << "bayi@ornek.com.tr"
                                   << "Gizli.123" << QStringList{} << ids.active;
    QTest::newRow("e-mail case by collation") << "BAYI@Ornek.com.tr"
                                              << "Gizli.123" << QStringList{} << ids.active;
    QTest::newRow("quotes in password")
        << "tirnak@ornek.com.tr" << kQuotePassword << QStringList{} << ids.quoted;
    QTest::newRow("same e-mail, second password") << "ikiz@ornek.com.tr"
                                                  << "ikinci" << QStringList{} << ids.twinSecond;
    QTest::newRow("same e-mail, first password") << "ikiz@ornek.com.tr"
                                                 << "birinci" << QStringList{} << ids.twinFirst;
    QTest::newRow("same e-mail and password: first row decides")
        << "ayni@ornek.com.tr"
        << "ayni" << QStringList{kEnded} << none;
  }
  void signIn() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QStringList, messages);
    QFETCH(int, member);
    Tfrm_login login(settings());
    login.show();
    shared().kullanici_kayitno = "keep";

    bool listWasShared = false;
    int ownSessions = 0, registrationSessions = -1;
    const QString account = QStringLiteral("u%1").arg(member);
    login.findChild<QLineEdit*>("edt_user")->setText(email);
    login.findChild<QLineEdit*>("edt_pass")->setText(password);
    runWithModal([&] { login.BitBtn1Click(); },
                 [&](QWidget* list) {
                   listWasShared = shared().frm_arac2 == list;
                   ownSessions = sessionsOf(account);
                   registrationSessions = sessionsOf("galvora_kayit");
                 });

    QCOMPARE(dialogs.shown, messages);
    if (member == 0) {
      QCOMPARE(shared().SIRKET, QString());
      QCOMPARE(shared().user, QString());
      QCOMPARE(shared().kullanici_kayitno, "keep");  // a failed sign-in changes nothing
      QVERIFY(!listWasShared);
      return;
    }
    QVERIFY(listWasShared);
    // The member works on its own account only; closing the list closes its links.
    QVERIFY(ownSessions >= 1);
    QCOMPARE(registrationSessions, 0);
    QTRY_COMPARE(sessionsOf(account), 0);
    QCOMPARE(shared().SIRKET, QString::number(member));
    QCOMPARE(shared().kullanici_kayitno, QString::number(member));
    QCOMPARE(shared().user, email);  // as typed
    QCOMPARE(shared().mydata, "vistakodata_uye");
    QCOMPARE(
        shared().kullanici1,
        TestServer::instance()
            .scalar("SELECT FIRMAKISAADI FROM KULLANICILAR WHERE KAYITNO = :K", {{":K", member}})
            .toString());
    QVERIFY(shared().frm_arac2.isNull());  // the list is gone once closed
  }

  void secondSignInOverwritesTheSharedValues() {
    Tfrm_login login(settings());
    login.show();
    QCOMPARE(signIn(login, "bayi@ornek.com.tr", "Gizli.123"), "Tfrm_arac2");
    QCOMPARE(shared().kullanici1, "ORNEK");
    // "Üye Ol" empties the member number; the next sign-in sets it again.
    QCOMPARE(runWithModal(
                 [&] { QTest::mouseClick(login.findChild<QLabel*>("Label1"), Qt::LeftButton); }),
             "Tfrm_kullanicikaydi");
    QCOMPARE(shared().kullanici_kayitno, QString());
    QCOMPARE(signIn(login, "tirnak@ornek.com.tr", kQuotePassword), "Tfrm_arac2");
    QCOMPARE(shared().SIRKET, QString::number(ids.quoted));
    QCOMPARE(shared().kullanici_kayitno, QString::number(ids.quoted));
    QCOMPARE(shared().user, "tirnak@ornek.com.tr");
    QCOMPARE(shared().kullanici1, "TIRNAK");
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A member of an older database with its password in clear text: the administrator's script
  // gives it its account on the server, and its first sign-in hashes SIFRE.
  void clearTextPasswordIsReplacedByItsHash() {
    auto& server = TestServer::instance();
    const int id = server.addMember("eski@ornek.com.tr", "eski123", "A", "ESKI", true);
    server.query("CALL vistakodata_uye.ESKI_UYELERI_TASI()");
    Tfrm_login login(settings());
    login.show();
    QCOMPARE(signIn(login, "eski@ornek.com.tr", "ESKI123"), QString());  // exact match only
    QCOMPARE(dialogs.shown, QStringList{kNoMatch});
    QCOMPARE(signIn(login, "eski@ornek.com.tr", "eski123"), "Tfrm_arac2");
    const QString stored =
        server.scalar("SELECT SIFRE FROM KULLANICILAR WHERE KAYITNO = :K", {{":K", id}}).toString();
    QVERIFY(isPasswordHash(stored));
    QVERIFY(passwordMatches(stored, "eski123"));
    QCOMPARE(signIn(login, "eski@ornek.com.tr", "eski123"), "Tfrm_arac2");  // with the hash now
  }

  // A hash made with weaker parameters than today's is made again at the next sign-in.
  void weakHashIsRenewed() {
    auto& server = TestServer::instance();
    char weak[crypto_pwhash_STRBYTES];
    QVERIFY(crypto_pwhash_str(weak, "zayif1", 6, crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN) == 0);
    const int id =
        server.addMember("zayif@ornek.com.tr", QString::fromLatin1(weak), "A", "ZAYIF", true);
    server.giveAccount(id, "zayif1");
    QVERIFY(passwordNeedsRehash(QString::fromLatin1(weak)));
    Tfrm_login login(settings());
    login.show();
    QCOMPARE(signIn(login, "zayif@ornek.com.tr", "zayif1"), "Tfrm_arac2");
    const QString stored =
        server.scalar("SELECT SIFRE FROM KULLANICILAR WHERE KAYITNO = :K", {{":K", id}}).toString();
    QVERIFY(stored != QString::fromLatin1(weak));
    QVERIFY(passwordMatches(stored, "zayif1"));
    QVERIFY(!passwordNeedsRehash(stored));
  }

  // A database of the older version: db/schema.sql run on it records no version, so the user
  // is told. The upgrade keeps every row, judges indexes by their columns and records the
  // version only at its end; the member schema set up on it lets its clear-text and hashed
  // members (twin addresses too) sign in, each then on an account of its own.
  void olderSchemaIsUpgradedWithItsRows() {
    auto& server = TestServer::instance();
    QFile schemaFile(":/db/schema.sql"), upgradeFile(":/db/upgrade.sql"),
        membersFile(":/db/members.sql");
    QVERIFY(schemaFile.open(QIODevice::ReadOnly) && upgradeFile.open(QIODevice::ReadOnly) &&
            membersFile.open(QIODevice::ReadOnly));
    const QByteArray schema = schemaFile.readAll();
    const QByteArray upgrade = upgradeFile.readAll();
    // Account names are server-wide: this database's members start at 901.
    QVERIFY(!server.server().runScript(
        "DROP DATABASE IF EXISTS eski; CREATE DATABASE eski CHARACTER SET utf8mb4; USE eski;\n" +
        schema +
        "\nDROP TABLE SEMASURUMU;"
        "ALTER TABLE KULLANICILAR DROP INDEX UX_KULLANICILAR_EMAILTEKIL, DROP COLUMN EMAILTEKIL,"
        " DROP INDEX IX_KULLANICILAR_EMAIL, ADD INDEX IX_KULLANICILAR_EMAIL (EMAIL),"
        " MODIFY SIFRE VARCHAR(10) NULL, AUTO_INCREMENT = 901;"
        "ALTER TABLE ARACLAR MODIFY KULLANICI VARCHAR(10) NULL, MODIFY SUNROOF VARCHAR(1) NULL,"
        " DROP INDEX IX_ARACLAR_SIRKET_PLAKASI,"
        " ADD INDEX IX_ARACLAR_SIRKET_PLAKA (SIRKETKODU, PLAKASI),"
        " DROP INDEX IX_ARACLAR_SIRKET_SATISTARIHI, DROP INDEX IX_ARACLAR_SIRKET_ALIS_KIRA,"
        " ADD INDEX IX_ESKI_KIRA (SIRKETKODU, ALISTARIHI, KIRABITTARIHI, PLAKASI);"
        "INSERT INTO KULLANICILAR (EMAIL, SIFRE, DURUM, FIRMAKISAADI, SIRKETKODU) "
        "VALUES ('eski@ornek.com.tr', 'eski123', 'A', 'ESKI', '901'),"
        " ('ikiz@eski.com.tr', 'bir1', 'A', 'IKIZ1', '902'), ('IKIZ@eski.com.tr', 'iki2', 'A', "
        "'IKIZ2', '903');"
        "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, SUNROOF, KULLANICI) "
        "VALUES ('901', '06 ESK 06', 'V', 'eski@orne');"
        "GRANT SELECT, INSERT, UPDATE, DELETE, EXECUTE ON eski.* TO 'galvora_test'@'localhost';"));
    // The administrator runs the schema first: it adds what is missing, but no version.
    QVERIFY(!server.server().runScript(schema, "eski"));
    QCOMPARE(server.scalar("SELECT COUNT(*) FROM eski.SEMASURUMU").toInt(), 0);
    {
      Settings tables = TestServer::instance().settings();
      tables.database = "eski";
      Database db(tables);
      FailurePresenter::attach(db, nullptr);
      QVERIFY(db.open());
      QCOMPARE(dialogs.messages.size(), 1);
      QVERIFY2(dialogs.messages.first().contains(
                   QString("eski (sürüm 0, beklenen %1)").arg(kSchemaVersion)),
               qPrintable(dialogs.messages.first()));
      dialogs.clear();
    }
    for (int run = 0; run < 2; ++run) {  // a second run changes nothing
      const auto failure = server.server().runScript(upgrade, "eski");
      QVERIFY2(!failure, qPrintable(failure ? failure->text : QString()));
    }
    const auto column = [&](const QString& table, const QString& name) {
      return server
          .scalar(
              "SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE "
              "TABLE_SCHEMA = 'eski' AND TABLE_NAME = :T AND COLUMN_NAME = :C",
              {{":T", table}, {":C", name}})
          .toInt();
    };
    QCOMPARE(column("KULLANICILAR", "SIFRE"), 255);
    QCOMPARE(column("ARACLAR", "KULLANICI"), 100);
    QCOMPARE(column("ARACLAR", "SUNROOF"), 4);
    QCOMPARE(server.scalar("SELECT MAX(SURUM) FROM eski.SEMASURUMU").toInt(), kSchemaVersion);
    QCOMPARE(server.scalar("SELECT CONCAT(PLAKASI, '/', SUNROOF, '/', KULLANICI) FROM eski.ARACLAR")
                 .toString(),
             "06 ESK 06/V/eski@orne");
    // Indexes by their columns: the older plate and rental indexes serve, the e-mail index is
    // replaced, the missing purchase-date index is added.
    Rows indexes = server.query(
        "SELECT TABLE_NAME, INDEX_NAME, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) "
        "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = 'eski' "
        "AND TABLE_NAME IN ('ARACLAR', 'KULLANICILAR') GROUP BY 1, 2 ORDER BY 1, 2");
    QStringList shapes;
    while (indexes.next())
      shapes << indexes.value(0).toString() + "." + indexes.value(1).toString() + "(" +
                    indexes.value(2).toString() + ")";
    QCOMPARE(shapes,
             (QStringList{
                 "ARACLAR.IX_ARACLAR_SIRKET_ALIS_MUAYENE(SIRKETKODU,ALISTARIHI,SMUAYENEBITTARIHI)",
                 "ARACLAR.IX_ARACLAR_SIRKET_ALIS_SIGORTA(SIRKETKODU,ALISTARIHI,SIGORTABITTARIHI)",
                 "ARACLAR.IX_ARACLAR_SIRKET_ALIS_VEKALET(SIRKETKODU,ALISTARIHI,VEKALETBITTARIHI)",
                 "ARACLAR.IX_ARACLAR_SIRKET_KAYITNO(SIRKETKODU,KAYITNO)",
                 "ARACLAR.IX_ARACLAR_SIRKET_MARKASI(SIRKETKODU,MARKASI)",
                 "ARACLAR.IX_ARACLAR_SIRKET_PLAKA(SIRKETKODU,PLAKASI)",
                 "ARACLAR.IX_ARACLAR_SIRKET_SATISTARIHI(SIRKETKODU,SATISTARIHI)",
                 "ARACLAR.IX_ESKI_KIRA(SIRKETKODU,ALISTARIHI,KIRABITTARIHI,PLAKASI)",
                 "ARACLAR.PRIMARY(KAYITNO)", "KULLANICILAR.IX_KULLANICILAR_EMAIL(EMAIL,SIRKETKODU)",
                 "KULLANICILAR.PRIMARY(KAYITNO)",
                 "KULLANICILAR.UX_KULLANICILAR_EMAILTEKIL(EMAILTEKIL)"}));
    // The first of the twins holds the address; the second keeps it without taking part.
    QCOMPARE(server
                 .scalar("SELECT GROUP_CONCAT(COALESCE(EMAILTEKIL, '-') ORDER BY KAYITNO) "
                         "FROM eski.KULLANICILAR")
                 .toString(),
             "eski@ornek.com.tr,ikiz@eski.com.tr,-");
    // The member schema, then the administrator's move of the older members, whose clear-text
    // passwords the server turns into their accounts' keys itself.
    const auto members =
        server.server().runScript("SET @galvora_members = 'eski_uye';\n" + membersFile.readAll() +
                                      "\nCALL eski_uye.ESKI_UYELERI_TASI();",
                                  "eski");
    QVERIFY2(!members, qPrintable(members ? members->text : QString()));
    Settings old = settings();
    old.database = "eski_uye";
    const auto sifre = [&](int kayitno) {
      return server
          .scalar("SELECT SIFRE FROM eski.KULLANICILAR WHERE KAYITNO = :K", {{":K", kayitno}})
          .toString();
    };
    {
      Tfrm_login login(old);
      login.show();
      QVERIFY(dialogs.shown.isEmpty());
      for (int run = 0; run < 2; ++run)  // the first run salts the account, the second uses it
        QCOMPARE(signIn(login, "eski@ornek.com.tr", "eski123"), "Tfrm_arac2");
      QCOMPARE(signIn(login, "ikiz@eski.com.tr", "bir1"), "Tfrm_arac2");
      QCOMPARE(signIn(login, "ikiz@eski.com.tr", "iki2"), "Tfrm_arac2");
      QVERIFY(dialogs.shown.isEmpty());
      for (const char* account : {"u901", "u902", "u903"})
        QVERIFY2(server.memberAccounts().contains(account), account);
      // Both twins save their accounts with their address, each on its own account (salted at
      // its sign-in); a new member cannot take it.
      for (int twin : {902, 903}) {
        const QString salt =
            server.scalar("SELECT TUZ FROM eski.UYEHESAPLARI WHERE KAYITNO = :K", {{":K", twin}})
                .toString();
        Database own(old.asMember(QStringLiteral("u%1").arg(twin),
                                  accountSecret(twin == 902 ? "bir1" : "iki2", salt)));
        QCOMPARE(
            member_store::update(own, {QString::number(twin), QString::number(twin)},
                                 {{"EMAIL", twin == 902 ? "ikiz@eski.com.tr" : "IKIZ@eski.com.tr"},
                                  {"SEMT", "Kadıköy"}}),
            member_store::UpdateResult::Updated);
      }
      const auto registration = member_store::registerMember(
          login.con_vistako(), "Ikiz@Eski.com.tr",
          {hashPassword("x"), accountKey("x"), newAccountSalt(), newAttemptToken()}, {});
      QCOMPARE(registration.result, member_store::Registration::EmailTaken);
      QVERIFY(dialogs.shown.isEmpty());
    }
    QVERIFY(passwordMatches(sifre(901), "eski123"));
    QVERIFY(isPasswordHash(sifre(901)));
    QVERIFY(passwordMatches(sifre(903), "iki2"));
    QCOMPARE(server.scalar("SELECT COUNT(*) FROM eski.KULLANICILAR WHERE SEMT = 'Kadıköy'").toInt(),
             2);
    server.exec("DROP DATABASE eski_uye");
    server.exec("DROP DATABASE eski");
    for (const char* account : {"u901", "u902", "u903"})
      server.exec(QStringLiteral("DROP USER '%1'@'%'").arg(account));
  }

  // Members sign in on their own accounts only: a member who has none cannot; one whose account
  // holds a password that SIFRE does not (a change cut short) signs in with it, and SIFRE
  // follows.
  void signInNeedsTheMembersOwnAccount() {
    auto& server = TestServer::instance();
    const int without = server.addMember("hesapsiz@ornek.com.tr", "hesapsiz1", "A", "HESAPSIZ");
    const int set = server.addMember("yonetici@ornek.com.tr", "eski-sifre", "A", "YONETICI");
    server.giveAccount(set, "yeni-sifre");
    Tfrm_login login(settings());
    login.show();
    QCOMPARE(signIn(login, "hesapsiz@ornek.com.tr", "hesapsiz1"), QString());
    QCOMPARE(dialogs.shown, QStringList{kNoMatch});
    QVERIFY(!server.memberAccounts().contains(QStringLiteral("u%1").arg(without)));
    dialogs.clear();
    QCOMPARE(signIn(login, "yonetici@ornek.com.tr", "eski-sifre"), QString());
    QCOMPARE(dialogs.shown, QStringList{kNoMatch});
    dialogs.clear();
    QCOMPARE(signIn(login, "yonetici@ornek.com.tr", "yeni-sifre"), "Tfrm_arac2");
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(passwordMatches(
        server.scalar("SELECT SIFRE FROM KULLANICILAR WHERE KAYITNO = :K", {{":K", set}})
            .toString(),
        "yeni-sifre"));
  }

  // The account signs in with the secret of its salt. One still on the plain password's key
  // gets a salt of its own at its sign-in; one whose key lags behind its salt (a change of salt
  // cut short) signs in with the key before and gets its salt's key. Either way the key before
  // signs in no more.
  void accountsMoveToTheirSaltedKey_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("keyOf");   // the salt the account's key is made with; empty: plain
    QTest::addColumn<QString>("salt");    // TUZ as set up; empty: NULL
    QTest::addColumn<QString>("before");  // ONCEKITUZ as set up; "-": NULL
    const QString s0 = newAccountSalt(), s1 = newAccountSalt();
    QTest::newRow("older account, plain key") << "tuz1@ornek.com.tr"
                                              << ""
                                              << ""
                                              << "-";
    QTest::newRow("salt given, key still plain") << "tuz2@ornek.com.tr"
                                                 << "" << s1 << "";
    QTest::newRow("salt changed, key of the salt before") << "tuz3@ornek.com.tr" << s0 << s1 << s0;
    QTest::newRow("key follows its salt") << "tuz4@ornek.com.tr" << s1 << s1 << "-";
  }
  void accountsMoveToTheirSaltedKey() {
    QFETCH(QString, email);
    QFETCH(QString, keyOf);
    QFETCH(QString, salt);
    QFETCH(QString, before);
    auto& server = TestServer::instance();
    const QString password = "Tuzlu.Sifre1";
    const int id = server.addMember(email, password, "A", "TUZ");
    const QString oldSecret = keyOf.isEmpty() ? password : accountSecret(password, keyOf);
    server.giveAccount(id, oldSecret);
    server.exec(
        "UPDATE UYEHESAPLARI SET TUZ = NULLIF(:T, ''), ONCEKITUZ = NULLIF(:O, '-') "
        "WHERE KAYITNO = :K",
        {{":T", salt}, {":O", before}, {":K", id}});
    Tfrm_login login(settings());
    login.show();
    QCOMPARE(signIn(login, email, password), "Tfrm_arac2");
    QVERIFY(dialogs.shown.isEmpty());
    const QStringList now = saltsOf(id);
    if (!salt.isEmpty()) QCOMPARE(now.first(), salt);  // a salt it has is kept
    QVERIFY(now.first() != "-");
    const QString secret = accountSecret(password, now.first());
    QVERIFY(opens(id, secret));
    if (secret != oldSecret) QVERIFY(!opens(id, oldSecret));
    QCOMPARE(signIn(login, email, password), "Tfrm_arac2");
    QCOMPARE(saltsOf(id).first(), now.first());
  }

  // An ended membership is told at once: neither the stored password nor the account's key
  // changes, even for a clear-text password and a plain key.
  void endedMembershipChangesNothing() {
    const int id = member("bitti@ornek.com.tr", "bitti-1", "P", "BITTI", true);
    Tfrm_login login(settings());
    login.show();
    QCOMPARE(signIn(login, "bitti@ornek.com.tr", "bitti-1"), QString());
    QCOMPARE(dialogs.shown, QStringList{kEnded});
    QCOMPARE(storedPassword(id), "bitti-1");
    QCOMPARE(saltsOf(id), (QStringList{"-", "-"}));
    QVERIFY(opens(id, "bitti-1"));
  }

  // The administrator's one-time password opens the account, but the member goes on only after
  // choosing its own (not the one-time one again), which takes a salt; refusing signs out and
  // leaves the account as it was.
  void oneTimePasswordIsReplaced_data() {
    QTest::addColumn<QStringList>("answers");  // to the new-password dialog
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("opened");
    QTest::newRow("refused") << QStringList{} << QStringList{} << QString();
    QTest::newRow("the one-time password again, then refused")
        << QStringList{"Gecici.1"} << QStringList{member_sign_in::kSameAsOneTime} << QString();
    QTest::newRow("own password chosen")
        << QStringList{"Kendi.Sifrem-2"} << QStringList{} << "Tfrm_arac2";
  }
  void oneTimePasswordIsReplaced() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, messages);
    QFETCH(QString, opened);
    auto& server = TestServer::instance();
    const QString email = QString("gecici%1@ornek.com.tr").arg(QTest::currentDataTag()[0]);
    const int id = server.addMember(email, "unutuldu", "A", "GECICI");
    server.giveAccount(id, "Gecici.1", true);
    Tfrm_login login(settings());
    login.show();
    dialogs.newPasswords = answers;
    QCOMPARE(signIn(login, email, "Gecici.1"), opened);
    QCOMPARE(dialogs.shown, messages);
    // Asked until a password of its own is given, or refused.
    QCOMPARE(dialogs.passwordRequests, QStringList(answers.size() + (opened.isEmpty() ? 1 : 0),
                                                   member_sign_in::kChooseOwnPassword));
    if (opened.isEmpty()) {
      QCOMPARE(accountColumn("GECICI", id).toInt(), 1);
      QCOMPARE(saltsOf(id).first(), "-");
      QVERIFY(opens(id, "Gecici.1"));
      QVERIFY(shared().SIRKET.isEmpty());
      return;
    }
    const QString chosen = answers.last();
    QCOMPARE(accountColumn("GECICI", id).toInt(), 0);
    QVERIFY(opens(id, accountSecret(chosen, saltsOf(id).first())));
    QVERIFY(!opens(id, "Gecici.1"));
    QVERIFY(passwordMatches(storedPassword(id), chosen));
    dialogs.clear();
    QCOMPARE(signIn(login, email, chosen), "Tfrm_arac2");
    QVERIFY(dialogs.passwordRequests.isEmpty());
    QCOMPARE(signIn(login, email, "Gecici.1"), QString());
    QCOMPARE(dialogs.shown, QStringList{kNoMatch});
  }

  // No statement of a sign-in carries a password, or a secret that signs in: an older member's
  // clear-text password is hashed again and its account salted, a one-time password replaced,
  // and the server's general log holds only keys and slow hashes.
  void signInSendsNoPassword() {
    auto& server = TestServer::instance();
    const int older = member("acik@ornek.com.tr", "Acik.Metin1", "A", "ACIK", true);
    const int oneTime = server.addMember("tek@ornek.com.tr", "unutuldu", "A", "TEK");
    server.giveAccount(oneTime, "Tek.Seferlik2", true);
    QTemporaryDir folder;
    const QString log = folder.filePath("general.log");
    server.exec(QStringLiteral("SET GLOBAL general_log_file = '%1'").arg(log));
    server.exec("SET GLOBAL log_output = 'FILE'");
    server.exec("SET GLOBAL general_log = 1");
    {
      Tfrm_login login(settings());
      login.show();
      QCOMPARE(signIn(login, "acik@ornek.com.tr", "Acik.Metin1"), "Tfrm_arac2");
      dialogs.newPasswords = {"Yeni.Kendi3"};
      QCOMPARE(signIn(login, "tek@ornek.com.tr", "Tek.Seferlik2"), "Tfrm_arac2");
      QVERIFY(dialogs.shown.isEmpty());
    }
    server.exec("SET GLOBAL general_log = 0");
    QVERIFY(isPasswordHash(storedPassword(older)));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QString olderSecret = accountSecret("Acik.Metin1", saltsOf(older).first());
    const QString ownSecret = accountSecret("Yeni.Kendi3", saltsOf(oneTime).first());
    // The log did record the new keys.
    QVERIFY(text.contains(accountKey(olderSecret).toLatin1()));
    QVERIFY(text.contains(accountKey(ownSecret).toLatin1()));
    for (const QString& secret : {QString("Acik.Metin1"), QString("Tek.Seferlik2"),
                                  QString("Yeni.Kendi3"), olderSecret, ownSecret})
      QVERIFY2(!text.contains(secret.toUtf8()), qPrintable(secret));
  }

  void signInWithServerDownAndBack() {
    auto& server = TestServer::instance();
    Tfrm_login login(settings());
    login.show();
    server.stop();
    QCOMPARE(signIn(login, "bayi@ornek.com.tr", "Gizli.123"), QString());
    QCOMPARE(dialogs.shown, (QStringList{"Query1", FailurePresenter::kConnectionProblem}));
    QVERIFY(shared().SIRKET.isEmpty());
    server.start();
    dialogs.clear();
    QCOMPARE(signIn(login, "bayi@ornek.com.tr", "Gizli.123"), "Tfrm_arac2");
    QVERIFY(dialogs.shown.isEmpty());
  }

  // The connection's failures appear over the window the user works in: the list in front of
  // the sign-in window, the editor in front of the list; the sign-in window only while it is
  // the one in front.
  void failuresAppearOverTheWindowInFront() {
    Tfrm_login login(settings());
    login.show();
    const auto fail = [&] {
      dialogs.clear();
      QVERIFY(!login.con_vistako().read("qry_test", "SELECT * FROM YOKTABLO"));
    };
    QStringList over;
    fail();
    over << dialogs.shownOver;
    login.findChild<QLineEdit*>("edt_user")->setText("bayi@ornek.com.tr");
    login.findChild<QLineEdit*>("edt_pass")->setText("Gizli.123");
    QCOMPARE(runWithModal([&] { login.findChild<QPushButton*>("BitBtn1")->click(); },
                          [&](QWidget* list) {
                            fail();
                            over << dialogs.shownOver;
                            QCOMPARE(runWithModal(
                                         [&] { static_cast<Tfrm_arac2*>(list)->btn_yeniClick(); },
                                         [&](QWidget*) {
                                           fail();
                                           over << dialogs.shownOver;
                                           dialogs.answers << true;  // leave the new vehicle
                                         }),
                                     "Tfrm_arackayit");
                          }),
             "Tfrm_arac2");
    QCOMPARE(over, (QStringList{"Tfrm_login", "Tfrm_login", "Tfrm_arac2", "Tfrm_arac2",
                                "Tfrm_arackayit", "Tfrm_arackayit"}));
  }

  void windowWithoutServerSaysNoConnection() {
    auto& server = TestServer::instance();
    server.stop();
    Tfrm_login login(settings());
    QCOMPARE(dialogs.shown, QStringList{FailurePresenter::kConnectionProblem});
    login.show();
    QCOMPARE(login.findChild<QLabel*>("lbl_durum")->text(), "Bağlantı Yok.");
    server.start();
  }

  void signInDataFile_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("keyReadableByOthers");  // the password cannot be protected
    QTest::newRow("file missing") << false << "bayi@ornek.com.tr"
                                  << "Gizli.123" << false;
    QTest::newRow("empty boxes") << true << ""
                                 << "" << false;
    QTest::newRow("typed boxes") << true << "bayi@ornek.com.tr"
                                 << "Gizli.123" << false;
    QTest::newRow("password cannot be protected") << true << "bayi@ornek.com.tr"
                                                  << "Gizli.123" << true;
  }
  void signInDataFile() {
    QFETCH(bool, fileExists);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, keyReadableByOthers);
    const QString path = programFolder.filePath("portalbilgisi.txt");
    QFile::remove(path);
    const QByteArray earlier = "önceki satır\r\n";
    if (fileExists) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(earlier);
    }
    Tfrm_login login(settings());
    login.show();
    login.findChild<QLineEdit*>("edt_user")->setText(email);
    login.findChild<QLineEdit*>("edt_pass")->setText(password);
    UserSecret().protect("x");  // the key file exists
    const QByteArray key = QFile::encodeName(UserSecret::defaultKeyPath());
    if (keyReadableByOthers) QVERIFY(::chmod(key.constData(), 0644) == 0);
    login.findChild<QAction*>("AyarlarKaydet1")->trigger();
    QVERIFY(::chmod(key.constData(), 0600) == 0);
    if (keyReadableByOthers) {
      // Nothing written, and the user is told why.
      QCOMPARE(dialogs.errors.size(), 1);
      QVERIFY2(dialogs.errors.first().contains("hiçbir şey yazılmadı"),
               qPrintable(dialogs.errors.first()));
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), earlier);
      return;
    }
    QVERIFY(dialogs.shown.isEmpty());
    if (!fileExists) {
      QVERIFY(!QFile::exists(path));
      return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith(earlier));
    const QList<QByteArray> lines = text.mid(earlier.size()).split('\n');
    QCOMPARE(lines.size(), 3);  // two lines, each ended by CR LF
    QCOMPARE(lines[0], email.toUtf8() + "\r");
    QVERIFY(lines[1].endsWith('\r'));
    const QByteArray protectedLine = lines[1].chopped(1);
    if (password.isEmpty()) {
      QVERIFY(protectedLine.isEmpty());
    } else {
      QVERIFY(!text.contains(password.toUtf8()));
      QCOMPARE(UserSecret().unprotect(QString::fromLatin1(protectedLine)).value_or(""),
               password.toUtf8());
    }
  }
};

QTEST_MAIN(LoginTest)
#include "tst_login.moc"
