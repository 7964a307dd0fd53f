// Shared values and helpers: SQL dates, the NULL default, the program folder, the settings
// file, per-user protection of secrets and password hashes.
#include "account_key.h"
#include "clock.h"
#include "database.h"
#include "password_hash.h"
#include "paths.h"
#include "regional_text.h"
#include "settings.h"
#include "shared_values.h"
#include "test_environment.h"
#include "user_secret.h"

#include <sys/stat.h>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The file's permission bits as the system keeps them.
int modeOf(const QString& path) {
  struct stat info {};
  // Masking with 0777 keeps only the read, write and execute bits for owner, group and others, so
  // a private file compares equal to 0600 whatever its type bits; a failed stat gives -1, which
  // never equals a mode, so a missing file fails the comparison instead of passing.
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}
}  // namespace

// Qt Test runs each private slot as a test in declaration order; a slot with a twin ending in
// _data runs once per row added there, and QFETCH reads that row's columns by name and type.
class SharedValuesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before the first test, so every later slot sees the same prepared environment.
  void initTestCase() { initTestEnvironment(); }

  // Each row pairs a default locale with a date and the text expected from it; the expected text
  // is always year-month-day with hyphens and leading zeros, whatever separator or order the
  // locale itself uses.
  void dateForMySql_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    const QLocale american(QLocale::English, QLocale::UnitedStates);  // slash separator
    QTest::newRow("tr full stop") << turkish << QDate(2017, 3, 5) << "2017-03-05";
    QTest::newRow("en slash") << american << QDate(2017, 3, 5) << "2017-03-05";
    // A leap day checks that the day and month are taken from the date itself and not rebuilt from
    // a fixed calendar.
    QTest::newRow("leap day") << turkish << QDate(2016, 2, 29) << "2016-02-29";
    QTest::newRow("year 1980") << american << QDate(1980, 12, 31) << "1980-12-31";
  }
  void dateForMySql() {
    QFETCH(QLocale, locale);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    // setDefault changes the process-wide default locale, so DateForMySql is exercised under the
    // row's locale rather than the one left by an earlier test.
    QLocale::setDefault(locale);
    QCOMPARE(DateForMySql(date), expected);
    // Puts back the Turkish default that the other tests assume.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  }

  // Without a real regional setting (C, C.UTF-8, POSIX) the program writes and reads Turkish
  // dates and amounts; a real one is followed.
  void programLocaleFollowsARealRegionalSetting_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("date");    // 15 January 2027 as typed and shown
    QTest::addColumn<QString>("amount");  // 17665000 as "Özet" shows it
    QTest::addColumn<QString>("month");   // January's name on the calendar
    // The three rows without a real regional setting expect exactly the Turkish results of the
    // tr_TR row: day.month.year with leading zeros, full stops grouping thousands, a comma before
    // the decimals and the Turkish month name.
    QTest::newRow("C.UTF-8") << "C.UTF-8"
                             << "15.01.2027"
                             << "17.665.000,00"
                             << "Ocak";
    QTest::newRow("POSIX") << "POSIX"
                           << "15.01.2027"
                           << "17.665.000,00"
                           << "Ocak";
    QTest::newRow("C") << "C"
                       << "15.01.2027"
                       << "17.665.000,00"
                       << "Ocak";
    QTest::newRow("tr_TR") << "tr_TR.UTF-8"
                           << "15.01.2027"
                           << "17.665.000,00"
                           << "Ocak";
    // A real American setting is kept: month first without leading zeros, commas grouping
    // thousands, a full stop before the decimals.
    QTest::newRow("en_US") << "en_US.UTF-8"
                           << "1/15/2027"
                           << "17,665,000.00"
                           << "January";
    // German shares the Turkish date and amount forms but not the month name, which shows a real
    // setting is followed rather than replaced by Turkish.
    QTest::newRow("de_DE") << "de_DE.UTF-8"
                           << "15.01.2027"
                           << "17.665.000,00"
                           << "Januar";
  }
  void programLocaleFollowsARealRegionalSetting() {
    QFETCH(QString, system);
    QFETCH(QString, date);
    QFETCH(QString, amount);
    QFETCH(QString, month);
    // QLocale built from a name such as "C.UTF-8" stands for what the system would report;
    // programLocale decides from it, and readDate must parse the row's typed date back to 15
    // January 2027 with the chosen locale.
    const QLocale locale = regional::programLocale(QLocale(system));
    QCOMPARE(regional::readDate(date, locale), QDate(2027, 1, 15));
    // The 'f' format with precision 2 always writes two decimals; the grouping and decimal marks
    // come from the chosen locale, giving for example 17.665.000,00 or 17,665,000.00.
    QCOMPARE(locale.toString(17665000.0, 'f', 2), amount);
    // Month numbers start at 1, so this is January's stand-alone name.
    QCOMPARE(locale.standaloneMonthName(1), month);
  }

  // The program's default is that choice, for every box and calendar.
  void programLocaleBecomesTheDefault() {
    // useProgramLocale makes the choice the process default; a default-constructed QLocale on the
    // next line copies whatever the default is at that moment.
    regional::useProgramLocale();
    const QLocale chosen;
    // The default is reset before any comparison, so later tests start from Turkish even if a
    // comparison below fails and returns early; chosen keeps the value taken before the reset.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QCOMPARE(chosen, regional::programLocale(QLocale::system()));
    // Only a system reporting the C language has a known answer; on any other system the
    // expectation is whatever the system locale gives.
    if (QLocale::system().language() == QLocale::C) QCOMPARE(chosen.language(), QLocale::Turkish);
  }

  // Only a null value is replaced: a typed but null QVariant takes the second argument, while an
  // empty string and an ordinary number come back unchanged.
  void uIsNullReplacesOnlyNull() {
    // Constructing a QVariant from a meta type gives a null value of that type, as a NULL column
    // read from the database would.
    QCOMPARE(uIsNull(QVariant(QMetaType::fromType<double>()), 0), QVariant(0));
    QCOMPARE(uIsNull(QVariant(QMetaType::fromType<QString>()), "-"), QVariant("-"));
    // An empty string is not null, so it is kept and not replaced by 0.
    QCOMPARE(uIsNull(QVariant(QString("")), 0), QVariant(QString("")));
    QCOMPARE(uIsNull(QVariant(12500.5), 0), QVariant(12500.5));
  }

  void sharedValuesStartEmptyAndReset() {
    // Values are set first so that the reset has something to clear.
    shared().SIRKET = "7";
    shared().KAYITNO_ID = 12;
    resetSharedValues();
    QVERIFY(shared().SIRKET.isEmpty());
    // KAYITNO_ID compares equal to 0.0, a floating value, after the reset.
    QCOMPARE(shared().KAYITNO_ID, 0.0);
    QVERIFY(shared().frm_arac2.isNull());
  }

  void todayCanBePinned() {
    // Pinning the date makes today() return it regardless of the real clock.
    setTodayForTesting(QDate(2017, 3, 5));
    QCOMPARE(today(), QDate(2017, 3, 5));
    // An empty QDate removes the pin, after which today() follows the system date again.
    setTodayForTesting({});
    QCOMPARE(today(), QDate::currentDate());
  }

  void programFolder_data() {
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<QString>("expected");
    // An empty data folder means the folder of the running executable.
    QTest::newRow("beside the program") << "" << QCoreApplication::applicationDirPath();
    QTest::newRow("setting, trailing slash") << "/srv/Arac/"
                                             << "/srv/Arac";
    // Doubled slashes and a "." segment are tidied away as well as the trailing slash, so both
    // setting rows give the same folder.
    QTest::newRow("setting, untidy") << "/srv//Arac/./"
                                     << "/srv/Arac";
  }
  void programFolder() {
    QFETCH(QString, dataFolder);
    QFETCH(QString, expected);
    Settings settings;
    settings.dataFolder = dataFolder;
    QCOMPARE(::programFolder(settings), expected);
    // Because the folder never ends in a slash, appending "/" and a file name gives exactly one
    // separator.
    QCOMPARE(::programFolder(settings) + "/ARACTABLOAYAR.ini", expected + "/ARACTABLOAYAR.ini");
  }

  void settingsFileIsCreatedPrivateWithDefaults() {
    // The temporary folder and everything in it are removed when dir goes out of scope, so each
    // test starts from no settings file.
    QTemporaryDir dir;
    const QString path = dir.filePath("galvora.ini");
    // The file does not exist yet; loading it creates it with the defaults checked below.
    const Settings s = Settings::load(path);
    QVERIFY(QFile::exists(path));
    QCOMPARE(modeOf(path), 0600);  // nothing for group or others
    QCOMPARE(s.port, 3306);
    QCOMPARE(s.database, "vistakodata_uye");  // the member schema
    QVERIFY(s.userName.isEmpty());            // no shared account is built in
    QCOMPARE(s.registrationUser, "galvora_kayit");
    QVERIFY(s.server.isEmpty());
    QVERIFY(s.password.isEmpty());
    QVERIFY(s.vendorUrl.isEmpty());  // no address is built in
    // With no server configured, the settings count as using a local server.
    QVERIFY(s.usesLocalServer());
    QCOMPARE(s.dueDays, 30);
  }

  // The registration account's password is rewritten protected; the older shared account's
  // name and password, which the program no longer uses, leave the file.
  void clearPasswordIsRewrittenProtected() {
    QTemporaryDir dir;
    const QString path = dir.filePath("galvora.ini");
    {
      // The QSettings object lives in its own block so it is destroyed, and its values written to
      // disk, before Settings::load reads the file.
      QSettings ini(path, QSettings::IniFormat);
      ini.setValue("database/server", "db.example.net");
      ini.setValue("database/user", "wmyeogn5");
      ini.setValue("database/password", "Çok'Gizli;1");
      ini.setValue("database/registration_password", "Kayıt'Gizli;2");
    }
    // The first load still returns the clear registration password, and it rewrites the file in
    // protected form.
    const Settings first = Settings::load(path);
    QCOMPARE(first.registrationPassword, "Kayıt'Gizli;2");
    QVERIFY(first.userName.isEmpty());
    QVERIFY(first.password.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Both passwords contain "Gizli", so its absence shows neither clear form is left in the file.
    QVERIFY(!text.contains("Gizli"));
    QVERIFY(!text.contains("wmyeogn5"));
    // A line starting with "password" would be the old shared account's key; the registration keys
    // begin differently and do not match.
    QVERIFY(!text.contains("\npassword"));
    QVERIFY(text.contains("registration_password_protected="));
    // read back from protected form
    QCOMPARE(Settings::load(path).registrationPassword, "Kayıt'Gizli;2");
    QCOMPARE(Settings::load(path).server, "db.example.net");
  }

  void existingOpenSettingsFileIsClosedToOthers() {
    QTemporaryDir dir;
    const QString path = dir.filePath("galvora.ini");
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("[database]\nserver=db.example.net\n");
    }
    // The mode is set explicitly because a newly created file's bits depend on the process umask;
    // 0644 lets group and others read.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    QCOMPARE(Settings::load(path).server, "db.example.net");
    // Loading an existing file tightens it to owner-only access, not just files it creates.
    QCOMPARE(modeOf(path), 0600);
  }

  // A protected password that cannot be opened is an error the user sees, never an empty
  // password; a key file that others can read is refused.
  void unusableKeyIsAProblemNotAnEmptyPassword_data() {
    // problemPart is a piece of the message the user must see; the test checks it appears, not the
    // whole text.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("problemPart");
    QTest::newRow("missing key") << "remove"
                                 << "Anahtar dosyası yok";
    QTest::newRow("key readable by others") << "chmod"
                                            << "başka kullanıcılar";
  }
  void unusableKeyIsAProblemNotAnEmptyPassword() {
    QFETCH(QString, damage);
    QFETCH(QString, problemPart);
    QTemporaryDir dir;
    const QString path = dir.filePath("galvora.ini");
    {
      QSettings ini(path, QSettings::IniFormat);
      ini.setValue("database/registration_password", "Gizli.42");
    }
    // The first load protects the clear password, which also creates the user key file at
    // defaultKeyPath, read below.
    QCOMPARE(Settings::load(path).registrationPassword, "Gizli.42");
    QVERIFY(Settings::load(path).problem.isEmpty());
    QVERIFY(!Settings::load(path).registrationPasswordUnreadable);
    // The path is encoded once for the chmod calls, which need the file system's byte form.
    const QByteArray key = QFile::encodeName(UserSecret::defaultKeyPath());
    // The key's bytes are kept so the key can be restored after it is damaged.
    QByteArray saved;
    {
      QFile file(UserSecret::defaultKeyPath());
      QVERIFY(file.open(QIODevice::ReadOnly));
      saved = file.readAll();
    }
    // A row either removes the key or opens it to group and others.
    if (damage == "remove")
      QVERIFY(QFile::remove(UserSecret::defaultKeyPath()));
    else
      QVERIFY(::chmod(key.constData(), 0644) == 0);

    const Settings s = Settings::load(path);
    // When the key cannot be used, the password comes back empty and is flagged unreadable, so
    // callers can tell it apart from a password that was never set.
    QVERIFY(s.registrationPassword.isEmpty());
    QVERIFY(s.registrationPasswordUnreadable);  // nothing may connect with these settings
    QVERIFY2(s.problem.contains(problemPart), qPrintable(s.problem));
    // The message must not reveal the password it failed to open.
    QVERIFY(!s.problem.contains("Gizli.42"));
    // A key readable by others is refused for new secrets too: protect gives an empty result.
    if (damage == "chmod") QVERIFY(UserSecret().protect("x").isEmpty());  // nor used at all

    // Put the key back as it was for the other tests.
    QFile::remove(UserSecret::defaultKeyPath());
    // The key is written as a new file, so its bits depend on the umask; the chmod afterwards
    // makes it owner-only again as the key checks require.
    QFile file(UserSecret::defaultKeyPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(saved);
    file.close();
    QVERIFY(::chmod(key.constData(), 0600) == 0);
  }

  void environmentOverridesTheFile() {
    QTemporaryDir dir;
    // Environment variables are read by Settings::load; nothing is written to the file.
    qputenv("GALVORA_DB_SERVER", "10.0.0.5");
    qputenv("GALVORA_DB_PORT", "3307");
    const Settings s = Settings::load(dir.filePath("galvora.ini"));
    // The variables are removed right after loading, before any comparison can return early, so
    // later tests do not inherit them.
    qunsetenv("GALVORA_DB_SERVER");
    qunsetenv("GALVORA_DB_PORT");
    QCOMPARE(s.server, "10.0.0.5");
    QCOMPARE(s.port, 3307);
    // An address in a private network is still not this computer, so the settings no longer use a
    // local server.
    QVERIFY(!s.usesLocalServer());
    // The days of the coming dates: the file's, unless the environment gives them.
    QSettings(dir.filePath("galvora.ini"), QSettings::IniFormat).setValue("lists/due_days", 14);
    QCOMPARE(Settings::load(dir.filePath("galvora.ini")).dueDays, 14);
    qputenv("GALVORA_DUE_DAYS", "7");
    // The value is read before the variable is removed, so the comparison happens with the
    // environment already cleared.
    const int fromEnvironment = Settings::load(dir.filePath("galvora.ini")).dueDays;
    qunsetenv("GALVORA_DUE_DAYS");
    QCOMPARE(fromEnvironment, 7);
  }

  // A count of days that is not a whole number from 0 up is refused with a message, from the
  // file as from the environment, and the default kept.
  void badDueDaysAreRefused_data() {
    QTest::addColumn<QString>("inFile");
    QTest::addColumn<QByteArray>("inEnvironment");  // empty: not set
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("problem");
    // Each expected problem is this prefix, the refused value in double quotes, then the rule, for
    // example the prefix, "-5" in quotes and the rule text.
    const QString file = "Ayar dosyasındaki lists/due_days geçersiz: ";
    const QString rule = ". 0 ile 3650 arasında bir gün sayısı olmalıdır; 30 gün kullanılıyor.";
    QTest::newRow("file: 14") << "14" << QByteArray() << 14 << QString();
    // Zero lies inside the allowed range, so it is kept and no problem is reported.
    QTest::newRow("file: 0") << "0" << QByteArray() << 0 << QString();
    QTest::newRow("file: negative") << "-5" << QByteArray() << 30 << file + "\"-5\"" + rule;
    QTest::newRow("file: not a number") << "otuz" << QByteArray() << 30 << file + "\"otuz\"" + rule;
    QTest::newRow("file: too many") << "100000" << QByteArray() << 30 << file + "\"100000\"" + rule;
    // The file column here is a null string, so nothing is written to the file and only the
    // environment supplies the bad value.
    QTest::newRow("environment: negative")
        << QString() << QByteArray("-1") << 30
        << "GALVORA_DUE_DAYS ortam değişkeni geçersiz: \"-1\"" + rule;
  }
  void badDueDaysAreRefused() {
    QFETCH(QString, inFile);
    QFETCH(QByteArray, inEnvironment);
    QFETCH(int, days);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath("galvora.ini");
    // isNull, not isEmpty, decides whether the file gets the key; every file row gives a non-null
    // value.
    if (!inFile.isNull()) QSettings(path, QSettings::IniFormat).setValue("lists/due_days", inFile);
    if (!inEnvironment.isEmpty()) qputenv("GALVORA_DUE_DAYS", inEnvironment);
    const Settings s = Settings::load(path);
    qunsetenv("GALVORA_DUE_DAYS");
    QCOMPARE(s.dueDays, days);
    QCOMPARE(s.problem, problem);
  }

  // Unless the file or the environment says otherwise, a server that is not on this computer
  // is reached only over a verified encrypted link.
  void tlsIsRequiredForServersElsewhere_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<QString>("fileValue");       // empty: the file has no such key
    QTest::addColumn<QByteArray>("environment");  // null: not set
    QTest::addColumn<bool>("verified");
    // A socket path means the connection stays on this computer, even when a server name is also
    // given.
    const QString socket = "/run/mysqld/mysqld.sock";
    const QByteArray unset;
    QTest::newRow("program's own server") << ""
                                          << ""
                                          << "" << unset << false;
    QTest::newRow("socket") << "" << socket << "" << unset << false;
    QTest::newRow("socket beside a server name")
        << "db.example.com" << socket << "" << unset << false;
    // Mixed case still counts as localhost, so names are compared without regard to case.
    QTest::newRow("localhost") << "LocalHost"
                               << ""
                               << "" << unset << false;
    QTest::newRow("loopback address") << "127.0.0.1"
                                      << ""
                                      << "" << unset << false;
    // Any address starting 127 is loopback, not just 127.0.0.1.
    QTest::newRow("other loopback address") << "127.8.9.10"
                                            << ""
                                            << "" << unset << false;
    QTest::newRow("IPv6 loopback") << "::1"
                                   << ""
                                   << "" << unset << false;
    QTest::newRow("remote name") << "db.example.com"
                                 << ""
                                 << "" << unset << true;
    QTest::newRow("remote address") << "10.0.0.5"
                                    << ""
                                    << "" << unset << true;
    QTest::newRow("remote IPv6 address") << "2001:db8::5"
                                         << ""
                                         << "" << unset << true;
    // A name that only begins like localhost or a loopback address is a different host and so
    // requires the verified link.
    QTest::newRow("name that starts as localhost") << "localhost.example.com"
                                                   << ""
                                                   << "" << unset << true;
    QTest::newRow("name that starts as a loopback address") << "127.0.0.1.example.com"
                                                            << ""
                                                            << "" << unset << true;
    // An explicit value in the file overrides the default in either direction, and the environment
    // in turn overrides the file.
    QTest::newRow("remote, off in the file") << "db.example.com"
                                             << ""
                                             << "false" << unset << false;
    QTest::newRow("remote, off in the environment") << "db.example.com"
                                                    << ""
                                                    << "" << QByteArray("0") << false;
    QTest::newRow("remote, off in the file, on in the environment")
        << "db.example.com"
        << ""
        << "false" << QByteArray("1") << true;
    QTest::newRow("socket, on in the file") << "" << socket << "true" << unset << true;
    QTest::newRow("localhost, on in the environment") << "localhost"
                                                      << ""
                                                      << "" << QByteArray("1") << true;
  }
  void tlsIsRequiredForServersElsewhere() {
    QFETCH(QString, server);
    QFETCH(QString, socket);
    QFETCH(QString, fileValue);
    QFETCH(QByteArray, environment);
    QFETCH(bool, verified);
    QTemporaryDir dir;
    const QString path = dir.filePath("galvora.ini");
    {
      QSettings ini(path, QSettings::IniFormat);
      ini.setValue("database/server", server);
      ini.setValue("database/socket", socket);
      // An empty fileValue means the key is left out entirely, which is different from writing an
      // empty value.
      if (!fileValue.isEmpty()) ini.setValue("database/tls_required", fileValue);
    }
    // A null byte array leaves the variable unset; the rows that set it pass non-null text.
    if (!environment.isNull()) qputenv("GALVORA_DB_TLS_REQUIRED", environment);
    const Settings s = Settings::load(path);
    qunsetenv("GALVORA_DB_TLS_REQUIRED");
    // linkSettings turns the loaded settings into connection options; verifyServer is the outcome
    // checked.
    QCOMPARE(linkSettings(s).verifyServer, verified);
  }

  // Saving writes no choice the user did not make: a default stays a default, so that it
  // follows the server's place; a value in the file (an older program wrote "false" into every
  // file it created) stays as it was.
  void tlsDefaultIsNotWrittenAsAChoice() {
    QTemporaryDir dir;
    const QString path = dir.filePath("galvora.ini");
    // Loading a missing file creates it with defaults, none of which include the TLS key.
    Settings s = Settings::load(path);
    s.server = "db.example.com";
    QVERIFY(s.save(path));
    s = Settings::load(path);
    // After saving, the key is still absent, so the default keeps following the server's place;
    // requiresTls is true here only because the server is remote.
    QVERIFY(!QSettings(path, QSettings::IniFormat).contains("database/tls_required"));
    QVERIFY(s.requiresTls());

    // An explicit false is written, as an older file would hold it.
    QSettings(path, QSettings::IniFormat).setValue("database/tls_required", false);
    s = Settings::load(path);
    // Loading and saving again must leave that explicit false in place rather than dropping or
    // changing it.
    QVERIFY(s.save(path));
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("database/tls_required").toString(),
             "false");
    QVERIFY(!Settings::load(path).requiresTls());
  }

  void userSecretRoundTripsOnlyWithItsKey() {
    QTemporaryDir dir;
    // The key lives in a folder that does not exist yet; the first protect creates it with mode
    // 0600, checked below.
    const UserSecret secret(dir.filePath("keys/user.key"));
    // Quotes, a semicolon and Turkish letters check that the secret's bytes come back unchanged.
    const QByteArray plain = "şifre \"'; DROP TABLE x; --";
    const QString boxed = secret.protect(plain);
    QVERIFY(!boxed.isEmpty());
    // The decoded protected form must not contain the plain bytes anywhere.
    QVERIFY(!QByteArray::fromBase64(boxed.toLatin1()).contains(plain));
    QCOMPARE(secret.unprotect(boxed).value_or(QByteArray()), plain);
    QVERIFY(secret.protect(plain) != boxed);  // fresh nonce every time
    QCOMPARE(modeOf(dir.filePath("keys/user.key")), 0600);

    const UserSecret otherUser(dir.filePath("other.key"));
    // Protecting once creates the other key, so the failure below comes from a different key, not
    // a missing one.
    otherUser.protect("x");  // creates the other key
    QVERIFY(!otherUser.unprotect(boxed));
    // Text that is not valid base64 gives no value instead of an error or a crash.
    QVERIFY(!secret.unprotect("not base64 !"));
    QByteArray bytes = QByteArray::fromBase64(boxed.toLatin1());
    // Flipping the lowest bit of the last byte changes one bit; unprotect must notice and refuse
    // it rather than return altered bytes.
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
    const QString tampered = QString::fromLatin1(bytes.toBase64());
    QVERIFY(!secret.unprotect(tampered));
  }

  void passwordMatches_data() {
    // A stored value is either a hash or an older password kept as clear text, and both forms must
    // be checked.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    const QString hash = hashPassword("Gizli.123");
    QTest::newRow("hash, same") << hash << "Gizli.123" << true;
    QTest::newRow("hash, other case") << hash << "gizli.123" << false;
    // A trailing blank is not trimmed away, so it makes a different password.
    QTest::newRow("hash, trailing blank") << hash << "Gizli.123 " << false;
    QTest::newRow("clear, same") << "eski123"
                                 << "eski123" << true;
    QTest::newRow("clear, other case") << "eski123"
                                       << "ESKI123" << false;
    // A null stored value never matches, whatever is typed.
    QTest::newRow("null stored") << QString() << "x" << false;
    QTest::newRow("turkish letters") << hashPassword("ığüşöçİ") << "ığüşöçİ" << true;
  }
  void passwordMatches() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    QCOMPARE(::passwordMatches(stored, typed), matches);
  }

  void hashesAreSaltedAndRecognised() {
    const QString a = hashPassword("aynı");
    QVERIFY(isPasswordHash(a));
    // The stored form starts with the Argon2id identifier, which is how isPasswordHash can tell a
    // hash from clear text.
    QVERIFY(a.startsWith("$argon2id$"));
    // Hashing the same password twice gives different texts, so each hash carries its own salt.
    QVERIFY(a != hashPassword("aynı"));
    QVERIFY(!isPasswordHash("aynı"));
    // A hash must fit within 255 characters.
    QVERIFY(a.size() <= 255);
  }

  // An account's secret is a function of the password and the salt alone; a salt not of the
  // program's form gives none, never a secret of some other salt.
  void accountSecretsFollowPasswordAndSalt() {
    const QString salt = newAccountSalt(), other = newAccountSalt();
    // A salt is 22 characters and two new salts differ.
    QCOMPARE(salt.size(), 22);
    QVERIFY(salt != other);
    const QString secret = accountSecret("aynı", salt);
    QCOMPARE(secret.size(), 43);
    // The same password and salt always give the same 43-character secret, while a different salt
    // or one changed letter gives another.
    QCOMPARE(accountSecret("aynı", salt), secret);
    QVERIFY(accountSecret("aynı", other) != secret);
    QVERIFY(accountSecret("ayni", salt) != secret);
    // The secret is not the password itself, and the keys derived from each differ.
    QVERIFY(secret != "aynı" && accountKey(secret) != accountKey("aynı"));
    // Refused salts: null, one character short, one too long, and the right length with a
    // character outside the salt's form.
    for (const QString& bad : {QString(), salt.left(21), salt + "A", salt.left(21) + "*"})
      QVERIFY2(accountSecret("aynı", bad).isEmpty(), qPrintable(bad));
    // An attempt token is 43 characters and new on every call.
    const QString token = newAttemptToken();
    QCOMPARE(token.size(), 43);
    QVERIFY(token != newAttemptToken());
  }
};

// QTEST_MAIN supplies main, creating the application object and running every test slot; the
// included moc file provides the meta-object code a Q_OBJECT class defined in a cpp file needs.
QTEST_MAIN(SharedValuesTest)
#include "tst_shared_values.moc"
