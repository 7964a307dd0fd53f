/*
 * Supplies the program's message boxes, password box, file pickers and URL opening. DesktopDialogs
 * shows them with Qt, and dialogs() hands out that implementation unless setDialogs has installed
 * another one.
 */
#include "dialogs.h"

#include "new_password_dialog.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

class DesktopDialogs final : public Dialogs {
 public:
  void message(QWidget* parent, const QString& text) override {
    show(parent, QMessageBox::Information, text, QMessageBox::Ok);
  }
  void error(QWidget* parent, const QString& text) override {
    show(parent, QMessageBox::Critical, text, QMessageBox::Ok);
  }
  bool question(QWidget* parent, const QString& text) override {
    // Only Evet counts as yes; any other way of ending the box gives false.
    return show(parent, QMessageBox::Information, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  }
  std::optional<QString> newPassword(QWidget* parent, const QString& text) override {
    NewPasswordDialog box(text, parent);
    box.exec();
    // The password is read after exec whatever the box's result, so chosen() alone decides what a
    // cancel gives.
    return box.chosen();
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
  // Button captions are set here so that they are Turkish whatever translations are installed.
  static int show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                  QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QStringLiteral("Galvora"), text, buttons, parent);
    if (auto* ok = box.button(QMessageBox::Ok)) ok->setText(QStringLiteral("Tamam"));
    if (auto* yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("Evet"));
    if (auto* no = box.button(QMessageBox::No)) no->setText(QStringLiteral("Hayır"));
    // A box shown in the middle of work gets the ordinary pointer back while it is open.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = box.exec();
    if (busy) QGuiApplication::restoreOverrideCursor();
    return answer;
  }
};

Dialogs*& installed() {
  // Not owned: an installed object must outlive its use, and nullptr brings back the desktop
  // dialogs.
  static Dialogs* implementation = nullptr;
  return implementation;
}

}  // namespace

Dialogs& dialogs() {
  static DesktopDialogs desktop;
  // desktop is built on the first call and used whenever nothing is installed.
  return installed() ? *installed() : desktop;
}

void setDialogs(Dialogs* implementation) { installed() = implementation; }
