// Build step: writes db/upgrade.sql with the list of the columns every save sets, taken from
// the field table, so that the script's history trigger and the editor never disagree.
//   galvora_write_upgrade_script <template> <output>
#include "history_columns.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <template> <output>\n", argv[0]);
    return 2;
  }
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  const QByteArray script = vehicle::upgradeScriptWithSaveColumns(in.readAll());
  if (script.isEmpty()) {
    std::fprintf(stderr, "%s: %s has no list line\n", argv[0], argv[1]);
    return 1;
  }
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(script) != script.size()) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
