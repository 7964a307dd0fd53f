#include "failure_presenter.h"

#include "database.h"
#include "dialogs.h"
#include "waiting.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

QString tlsMessage(const DbFailure& failure) {
  if (failure.text.contains(QLatin1String("does not support"), Qt::CaseInsensitive))
    return QStringLiteral(
        "Sunucu şifreli (TLS) bağlantıyı desteklemiyor. Ayarlar şifreli bağlantı istediği için "
        "kullanıcı bilgileri gönderilmedi ve bağlanılmadı.");
  return QStringLiteral(
             "Sunucuyla güvenli (TLS) bağlantı kurulamadı: sunucunun sertifikası doğrulanamadı. "
             "Bağlanılmadı.\n") +
         failure.text;
}

}  // namespace

QWidget* FailurePresenter::workingWindow(QWidget* fallback) {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return fallback;
}

void FailurePresenter::con_vistakoError(const DbFailure& failure, const QString& component,
                                        QWidget* parent) {
  if (!component.isEmpty()) dialogs().message(parent, component);
  if (failure.cancelled && !failure.outcomeUnknown) {
    dialogs().message(parent, kCancelledNotSaved);
    return;
  }
  switch (failure.kind) {
    case FailureClass::Unreachable:
      dialogs().message(parent, kConnectionProblem);
      return;
    case FailureClass::Tls:
      dialogs().error(parent, tlsMessage(failure));
      return;
    default:
      dialogs().error(parent, failure.text);
  }
}

void FailurePresenter::attach(Database& db, QWidget* fallback) {
  const QPointer<QWidget> owner(fallback);
  db.setReporter({[owner](const DbFailure& failure, const QString& component) {
                    con_vistakoError(failure, component, workingWindow(owner));
                  },
                  [owner](const QString& text) { dialogs().message(workingWindow(owner), text); }});
  db.setWaiter(
      [owner](const std::function<void(std::function<void()>)>& start, QDeadlineTimer deadline) {
        // Off the window's thread nobody paints: a plain wait does.
        if (QThread::currentThread() != qApp->thread()) return blockingWait(start, deadline);
        QTimer timeUp;
        timeUp.setSingleShot(true);
        const waiting::Outcome outcome = waiting::waitUntil(
            workingWindow(owner), kWaitingReason,
            [&](waiting::Finish finish) {
              if (!deadline.isForever()) {
                QObject::connect(&timeUp, &QTimer::timeout, finish);
                timeUp.start(int(qMax<qint64>(0, deadline.remainingTime())));
              }
              start(finish);
            },
            [] {});
        return outcome == waiting::Outcome::Cancelled ? WaitEnd::GivenUp : WaitEnd::Over;
      });
}
