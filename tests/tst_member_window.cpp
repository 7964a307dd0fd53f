// The registration window against a real database: preparing, registering and signing in at
// once, the required checks, e-mail checks, passwords, overlapping registrations, states with
// their close and cancel questions, keys and box colours.
#include "account_key.h"
#include "changed_meanwhile.h"
#include "choice_lists.h"
#include "clock.h"
#include "database.h"
#include "failure_presenter.h"
#include "member_accounts.h"
#include "member_boxes.h"
#include "new_password_dialog.h"
#include "password_box.h"
#include "password_hash.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "socket_proxy.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_kullanicikaydi.h"
#include "tfrm_login.h"
#include "window_ticker.h"

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using kullanicikaydi::KAYITISLEMTURU;
using Window = std::unique_ptr<Tfrm_kullanicikaydi>;

namespace {

const QString kEmptyCompany = "Firma Adı Boş Olamaz.Lütfen Değer Giriniz";
const QString kEmptyMobile = "Cep No Boş Olamaz.";
const QString kEmptyEmail = "Email Boş Olamaz.Lütfen mail Giriniz";
const QString kEmptyPassword = "Şifre Boş Olamaz";
const QString kSaveQuestion = "Bu Kullanıcı Bilgilerini Kaydetmek İstiyormusunuz ? ";
const QString kTakenNew = "Bu Email ile Kayıtlı Kart Var. Lütfen Farklı Bir Email Kullanınız";
const QString kTakenChange = "Bu  Email ile Kayıtlı Kayıt Var. Lütfen Farklı Bir Email Kullanınız";
const QString kNoSuchMember = "Kullanıcı kaydı bulunamadı. Değişiklikler kaydedilmedi.";
const QString kLeaveChange = "Değiştirme İşlemini Kaydetmeden Çıkıyorsunuz. Onaylıyor musunuz ? ";
const QString kLeaveNew = "Yeni Kayıt İşlemini Kaydetmeden Çıkıyorsunuz. Onaylıyor musunuz ? ";
const QString kLocked = "KAYIT KİLİTLİ";
const QString kNew = "YENİ KULLANICI KAYDI";
const QString kChanging = "KAYIT DEĞİŞTİRME";
const QString kNoNextNumber = "Yeni Kayıt Numarası Alınamadı.";
const QString kLongPassword = "Uzun.Sifre-14c";  // 14 characters
const QLocale kTurkish(QLocale::Turkish, QLocale::Turkey);
const QLocale kEnglishUs(QLocale::English, QLocale::UnitedStates);

// Scripted dialogs that can act while a question is open, as another user would.
class ActingDialogs : public ScriptedDialogs {
 public:
  std::function<void()> whileAsking;
  bool question(QWidget* parent, const QString& text) override {
    if (whileAsking) std::exchange(whileAsking, nullptr)();
    return ScriptedDialogs::question(parent, text);
  }
};

template <class T = QWidget>
T* child(QWidget& window, const char* name) {
  T* found = window.findChild<T*>(QLatin1String(name));
  if (!found) qFatal("no control %s", name);
  return found;
}

QString text(QWidget& w, const char* box) { return boxText(child(w, box)); }
void set(QWidget& w, const char* box, const QString& text) { setBoxText(child(w, box), text); }
void click(QWidget& w, const char* button) { child<QPushButton>(w, button)->click(); }
QString state(QWidget& w) { return child<QLabel>(w, "Label20")->text(); }
QColor stateColour(QWidget& w) {
  return child<QLabel>(w, "Label20")->palette().color(QPalette::Window);
}

void fillRequired(QWidget& w, const QString& email, const QString& password = "Sifre.1") {
  set(w, "edt_firmaadi", "Örnek Otomotiv Ltd. Şti.");
  set(w, "edt_cepno", "0532 111 22 33");
  set(w, "edt_email", email);
  set(w, "edt_sifre", password);
}

QVariant column(const QString& name, int kayitno) {
  return TestServer::instance().scalar(
      QString("SELECT %1 FROM KULLANICILAR WHERE KAYITNO = :K").arg(name), {{":K", kayitno}});
}

int members(const QString& email = {}) {
  auto& server = TestServer::instance();
  if (email.isEmpty()) return server.scalar("SELECT COUNT(*) FROM KULLANICILAR").toInt();
  return server.scalar("SELECT COUNT(*) FROM KULLANICILAR WHERE EMAIL = :E", {{":E", email}})
      .toInt();
}

// A member as the program adds one, with the boxes that a save requires filled.
int addMember(const QString& email, const QString& password, const QString& shortName = {}) {
  auto& server = TestServer::instance();
  const int kayitno = server.addMember(email, password, "A", shortName);
  server.exec("UPDATE KULLANICILAR SET FIRMAADI = 'Firma', CEPNO = '0532' WHERE KAYITNO = :K",
              {{":K", kayitno}});
  return kayitno;
}

// Whether the member's account opens with the password (and the account's salt).
bool signsIn(int kayitno, const QString& password) {
  auto& server = TestServer::instance();
  const QString salt =
      server.scalar("SELECT TUZ FROM UYEHESAPLARI WHERE KAYITNO = :K", {{":K", kayitno}})
          .toString();
  const QString secret = salt.isEmpty() ? password : accountSecret(password, salt);
  SqlLink link(
      linkSettings(server.memberSchemaSettings().asMember(QString("u%1").arg(kayitno), secret)));
  return !link.connect();
}

int nextAutoIncrement() {
  return TestServer::instance()
      .scalar(
          "SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
          "DATABASE() AND TABLE_NAME = 'KULLANICILAR'")
      .toInt();
}

}  // namespace

class MemberWindowTest : public QObject {
  Q_OBJECT
  ActingDialogs dialogs;
  std::unique_ptr<Database> db;            // as the vehicle list hands it over
  std::unique_ptr<Database> registration;  // as the login window hands it over
  QTemporaryDir programFolder;

  Window open(const QString& kayitno = {}) {
    shared().kullanici_kayitno = kayitno;
    Window w = std::make_unique<Tfrm_kullanicikaydi>(kayitno.isEmpty() ? *registration : *db);
    w->show();
    return w;
  }

  // A member as the vehicle list shows it: signed in, window opened on its own number.
  Window openSignedIn(int kayitno) {
    shared().SIRKET = QString::number(kayitno);
    return open(QString::number(kayitno));
  }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    db = std::make_unique<Database>(TestServer::instance().settings());
    FailurePresenter::attach(*db);
    QVERIFY(db->open());
    registration =
        std::make_unique<Database>(TestServer::instance().memberSchemaSettings().asRegistration());
    FailurePresenter::attach(*registration);
    QVERIFY(registration->open());
  }
  void init() {
    TestServer::instance().reset();
    dialogs.clear();
    dialogs.whileAsking = nullptr;
    resetSharedValues();
    shared().mydata = db->databaseName();
    KAYITISLEMTURU.clear();
    setTodayForTesting(QDate(2024, 3, 5));
  }
  void cleanup() { QLocale::setDefault(kTurkish); }

  void opensForANewMember() {
    auto& server = TestServer::instance();
    server.addMember("bir@ornek.com.tr", "bir");
    server.addMember("iki@ornek.com.tr", "iki");
    server.exec("DELETE FROM KULLANICILAR");  // the next number stays 3
    Window w = open();
    QCOMPARE(w->windowTitle(), "Kullanıcı Kaydı");
    QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(nextAutoIncrement(), 3);
    QCOMPARE(text(*w, "edt_kayitno"), "3");
    QCOMPARE(text(*w, "edt_userkod"), "3");
    QCOMPARE(shared().kullanici_kayitno, "3");
    QCOMPARE(shared().KAYITNO_ID, 3.0);
    QCOMPARE(text(*w, "edt_kayittarihi"), "5.03.2024");
    QCOMPARE(text(*w, "edt_ulke"), "TÜRKİYE");
    QCOMPARE(state(*w), kNew);
    QCOMPARE(stateColour(*w), w->palette().color(QPalette::Highlight));
    QCOMPARE(KAYITISLEMTURU, "YENİ");
    QVERIFY(!child<QPushButton>(*w, "btn_degistir")->isEnabled());
    QVERIFY(child(*w, "TabSheet1")->isEnabled());
    auto* pages = child<QTabWidget>(*w, "PageControl1");
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(pages->tabText(0), "Kullanıcı Bilgileri");
    QCOMPARE(pages->tabText(1), "Ek Bilgi");
    for (const char* box : {"edt_firmaadi", "edt_email", "edt_sifre", "edt_yetkili2"})
      QCOMPARE(text(*w, box), QString());
    QVERIFY(dialogs.shown.isEmpty());
  }

  void controlsCarryTheirTextsAndLimits() {
    Window w = open();
    auto* password = child<QLineEdit>(*w, "edt_sifre");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(*w, "edt_email")->placeholderText(), "Kullanıcı adınız olacaktır.");
    QCOMPARE(password->placeholderText(), "Program için şifre belirleyin");
    QCOMPARE(child(*w, "Label20")->toolTip(),
             "Kilitli Faturada  Değişiklik Yapmak İiçin Değiştir'e Basınız.");
    QStringList captions;
    for (auto* label : w->findChildren<QLabel*>()) captions << label->text();
    for (const char* caption :
         {"Kullanıdı Kodu", "Firma Adı", "Cep Tel", "E-mail", "Şifre", "İlçe", "Fax Tel",
          "Kayıt Tarihi", "Yet. 3 Cep", "Program kullanıcı adınız Email adresiniz olacaktır.",
          "Email şifrenizi yazmayınız.Program için farklı şifre giriniz."})
      QVERIFY2(captions.contains(caption), caption);
    const QList<std::pair<const char*, QString>> hints{
        {"btn_kaydet", "Kaydet"}, {"btn_iptal", "İptal"}, {"btn_kapat", "Kapat"}};
    for (const auto& [button, hint] : hints) {
      QCOMPARE(child(*w, button)->toolTip(), hint);
      QVERIFY(!(child(*w, button)->focusPolicy() & Qt::TabFocus));
    }
    QCOMPARE(child(*w, "btn_degistir")->toolTip(), QString());
    for (const char* box : {"edt_kayitno", "edt_userkod", "edt_kayittarihi"}) {
      QVERIFY(child<QLineEdit>(*w, box)->isReadOnly());
      QVERIFY(!child(*w, box)->isEnabled());
    }
    QVERIFY(child<QLineEdit>(*w, "edt_sektor")->isReadOnly());
    QVERIFY(child<QLineEdit>(*w, "edt_durum")->isReadOnly());
    auto items = [&](const char* name) {
      auto* box = child<QComboBox>(*w, name);
      QStringList list;
      for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
      return list;
    };
    QCOMPARE(items("edt_il"), provinceChoices());
    QCOMPARE(items("edt_ulke"), countryChoices());
    QCOMPARE(items("edt_ilce"), districtChoices());
    QCOMPARE(items("edt_vdairesi"), QStringList{QString()});
  }

  // The whole path: register, then sign in with the new account at once; a change saved
  // in the same opening keeps the sector, the status and the password. The password is typed
  // into the box, and is longer than the ten characters the box once took.
  void registerThenSignIn() {
    Window w = open();
    const int predicted = text(*w, "edt_kayitno").toInt();
    fillRequired(*w, "yeni@bayi.com.tr", QString());
    QTest::keyClicks(child(*w, "edt_sifre"), kLongPassword);
    set(*w, "edt_firmakisaadi", "YENİ BAYİ");
    set(*w, "edt_ilce", "KENDİ İLÇEM");  // free text beside the list
    set(*w, "edt_firmatanitimi", "Birinci satır\nİkinci satır");
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.questions, QStringList{kSaveQuestion});
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(members(), 1);
    const int kayitno = TestServer::instance().scalar("SELECT KAYITNO FROM KULLANICILAR").toInt();
    QCOMPARE(kayitno, predicted);
    for (const char* code : {"SIRKETKODU", "KULLANICIKODU", "USERKOD"})
      QCOMPARE(column(code, kayitno).toString(), QString::number(kayitno));
    QCOMPARE(column("DURUM", kayitno).toString(), "A");
    QCOMPARE(column("SEKTOR", kayitno).toString(), "GALVORA");
    // The server's date: the registration account on every computer sends none of its own.
    QCOMPARE(column("KAYITTARIHI", kayitno).toDateTime(),
             QDateTime(TestServer::instance().scalar("SELECT CURDATE()").toDate(), QTime(0, 0)));
    QCOMPARE(column("ILCE", kayitno).toString(), "KENDİ İLÇEM");
    QCOMPARE(column("ULKE", kayitno).toString(), "TÜRKİYE");
    QCOMPARE(column("FIRMATANITIMI", kayitno).toString(), "Birinci satır\r\nİkinci satır");
    const QString hash = column("SIFRE", kayitno).toString();
    QVERIFY(isPasswordHash(hash));
    QVERIFY(passwordMatches(hash, kLongPassword));

    QCOMPARE(state(*w), kLocked);
    QCOMPARE(stateColour(*w), QColor(255, 0, 0));
    QCOMPARE(KAYITISLEMTURU, "ESKİ");
    QCOMPARE(shared().kullanici_kayitno, QString::number(kayitno));
    QCOMPARE(text(*w, "edt_kayitno"), QString::number(kayitno));
    QCOMPARE(text(*w, "edt_sektor"), "GALVORA");
    QCOMPARE(text(*w, "edt_durum"), "A");
    QCOMPARE(text(*w, "edt_sifre"), QString());  // the hash is never shown
    QCOMPARE(text(*w, "edt_firmatanitimi"), "Birinci satır\r\nİkinci satır");

    click(*w, "btn_degistir");
    set(*w, "edt_firmaslogani", "En iyisi");
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(state(*w), kLocked);
    QCOMPARE(column("FIRMASLOGANI", kayitno).toString(), "En iyisi");
    QCOMPARE(column("SEKTOR", kayitno).toString(), "GALVORA");
    QCOMPARE(column("DURUM", kayitno).toString(), "A");
    QCOMPARE(column("SIFRE", kayitno).toString(), hash);
    // That change ran on the new member's own account, the only one that may make it.
    QVERIFY(TestServer::instance()
                .scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = :U",
                        {{":U", QString("u%1").arg(kayitno)}})
                .toInt() >= 1);
    w.reset();

    Settings settings = TestServer::instance().memberSchemaSettings();
    settings.dataFolder = programFolder.path();
    Tfrm_login login(settings);
    login.show();
    child<QLineEdit>(login, "edt_user")->setText("yeni@bayi.com.tr");
    QTest::keyClicks(child(login, "edt_pass"), kLongPassword);
    QCOMPARE(runWithModal([&] { login.BitBtn1Click(); }), "Tfrm_arac2");
    QCOMPARE(shared().SIRKET, QString::number(kayitno));
    QCOMPARE(shared().kullanici1, "YENİ BAYİ");
    QCOMPARE(dialogs.shown, QStringList{});
  }

  void requiredChecksInOrder_data() {
    QTest::addColumn<QStringList>("values");  // company, mobile, e-mail, password
    QTest::addColumn<QString>("message");     // empty: every check passes
    QTest::addColumn<QString>("focus");
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << kEmptyCompany << "edt_firmaadi";
    QTest::newRow("password only")
        << QStringList{"", "", "", "p"} << kEmptyCompany << "edt_firmaadi";
    QTest::newRow("no mobile") << QStringList{"F", "", "e@x.tr", "p"} << kEmptyMobile
                               << "edt_cepno";
    QTest::newRow("no e-mail") << QStringList{"F", "0532", "", "p"} << kEmptyEmail << "edt_email";
    QTest::newRow("no password") << QStringList{"F", "0532", "e@x.tr", ""} << kEmptyPassword
                                 << "edt_sifre";
    QTest::newRow("blanks are content") << QStringList{" ", " ", " ", " "} << QString() << "";
  }
  void requiredChecksInOrder() {
    QFETCH(QStringList, values);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    Window w = open();
    const char* boxes[] = {"edt_firmaadi", "edt_cepno", "edt_email", "edt_sifre"};
    for (int i = 0; i < 4; ++i) set(*w, boxes[i], values[i]);
    dialogs.answers = {false};
    click(*w, "btn_kaydet");
    if (message.isEmpty()) {
      QCOMPARE(dialogs.questions, QStringList{kSaveQuestion});  // refused: nothing happens
      QCOMPARE(dialogs.shown, QStringList{});
    } else {
      QCOMPARE(dialogs.shown, QStringList{message});
      QCOMPARE(dialogs.questions, QStringList{});
      QCOMPARE(w->focusWidget()->objectName(), focus);
    }
    QCOMPARE(members(), 0);
    QCOMPARE(state(*w), kNew);
    QCOMPARE(KAYITISLEMTURU, "YENİ");
  }

  // Any member's address is taken, whatever its company code, also before sign-in.
  void duplicateEmailForANewMember_data() {
    QTest::addColumn<QString>("email");
    QTest::newRow("same text") << "bayi@ornek.com.tr";
    QTest::newRow("other case") << "BAYI@Ornek.com.tr";
  }
  void duplicateEmailForANewMember() {
    QFETCH(QString, email);
    TestServer::instance().addMember("bayi@ornek.com.tr", "eski");
    Window w = open();
    fillRequired(*w, email);
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.questions, QStringList{kSaveQuestion});  // asked first, as before
    QCOMPARE(dialogs.shown, QStringList{kTakenNew});
    QCOMPARE(w->focusWidget()->objectName(), "edt_email");
    QCOMPARE(members(), 1);
    QCOMPARE(state(*w), kNew);
  }

  void emailOnChange_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("message");  // empty: saved
    QTest::newRow("own address kept") << "bayi@ornek.com.tr" << QString();
    QTest::newRow("own address, other case") << "Bayi@Ornek.com.tr" << QString();
    QTest::newRow("free address") << "yeni@ornek.com.tr" << QString();
    QTest::newRow("another member's") << "diger@ornek.com.tr" << kTakenChange;
    QTest::newRow("another company's before its sign-in") << "ikiz@ornek.com.tr" << kTakenChange;
  }
  void emailOnChange() {
    QFETCH(QString, email);
    QFETCH(QString, message);
    auto& server = TestServer::instance();
    const int own = addMember("bayi@ornek.com.tr", "Gizli.1");
    server.addMember("diger@ornek.com.tr", "x");
    server.addMember("ikiz@ornek.com.tr", "x");
    server.exec("UPDATE KULLANICILAR SET SIRKETKODU = '' WHERE EMAIL = 'ikiz@ornek.com.tr'");
    const QString hash = column("SIFRE", own).toString();
    Window w = openSignedIn(own);
    click(*w, "btn_degistir");
    set(*w, "edt_email", email);
    set(*w, "edt_cepno", "0555");
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.questions, QStringList{});
    if (message.isEmpty()) {
      QCOMPARE(dialogs.shown, QStringList{});
      QCOMPARE(state(*w), kLocked);
      QCOMPARE(KAYITISLEMTURU, QString());
      QCOMPARE(column("EMAIL", own).toString(), email);
      QCOMPARE(column("CEPNO", own).toString(), "0555");
    } else {
      QCOMPARE(dialogs.shown, QStringList{message});
      QCOMPARE(w->focusWidget()->objectName(), "edt_email");
      QCOMPARE(state(*w), kChanging);
      QCOMPARE(column("EMAIL", own).toString(), "bayi@ornek.com.tr");
    }
    QCOMPARE(column("SIFRE", own).toString(), hash);
  }

  // An older database holds one address twice; each of its members can still save its account.
  void legacyTwinsCanStillSave() {
    auto& server = TestServer::instance();
    const int first = addMember("ikiz@ornek.com.tr", "birinci");
    const int second = server.addLegacyTwin("ikiz@ornek.com.tr", "ikinci");
    server.exec("UPDATE KULLANICILAR SET FIRMAADI = 'Firma', CEPNO = '0532' WHERE KAYITNO = :K",
                {{":K", second}});
    for (int twin : {first, second}) {
      Window w = openSignedIn(twin);
      click(*w, "btn_degistir");
      set(*w, "edt_semt", "Kadıköy");
      click(*w, "btn_kaydet");
      QCOMPARE(dialogs.shown, QStringList{});
      QCOMPARE(column("SEMT", twin).toString(), "Kadıköy");
      QCOMPARE(column("EMAIL", twin).toString(), "ikiz@ornek.com.tr");
    }
  }

  // The member's password reaches neither the server nor its log: registering, changing it
  // in the same opening (on the member's own account, which takes the new one) and signing in
  // send only the account's key and the hash.
  void passwordsNeverReachTheServer() {
    auto& server = TestServer::instance();
    QTemporaryDir folder;
    const QString log = folder.filePath("general.log");
    server.exec(QStringLiteral("SET GLOBAL general_log_file = '%1'").arg(log));
    server.exec("SET GLOBAL log_output = 'FILE'");
    server.exec("SET GLOBAL general_log = 1");
    const QString first = "Parola.1ş", second = "Parola.2ğ";
    int kayitno = 0;
    {
      Window w = open();
      fillRequired(*w, "log@bayi.com.tr", first);
      dialogs.answers = {true};
      click(*w, "btn_kaydet");
      QCOMPARE(dialogs.shown, QStringList{});
      kayitno = text(*w, "edt_kayitno").toInt();
      click(*w, "btn_degistir");
      set(*w, "edt_sifre", second);
      click(*w, "btn_kaydet");
      QCOMPARE(dialogs.shown, QStringList{});
      QCOMPARE(state(*w), kLocked);
      // The window goes on with the new password: a link lost now comes back.
      const auto session =
          server.scalar("SELECT MAX(ID) FROM information_schema.PROCESSLIST WHERE USER = :U",
                        {{":U", QString("u%1").arg(kayitno)}});
      QVERIFY(!session.isNull());
      server.killSession(session.toUInt());
      click(*w, "btn_degistir");
      set(*w, "edt_semt", "Moda");
      click(*w, "btn_kaydet");
      QCOMPARE(dialogs.shown, QStringList{});
      QCOMPARE(column("SEMT", kayitno).toString(), "Moda");
    }
    Settings settings = server.memberSchemaSettings();
    settings.dataFolder = programFolder.path();
    const auto signsIn = [&](const QString& password) {
      const QString salt =
          server.scalar("SELECT TUZ FROM UYEHESAPLARI WHERE KAYITNO = :K", {{":K", kayitno}})
              .toString();
      SqlLink link(linkSettings(
          settings.asMember(QString("u%1").arg(kayitno), accountSecret(password, salt))));
      return !link.connect();
    };
    QVERIFY(!signsIn(first));
    QVERIFY(signsIn(second));
    QVERIFY(passwordMatches(column("SIFRE", kayitno).toString(), second));
    {
      Tfrm_login login(settings);
      login.show();
      child<QLineEdit>(login, "edt_user")->setText("log@bayi.com.tr");
      child<QLineEdit>(login, "edt_pass")->setText(second);
      QCOMPARE(runWithModal([&] { login.BitBtn1Click(); }), "Tfrm_arac2");
      QCOMPARE(dialogs.shown, QStringList{});
    }
    server.exec("SET GLOBAL general_log = 0");
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The account's secrets: of the first password with the salt before, of the second with
    // the salt now.
    Rows salts = server.query("SELECT ONCEKITUZ, TUZ FROM UYEHESAPLARI WHERE KAYITNO = :K",
                              {{":K", kayitno}});
    QVERIFY(salts.next());
    const QString firstSecret = accountSecret(first, salts.value(0).toString());
    const QString secondSecret = accountSecret(second, salts.value(1).toString());
    QVERIFY(text.contains(accountKey(secondSecret).toLatin1()));  // the log did record the change
    for (const QString& password : {first, second, firstSecret, secondSecret})
      QVERIFY(!text.contains(password.toUtf8()));
  }

  void passwordOnChange_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty box keeps the stored one") << QString();
    QTest::newRow("typed one replaces it") << "Yeni.Sifre";
  }
  void passwordOnChange() {
    QFETCH(QString, typed);
    const int own = addMember("bayi@ornek.com.tr", "Eski.1");
    const QString stored = column("SIFRE", own).toString();
    Window w = openSignedIn(own);
    QCOMPARE(text(*w, "edt_sifre"), QString());
    click(*w, "btn_degistir");
    set(*w, "edt_sifre", typed);
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(state(*w), kLocked);
    QCOMPARE(text(*w, "edt_sifre"), QString());
    const QString now = column("SIFRE", own).toString();
    if (typed.isEmpty()) {
      QCOMPARE(now, stored);
    } else {
      QVERIFY(isPasswordHash(now));
      QVERIFY(passwordMatches(now, typed));
      QVERIFY(!passwordMatches(now, "Eski.1"));
    }
  }

  // Every password box takes up to 64 characters; a longer paste, or a key past the 64th, is
  // refused whole with a message, and the box keeps its text.
  void passwordBoxesTakeSixtyFourCharacters_data() {
    QTest::addColumn<QString>("window");  // "member", "login" or "new password"
    QTest::addColumn<QString>("way");     // "paste" or "type"
    QTest::addColumn<int>("length");
    for (const char* window : {"member", "login", "new password"}) {
      QTest::addRow("%s, paste of 64", window) << window << "paste" << 64;
      QTest::addRow("%s, paste of 65", window) << window << "paste" << 65;
      QTest::addRow("%s, typing past 64", window) << window << "type" << 65;
    }
  }
  void passwordBoxesTakeSixtyFourCharacters() {
    QFETCH(QString, window);
    QFETCH(QString, way);
    QFETCH(int, length);
    std::unique_ptr<QWidget> owner;
    QLineEdit* box = nullptr;
    if (window == "member") {
      owner = open();
      box = child<QLineEdit>(*owner, "edt_sifre");
    } else if (window == "login") {
      owner = std::make_unique<Tfrm_login>(TestServer::instance().memberSchemaSettings());
      box = child<QLineEdit>(*owner, "edt_pass");
    } else {
      owner = std::make_unique<NewPasswordDialog>("Yeni şifre");
      box = child<QLineEdit>(*owner, "edt_yeni");
    }
    owner->show();
    const QString typed = QString("Şifre.0123456789").repeated(5).left(length);
    const QString before = way == "paste" ? QString("Önce.1") : typed.left(kMaxPasswordLength);
    box->setText(before);
    if (way == "paste") {
      box->selectAll();
      QApplication::clipboard()->setText(typed);
      box->paste();
    } else {
      QTest::keyClick(box, Qt::Key_X);
    }
    const bool taken = length <= kMaxPasswordLength;
    QCOMPARE(box->text(), taken ? typed : before);
    QCOMPARE(dialogs.shown, taken ? QStringList{} : QStringList{kPasswordTooLong});
  }

  // The dialog in which a member replaces a one-time password closes only with the new
  // password typed twice alike.
  void newPasswordWantsTheSameTextTwice_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("message");  // empty: accepted
    QTest::newRow("empty") << ""
                           << "" << kNewPasswordEmpty;
    QTest::newRow("different") << "Yeni.1"
                               << "Yeni.2" << kNewPasswordsDiffer;
    QTest::newRow("the same twice") << "Yeni.ğ1"
                                    << "Yeni.ğ1" << QString();
  }
  void newPasswordWantsTheSameTextTwice() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, message);
    NewPasswordDialog dialog("Yeni şifre");
    dialog.show();
    child<QLineEdit>(dialog, "edt_yeni")->setText(first);
    child<QLineEdit>(dialog, "edt_tekrar")->setText(second);
    click(dialog, "btn_tamam");
    QCOMPARE(dialogs.shown, message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(dialog.isVisible(), !message.isEmpty());
    QCOMPARE(dialog.chosen(), message.isEmpty() ? std::optional<QString>(first) : std::nullopt);
  }

  // A registration sent again with the same attempt (its first answer lost) is answered with
  // the member it made; a lost answer is looked up by the attempt, never by the password's key.
  void repeatedAttemptIsAnsweredAgain() {
    const QString email = "tekrar@bayi.com.tr";
    const QString salt = newAccountSalt(), secret = accountSecret("Tekrar.1", salt);
    const member_store::Credentials credentials{hashPassword("Tekrar.1"), accountKey(secret), salt,
                                                newAttemptToken()};
    const auto first = member_store::registerMember(*registration, email, credentials, {});
    QCOMPARE(first.result, member_store::Registration::Inserted);
    const auto again = member_store::registerMember(*registration, email, credentials, {});
    QCOMPARE(again.result, member_store::Registration::Inserted);
    QCOMPARE(again.kayitno, first.kayitno);
    QCOMPARE(again.account, first.account);
    auto landed = member_accounts::registrationOutcome(*registration, email, credentials.attempt);
    QVERIFY(landed && *landed);
    QCOMPARE((*landed)->member.kayitno, first.kayitno);
    QVERIFY((*landed)->finished);
    auto byKey = member_accounts::registrationOutcome(*registration, email, credentials.key);
    QVERIFY(byKey && !*byKey);
    member_store::Credentials other = credentials;
    other.attempt = newAttemptToken();
    QCOMPARE(member_store::registerMember(*registration, email, other, {}).result,
             member_store::Registration::EmailTaken);
    QCOMPARE(members(email), 1);
    QVERIFY(dialogs.shown.isEmpty());
    Database own(TestServer::instance().memberSchemaSettings().asMember(first.account, secret));
    FailurePresenter::attach(own);
    QVERIFY(own.open());
  }

  // The new member's number names a company code that already has rows: the server refuses
  // the registration, and the user is told to ask the database administrator.
  void registrationRefusedWhenItsCompanyCodeHasRows() {
    Window w = open();
    const int predicted = text(*w, "edt_kayitno").toInt();
    TestServer::instance().addVehicle(predicted, "34 KOD 34");
    fillRequired(*w, "kod@bayi.com.tr");
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{member_store::kRegistrationNotCompleted});
    QCOMPARE(state(*w), kNew);
    QCOMPARE(members("kod@bayi.com.tr"), 0);
  }

  // A chosen (or loaded) province puts its districts first; the typed district stays, the whole
  // list stays available, and a province without districts in the data leaves the list as it is.
  void districtsFollowTheProvince() {
    auto items = [](QWidget& w) {
      auto* box = child<QComboBox>(w, "edt_ilce");
      QStringList list;
      for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
      return list;
    };
    Window w = open();
    set(*w, "edt_ilce", "ÇANKAYA");
    auto* province = child<QComboBox>(*w, "edt_il");
    province->setCurrentIndex(province->findText("ANKARA"));
    QCOMPARE(items(*w).first(3), (QStringList{"AKYURT", "ALTINDAĞ", "AYAŞ"}));
    QCOMPARE(items(*w).size(), districtChoices().size());
    QCOMPARE(text(*w, "edt_ilce"), "ÇANKAYA");
    province->setCurrentIndex(province->findText("AMMAN"));
    QCOMPARE(items(*w), districtChoices());
    QCOMPARE(text(*w, "edt_ilce"), "ÇANKAYA");

    const int own = addMember("bayi@ornek.com.tr", "Gizli.1", "ORNEK");
    TestServer::instance().exec(
        "UPDATE KULLANICILAR SET IL = 'IÇEL', ILCE = 'MUT' WHERE KAYITNO = :K", {{":K", own}});
    Window loaded = openSignedIn(own);
    QCOMPARE(items(*loaded).first(2), (QStringList{"AKDENİZ", "ANAMUR"}));
    QCOMPARE(text(*loaded, "edt_ilce"), "MUT");
  }

  void loadShowsTheStoredRow() {
    auto& server = TestServer::instance();
    const int own = addMember("bayi@ornek.com.tr", "Gizli.1", "ORNEK");
    server.exec(
        "UPDATE KULLANICILAR SET KAYITTARIHI = '2017-03-05 14:30:00', ILCE = 'ESKİ İLÇE', "
        "ADRES = 'Satır 1\r\nSatır 2', WEB = NULL, YETKILI3 = 'Ayşe' WHERE KAYITNO = :K",
        {{":K", own}});
    Window w = openSignedIn(own);
    QCOMPARE(state(*w), kLocked);
    QCOMPARE(text(*w, "edt_kayitno"), QString::number(own));
    QCOMPARE(text(*w, "edt_userkod"), QString::number(own));
    QCOMPARE(text(*w, "edt_firmakisaadi"), "ORNEK");
    QCOMPARE(text(*w, "edt_ilce"), "ESKİ İLÇE");
    QCOMPARE(text(*w, "edt_adres"), "Satır 1\r\nSatır 2");
    QCOMPARE(text(*w, "edt_web"), QString());
    QCOMPARE(text(*w, "edt_YETKILI3"), "Ayşe");
    QCOMPARE(text(*w, "edt_kayittarihi"), "5.03.2017 14:30");
    QCOMPARE(text(*w, "edt_sifre"), QString());
    QVERIFY(!child(*w, "TabSheet1")->isEnabled());
    QVERIFY(child(*w, "TabSheet2")->isEnabled());
    QVERIFY(child(*w, "btn_degistir")->isEnabled());

    // Saving while locked writes the second page back; the date keeps its day.
    set(*w, "edt_yetkili2", "Mehmet");
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(column("YETKILI2", own).toString(), "Mehmet");
    QCOMPARE(column("KAYITTARIHI", own).toDateTime().date(), QDate(2017, 3, 5));
  }

  // The registration date is shown and read with a four-digit year under any regional
  // settings: a two-digit short year ("M/d/yy") would turn 2024 into 1924.
  void registrationDateKeepsItsCentury_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("stored");  // 2017-03-05 14:30 as shown
    QTest::newRow("tr") << kTurkish << "5.03.2024"
                        << "5.03.2017 14:30";
    QTest::newRow("en-US") << kEnglishUs << "3/5/2024"
                           << "3/5/2017 " +
                                  kEnglishUs.toString(QTime(14, 30), QLocale::ShortFormat);
  }
  void registrationDateKeepsItsCentury() {
    QFETCH(QLocale, locale);
    QFETCH(QString, today);
    QFETCH(QString, stored);
    QLocale::setDefault(locale);
    Window w = open();
    QCOMPARE(text(*w, "edt_kayittarihi"), today);
    fillRequired(*w, "yeni@bayi.com.tr");
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    const int kayitno = text(*w, "edt_kayitno").toInt();
    QCOMPARE(column("KAYITTARIHI", kayitno).toDate(),
             TestServer::instance().scalar("SELECT CURDATE()").toDate());
    TestServer::instance().exec(
        "UPDATE KULLANICILAR SET KAYITTARIHI = '2017-03-05 14:30:00' WHERE KAYITNO = :K",
        {{":K", kayitno}});
    click(*w, "btn_iptal");  // loads the row again
    QCOMPARE(text(*w, "edt_kayittarihi"), stored);
  }

  // A registration date that cannot be read stops the save with the date message; it is
  // never stored as NULL.
  void unreadableRegistrationDateIsRefused() {
    Window w = open();
    fillRequired(*w, "yeni@bayi.com.tr");
    set(*w, "edt_kayittarihi", "5.3.24");
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown,
             QStringList{"Kayıt Tarihi Alanındaki \"5.3.24\" Geçerli Bir Tarih Değil."});
    QCOMPARE(members(), 0);
    QCOMPARE(state(*w), kNew);
    QCOMPARE(KAYITISLEMTURU, "YENİ");
  }

  // The member saves a new phone number while an administrator has meanwhile deactivated the
  // account, moved its sector and corrected its date: the save keeps what the member cannot
  // change as the administrator left it.
  void accountSaveKeepsTheAdministratorsChanges() {
    auto& server = TestServer::instance();
    const int own = addMember("bayi@ornek.com.tr", "Gizli.1", "ORNEK");
    server.exec(
        "UPDATE KULLANICILAR SET SEKTOR = 'GALVORA', KAYITTARIHI = '2024-03-01' "
        "WHERE KAYITNO = :K",
        {{":K", own}});
    Window w = openSignedIn(own);
    QCOMPARE(text(*w, "edt_durum"), "A");
    server.exec(
        "UPDATE KULLANICILAR SET DURUM = 'P', SEKTOR = 'BAŞKA', KAYITTARIHI = '2020-01-02' "
        "WHERE KAYITNO = :K",
        {{":K", own}});
    click(*w, "btn_degistir");
    set(*w, "edt_cepno", "0555 000 00 00");
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(state(*w), kLocked);
    QCOMPARE(column("CEPNO", own).toString(), "0555 000 00 00");
    QCOMPARE(column("DURUM", own).toString(), "P");
    QCOMPARE(column("SEKTOR", own).toString(), "BAŞKA");
    QCOMPARE(column("KAYITTARIHI", own).toDate(), QDate(2020, 1, 2));
  }

  // Somebody saved the member row after this window loaded it: another window, another
  // program (which knows of no version), or the member's own account on its member schema.
  // The save asks, naming what changed; Yes saves the boxes, No shows the stored row.
  void changedMeanwhileAsks_data() {
    QTest::addColumn<QString>("writer");  // "window" or "program"
    QTest::addColumn<bool>("ownAccount");
    QTest::addColumn<bool>("saveAnyway");
    QTest::newRow("another window, save anyway") << "window" << false << true;
    QTest::newRow("another window, reload") << "window" << false << false;
    QTest::newRow("another program, save anyway") << "program" << false << true;
    QTest::newRow("another program, reload") << "program" << false << false;
    QTest::newRow("another window, own account, reload") << "window" << true << false;
  }
  void changedMeanwhileAsks() {
    QFETCH(QString, writer);
    QFETCH(bool, ownAccount);
    QFETCH(bool, saveAnyway);
    auto& server = TestServer::instance();
    const int own = addMember("bayi@ornek.com.tr", "Gizli.1", "ORNEK");
    std::unique_ptr<Database> ownLink;
    Database* link = db.get();
    if (ownAccount) {
      server.giveAccount(own, "Gizli.1");
      ownLink = std::make_unique<Database>(
          server.memberSchemaSettings().asMember(QString("u%1").arg(own), "Gizli.1"));
      FailurePresenter::attach(*ownLink);
      QVERIFY(ownLink->open());
      link = ownLink.get();
    }
    const auto openOwn = [&] {
      shared().SIRKET = shared().kullanici_kayitno = QString::number(own);
      Window w = std::make_unique<Tfrm_kullanicikaydi>(*link);
      w->show();
      return w;
    };
    Window w = openOwn();
    const int versionBefore = column("SURUM", own).toInt();
    click(*w, "btn_degistir");
    set(*w, "edt_cepno", "0555 000 00 00");
    if (writer == "window") {
      Window other = openOwn();
      click(*other, "btn_degistir");
      set(*other, "edt_firmaadi", "Başka Firma");
      click(*other, "btn_kaydet");
      QCOMPARE(dialogs.shown, QStringList{});
    } else {
      server.exec("UPDATE KULLANICILAR SET FIRMAADI = 'Başka Firma' WHERE KAYITNO = :K",
                  {{":K", own}});
    }
    QCOMPARE(column("FIRMAADI", own).toString(), "Başka Firma");
    // The row's version rose with that save, whoever made it.
    QCOMPARE(column("SURUM", own).toInt(), versionBefore + 1);
    dialogs.answers << saveAnyway;
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.questions.size(), 1);
    QVERIFY2(
        dialogs.questions[0].startsWith(changed_meanwhile::heading(changed_meanwhile::kMember)),
        qPrintable(dialogs.questions[0]));
    QVERIFY2(dialogs.questions[0].contains("Firma Adı: Firma → Başka Firma"),
             qPrintable(dialogs.questions[0]));
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(state(*w), kLocked);
    QCOMPARE(column("FIRMAADI", own).toString(), saveAnyway ? "Firma" : "Başka Firma");
    QCOMPARE(column("CEPNO", own).toString(), saveAnyway ? "0555 000 00 00" : "0532");
    QCOMPARE(text(*w, "edt_firmaadi"), saveAnyway ? "Firma" : "Başka Firma");
    // The window's next save starts from the row it now shows.
    dialogs.clear();
    click(*w, "btn_degistir");
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.questions, QStringList{});
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(state(*w), kLocked);
  }

  // The question lists what changed as the vehicle editor's does: captions, "(boş)" for an
  // emptied box, twelve changes and how many more.
  void changedMeanwhileListsTwelve() {
    auto& server = TestServer::instance();
    const int own = addMember("bayi@ornek.com.tr", "Gizli.1", "ORNEK");
    Window w = openSignedIn(own);
    click(*w, "btn_degistir");
    set(*w, "edt_semt", "Moda");
    server.exec(
        "UPDATE KULLANICILAR SET FIRMAADI = '', YETKILI1 = 'a', CEPNO1 = 'b', YETKILI2 = 'c', "
        "CEPNO2 = 'd', YETKILI3 = 'e', CEPNO3 = 'f', TCKIMLIKNO = 'g', TEL1 = 'h', TEL2 = 'i', "
        "FAX = 'j', VDAIRESI = 'k', VNO = 'l', WEB = 'm' WHERE KAYITNO = :K",
        {{":K", own}});
    dialogs.answers << false;
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.questions.size(), 1);
    const QStringList lines = dialogs.questions[0].split('\n');
    QCOMPARE(lines.mid(0, 3),
             (QStringList{"Bu üye bilgileri siz açtıktan sonra başka biri tarafından değiştirildi.",
                          "", "Değişenler:"}));
    QCOMPARE(lines[3], "Firma Adı: Firma → (boş)");
    QCOMPARE(lines[4], "Yetkili: (boş) → a");
    QCOMPARE(lines[15], "… ve 2 alan daha");
    QCOMPARE(lines.last(),
             "Hayır: bilgiler yeniden yüklenir, sizin değişiklikleriniz kaydedilmez.");
    QCOMPARE(column("SEMT", own).toString(), "");
    QCOMPARE(text(*w, "edt_yetkili1"), "a");
  }

  // A new password in a save that finds the member row changed: "Hayır" leaves the account's
  // password as it was. Only a row changed after the account took the new password (which
  // commits on its own) can no longer spare it: that question says so.
  void passwordChangeMeetsAChangedRow_data() {
    QTest::addColumn<bool>("changedAfterTheCheck");
    QTest::newRow("changed before the save") << false;
    QTest::newRow("changed again while the first question is open") << true;
  }
  void passwordChangeMeetsAChangedRow() {
    QFETCH(bool, changedAfterTheCheck);
    auto& server = TestServer::instance();
    const int own = addMember("bayi@ornek.com.tr", "Gizli.1", "ORNEK");
    server.giveAccount(own, "Gizli.1");
    Database link(server.memberSchemaSettings().asMember(QString("u%1").arg(own), "Gizli.1"));
    FailurePresenter::attach(link);
    QVERIFY(link.open());
    const QString storedHash = column("SIFRE", own).toString();
    shared().SIRKET = shared().kullanici_kayitno = QString::number(own);
    Window w = std::make_unique<Tfrm_kullanicikaydi>(link);
    w->show();
    click(*w, "btn_degistir");
    set(*w, "edt_sifre", "Yeni.Sifre1");
    server.exec("UPDATE KULLANICILAR SET FIRMAADI = 'Başka Firma' WHERE KAYITNO = :K",
                {{":K", own}});
    if (changedAfterTheCheck) {
      dialogs.answers << true << false;
      dialogs.whileAsking = [&] {
        server.exec("UPDATE KULLANICILAR SET FIRMASLOGANI = 'Yeni slogan' WHERE KAYITNO = :K",
                    {{":K", own}});
      };
    } else {
      dialogs.answers << false;
    }
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(dialogs.questions.size(), changedAfterTheCheck ? 2 : 1);
    const QString last = dialogs.questions.last().split('\n').last();
    QCOMPARE(last, changedAfterTheCheck ? "Hayır: bilgiler yeniden yüklenir; yeni şifreniz "
                                          "kaydedildi, diğer değişiklikleriniz kaydedilmez."
                                        : "Hayır: bilgiler yeniden yüklenir, sizin "
                                          "değişiklikleriniz kaydedilmez.");
    QCOMPARE(state(*w), kLocked);
    QCOMPARE(text(*w, "edt_firmaadi"), "Başka Firma");
    QCOMPARE(column("FIRMAADI", own).toString(), "Başka Firma");
    // What the last question said is what holds.
    QCOMPARE(signsIn(own, "Yeni.Sifre1"), changedAfterTheCheck);
    QCOMPARE(signsIn(own, "Gizli.1"), !changedAfterTheCheck);
    if (!changedAfterTheCheck) QCOMPARE(column("SIFRE", own).toString(), storedHash);
  }

  // The user stops waiting for a registration that the server completes all the same (its
  // order to stop never arrives: new links of the registration account are refused then, and
  // the link given up ends only on the program's side). The
  // window says that the outcome is open, and the next Kaydet finds the member the server made,
  // whatever address the box holds now, instead of refusing the address or making another.
  void cancelledRegistrationIsSettledBeforeTheNextSave_data() {
    QTest::addColumn<QString>("nextEmail");
    QTest::newRow("same address") << "iptal@bayi.com.tr";
    QTest::newRow("another address") << "baska@bayi.com.tr";
  }
  void cancelledRegistrationIsSettledBeforeTheNextSave() {
    QFETCH(QString, nextEmail);
    auto& server = TestServer::instance();
    const QString account =
        server
            .scalar(
                "SELECT CONCAT(QUOTE(User), '@', QUOTE(Host)) FROM mysql.global_priv "
                "WHERE User = 'galvora_kayit'")
            .toString();
    const auto unlock =
        qScopeGuard([&] { server.exec("ALTER USER " + account + " ACCOUNT UNLOCK"); });
    // Through a relay, so that the server does not learn that the program gave up the link.
    QTemporaryDir folder;
    SocketProxy proxy(folder.filePath("kayit.sock"), server.server().socketPath());
    QVERIFY(proxy.isListening());
    Settings relayed = server.memberSchemaSettings().asRegistration();
    relayed.socket = proxy.path();
    Database link(relayed);
    FailurePresenter::attach(link);
    QVERIFY(link.open());
    shared().kullanici_kayitno.clear();
    Window w = std::make_unique<Tfrm_kullanicikaydi>(link);
    w->show();
    fillRequired(*w, "iptal@bayi.com.tr");
    SqlLink holder(linkSettings(server.settings()));
    QVERIFY(!holder.connect());
    QVERIFY(!holder.command("START TRANSACTION"));
    QVERIFY(holder.query("SELECT SAYI FROM UYEKAYITHIZI WHERE KIMLIK = 1 FOR UPDATE"));
    const auto registrationWaits = [&] {
      return server
                 .scalar(
                     "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                     "WHERE ID <> CONNECTION_ID() AND INFO LIKE '%UYEKAYITHIZI%FOR UPDATE'")
                 .toInt() > 0;
    };
    bool cancelled = false;
    WindowTicker ticker;
    ticker.onTick = [&](qint64) {
      if (cancelled || !waiting::box() || !waiting::box()->isVisible() || !registrationWaits())
        return;
      server.exec("ALTER USER " + account + " ACCOUNT LOCK");
      cancelled = pressCancelWhenShown();
    };
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    ticker.onTick = nullptr;
    QVERIFY(cancelled);
    QCOMPARE(state(*w), kNew);
    QCOMPARE(dialogs.shown.size(), 1);
    QVERIFY2(dialogs.shown[0].contains("sonucu beklenmedi"), qPrintable(dialogs.shown[0]));
    // The server goes on with the registration once the lock is free.
    server.exec("ALTER USER " + account + " ACCOUNT UNLOCK");
    QVERIFY(!holder.command("COMMIT"));
    QTRY_COMPARE_WITH_TIMEOUT(
        server
            .scalar("SELECT COUNT(*) FROM UYEHESAPLARI h JOIN KULLANICILAR k USING (KAYITNO) "
                    "WHERE k.EMAIL = 'iptal@bayi.com.tr' AND h.TAMAM = 1")
            .toInt(),
        1, 20000);
    const int kayitno = server.scalar("SELECT KAYITNO FROM KULLANICILAR").toInt();
    dialogs.clear();
    dialogs.answers = {true};
    set(*w, "edt_email", nextEmail);
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown.size(), 1);
    QVERIFY2(dialogs.shown[0].contains("sunucuda tamamlanmış"), qPrintable(dialogs.shown[0]));
    QCOMPARE(members(), 1);
    QCOMPARE(state(*w), kLocked);
    QCOMPARE(KAYITISLEMTURU, "ESKİ");
    QCOMPARE(shared().kullanici_kayitno, QString::number(kayitno));
    QCOMPARE(text(*w, "edt_email"), "iptal@bayi.com.tr");
    // The window works on as the new member.
    dialogs.clear();
    click(*w, "btn_degistir");
    set(*w, "edt_semt", "Moda");
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(column("SEMT", kayitno).toString(), "Moda");
  }

  // The next number cannot be read: the window does not go on into the New state with a
  // number it does not have; the failure is shown and nothing of the registration is prepared.
  void failedNextNumberStopsThePreparation_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("server stopped") << "stopped";
    QTest::newRow("no row for the table") << "no row";
  }
  void failedNextNumberStopsThePreparation() {
    QFETCH(QString, failure);
    auto& server = TestServer::instance();
    KAYITISLEMTURU = "ESKİ";  // left by an earlier opening
    if (failure == "stopped") server.stop();
    if (failure == "no row") server.exec("RENAME TABLE KULLANICILAR TO KULLANICILAR_YOK");
    Window w = open();
    if (failure == "stopped") server.start();
    if (failure == "no row") server.exec("RENAME TABLE KULLANICILAR_YOK TO KULLANICILAR");
    if (failure == "stopped") {
      QCOMPARE(dialogs.shown.value(0), "qry_uyari");
      QVERIFY(dialogs.shown.contains(FailurePresenter::kConnectionProblem));
    } else {
      QCOMPARE(dialogs.shown, QStringList{kNoNextNumber});
    }
    QVERIFY(state(*w) != kNew);
    QCOMPARE(text(*w, "edt_kayitno"), QString());
    QCOMPARE(text(*w, "edt_userkod"), QString());
    QCOMPARE(text(*w, "edt_kayittarihi"), QString());
    QCOMPARE(text(*w, "edt_ulke"), QString());
    QCOMPARE(shared().kullanici_kayitno, QString());
    QCOMPARE(KAYITISLEMTURU, "ESKİ");
    QCOMPARE(dialogs.questions, QStringList{});
  }

  // The choice boxes take the typed text as typed, like the editor's drop-downs: no completion
  // from their lists, and the lists never grow.
  void choiceBoxesKeepTheTypedText_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("next");
    QTest::newRow("province, beginning of an item") << "edt_il"
                                                    << "IL"
                                                    << "ANK"
                                                    << "edt_ulke";
    QTest::newRow("province, an item in other case") << "edt_il"
                                                     << "IL"
                                                     << "ankara"
                                                     << "edt_ulke";
    QTest::newRow("country") << "edt_ulke"
                             << "ULKE"
                             << "ALM"
                             << "edt_tel1";
    QTest::newRow("district") << "edt_ilce"
                              << "ILCE"
                              << "ACI"
                              << "edt_il";
  }
  void choiceBoxesKeepTheTypedText() {
    QFETCH(QString, box);
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, next);
    Window w = open();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    auto* choice = child<QComboBox>(*w, qPrintable(box));
    const int items = choice->count();
    choice->setFocus();
    choice->lineEdit()->clear();
    QTest::keyClicks(choice->lineEdit(), typed);
    QCOMPARE(choice->currentText(), typed);
    QTest::keyClick(choice->lineEdit(), Qt::Key_Return);
    QCOMPARE(boxOf(QApplication::focusWidget())->objectName(), next);
    QCOMPARE(text(*w, qPrintable(box)), typed);
    QCOMPARE(choice->count(), items);
    fillRequired(*w, "yeni@bayi.com.tr");
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(::column(column, text(*w, "edt_kayitno").toInt()).toString(), typed);
  }

  // Another company's number, or one that does not exist, shows the number alone, locked.
  void loadFindsNoRow_data() {
    QTest::addColumn<bool>("otherCompany");
    QTest::newRow("other company") << true;
    QTest::newRow("no such number") << false;
  }
  void loadFindsNoRow() {
    QFETCH(bool, otherCompany);
    auto& server = TestServer::instance();
    const int own = server.addMember("bayi@ornek.com.tr", "x");
    const int other = server.addMember("diger@ornek.com.tr", "x");
    shared().SIRKET = QString::number(own);
    const QString number = otherCompany ? QString::number(other) : "999";
    Window w = open(number);
    QCOMPARE(state(*w), kLocked);
    QCOMPARE(text(*w, "edt_kayitno"), number);
    QCOMPARE(text(*w, "edt_email"), QString());
    QCOMPARE(dialogs.shown, QStringList{});
    // Saving cannot reach the other member's row.
    click(*w, "btn_degistir");
    fillRequired(*w, "kimse@ornek.com.tr");
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{kNoSuchMember});
    QCOMPARE(state(*w), kChanging);
    QCOMPARE(column("EMAIL", other).toString(), "diger@ornek.com.tr");
  }

  // Two windows prepared at once show the same predicted number; each member still ends with
  // its own number in its codes, and a later save changes only its own row.
  void overlappingRegistrationsKeepTheirOwnNumbers() {
    Window first = open();
    Window second = open();
    QCOMPARE(text(*first, "edt_kayitno"), text(*second, "edt_kayitno"));
    fillRequired(*second, "ikinci@bayi.com.tr", "ikinci");
    dialogs.answers = {true};
    click(*second, "btn_kaydet");
    // The other registration ran in another program, whose module state is its own.
    KAYITISLEMTURU = "YENİ";
    fillRequired(*first, "birinci@bayi.com.tr", "birinci");
    dialogs.answers = {true};
    click(*first, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(members(), 2);
    auto& server = TestServer::instance();
    const int firstNo = server
                            .scalar(
                                "SELECT KAYITNO FROM KULLANICILAR WHERE EMAIL = "
                                "'birinci@bayi.com.tr'")
                            .toInt();
    const int secondNo = text(*second, "edt_kayitno").toInt();
    QCOMPARE(text(*first, "edt_kayitno"), QString::number(firstNo));
    QCOMPARE(secondNo, firstNo - 1);
    for (int no : {firstNo, secondNo})
      for (const char* code : {"SIRKETKODU", "KULLANICIKODU", "USERKOD"})
        QCOMPARE(column(code, no).toString(), QString::number(no));

    click(*first, "btn_degistir");
    set(*first, "edt_sifre", "degisti");
    set(*first, "edt_firmakisaadi", "BİRİNCİ");
    click(*first, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(column("FIRMAKISAADI", firstNo).toString(), "BİRİNCİ");
    QVERIFY(passwordMatches(column("SIFRE", firstNo).toString(), "degisti"));
    QCOMPARE(column("EMAIL", secondNo).toString(), "ikinci@bayi.com.tr");
    QVERIFY(passwordMatches(column("SIFRE", secondNo).toString(), "ikinci"));
    QCOMPARE(column("FIRMAKISAADI", secondNo).toString(), QString());
  }

  // The other registration commits while this one's question is open: no lock is held then, and
  // the server refuses the second row with that address.
  void sameEmailRegisteredDuringTheQuestion() {
    Window w = open();
    fillRequired(*w, "ayni@bayi.com.tr");
    dialogs.whileAsking = [] { TestServer::instance().addMember("ayni@bayi.com.tr", "diger"); };
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{kTakenNew});
    QCOMPARE(members("ayni@bayi.com.tr"), 1);
    QCOMPARE(state(*w), kNew);
  }

  // Registrations that overlap with another program's under READ COMMITTED, where a locking
  // read takes no gap lock: the server's unique index lets exactly one address in, and the
  // window that loses says so.
  void overlappingRegistrationsUnderReadCommitted_data() {
    QTest::addColumn<QString>("order");
    QTest::newRow("other checked first, inserts after this one") << "checked";
    QTest::newRow("other inserted first, commits while this one waits") << "inserted";
    QTest::newRow("change to an address being registered") << "change";
  }
  void overlappingRegistrationsUnderReadCommitted() {
    QFETCH(QString, order);
    const QString email = "yaris@bayi.com.tr";
    auto& server = TestServer::instance();
    server.exec("SET GLOBAL tx_isolation = 'READ-COMMITTED'");
    const auto restore = qScopeGuard([&] { server.exec("SET GLOBAL tx_isolation = DEFAULT"); });
    const int own = order == "change" ? addMember("kendi@bayi.com.tr", "Gizli.1") : 0;
    Database readCommitted(own ? server.settings()
                               : server.memberSchemaSettings().asRegistration());
    FailurePresenter::attach(readCommitted);
    QVERIFY(readCommitted.open());
    if (own) shared().SIRKET = QString::number(own);
    shared().kullanici_kayitno = own ? QString::number(own) : QString();
    Window w = std::make_unique<Tfrm_kullanicikaydi>(readCommitted);
    w->show();
    if (own) {
      click(*w, "btn_degistir");
      set(*w, "edt_email", email);
    } else {
      fillRequired(*w, email);
    }

    // The other program: check, then insert, in one READ COMMITTED transaction.
    SqlLink other(server.server().adminLink("vistakodata"));
    QVERIFY(!other.connect());
    QVERIFY(!other.command("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    QVERIFY(!other.command("START TRANSACTION"));
    auto seen = other.query("SELECT KAYITNO FROM KULLANICILAR WHERE EMAIL = :E FOR UPDATE",
                            {{":E", email}});
    QVERIFY(seen && seen->isEmpty());
    const QString insert = "INSERT INTO KULLANICILAR (EMAIL) VALUES (:E)";
    std::thread committer;
    if (order != "checked") {
      QVERIFY(other.execute(insert, {{":E", email}}));
      // Commit once this window's statement waits for the other's row.
      committer = std::thread([&] {
        SqlLink watch(server.server().adminLink("vistakodata"));
        if (!watch.connect())
          for (int i = 0; i < 1000; ++i) {
            auto waiting = watch.query(
                "SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT'");
            if (waiting && waiting->next() && waiting->value(0).toInt() > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        other.command("COMMIT");
      });
    }
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    if (committer.joinable()) committer.join();

    if (order == "checked") {
      // This registration came first; the other program's insert is refused.
      QCOMPARE(dialogs.shown, QStringList{});
      QCOMPARE(state(*w), kLocked);
      auto late = other.execute(insert, {{":E", email}});
      other.command(late ? "COMMIT" : "ROLLBACK");
      QVERIFY(!late);
      QCOMPARE(late.failure().kind, FailureClass::DuplicateKey);
    } else {
      QCOMPARE(dialogs.shown, QStringList{own ? kTakenChange : kTakenNew});
      QCOMPARE(state(*w), own ? kChanging : kNew);
      QCOMPARE(w->focusWidget()->objectName(), "edt_email");
    }
    QCOMPARE(members(email), 1);
    if (own) QCOMPARE(column("EMAIL", own).toString(), "kendi@bayi.com.tr");
  }

  void closeAndCancel_data() {
    QTest::addColumn<QString>("from");    // state before
    QTest::addColumn<QString>("action");  // "close", "closeBox", "cancel", "escape"
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<bool>("open");        // still open afterwards
    QTest::addColumn<QString>("after");    // state afterwards (while open)
    QTest::addColumn<bool>("numberKept");  // kullanici_kayitno as before
    QTest::newRow("new, close, yes")
        << kNew << "close" << QList<bool>{true} << QStringList{kLeaveNew} << false << "" << false;
    QTest::newRow("new, close box, no") << kNew << "closeBox" << QList<bool>{false}
                                        << QStringList{kLeaveNew} << true << kNew << true;
    QTest::newRow("changing, close box, yes") << kChanging << "closeBox" << QList<bool>{true}
                                              << QStringList{kLeaveChange} << false << "" << false;
    QTest::newRow("changing, close, no") << kChanging << "close" << QList<bool>{false}
                                         << QStringList{kLeaveChange} << true << kChanging << true;
    QTest::newRow("locked, close")
        << kLocked << "close" << QList<bool>{} << QStringList{} << false << "" << true;
    QTest::newRow("new, cancel") << kNew << "cancel" << QList<bool>{} << QStringList{} << true
                                 << kLocked << true;
    QTest::newRow("changing, escape")
        << kChanging << "escape" << QList<bool>{} << QStringList{} << true << kLocked << true;
  }
  void closeAndCancel() {
    QFETCH(QString, from);
    QFETCH(QString, action);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, questions);
    QFETCH(bool, open);
    QFETCH(QString, after);
    QFETCH(bool, numberKept);
    const int own = addMember("bayi@ornek.com.tr", "x", "ORNEK");
    Window w = from == kNew ? this->open() : openSignedIn(own);
    if (from == kChanging) click(*w, "btn_degistir");
    QCOMPARE(state(*w), from);
    set(*w, "edt_firmakisaadi", "KAYDEDİLMEDİ");
    const QString number = shared().kullanici_kayitno;
    dialogs.answers = answers;
    if (action == "close") click(*w, "btn_kapat");
    if (action == "closeBox") w->close();
    if (action == "cancel") click(*w, "btn_iptal");
    if (action == "escape") QTest::keyClick(child(*w, "edt_firmakisaadi"), Qt::Key_Escape);
    QCOMPARE(dialogs.questions, questions);
    QCOMPARE(w->isVisible(), open);
    if (open) QCOMPARE(state(*w), after);
    QCOMPARE(shared().kullanici_kayitno, numberKept ? number : QString());
    if (action == "cancel" || action == "escape") {
      QCOMPARE(KAYITISLEMTURU, QString());
      // A new registration is dropped whole, its number included; a change is reloaded.
      QCOMPARE(text(*w, "edt_kayitno"), from == kNew ? QString() : QString::number(own));
      QCOMPARE(text(*w, "edt_firmakisaadi"), from == kNew ? QString() : "ORNEK");
      QCOMPARE(text(*w, "edt_ulke"), QString());
    }
    QCOMPARE(dialogs.shown, QStringList{});
  }

  // After cancelling a registration nothing is shown; "Değiştir" and a save must not write the
  // typed data anywhere, even when the predicted number now belongs to another registration.
  void cancelledRegistrationCannotBeSavedAsAChange() {
    Window w = open();
    const int predicted = text(*w, "edt_kayitno").toInt();
    click(*w, "btn_iptal");
    const int other = TestServer::instance().addMember("diger@ornek.com.tr", "diger");
    QCOMPARE(other, predicted);
    click(*w, "btn_degistir");
    QCOMPARE(state(*w), kChanging);
    fillRequired(*w, "ben@ornek.com.tr", "benim");
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{kNoSuchMember});
    QCOMPARE(state(*w), kChanging);
    QCOMPARE(members(), 1);
    QCOMPARE(column("EMAIL", other).toString(), "diger@ornek.com.tr");
    QVERIFY(passwordMatches(column("SIFRE", other).toString(), "diger"));
  }

  // Enter moves to the next control in tab order and never breaks a memo's line.
  void enterMovesOn_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");
    QTest::newRow("memo") << "edt_firmaadi" << int(Qt::Key_Return) << "edt_firmakisaadi";
    QTest::newRow("memo, keypad Enter") << "edt_adres" << int(Qt::Key_Enter) << "edt_semt";
    QTest::newRow("text box") << "edt_yetkili1" << int(Qt::Key_Return) << "edt_cepno";
    QTest::newRow("choice box") << "edt_ilce" << int(Qt::Key_Return) << "edt_il";
    QTest::newRow("last of the first page")
        << "edt_fax" << int(Qt::Key_Return) << "edt_firmatanitimi";
  }
  void enterMovesOn() {
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);
    Window w = open();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QWidget* box = child(*w, qPrintable(from));
    box->setFocus();
    QTest::keyClicks(box, "QX");  // no suggestion begins so
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(boxOf(QApplication::focusWidget())->objectName(), to);
    QVERIFY(text(*w, qPrintable(from)).endsWith("QX"));
    QVERIFY(!text(*w, qPrintable(from)).contains('\n'));
    QVERIFY(w->isVisible());
    QCOMPARE(dialogs.shown, QStringList{});
  }

  void focusedBoxIsAqua() {
    Window w = open();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    const QColor aqua(0, 255, 255), white(255, 255, 255);
    for (const char* name : {"edt_email", "edt_adres", "edt_il"}) {
      child(*w, name)->setFocus();
      QCOMPARE(boxColour(child(*w, name)), aqua);
      QCOMPARE(boxColour(child(*w, "edt_firmaadi")), white);
    }
    // Another kind of control changes no colour.
    child(*w, "btn_degistir")->setEnabled(true);
    child(*w, "btn_degistir")->setFocus();
    QCOMPARE(boxColour(child(*w, "edt_il")), aqua);
  }

  // A refused value (too long for its column) is reported by the connection's error handler;
  // the window stays in its state with the boxes as they were.
  void databaseFailureKeepsTheState_data() {
    QTest::addColumn<bool>("changing");
    QTest::newRow("insert") << false;
    QTest::newRow("update") << true;
  }
  void databaseFailureKeepsTheState() {
    QFETCH(bool, changing);
    const int own = addMember("bayi@ornek.com.tr", "x", "ORNEK");
    Window w = changing ? openSignedIn(own) : open();
    if (changing) click(*w, "btn_degistir");
    if (!changing) fillRequired(*w, "yeni@ornek.com.tr");
    const QString tooLong(51, QChar(u'Ş'));
    set(*w, "edt_firmakisaadi", tooLong);
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown.value(0), "Query1");  // the failing component, then the error
    QCOMPARE(dialogs.shown.size(), 2);
    QCOMPARE(state(*w), changing ? kChanging : kNew);
    QCOMPARE(text(*w, "edt_firmakisaadi"), tooLong);
    QCOMPARE(members(), 1);
    QCOMPARE(column("FIRMAKISAADI", own).toString(), "ORNEK");
  }

  // Not a test: with GALVORA_MEMBER_SHOTS set to a folder (scripts/screenshots-member.sh, under
  // a real X display), saves the screen with both pages in the New and Locked states.
  void screenshots() {
    const QString folder = qEnvironmentVariable("GALVORA_MEMBER_SHOTS");
    if (folder.isEmpty()) QSKIP("GALVORA_MEMBER_SHOTS not set");
    addMember("ilk@ornek.com.tr", "x");
    Window w = open();
    const QList<std::pair<const char*, const char*>> sample{
        {"edt_firmaadi", "Yıldız Otomotiv Ticaret Ltd. Şti."},
        {"edt_firmakisaadi", "YILDIZ OTO"},
        {"edt_firmaslogani", "Güvenilir ikinci el"},
        {"edt_yetkili1", "Ayşe Yılmaz"},
        {"edt_cepno", "0532 111 22 33"},
        {"edt_tckimlikno", "12345678901"},
        {"edt_vdairesi", "ÇANKAYA"},
        {"edt_vno", "1234567890"},
        {"edt_web", "www.yildizoto.com.tr"},
        {"edt_email", "bilgi@yildizoto.com.tr"},
        {"edt_sifre", "Gizli.42"},
        {"edt_adres", "Atatürk Bulvarı No: 12"},
        {"edt_semt", "Kızılay"},
        {"edt_ilce", "ÇANKAYA"},
        {"edt_il", "ANKARA"},
        {"edt_tel1", "0312 444 55 66"},
        {"edt_cepno1", "0533 222 33 44"},
        {"edt_firmatanitimi", "1998'den beri Ankara'da ikinci el otomobil alım satımı."},
        {"edt_yetkili2", "Mehmet Öztürk"},
        {"edt_cepno2", "0542 555 66 77"}};
    for (const auto& [box, value] : sample) set(*w, box, value);
    w->activateWindow();
    child(*w, "edt_email")->setFocus();  // the focus colour
    auto shoot = [&](const QString& state) {
      const QStringList pages{"kullanici-bilgileri", "ek-bilgi"};
      for (int page = 0; page < pages.size(); ++page) {
        child<QTabWidget>(*w, "PageControl1")->setCurrentIndex(page);
        QTest::qWait(400);
        const QString path = QString("%1/member-%2-%3.png").arg(folder, pages[page], state);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
      }
      child<QTabWidget>(*w, "PageControl1")->setCurrentIndex(0);
    };
    QTest::qWait(500);
    shoot("yeni");
    dialogs.answers = {true};
    click(*w, "btn_kaydet");
    QCOMPARE(dialogs.shown, QStringList{});
    shoot("kilitli");
  }
};

QTEST_MAIN(MemberWindowTest)
#include "tst_member_window.moc"
