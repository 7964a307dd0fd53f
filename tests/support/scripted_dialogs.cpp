/*
 * Records every dialog call for a test and answers from queues the test fills beforehand. The
 * constructor installs the object through setDialogs and the destructor removes it, so dialogs
 * reach it only while it lives. clear() empties all records and queues between steps of a test.
 */
#include "scripted_dialogs.h"

#include <QWidget>

ScriptedDialogs::ScriptedDialogs() { setDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() { setDialogs(nullptr); }

void ScriptedDialogs::clear() {
  messages.clear();
  errors.clear();
  questions.clear();
  answers.clear();
  unscriptedQuestions = 0;
  passwordRequests.clear();
  newPasswords.clear();
  fileNames.clear();
  openedUrls.clear();
  shown.clear();
  shownOver.clear();
}

namespace {

// Empty text when there is no parent, else the class name of the parent's top-level window.
QString windowClass(QWidget* parent) {
  return parent ? QString::fromLatin1(parent->window()->metaObject()->className()) : QString();
}

}  // namespace

void ScriptedDialogs::message(QWidget* parent, const QString& text) {
  messages << text;
  shown << text;
  shownOver << windowClass(parent);
}

void ScriptedDialogs::error(QWidget* parent, const QString& text) {
  errors << text;
  shown << text;
  shownOver << windowClass(parent);
}

// The parent is ignored; with no answer queued the question counts as No and is tallied.
bool ScriptedDialogs::question(QWidget*, const QString& text) {
  questions << text;
  if (answers.isEmpty()) {
    ++unscriptedQuestions;
    return false;
  }
  return answers.takeFirst();
}

std::optional<QString> ScriptedDialogs::newPassword(QWidget*, const QString& text) {
  passwordRequests << text;
  if (newPasswords.isEmpty()) return std::nullopt;
  return newPasswords.takeFirst();
}

// Open and save dialogs take from the same queue, so answers are used in call order whatever the
// kind.
QString ScriptedDialogs::openFileName(QWidget*, const QString&, const QString&, const QString&) {
  return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString&, const QString&, const QString&) {
  return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

// Always reports success and opens nothing.
bool ScriptedDialogs::openUrl(const QUrl& url) {
  openedUrls << url;
  return true;
}
