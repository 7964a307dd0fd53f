// The program as it is installed and started: where it reads and writes its files, what it
// answers without a display, how a new local database's demo member starts, and how a signal
// or the session's end ends it.
#include "database.h"
#include "local_database.h"
#include "local_server.h"
#include "paths.h"
#include "sample_stock.h"
#include "scripted_dialogs.h"
#include "settings.h"
#include "startup.h"
#include "test_environment.h"
#include "waiting.h"

#include <sys/stat.h>
#include <csignal>

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int count(Database& db, const QString& sql) {
  auto rows = db.read(QStringLiteral("Query1"), sql);
  return rows && rows->next() ? rows->value(0).toInt() : -1;
}

// A window with unsaved work, as the record editor is: closing it asks whether to give the
// work up, and it stays open on No.
class UnsavedWork : public QDialog {
 public:
  void reject() override {
    if (dialogs().question(this, QStringLiteral("Değişiklikler kaydedilmedi. Çıkılsın mı?")))
      QDialog::reject();
  }
};

// The program's environment variables as the README names them (the build's options, also
// named GALVORA_, excepted).
QStringList readmeEnvironmentVariables() {
  const QString readme = QString::fromUtf8(readFile(GALVORA_SOURCE_DIR "/README.md"));
  const QString build = QString::fromUtf8(readFile(GALVORA_SOURCE_DIR "/CMakeLists.txt"));
  QStringList names;
  for (const auto& match : QRegularExpression("GALVORA_[A-Z_]+").globalMatch(readme)) {
    const QString name = match.captured();
    if (!build.contains("option(" + name) && !names.contains(name)) names << name;
  }
  return names;
}

QString galvoraProgram() { return QCoreApplication::applicationDirPath() + "/galvora"; }

}  // namespace

class InstallPathsTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;

 private Q_SLOTS:
  void initTestCase() { initTestEnvironment(); }
  void init() { dialogs.clear(); }

  // Installed only with both marks; a build tree keeps everything beside the program.
  void layout_data() {
    QTest::addColumn<QString>("binary");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("installed");
    QTest::newRow("prefix") << "usr/bin" << QStringList{"usr/share/galvora"} << true;
    QTest::newRow("local prefix") << "opt/x/bin" << QStringList{"opt/x/share/galvora"} << true;
    QTest::newRow("build tree") << "build" << QStringList{"share/galvora"} << false;
    QTest::newRow("bin without share") << "usr/bin" << QStringList{"usr/share/other"} << false;
    QTest::newRow("build folder named bin") << "src/bin" << QStringList{"src/reports"} << false;
  }
  void layout() {
    QFETCH(QString, binary);
    QFETCH(QStringList, folders);
    QFETCH(bool, installed);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(binary));
    for (const QString& folder : folders) QVERIFY(QDir(root.path()).mkpath(folder));
    const ProgramLayout layout = programLayout(root.filePath(binary) + "/");
    QCOMPARE(layout.installed, installed);
    const QString bin = QDir::cleanPath(root.filePath(binary));
    if (installed) {
      QCOMPARE(layout.sharedFolder, QDir::cleanPath(bin + "/../share/galvora"));
      QCOMPARE(layout.userFolder,
               QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
      QVERIFY(!layout.userFolder.startsWith(root.path()));
    } else {
      QCOMPARE(layout.sharedFolder, bin);
      QCOMPARE(layout.userFolder, bin);
    }
  }

  // Templates: the user's copy first, then the installed one; the designer gets a copy of its
  // own, and nothing it changes is under the prefix.
  void templatesOfAnInstallation() {
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("usr/bin"));
    writeFile(root.filePath("usr/share/galvora/aracbarkod.fr3"), "kurulu");
    QVERIFY(QFile::setPermissions(root.filePath("usr/share/galvora/aracbarkod.fr3"),
                                  QFileDevice::ReadOwner | QFileDevice::ReadOther));
    const ProgramLayout layout = programLayout(root.filePath("usr/bin"));
    QVERIFY(layout.installed);
    const QString user = root.filePath("home/.local/share/Galvora");

    QCOMPARE(readableFile(user, "aracbarkod.fr3", layout), layout.sharedFolder + "/aracbarkod.fr3");
    QCOMPARE(readableFile(user, "yok.fr3", layout), user + "/yok.fr3");
    QVERIFY(isSharedFile(layout.sharedFolder + "/aracbarkod.fr3", layout));
    QVERIFY(!isSharedFile(user + "/aracbarkod.fr3", layout));

    const QString own = changeableFile(user, "aracbarkod.fr3", layout);
    QCOMPARE(own, user + "/aracbarkod.fr3");
    QCOMPARE(readFile(own), QByteArray("kurulu"));
    QVERIFY(QFileInfo(own).isWritable());
    writeFile(own, "kendi");
    QCOMPARE(readableFile(user, "aracbarkod.fr3", layout), own);
    QCOMPARE(changeableFile(user, "aracbarkod.fr3", layout), own);  // kept, not copied again
    QCOMPARE(readFile(own), QByteArray("kendi"));
    QCOMPARE(readFile(layout.sharedFolder + "/aracbarkod.fr3"), QByteArray("kurulu"));
  }

  void templatesOfABuildTree() {
    QTemporaryDir build;
    writeFile(build.filePath("aracbarkod.fr3"), "yerinde");
    const ProgramLayout layout = programLayout(build.path());
    QCOMPARE(readableFile(build.path(), "aracbarkod.fr3", layout),
             build.filePath("aracbarkod.fr3"));
    QCOMPARE(changeableFile(build.path(), "aracbarkod.fr3", layout),
             build.filePath("aracbarkod.fr3"));
    QVERIFY(!isSharedFile(build.filePath("aracbarkod.fr3"), layout));
    QCOMPARE(QDir(build.path()).entryList(QDir::Files).size(), 1);
  }

  // Answered without a display: no window system is reachable here at all.
  void versionAndHelpWithoutDisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("version") << "--version" << QStringList{"galvora " GALVORA_VERSION};
    QTest::newRow("help, empty demo") << "--help" << QStringList{"--empty-demo"};
    // The file the program reads and writes (the same path as the program's own settings).
    QTest::newRow("help, settings file")
        << "--help"
        << QStringList{"Ayarlar: " + QDir::homePath() + "/.config/Galvora/galvora.ini\n"};
    QTest::newRow("help, every environment variable of the README")
        << "--help" << readmeEnvironmentVariables();
  }
  void versionAndHelpWithoutDisplay() {
    QFETCH(QString, option);
    QFETCH(QStringList, expected);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("GALVORA_CONFIG");
    environment.remove("XDG_CONFIG_HOME");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(environment);
    program.start(galvoraProgram(), {option});
    QVERIFY(program.waitForFinished(30000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             qPrintable(program.readAllStandardError()));
    QVERIFY(!expected.isEmpty());
    for (const QString& text : expected)
      QVERIFY2(out.contains(text), qPrintable(text + " missing in:\n" + out));
  }

  // A signal does not wait on a question nobody answers: the loop ends, the unsaved work is
  // neither saved nor asked about.
  void signalEndsWithoutQuestions_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }
  void signalEndsWithoutQuestions() {
    QFETCH(int, signal);
    endOnTerminationSignals(*QCoreApplication::instance());  // one signal ends a program
    UnsavedWork editor;
    editor.show();
    QTimer::singleShot(50, [signal] { ::raise(signal); });
    QTimer stuck;  // the loop still runs: a question holds it up
    stuck.callOnTimeout([] { QCoreApplication::exit(1); });
    stuck.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(dialogs.questions, QStringList());
    QVERIFY(editor.isVisible());  // left for its owner to destroy, not closed through reject()
  }

  // A statement still waited for when the program ends is given up as by "İptal", never taken
  // for finished: its result is not there.
  void waitIsGivenUpWhenTheProgramEnds() {
    std::optional<waiting::Outcome> outcome;
    bool cancelCalled = false;
    waiting::Finish finishLater;
    QTimer::singleShot(0, [&] {
      outcome = waiting::waitUntil(
          nullptr, QStringLiteral("Bekleniyor..."),
          [&](waiting::Finish finish) {
            finishLater = finish;
            QTimer::singleShot(50, [] { endWithoutQuestions(); });
          },
          [&] { cancelCalled = true; });
    });
    QTimer stuck;
    stuck.callOnTimeout([] { QCoreApplication::exit(1); });
    stuck.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(outcome, std::optional(waiting::Outcome::Cancelled));
    QVERIFY(cancelCalled);
    finishLater();  // the work ends later, as given-up work does
  }

  // The demo member of a new local database starts with the sample stock, through the
  // program's own statements: vehicles, pictures, history, and dates that are due now. A
  // later start adds nothing; with the setting it starts empty.
  void demoMemberStartsWithSampleStock() {
    QTemporaryDir folder(QDir::tempPath() + "/galvora-sample-XXXXXX");
    const QString base = folder.path() + "/mariadb";
    for (int start = 0; start < 2; ++start) {
      Settings settings;
      QString error;
      auto local = LocalDatabase::start(settings, &error, base);
      QVERIFY2(local, qPrintable(error));
      Settings tables = settings.asMember("u1", QString::fromLatin1(kDemoPassword));
      Database db(tables);
      QVERIFY(db.open());
      QCOMPARE(count(db, "SELECT COUNT(*) FROM ARACLAR"), sampleStockSize());
      QVERIFY(sampleStockSize() >= 20);
      QCOMPARE(count(db,
                     "SELECT COUNT(DISTINCT RESIMKODU) FROM RESIMLER WHERE RESIMYERI = "
                     "'ARAC' AND RESIMKAYITNO IS NOT NULL"),
               sampleStockPictures());
      QVERIFY(sampleStockPictures() >= 3);
      QCOMPARE(count(db,
                     "SELECT COUNT(*) FROM RESIMLER R JOIN ARACLAR A ON A.KAYITNO = "
                     "R.RESIMKAYITNO AND A.PLAKASI = R.RESIMKODU"),
               sampleStockPictures());
      QCOMPARE(count(db, "SELECT COUNT(*) FROM ARACGECMISI WHERE ISLEM = 'EKLEME'"),
               sampleStockSize());
      QCOMPARE(count(db, "SELECT COUNT(*) FROM ARACLAR WHERE BARKODKODU = KAYITNO"),
               sampleStockSize());
      // What "Yaklaşan Tarihler" shows: in stock, insurance or inspection ending within 30 days.
      const QString due = QStringLiteral(
          "SELECT COUNT(*) FROM ARACLAR WHERE ALISTARIHI IS NULL AND ARACDURUMU NOT IN "
          "('SATILDI', 'İPTAL') AND %1 <= CURDATE() + INTERVAL 30 DAY");
      QVERIFY(count(db, due.arg("SIGORTABITTARIHI")) >= 3);
      QVERIFY(count(db, due.arg("SMUAYENEBITTARIHI")) >= 3);
      QVERIFY(count(db,
                    "SELECT COUNT(*) FROM ARACLAR WHERE ARACDURUMU = 'SATILDI' AND "
                    "ALISTARIHI IS NOT NULL AND ALISTUTARI > SATISTUTARI") >= 3);
      // "Özet" has a profit to show: every sold vehicle carries its sale less its purchase.
      const int sold = count(db, "SELECT COUNT(*) FROM ARACLAR WHERE ARACDURUMU = 'SATILDI'");
      QVERIFY(sold >= 3);
      QCOMPARE(count(db,
                     "SELECT COUNT(*) FROM ARACLAR WHERE ARACDURUMU = 'SATILDI' AND "
                     "KOMISYONTUTARI > 0 AND KOMISYONTUTARI = ALISTUTARI - SATISTUTARI"),
               sold);
      // Bought, recorded and sold on many days, over several months.
      QVERIFY(count(db, "SELECT COUNT(DISTINCT SATISTARIHI) FROM ARACLAR") >= 15);
      QVERIFY(count(db, "SELECT COUNT(DISTINCT KAYITTARIHI) FROM ARACLAR") >= 15);
      QVERIFY(count(db, "SELECT COUNT(DISTINCT ALISTARIHI) FROM ARACLAR") >= 4);
      QVERIFY(count(db, "SELECT COUNT(DISTINCT DATE_FORMAT(SATISTARIHI, '%Y%m')) FROM ARACLAR") >=
              4);
      QCOMPARE(count(db,
                     "SELECT COUNT(*) FROM ARACLAR WHERE MARKASI = 'TOFAŞ' AND "
                     "RENK = 'BEYAZ' AND YAKITTURU = 'BENZIN LPG'"),
               1);
    }
    QCOMPARE(dialogs.shown, QStringList());

    QTemporaryDir empty(QDir::tempPath() + "/galvora-sample-XXXXXX");
    Settings settings;
    settings.emptyDemo = true;
    QString error;
    auto local = LocalDatabase::start(settings, &error, empty.path() + "/mariadb");
    QVERIFY2(local, qPrintable(error));
    Database db(settings.asMember("u1", QString::fromLatin1(kDemoPassword)));
    QVERIFY(db.open());
    QCOMPARE(count(db, "SELECT COUNT(*) FROM KULLANICILAR"), 1);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM ARACLAR"), 0);
  }

  // The program itself, started and then ended from outside: it says its sign-in window is up
  // and where its templates are, and whatever ends it stops its local server, as closing the
  // window does. The display going away ends it through exit(), past every destructor.
  void endedFromOutsideStopsTheLocalServer_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("SIGTERM") << "SIGTERM" << 0;
    QTest::newRow("SIGHUP") << "SIGHUP" << 0;
    QTest::newRow("display gone") << "display" << 1;
  }
  void endedFromOutsideStopsTheLocalServer() {
    QFETCH(QString, end);
    QFETCH(int, exitCode);
    QTemporaryDir home(QDir::tempPath() + "/galvora-run-XXXXXX");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("GALVORA_EMPTY_DEMO", "1");
    environment.insert("GALVORA_READY_FILE", home.filePath("ready.txt"));
    QProcess display;
    if (end == "display") {
      display.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
      QVERIFY(display.waitForStarted());
      QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 30000);
      environment.insert("DISPLAY", ":" + QString::fromLatin1(display.readLine()).trimmed());
      environment.insert("QT_QPA_PLATFORM", "xcb");
      // libxkbcommon-x11 hands strndup() a string that is not terminated within its buffer;
      // the sanitizer's strict check would stop the program there, in a library not ours. The
      // display's end leaves through exit(), which destroys nothing on the stack: no leak check.
      environment.insert("ASAN_OPTIONS",
                         environment.value("ASAN_OPTIONS")
                             .replace("strict_string_checks=1", "strict_string_checks=0")
                             .replace("detect_leaks=1", "detect_leaks=0"));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(galvoraProgram(), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        !readFile(home.filePath("ready.txt")).isEmpty() || program.state() == QProcess::NotRunning,
        120000);
    QCOMPARE(program.state(), QProcess::Running);
    const QString ready = QString::fromUtf8(readFile(home.filePath("ready.txt")));
    QVERIFY2(ready.contains(QCoreApplication::applicationDirPath() + "\n"), qPrintable(ready));

    LocalServer server(home.path() + "/.local/share/Galvora/mariadb");
    // A failing check leaves no server behind.
    const auto stopLeftover = qScopeGuard([&server] { server.stop(); });
    QVERIFY(server.isRunning());
    if (end == "SIGTERM")
      program.terminate();
    else if (end == "SIGHUP")
      ::kill(pid_t(program.processId()), SIGHUP);
    else
      display.kill();
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    QVERIFY(!server.isRunning());
    display.waitForFinished();
  }
};

QTEST_MAIN(InstallPathsTest)
#include "tst_install_paths.moc"
