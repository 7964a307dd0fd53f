/*
 * Holds the single shared-values instance, plus small helpers for dates and NULL defaults.
 */
#include "shared_values.h"

#include <QDate>

SharedValues& shared() {
  static SharedValues values;
  return values;
}

// Assigning a value-initialised copy clears the texts and pointers and sets KAYITNO_ID back to 0.
void resetSharedValues() { shared() = SharedValues{}; }

QString DateForMySql(const QDate& date) {
  return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

QVariant uIsNull(const QVariant& value, const QVariant& defaultValue) {
  return value.isNull() ? defaultValue : value;
}
