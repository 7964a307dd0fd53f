/*
 * Registers the vehicle-list window in the shared values for as long as it exists, and maximizes
 * it whenever the program shows it.
 */
#include "tfrm_arac2.h"

#include "shared_values.h"

#include <QShowEvent>

Tfrm_arac2::Tfrm_arac2(Database& db, QWidget* parent) : QDialog(parent, Qt::Window), db_(db) {
  setObjectName(QStringLiteral("frm_arac2"));
  setWindowTitle(QStringLiteral("Galvora - Araçlar"));
  shared().frm_arac2 = this;
}

Tfrm_arac2::~Tfrm_arac2() { shared().frm_arac2 = nullptr; }

void Tfrm_arac2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A restore by the window system keeps whatever window state it brings.
  if (!event->spontaneous()) setWindowState(windowState() | Qt::WindowMaximized);
}
