#include "test_environment.h"

#include "clock.h"
#include "shared_values.h"
#include "waiting.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

void initTestEnvironment() {
  static QTemporaryDir home(QDir::tempPath() + "/galvora-home-XXXXXX");
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  QApplication::setApplicationName("Galvora");
  setTodayForTesting({});
  resetSharedValues();
}

namespace {

// Watches for the next modal window: runs `handle` on it once it is shown, then closes it. The
// window's thread also runs events while it waits for the database: the modal window in front
// before the action, and the waiting box, are not the one looked for.
QTimer* handleNextModal(std::function<void(QWidget*)> handle, int timeoutMs = 15000) {
  auto* timer = new QTimer(qApp);
  auto waited = std::make_shared<int>(0);
  const QPointer<QWidget> before = QApplication::activeModalWidget();
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    *waited += timer->interval();
    QWidget* modal = QApplication::activeModalWidget();
    if (waiting::active() || (modal && modal == before)) modal = nullptr;
    if (!modal && *waited < timeoutMs) return;
    timer->stop();
    timer->deleteLater();
    if (!modal) return;
    if (handle) handle(modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  timer->start(10);
  return timer;
}

}  // namespace

QString runWithModal(const std::function<void()>& action,
                     const std::function<void(QWidget*)>& handle) {
  QString className;
  QPointer<QTimer> watcher = handleNextModal([&](QWidget* modal) {
    className = QString::fromLatin1(modal->metaObject()->className());
    if (handle) handle(modal);
  });
  action();
  delete watcher.data();  // nothing opened: stop watching
  return className;
}
