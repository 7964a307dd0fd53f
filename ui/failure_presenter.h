#pragma once

#include "db_result.h"

#include <QString>

class Database;
class QWidget;

// Shows what the database connection reports, over the window the user is working in: the
// connection's error handler (the failing component's name, then what went wrong) and its
// notices. The one place where the data library's failures become message boxes.
class FailurePresenter {
 public:
  static inline const QString kConnectionProblem =
      QStringLiteral("Bağlantıda Sorun Var. Bağlantı Sonrası Kaydınızı kontrol ediniz.");
  // A change the user gave up on before it was sent or committed.
  static inline const QString kCancelledNotSaved =
      QStringLiteral("İşlem iptal edildi, kaydedilmedi.");
  // The member's account has as many connections open as the server allows it.
  static inline const QString kAccountRefused = QStringLiteral(
      "Veritabanı hesabı kabul edilmedi. Lütfen ayarlardaki veritabanı hesabını ve şifresini "
      "kontrol edin.");
  static inline const QString kConnectionLimit = QStringLiteral(
      "Bu üye hesabıyla aynı anda açılabilecek bağlantı sayısı doldu. Lütfen programın bu veya "
      "başka bilgisayarlarda açık kalan kopyalarını kapatıp yeniden deneyin.");
  // What the waiting box says while a statement runs.
  static inline const QString kWaitingReason = QStringLiteral("Veritabanının yanıtı bekleniyor...");

  // Makes this presenter the reporter of `db`, and the window's way of waiting for its
  // statements (the window keeps painting, a box with "İptal" shows after a moment). Messages
  // appear over the window in front; `fallback` only when no window of the program is in front
  // (the connection opens before any window is shown).
  static void attach(Database& db, QWidget* fallback = nullptr);

  // The connection's error handler: names the failing component, then says what went wrong.
  static void con_vistakoError(const DbFailure& failure, const QString& component, QWidget* parent);

  // The window the user is working in: the modal window in front, else the active window,
  // else `fallback`.
  static QWidget* workingWindow(QWidget* fallback);
};
