#include "paths.h"

#include "settings.h"

#include <QCoreApplication>
#include <QDir>

QString programFolder(const Settings& settings) {
  const QString folder =
      settings.dataFolder.isEmpty() ? QCoreApplication::applicationDirPath() : settings.dataFolder;
  QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  while (clean.size() > 1 && clean.endsWith('/')) clean.chop(1);
  return clean;
}
