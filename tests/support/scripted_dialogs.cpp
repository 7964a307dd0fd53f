#include "scripted_dialogs.h"

ScriptedDialogs::ScriptedDialogs() { setDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() { setDialogs(nullptr); }

void ScriptedDialogs::clear() {
  messages.clear();
  errors.clear();
  questions.clear();
  answers.clear();
  unscriptedQuestions = 0;
  fileNames.clear();
  openedUrls.clear();
  shown.clear();
}

void ScriptedDialogs::message(QWidget*, const QString& text) {
  messages << text;
  shown << text;
}

void ScriptedDialogs::error(QWidget*, const QString& text) {
  errors << text;
  shown << text;
}

bool ScriptedDialogs::question(QWidget*, const QString& text) {
  questions << text;
  if (answers.isEmpty()) {
    ++unscriptedQuestions;
    return false;
  }
  return answers.takeFirst();
}

QString ScriptedDialogs::openFileName(QWidget*, const QString&, const QString&, const QString&) {
  return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString&, const QString&, const QString&) {
  return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

bool ScriptedDialogs::openUrl(const QUrl& url) {
  openedUrls << url;
  return true;
}
