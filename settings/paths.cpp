#include "paths.h"

#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString cleanFolder(const QString& folder) {
  QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  while (clean.size() > 1 && clean.endsWith('/')) clean.chop(1);
  return clean;
}

}  // namespace

ProgramLayout programLayout(const QString& binaryFolder) {
  const QString bin = cleanFolder(binaryFolder);
  const QString shared = cleanFolder(bin + QStringLiteral("/../share/galvora"));
  // Both marks: a build folder that happens to be called "bin" has no share/galvora beside it,
  // and a stray share/galvora does not turn a build tree into an installation.
  if (QFileInfo(bin).fileName() == QLatin1String("bin") && QFileInfo(shared).isDir())
    return {true, shared,
            cleanFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))};
  return {false, bin, bin};
}

QString programFolder(const Settings& settings) {
  if (!settings.dataFolder.isEmpty()) return cleanFolder(settings.dataFolder);
  const ProgramLayout layout = programLayout();
  // An installation's user folder may not exist yet; a folder the settings name is the
  // operator's to make.
  if (layout.installed) QDir().mkpath(layout.userFolder);
  return layout.userFolder;
}

QString readableFile(const QString& folder, const QString& name, const ProgramLayout& layout) {
  const QString own = QDir(folder).filePath(name);
  if (QFileInfo::exists(own)) return own;
  const QString installed = QDir(layout.sharedFolder).filePath(name);
  return layout.installed && QFileInfo::exists(installed) ? installed : own;
}

QString changeableFile(const QString& folder, const QString& name, const ProgramLayout& layout) {
  const QString own = QDir(folder).filePath(name);
  if (QFileInfo::exists(own) || !layout.installed) return own;
  const QString installed = QDir(layout.sharedFolder).filePath(name);
  if (QFileInfo::exists(installed) && QDir().mkpath(folder) && QFile::copy(installed, own))
    // The installed file is read-only for everybody; the user's copy is the user's to change.
    QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ReadOther);
  return own;
}

bool isSharedFile(const QString& path, const ProgramLayout& layout) {
  if (!layout.installed) return false;
  const QString file = cleanFolder(QFileInfo(path).absoluteFilePath());
  return file.startsWith(layout.sharedFolder + u'/');
}
