#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class QWidget;

// Everything through which the program asks the user something or shows a message, opens a
// file dialog or hands an address to the desktop. Windows call dialogs(); tests install a
// scripted implementation with setDialogs().
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A plain message box with an OK button.
  virtual void message(QWidget* parent, const QString& text) = 0;
  // An error reported by the database or the system, shown as it came.
  virtual void error(QWidget* parent, const QString& text) = 0;
  // An information box with Yes and No; true only for Yes.
  virtual bool question(QWidget* parent, const QString& text) = 0;
  // Asks for a new password, typed twice, under `text`; nothing when the user refuses.
  virtual std::optional<QString> newPassword(QWidget* parent, const QString& text) = 0;
  // File dialogs; an empty text when the user cancels.
  virtual QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter) = 0;
  virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                               const QString& filter) = 0;
  // Opens a web address or file with the desktop's default program.
  virtual bool openUrl(const QUrl& url) = 0;
};

Dialogs& dialogs();
// Installs an implementation (not owned); nullptr restores the message boxes of the desktop.
void setDialogs(Dialogs* implementation);
