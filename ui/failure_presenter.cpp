#include "failure_presenter.h"

#include "database.h"
#include "dialogs.h"
#include "waiting.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

QString tlsMessage(const DbFailure& failure) {
  if (failure.text.contains(QLatin1String("does not support"), Qt::CaseInsensitive))
    return QStringLiteral(
        "Sunucu şifreli (TLS) bağlantıyı desteklemiyor. Ayarlar şifreli bağlantı istediği için "
        "(bu bilgisayarda olmayan bir sunucu için varsayılan budur) kullanıcı bilgileri "
        "gönderilmedi ve bağlanılmadı. Sunucuya yalnızca güvendiğiniz bir ağdan ulaşılıyorsa "
        "ayarlarda tls_required=false ile kapatılabilir.");
  return QStringLiteral(
             "Sunucuyla güvenli (TLS) bağlantı kurulamadı: sunucunun sertifikası doğrulanamadı. "
             "Bağlanılmadı.\n") +
         failure.text;
}

// The end of a statement, first waited for briefly on this thread, then handed on to the
// waiting loop if the statement takes longer.
class QuickEnding {
 public:
  static constexpr auto kBriefly = std::chrono::milliseconds(5);

  void end() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
    if (finish_) finish_();
  }
  bool waitBriefly() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBriefly, [&] { return ended_; });
  }
  void handOn(waiting::Finish finish) {
    const std::lock_guard lock(mutex_);
    if (ended_)
      finish();
    else
      finish_ = std::move(finish);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  waiting::Finish finish_;
};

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
    case FailureClass::Authentication:
      // The server's text names the account; 5010's is garbled and says nothing useful.
      dialogs().error(
          parent, failure.code == 5010 ? kAccountRefused : kAccountRefused + u'\n' + failure.text);
      return;
    case FailureClass::ConnectionLimit:
      dialogs().error(parent, kConnectionLimit);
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
      // The deadline is the connection's: the window only waits for it.
      [owner](const std::function<void(std::function<void()>)>& start, QDeadlineTimer deadline) {
        // Off the window's thread nobody paints: a plain wait does.
        if (QThread::currentThread() != qApp->thread()) return blockingWait(start, deadline);
        // Most statements are over in a moment: waiting that long here costs the window
        // nothing, and spares each of them a waiting loop of its own.
        const auto ending = std::make_shared<QuickEnding>();
        start([ending] { ending->end(); });
        if (ending->waitBriefly()) return WaitEnd::Over;
        QTimer timeUp;
        timeUp.setSingleShot(true);
        timeUp.setTimerType(Qt::PreciseTimer);  // a coarse one may fire 5 % late
        const waiting::Outcome outcome = waiting::waitUntil(
            workingWindow(owner), kWaitingReason,
            [&](waiting::Finish finish) {
              if (!deadline.isForever()) {
                QObject::connect(&timeUp, &QTimer::timeout, finish);
                timeUp.start(int(qMax<qint64>(0, deadline.remainingTime())));
              }
              ending->handOn(finish);
            },
            [] {});
        return outcome == waiting::Outcome::Cancelled ? WaitEnd::GivenUp : WaitEnd::Over;
      });
}
