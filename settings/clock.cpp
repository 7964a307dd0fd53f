/*
 * Gives the real date unless a test has pinned a valid one.
 */
#include "clock.h"

namespace {
QDate& pinnedToday() {
  static QDate date;
  return date;
}
}  // namespace

QDate today() { return pinnedToday().isValid() ? pinnedToday() : QDate::currentDate(); }

void setTodayForTesting(const QDate& date) { pinnedToday() = date; }
