#pragma once

#include <QDate>

// Today's date on the client's clock; tests may pin it.
QDate today();
void setTodayForTesting(const QDate& date);  // an invalid date restores the real clock
