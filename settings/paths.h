#pragma once

#include <QCoreApplication>
#include <QString>

struct Settings;

// Where the program's files are. A build tree keeps everything beside the program file, as it
// always has. An installed program (<prefix>/bin/galvora with <prefix>/share/galvora beside it)
// reads its templates and other read-only data from <prefix>/share/galvora and writes only
// under the user's data folder, never under the prefix, also when it runs as root.
struct ProgramLayout {
  bool installed = false;
  QString sharedFolder;  // read-only data: <prefix>/share/galvora, or the program's folder
  QString userFolder;    // what the program writes: the user's data folder, or the program's
};

// The layout of the program whose file lies in `binaryFolder`.
ProgramLayout programLayout(const QString& binaryFolder = QCoreApplication::applicationDirPath());

// The folder the program's own files are read from and written to (PROGRAMINCALISMAYERI): the
// data-folder setting when given, else the layout's user folder (an installation's is made
// when missing); never with a trailing separator.
QString programFolder(const Settings& settings);

// A template or other read-only file by name: the copy in `folder` (the user's, which the
// designer writes) when there is one, else the installed one; the path in `folder` when
// neither exists, so that a message names where it was looked for.
QString readableFile(const QString& folder, const QString& name,
                     const ProgramLayout& layout = programLayout());

// The copy of `name` in `folder` that may be changed: an installed file is copied there first
// when the folder has none. The path in `folder`, whether or not it exists.
QString changeableFile(const QString& folder, const QString& name,
                       const ProgramLayout& layout = programLayout());

// Whether `path` lies under the shared folder of an installation, which nothing may change.
bool isSharedFile(const QString& path, const ProgramLayout& layout = programLayout());
