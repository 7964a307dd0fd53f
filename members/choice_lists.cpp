#include "choice_lists.h"

#include <QCollator>
#include <QFile>
#include <QHash>
#include <QLocale>

namespace {

// One entry per line; the file's last line is the list's empty entry.
QStringList readList(const QString& name) {
  QFile file(":/members/lists/" + name);
  if (!file.open(QIODevice::ReadOnly)) return {QString()};
  QStringList entries = QString::fromUtf8(file.readAll()).split('\n');
  if (entries.size() > 1 && entries.last().isEmpty()) entries.removeLast();  // final line break
  return entries;
}

}  // namespace

QStringList provinceChoices() {
  static const QStringList list = readList("provinces.txt");
  return list;
}

QStringList countryChoices() {
  static const QStringList list = readList("countries.txt");
  return list;
}

QStringList districtChoices() {
  static const QStringList list = readList("districts.txt");
  return list;
}

QStringList districtChoicesFor(const QString& province) {
  // "PROVINCE|DISTRICT" per line, generated with the district list.
  static const QHash<QString, QStringList> byProvince = [] {
    QHash<QString, QStringList> districts;
    for (const QString& line : readList("province-districts.txt")) {
      const qsizetype bar = line.indexOf(u'|');
      if (bar > 0) districts[line.left(bar)] << line.mid(bar + 1);
    }
    return districts;
  }();
  const auto found = byProvince.constFind(province);
  if (found == byProvince.cend()) return districtChoices();
  // A name several provinces use stays in the rest once for each of the others.
  QStringList rest = districtChoices();
  for (const QString& district : *found)
    if (const qsizetype at = rest.indexOf(district); at >= 0) rest.removeAt(at);
  return *found + rest;
}

int compareTurkish(const QString& a, const QString& b) {
  static const QCollator collator(QLocale(QLocale::Turkish, QLocale::Turkey));
  return collator.compare(a, b);
}
