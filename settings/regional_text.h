#pragma once

// Numbers and dates as the user's regional settings write them, the same in every window.

#include <QDate>
#include <QLocale>
#include <QString>
#include <optional>

namespace regional {

// The regional setting the program follows: the system's, or Turkish where the system gives
// none (the C and POSIX locales, C.UTF-8 among them, write English dates and "1,000.00").
QLocale programLocale(const QLocale& system = QLocale::system());

// Makes programLocale() the default of every number, date and calendar the program shows.
void useProgramLocale();

// Numbers in boxes: the regional decimal separator, no thousands separators, optional sign and
// exponent. Nothing for a text that is not a finite number.
std::optional<double> readNumber(const QString& text, const QLocale& locale = QLocale());
QString numberText(double value, const QLocale& locale = QLocale());

// Dates in boxes: the regional short format with a four-digit year; reading also takes day and
// month without leading zeros ("5.3.2017"). An invalid date for a text that is not a date or
// lies before the year 1000, where the server's DATE range begins.
QDate readDate(const QString& text, const QLocale& locale = QLocale());
QString dateText(const QDate& date, const QLocale& locale = QLocale());

}  // namespace regional
