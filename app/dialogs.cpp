/*
 * Shows the program's messages, yes/no questions, file pickers and links through Qt's standard
 * desktop dialogs, each box titled Galvora. dialogs() returns the implementation given to
 * setDialogs when there is one, else a static DesktopDialogs built on its first call.
 */
#include "dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace {

class DesktopDialogs final : public Dialogs {
 public:
  void message(QWidget* parent, const QString& text) override {
    QMessageBox::information(parent, caption(), text);
  }
  void error(QWidget* parent, const QString& text) override {
    QMessageBox::critical(parent, caption(), text);
  }
  bool question(QWidget* parent, const QString& text) override {
    // Asks with an information box whose default button is No, so pressing Enter declines; only
    // Yes returns true.
    return QMessageBox::information(parent, caption(), text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
  }
  QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) override {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
  }
  QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                       const QString& filter) override {
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
  }
  bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

 private:
  static QString caption() { return QStringLiteral("Galvora"); }
};

Dialogs*& installed() {
  static Dialogs* implementation = nullptr;
  return implementation;
}

}  // namespace

Dialogs& dialogs() {
  static DesktopDialogs desktop;
  return installed() ? *installed() : desktop;
}

// The pointer is only stored, never deleted, so it must stay alive while installed; passing
// nullptr brings back the desktop dialogs.
void setDialogs(Dialogs* implementation) { installed() = implementation; }
