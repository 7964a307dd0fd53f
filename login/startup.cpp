#include "startup.h"

#include "dialogs.h"
#include "local_database.h"
#include "settings.h"
#include "tfrm_login.h"

#include <QApplication>
#include <QSplashScreen>

int runGalvora(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Galvora"));
  QApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));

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
