#pragma once

#include <QByteArray>
#include <QStringList>

namespace vehicle {

// The columns of ARACLAR that every save sets itself (the key, the company, the version, the
// saving user and the date of the save), read from the field table: the server's history
// records no change of them.
QStringList columnsEverySaveSets();

// db/upgrade.sql as the build installs it: the template's list line
// "SET @galvora_gecmis_disi = NULL;" replaced by the list above. Empty when the template lacks
// that line.
QByteArray upgradeScriptWithSaveColumns(const QByteArray& templateText);

}  // namespace vehicle
