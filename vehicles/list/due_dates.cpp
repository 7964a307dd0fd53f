/*
 * Builds the SQL for stock vehicles whose insurance, inspection, power-of-attorney or rental date
 * ends by a limit day: one SELECT per date column, joined either into one ordered UNION ALL list
 * or into a sum of counts. Both statements share two bindings, the company and the limit day, and
 * each text is built once and kept in a static. read() runs the list and turns each row into a
 * DueDate with its days left; count() runs the sum. readStatement and countStatement hand the same
 * text and bindings to a separate reader.
 */
#include "due_dates.h"

#include <QStringList>

namespace due_dates {
namespace {

struct DateColumn {
  const char* column;
  const char* kind;
};

constexpr DateColumn kDateColumns[] = {{"SIGORTABITTARIHI", "Sigorta"},
                                       {"SMUAYENEBITTARIHI", "Muayene"},
                                       {"VEKALETBITTARIHI", "Vekalet"},
                                       {"KIRABITTARIHI", "Kira"}};

// One SELECT per date column, each on its own index (SIRKETKODU, ALISTARIHI, the date): a
// vehicle without a sale date is looked up by equality, the date by its range.
QStringList dateSelects(const QString& columns) {
  // For each date column, {DATE} in the given column list becomes that column and {KIND} its
  // label, so every branch tags its rows with their kind and exposes its date under one common
  // name; vehicles with a sale date or with status SATILDI or İPTAL are left out.
  QStringList parts;
  for (const DateColumn& d : kDateColumns)
    parts << QString(QStringLiteral("SELECT %1 FROM ARACLAR WHERE SIRKETKODU = :SIRKET "
                                    "AND ALISTARIHI IS NULL AND %2 <= :SON "
                                    "AND (ARACDURUMU IS NULL OR ARACDURUMU NOT IN "
                                    "('SATILDI', 'İPTAL'))"))
                 .arg(QString(columns)
                          .replace(QStringLiteral("{DATE}"), QLatin1String(d.column))
                          .replace(QStringLiteral("{KIND}"), QLatin1String(d.kind)),
                      QLatin1String(d.column));
  return parts;
}

Bindings bindings(const QString& company, const QDate& today, int days) {
  // qMax clamps a negative day count to zero, so the limit is never before today: days -5 still
  // lists every date ending today or earlier.
  return {{QStringLiteral(":SIRKET"), company},
          {QStringLiteral(":SON"), today.addDays(qMax(0, days))}};
}

const QString& readSql() {
  static const QString sql =
      dateSelects(QStringLiteral("KAYITNO, PLAKASI, MARKASI, TIPI, '{KIND}' AS TARIHTURU, "
                                 "{DATE} AS BITISTARIHI"))
          .join(QStringLiteral(" UNION ALL ")) +
      QStringLiteral(" ORDER BY BITISTARIHI, KAYITNO");
  return sql;
}

// A sum of the four counts: a count of their union would first copy every row it counts.
const QString& countSql() {
  // Gives one row with one value of the form (SELECT COUNT(*) ...) + (SELECT COUNT(*) ...) over
  // the four columns; a vehicle with two dates due counts twice, as it shows twice in the list.
  static const QString sql = QStringLiteral("SELECT (") +
                             dateSelects(QStringLiteral("COUNT(*)")).join(QStringLiteral(") + (")) +
                             QStringLiteral(")");
  return sql;
}

}  // namespace

ListQuery readStatement(const QString& company, const QDate& today, int days) {
  return {readSql(), bindings(company, today, days), {}, false};
}

ListQuery countStatement(const QString& company, const QDate& today, int days) {
  return {countSql(), bindings(company, today, days), {}, false};
}

DbResult<QList<DueDate>> read(Database& db, const QString& component, const QString& company,
                              const QDate& today, int days, Report report) {
  auto rows = db.read(component, readSql(), bindings(company, today, days), report);
  if (!rows) return rows.failure();
  QList<DueDate> dates;
  // Values are read by position in the order of readSql's select list; daysLeft counts from the
  // same today that set the limit, so no row's daysLeft exceeds the days asked for, or zero when a
  // negative count was clamped.
  while (rows->next()) {
    DueDate d;
    d.kayitno = rows->value(0).toString();
    d.plate = rows->value(1).toString();
    d.brand = rows->value(2).toString();
    d.type = rows->value(3).toString();
    d.kind = rows->value(4).toString();
    d.ends = rows->value(5).toDate();
    d.daysLeft = int(today.daysTo(d.ends));
    dates << d;
  }
  return dates;
}

DbResult<int> count(Database& db, const QString& component, const QString& company,
                    const QDate& today, int days, Report report) {
  auto rows = db.read(component, countSql(), bindings(company, today, days), report);
  if (!rows) return rows.failure();
  // A result with no row counts as 0.
  return rows->next() ? rows->value(0).toInt() : 0;
}

}  // namespace due_dates
