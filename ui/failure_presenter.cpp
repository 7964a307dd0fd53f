#include "failure_presenter.h"

#include "database.h"
#include "dialogs.h"

#include <QApplication>
#include <QPointer>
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
}
