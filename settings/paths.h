#pragma once

#include <QString>

struct Settings;

// The folder the program's own files are read from and written to (PROGRAMINCALISMAYERI): the
// data-folder setting when given, else the folder of the running program file; never with a
// trailing separator.
QString programFolder(const Settings& settings);
