#include "choice_lists.h"

#include <QCollator>
#include <QFile>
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

int compareTurkish(const QString& a, const QString& b) {
  static const QCollator collator(QLocale(QLocale::Turkish, QLocale::Turkey));
  return collator.compare(a, b);
}
