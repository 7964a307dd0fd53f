#pragma once

#include "database.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The member's figures for the overview, each worked out by the server with a grouped query
// over an index of the company's rows: the stock and the money in it, the stock's age, and the
// purchases, sales and profit of the last twelve months. Amounts are per currency, never added
// across currencies.
namespace overview {

// The stock-age bands of the histogram, in days: up to 30, 60, 90, 180, 365, and beyond.
inline constexpr int kAgeBandLimits[] = {30, 60, 90, 180, 365};
inline constexpr int kAgeBands = 6;
QString ageBandCaption(int band);

struct CurrencyStock {
  qlonglong vehicles = 0;
  double amount = 0;  // the purchase amounts (SATISTUTARI) of the vehicles in stock
};

struct Month {
  qlonglong purchases = 0;
  double purchased = 0;  // SATISTUTARI of the vehicles bought in the month
  qlonglong sales = 0;
  double sold = 0;    // ALISTUTARI of the vehicles sold in the month
  double profit = 0;  // their KOMISYONTUTARI
};

struct Figures {
  QDate today;
  // Per currency (the currency's text as stored; empty when none was given).
  QMap<QString, CurrencyStock> stock;
  qlonglong stockVehicles = 0;
  qlonglong ageBands[kAgeBands] = {};  // vehicles in stock with a date to count from
  // The twelve months ending with today's, the oldest first (each its first day).
  QList<QDate> months;
  QMap<QString, QList<Month>> monthly;  // per currency, one entry per month of `months`
};

DbResult<Figures> read(Database& db, const QString& component, const QString& company,
                       const QDate& today, Report report = Report::ToUser);

}  // namespace overview
