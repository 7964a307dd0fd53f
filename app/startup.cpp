#include "startup.h"

#include "dialogs.h"
#include "local_database.h"
#include "paths.h"
#include "regional_text.h"
#include "settings.h"
#include "tfrm_login.h"
#include "vehicle_documents.h"

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QTranslator>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// This copy's share of the local server, while it holds one: also given back when the program
// is ended by exit() (the display went away) rather than by returning from its loop.
LocalDatabase* heldLocalDatabase = nullptr;

void leaveLocalDatabaseAtExit() {
  if (heldLocalDatabase) heldLocalDatabase->leave();
}

void printUsage() {
  std::printf(
      "Kullanım: galvora [--empty-demo] [--version] [--help]\n"
      "\n"
      "  --empty-demo  yeni yerel veritabanının demo üyesi örnek araçlar olmadan başlar\n"
      "  --version     sürümü yazar\n"
      "  --help        bu yardımı yazar\n"
      "\n"
      "Ayarlar: %s\n"
      "Ortam değişkenleri (ayar dosyasındaki değerin yerine geçer):\n",
      qUtf8Printable(Settings::defaultPath()));
  for (const auto& [name, meaning] : Settings::environmentVariables())
    std::printf("  %-34s %s\n", name, meaning);
  std::printf("Diğer ortam değişkenleri:\n  %-34s %s\n", "GALVORA_READY_FILE",
              "giriş penceresi açılınca programın bir satır yazdığı dosya (betikler için)");
}

// Tells a script that started the program that its sign-in window is up and where its
// templates are read from, when GALVORA_READY_FILE names a file for it.
void reportReady(const QString& templateFolder) {
  const QString path = qEnvironmentVariable("GALVORA_READY_FILE");
  if (path.isEmpty()) return;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(QStringLiteral("Giriş penceresi gösterildi; şablon klasörü: %1\n")
                   .arg(templateFolder)
                   .toUtf8());
}

}  // namespace

void endOnTerminationSignals(QCoreApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    notifier->setEnabled(false);
    endWithoutQuestions();
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // The session ends: nobody is left to answer a question either.
  if (auto* gui = qobject_cast<QGuiApplication*>(&app))
    QObject::connect(gui, &QGuiApplication::commitDataRequest, gui,
                     [](QSessionManager&) { endWithoutQuestions(); });
}

namespace {
// Set once the program is to end: a signal that came before the main loop ran still counts.
bool endRequested = false;
}  // namespace

void endWithoutQuestions() {
  endRequested = true;
  // quit() would first ask every window to close, and a window with unsaved work asks whether
  // to save: nobody answers that question when the session ends or a signal comes. exit()
  // leaves every event loop, the modal ones too, and lets no new one start; the windows are
  // then destroyed without being asked, so unsaved work is dropped, never saved unseen.
  QCoreApplication::exit(0);
}

namespace {

// What the user sees while the database starts or the connection opens.
QPixmap splashPicture() {
  QPixmap picture(360, 120);
  QPainter p(&picture);
  QLinearGradient sky(0, 0, picture.width(), picture.height());
  sky.setColorAt(0.0, QColor(9, 30, 58));
  sky.setColorAt(1.0, QColor(19, 49, 92));
  p.fillRect(picture.rect(), sky);
  QFont mark = QApplication::font();
  mark.setPointSize(24);
  mark.setBold(true);
  p.setFont(mark);
  p.setPen(Qt::white);
  p.drawText(picture.rect().adjusted(0, 0, 0, -30), Qt::AlignCenter, QStringLiteral("Galvora"));
  return picture;
}

}  // namespace

int runGalvora(int argc, char** argv) {
  // Before any path is asked for: the settings and data folders are named after the program.
  QApplication::setApplicationName(QStringLiteral("Galvora"));
  // Answered before any window or display is needed.
  bool emptyDemo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--version" || argument == "-v") {
      std::printf("galvora %s\n", GALVORA_VERSION);
      return 0;
    }
    if (argument == "--help" || argument == "-h") {
      printUsage();
      return 0;
    }
    if (argument == "--empty-demo") emptyDemo = true;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));
  // Every text the user sees is Turkish, also those of Qt's own dialogs.
  QTranslator qtTurkish;
  if (qtTurkish.load(QStringLiteral("qtbase_tr"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTurkish);
  regional::useProgramLocale();

  endOnTerminationSignals(app);

  Settings settings = Settings::load();
  if (emptyDemo) settings.emptyDemo = true;
  QSplashScreen splash(splashPicture());
  splash.show();
  const auto say = [&splash](const QString& text) {
    splash.showMessage(text, Qt::AlignHCenter | Qt::AlignBottom, QColor(201, 214, 227));
    QApplication::processEvents();
  };

  // Without the account's password the program does not connect at all: an empty password in
  // its place could sign in to an account that has none.
  const QString notConnected = QStringLiteral("\nVeritabanına bağlanılmadı; program kapatılıyor.");
  if (settings.registrationPasswordUnreadable && !settings.usesLocalServer()) {
    dialogs().error(nullptr, settings.problem + notConnected);
    return 1;
  }
  if (!settings.problem.isEmpty()) dialogs().error(nullptr, settings.problem);

  std::unique_ptr<LocalDatabase> localDatabase;  // outlives the login window and its connection
  if (settings.usesLocalServer()) {
    say(kLocalStartReason);
    QString error;
    bool cancelled = false;
    // The splash keeps painting while the server starts; İptal ends the program.
    localDatabase = LocalDatabase::startWhileWaiting(&splash, settings, &error, &cancelled);
    if (cancelled) {
      LocalDatabase::waitForAbandonedStarts(60'000);
      return 1;
    }
    if (!localDatabase) {
      dialogs().error(nullptr,
                      QStringLiteral("Yerel veritabanı başlatılamadı.\n") + error + notConnected);
      return 1;
    }
    heldLocalDatabase = localDatabase.get();
    static const bool registered = std::atexit(leaveLocalDatabaseAtExit) == 0;
    Q_UNUSED(registered);
  }

  say(QStringLiteral("Veritabanına bağlanılıyor..."));
  Tfrm_login frm_login(settings);
  // The local server is started again when it has ended under the program (on the
  // connection's worker, while the window waits for the statement).
  if (localDatabase)
    frm_login.setBeforeReconnect(
        [server = localDatabase->server()] { LocalDatabase::startAgain(server); });
  frm_login.show();
  splash.finish(&frm_login);
  reportReady(QFileInfo(readableFile(programFolder(settings), VehicleDocuments::kContractTemplate))
                  .absolutePath());
  const int code = endRequested ? 0 : QApplication::exec();
  // A restart the user gave up on ends before the program does.
  LocalDatabase::waitForAbandonedStarts(60'000);
  heldLocalDatabase = nullptr;  // its share is given back as the function ends
  return code;
}
