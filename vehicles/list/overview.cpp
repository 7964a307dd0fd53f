/*
 * Gathers one company's overview figures: its stock per currency and age band, and its purchases,
 * sales and profit per currency for each of the last twelve months. The grouping and the banding
 * are done in SQL. read runs the three queries in turn, all with the same company, today and first
 * month, and folds their rows into one Figures value. ageBandCaption turns a band number back into
 * its range of days.
 */
#include "overview.h"

namespace overview {
namespace {

// In stock: not sold (no sale date, not marked sold) and not cancelled. A vehicle without a
// sale date is looked up by equality on the index (SIRKETKODU, ALISTARIHI, ...).
const QString kInStock = QStringLiteral(
    "SIRKETKODU = :SIRKET AND ALISTARIHI IS NULL "
    "AND (ARACDURUMU IS NULL OR ARACDURUMU NOT IN ('SATILDI', 'İPTAL'))");

// The stock per currency and age band in one pass over the vehicles in stock.
const QString kStock =
    QStringLiteral(
        "SELECT PARABIRIMI, DILIM, COUNT(*), SUM(SATISTUTARI) FROM ("
        "SELECT IFNULL(SATICIPARABIRIMI, '') AS PARABIRIMI, SATISTUTARI, "
        "CASE WHEN GUN IS NULL THEN -1 WHEN GUN <= 30 THEN 0 WHEN GUN <= 60 THEN 1 "
        "WHEN GUN <= 90 THEN 2 WHEN GUN <= 180 THEN 3 WHEN GUN <= 365 THEN 4 ELSE 5 END AS DILIM "
        "FROM (SELECT SATICIPARABIRIMI, SATISTUTARI, "
        "DATEDIFF(:BUGUN, IFNULL(SATISTARIHI, KAYITTARIHI)) AS GUN FROM ARACLAR WHERE ") +
    kInStock + QStringLiteral(") A) B GROUP BY PARABIRIMI, DILIM");

// Purchases by month on the index (SIRKETKODU, SATISTARIHI); sales and profit by month on the
// index that starts with (SIRKETKODU, ALISTARIHI). Cancelled records count as neither.
const QString kPurchases = QStringLiteral(
    "SELECT YEAR(SATISTARIHI) * 100 + MONTH(SATISTARIHI) AS AY, "
    "IFNULL(SATICIPARABIRIMI, '') AS PARABIRIMI, COUNT(*), SUM(SATISTUTARI) FROM ARACLAR "
    "WHERE SIRKETKODU = :SIRKET AND SATISTARIHI BETWEEN :BAS AND :BUGUN "
    "AND (ARACDURUMU IS NULL OR ARACDURUMU <> 'İPTAL') GROUP BY AY, PARABIRIMI");
const QString kSales = QStringLiteral(
    "SELECT YEAR(ALISTARIHI) * 100 + MONTH(ALISTARIHI) AS AY, "
    "IFNULL(ALICIPARABIRIMI, '') AS PARABIRIMI, COUNT(*), SUM(ALISTUTARI), "
    "SUM(KOMISYONTUTARI) FROM ARACLAR "
    "WHERE SIRKETKODU = :SIRKET AND ALISTARIHI BETWEEN :BAS AND :BUGUN "
    "AND (ARACDURUMU IS NULL OR ARACDURUMU <> 'İPTAL') GROUP BY AY, PARABIRIMI");

}  // namespace

// Band 0 and anything below it read "0-30", and the last band and above it read open-ended. A
// middle band runs from one past the previous band's limit up to its own limit.
QString ageBandCaption(int band) {
  if (band <= 0) return QStringLiteral("0-30");
  if (band >= kAgeBands - 1) return QStringLiteral("%1+").arg(kAgeBandLimits[kAgeBands - 2] + 1);
  return QStringLiteral("%1-%2").arg(kAgeBandLimits[band - 1] + 1).arg(kAgeBandLimits[band]);
}

DbResult<Figures> read(Database& db, const QString& component, const QString& company,
                       const QDate& today, Report report) {
  Figures f;
  f.today = today;
  // The twelve months run oldest first and end with the current one, so :BAS is the first day of
  // the month eleven months back.
  const QDate thisMonth(today.year(), today.month(), 1);
  for (int i = 11; i >= 0; --i) f.months << thisMonth.addMonths(-i);
  const Bindings values{{QStringLiteral(":SIRKET"), company},
                        {QStringLiteral(":BUGUN"), today},
                        {QStringLiteral(":BAS"), f.months.first()}};

  auto stock = db.read(component, kStock, values, report);
  // Any query that fails returns its failure at once, and the figures gathered so far are dropped.
  if (!stock) return stock.failure();
  while (stock->next()) {
    const QString currency = stock->value(0).toString();
    const int band = stock->value(1).toInt();
    const qlonglong vehicles = stock->value(2).toLongLong();
    CurrencyStock& s = f.stock[currency];
    s.vehicles += vehicles;
    s.amount += stock->value(3).toDouble();
    f.stockVehicles += vehicles;
    // A vehicle with no date has band -1: it counts in its currency's totals and in stockVehicles
    // but in no age band.
    if (band >= 0 && band < kAgeBands) f.ageBands[band] += vehicles;
  }

  // Matches the query's AY, year times 100 plus month, against the twelve months. Rows outside
  // them give -1.
  const auto monthIndex = [&f](int yearMonth) {
    for (int i = 0; i < f.months.size(); ++i)
      if (f.months[i].year() * 100 + f.months[i].month() == yearMonth) return i;
    return -1;
  };
  // A currency's list is sized to the twelve months on first use, so every index from monthIndex
  // is valid in it.
  const auto monthsOf = [&f](const QString& currency) -> QList<Month>& {
    QList<Month>& months = f.monthly[currency];
    if (months.isEmpty()) months.resize(f.months.size());
    return months;
  };
  auto purchases = db.read(component, kPurchases, values, report);
  if (!purchases) return purchases.failure();
  while (purchases->next()) {
    const int i = monthIndex(purchases->value(0).toInt());
    // The BETWEEN bounds should keep every month in range; skipping still guards against a row
    // that falls outside them.
    if (i < 0) continue;
    Month& m = monthsOf(purchases->value(1).toString())[i];
    m.purchases += purchases->value(2).toLongLong();
    m.purchased += purchases->value(3).toDouble();
  }
  auto sales = db.read(component, kSales, values, report);
  if (!sales) return sales.failure();
  while (sales->next()) {
    const int i = monthIndex(sales->value(0).toInt());
    if (i < 0) continue;
    Month& m = monthsOf(sales->value(1).toString())[i];
    m.sales += sales->value(2).toLongLong();
    m.sold += sales->value(3).toDouble();
    // Commission is summed as the month's profit.
    m.profit += sales->value(4).toDouble();
  }
  return f;
}

}  // namespace overview
