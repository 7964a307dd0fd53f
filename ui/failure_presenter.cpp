#include "failure_presenter.h"

#include "database.h"
#include "dialogs.h"
#include "waiting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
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

// When the user last acted (a key or a click the window took): the statements of one command
// share one deadline, counted from that action. Input dropped during a wait is not an action.
class LastAction : public QObject {
 public:
  static QElapsedTimer& since() {
    static LastAction watcher;
    return watcher.clock_;
  }

 private:
  LastAction() {
    qApp->installEventFilter(this);
    clock_.start();
  }
  bool eventFilter(QObject* receiver, QEvent* event) override {
    // Input reaches a widget; events that other threads post go to other objects, and are not
    // looked at (their hand-over happens inside Qt).
    if (!receiver->isWidgetType()) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (event->spontaneous()) clock_.start();
        break;
      default:
        break;
    }
    return false;
  }
  QElapsedTimer clock_;
};

// The statement's own deadline, moved earlier to what is left of its command's time when the
// user acted within it.
QDeadlineTimer commandDeadline(QDeadlineTimer statement) {
  if (statement.isForever()) return statement;
  const qint64 sinceAction = LastAction::since().elapsed();
  if (sinceAction >= statement.remainingTime()) return statement;
  return QDeadlineTimer(statement.remainingTime() - sinceAction);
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

void FailurePresenter::userActed() { LastAction::since().start(); }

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
      dialogs().error(parent, failure.code == 5010 ? kAccountRefused
                                                   : kAccountRefused + u'\n' + failure.text);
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
  LastAction::since();  // watching from now on
  db.setWaiter(
      [owner](const std::function<void(std::function<void()>)>& start, QDeadlineTimer statement) {
        const QDeadlineTimer deadline = commandDeadline(statement);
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
