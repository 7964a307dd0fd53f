#include "waiting.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QShortcut>
#include <QTimer>

namespace waiting {

namespace {

// Keeps the ending of a wait apart from the wait itself: the work may end after the wait is
// over, when its loop is gone.
struct Ending {
  std::mutex mutex;
  QEventLoop* loop = nullptr;  // while the wait runs
  bool finished = false;
};

// Drops the user's input to every widget but the box while the wait runs, so that nothing
// given meanwhile acts now or later. The box takes clicks and Esc only: its İptal button has
// the focus, and Return or Space typed on from the window would press it.
class InputGate : public QObject {
 public:
  explicit InputGate(const QPointer<QProgressDialog>& box) : box_(box) {
    qApp->installEventFilter(this);
  }
  ~InputGate() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    // A window hands its input on to its widgets; a shortcut goes to its action or shortcut.
    // Events other threads post go to other objects: they are not looked at (their hand-over
    // happens inside Qt).
    const bool widget = receiver->isWidgetType();
    if (!widget && !qobject_cast<QAction*>(receiver) && !qobject_cast<QShortcut*>(receiver))
      return false;
    if (!isInput(event)) return false;
    if (!widget && event->type() != QEvent::Shortcut) return false;
    for (const QObject* o = receiver; o; o = o->parent())
      if (box_ && o == box_) return isKey(event) && !isEscape(event) ? drop(event) : false;
    return drop(event);
  }

 private:
  static bool drop(QEvent* event) {
    event->ignore();  // a window closed meanwhile stays open
    return true;
  }
  static bool isKey(const QEvent* event) {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::InputMethod:
        return true;
      default:
        return false;
    }
  }
  static bool isEscape(const QEvent* event) {
    if (event->type() == QEvent::Shortcut)
      return static_cast<const QShortcutEvent*>(event)->key() == QKeySequence(Qt::Key_Escape);
    if (event->type() == QEvent::InputMethod) return false;
    return static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
  }
  static bool isInput(const QEvent* event) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::InputMethod:
        return true;
      case QEvent::Close:
        return event->spontaneous();
      default:
        return false;
    }
  }

  const QPointer<QProgressDialog>& box_;
};

thread_local QProgressDialog* currentBox = nullptr;
thread_local int waits = 0;

}  // namespace

Outcome waitUntil(QWidget* over, const QString& reason, const std::function<void(Finish)>& start,
                  const std::function<void()>& cancel) {
  if (!over) over = QApplication::activeWindow();
  const QPointer<QWidget> owner = over;
  QEventLoop loop;
  const auto ending = std::make_shared<Ending>();
  ending->loop = &loop;
  const Finish finish = [ending] {
    const std::lock_guard lock(ending->mutex);
    ending->finished = true;
    // By name: the call's event is then made inside Qt, whose hand-over to the window's
    // thread is not visible to the thread checker.
    if (ending->loop) QMetaObject::invokeMethod(ending->loop, "quit", Qt::QueuedConnection);
  };

  QPointer<QProgressDialog> box;
  const InputGate gate(box);
  ++waits;
  bool cancelled = false;
  const auto done = qScopeGuard([&] {
    --waits;
    currentBox = nullptr;
    {
      const std::lock_guard lock(ending->mutex);
      ending->loop = nullptr;
    }
    if (box) {
      delete box;
      // The user goes on in the window the box stood over.
      if (owner) owner->window()->activateWindow();
    }
  });

  start(finish);
  QTimer showLater;
  showLater.setSingleShot(true);
  QObject::connect(&showLater, &QTimer::timeout, &loop, [&] {
    box = new QProgressDialog(reason, kCancel, 0, 0, owner.data());
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowTitle(QApplication::applicationName());
    box->setMinimumDuration(0);
    box->setAutoClose(false);
    box->setAutoReset(false);
    const auto giveUp = [&] {
      cancelled = true;
      loop.quit();
    };
    QObject::connect(box, &QProgressDialog::canceled, &loop, giveUp);
    // Esc without the box being active rejects the dialog instead: that gives up too.
    QObject::connect(box, &QDialog::rejected, &loop, giveUp);
    currentBox = box;
    box->show();
  });
  {
    const std::lock_guard lock(ending->mutex);
    if (ending->finished) return Outcome::Finished;
  }
  showLater.start(kShowAfterMs);
  loop.exec();
  // The program is ending (a signal, the session's end): every loop has been left, so the
  // work is given up as by İptal rather than taken for finished.
  if (!cancelled) {
    const std::lock_guard lock(ending->mutex);
    cancelled = !ending->finished;
  }
  if (!cancelled) return Outcome::Finished;
  cancel();
  return Outcome::Cancelled;
}

QProgressDialog* box() { return currentBox; }

bool active() { return waits > 0; }

}  // namespace waiting
