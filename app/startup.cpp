#include "startup.h"

#include "dialogs.h"
#include "local_database.h"
#include "settings.h"
#include "tfrm_login.h"

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <QApplication>
#include <QLibraryInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QTranslator>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Ends the message loop on SIGTERM, SIGINT and SIGHUP, so that windows close and the local
// database shuts down cleanly instead of being left behind.
void quitOnTerminationSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    notifier->setEnabled(false);
    QApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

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
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Galvora"));
  QApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));
  // Every text the user sees is Turkish, also those of Qt's own dialogs.
  QTranslator qtTurkish;
  if (qtTurkish.load(QStringLiteral("qtbase_tr"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTurkish);

  quitOnTerminationSignals(app);

  Settings settings = Settings::load();
  QSplashScreen splash(splashPicture());
  splash.show();
  const auto say = [&splash](const QString& text) {
    splash.showMessage(text, Qt::AlignHCenter | Qt::AlignBottom, QColor(201, 214, 227));
    QApplication::processEvents();
  };

  // Without the account's password the program does not connect at all: an empty password in
  // its place could sign in to an account that has none.
  const QString notConnected = QStringLiteral("\nVeritabanına bağlanılmadı; program kapatılıyor.");
  if (settings.passwordUnreadable && !settings.usesLocalServer()) {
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
  const int code = QApplication::exec();
  // A restart the user gave up on ends before the program does.
  LocalDatabase::waitForAbandonedStarts(60'000);
  return code;
}
