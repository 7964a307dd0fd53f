#include "regional_text.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace regional {
namespace {

// A short-date pattern with a four-digit year; for reading, also day and month without
// leading zeros. Quoted literal text is kept as it is.
QString datePattern(const QLocale& locale, bool forReading) {
  const QString format = locale.dateFormat(QLocale::ShortFormat);
  QString pattern;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format.at(i);
    qsizetype run = 1;
    if (c == u'\'') {
      while (i + run < format.size() && format.at(i + run) != u'\'') ++run;
      run = std::min(run + 1, format.size() - i);
      pattern += format.mid(i, run);
    } else {
      while (i + run < format.size() && format.at(i + run) == c) ++run;
      if (c == u'y')
        pattern += QStringLiteral("yyyy");
      else if (forReading && (c == u'd' || c == u'M') && run <= 2)
        pattern += c;
      else
        pattern += format.mid(i, run);
    }
    i += run;
  }
  return pattern;
}

// The number and date conventions of one locale, worked out once: the load and the save
// convert some hundred values at a time.
struct Conventions {
  QLocale locale;
  QLocale numberReader;
  QLocale numberWriter;
  QString dateReading;
  QString dateWriting;
};

const Conventions& conventions(const QLocale& locale) {
  thread_local std::optional<Conventions> known;
  if (!known || !(known->locale == locale)) {
    known =
        Conventions{locale, locale, locale, datePattern(locale, true), datePattern(locale, false)};
    known->numberReader.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    known->numberWriter.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  }
  return *known;
}

}  // namespace

QLocale programLocale(const QLocale& system) {
  if (system.language() == QLocale::C) return QLocale(QLocale::Turkish, QLocale::Turkey);
  return system;
}

void useProgramLocale() { QLocale::setDefault(programLocale()); }

std::optional<double> readNumber(const QString& text, const QLocale& locale) {
  bool ok = false;
  const double value = conventions(locale).numberReader.toDouble(text, &ok);
  // The locale also reads "inf" and "nan", which no number column can hold.
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

QString numberText(double value, const QLocale& locale) {
  return conventions(locale).numberWriter.toString(value, 'g', 15);
}

QDate readDate(const QString& text, const QLocale& locale) {
  const QDate date = locale.toDate(text.trimmed(), conventions(locale).dateReading);
  // The server's DATE range begins with the year 1000.
  return date.year() >= 1000 ? date : QDate();
}

QString dateText(const QDate& date, const QLocale& locale) {
  return date.isValid() ? locale.toString(date, conventions(locale).dateWriting) : QString();
}

}  // namespace regional
