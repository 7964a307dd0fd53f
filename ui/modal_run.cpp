/*
 * Shows the dialog modally in a local event loop that its finished signal ends, then returns its
 * result.
 */
#include "modal_run.h"

#include <QDialog>
#include <QEventLoop>

int runModal(QDialog& dialog) {
  dialog.setResult(QDialog::Rejected);
  dialog.setModal(true);
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  dialog.show();
  if (dialog.isVisible()) loop.exec(QEventLoop::DialogExec);
  return dialog.result();
}
