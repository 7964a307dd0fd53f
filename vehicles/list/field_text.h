#pragma once

#include "list_reader.h"
#include "row_store.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>
#include <string_view>

// The texts the server sends for a field, read back into values.
std::optional<double> numberOf(std::string_view text);
QDate dateOf(std::string_view text);          // "yyyy-mm-dd"; a zero date is no date
QTime timeOf(std::string_view text);          // "hh:mm:ss"
QDateTime dateTimeOf(std::string_view text);  // "yyyy-mm-dd hh:mm:ss"

inline QString textOf(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A field in its plain text form, as the grid shows it: numbers with the regional decimal
// separator and no thousands separators, dates in the regional short date format.
QString cellText(FieldKind kind, const StoredField& field, const QLocale& locale = QLocale());
