#pragma once

#include "database.h"
#include "list_reader.h"

#include <QDate>
#include <QList>
#include <QString>

// The dates of the member's vehicles in stock that end soon or have passed: insurance,
// inspection, power of attorney, rental. Each reads through an index of the company's vehicles
// in stock by that date, so only the rows shown are read.
namespace due_dates {

struct DueDate {
  QString kayitno;
  QString plate;
  QString brand;
  QString type;
  QString kind;  // "Sigorta", "Muayene", "Vekalet", "Kira"
  QDate ends;
  int daysLeft = 0;  // negative once passed
};

// The dates ending by `today` + `days` (or before), the most urgent first.
DbResult<QList<DueDate>> read(Database& db, const QString& component, const QString& company,
                              const QDate& today, int days, Report report = Report::ToUser);
// The statements of read() and count(), for a reader of the window's own.
ListQuery readStatement(const QString& company, const QDate& today, int days);
ListQuery countStatement(const QString& company, const QDate& today, int days);

// How many there are, for the list window.
DbResult<int> count(Database& db, const QString& component, const QString& company,
                    const QDate& today, int days, Report report = Report::ToUser);

}  // namespace due_dates
