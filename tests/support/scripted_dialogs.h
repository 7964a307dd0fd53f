#pragma once

#include "dialogs.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// Dialogs that a test scripts: every text shown is recorded, questions take their answers from
// a queue (an unscripted question counts as No and is recorded), so do new passwords (none
// left: refused), file dialogs return queued paths, and addresses are recorded instead of
// opened. Installs itself while it lives.
class ScriptedDialogs : public Dialogs {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs() override;

  QStringList messages;   // message boxes, in order
  QStringList errors;     // error boxes, in order
  QStringList questions;  // questions asked, in order
  QList<bool> answers;    // Yes (true) or No for the next questions
  int unscriptedQuestions = 0;
  QStringList passwordRequests;  // texts of the new-password dialogs asked, in order
  QStringList newPasswords;      // their answers; none left: the user refuses
  QStringList fileNames;         // answers to the next file dialogs
  QList<QUrl> openedUrls;

  // Every box shown, messages and errors alike, in order.
  QStringList shown;
  // For each of them, the class of the window it was shown over (empty: none).
  QStringList shownOver;
  void clear();

  void message(QWidget* parent, const QString& text) override;
  void error(QWidget* parent, const QString& text) override;
  bool question(QWidget*, const QString& text) override;
  std::optional<QString> newPassword(QWidget*, const QString& text) override;
  QString openFileName(QWidget*, const QString&, const QString&, const QString&) override;
  QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override;
  bool openUrl(const QUrl& url) override;
};
