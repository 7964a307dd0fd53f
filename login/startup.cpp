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
  std::unique_ptr<LocalServer> localServer;  // outlives the login window and its connection
  if (settings.usesLocalServer()) {
    QSplashScreen splash;
    splash.showMessage(QStringLiteral("Yerel veritabanı başlatılıyor..."),
                       Qt::AlignCenter | Qt::AlignBottom);
    splash.show();
    QApplication::processEvents();
    QString error;
    localServer = startLocalDatabase(settings, &error);
    splash.close();
    if (!localServer)
      dialogs().error(nullptr, QStringLiteral("Yerel veritabanı başlatılamadı.\n") + error);
  }

  Tfrm_login frm_login(settings);
  frm_login.show();
  return QApplication::exec();
}
