/*
 * Reads the server's text forms of numbers, dates, times and date-times back into values, and
 * turns a stored field into the text the grid shows. cellText picks a reading by field kind.
 * dateTimeOf reuses dateOf and timeOf on the two halves of its text. Both rest on a digit reader
 * that gives -1 on any short or non-digit input, so Qt's constructors then yield an invalid value.
 */
#include "field_text.h"

#include "vehicle_fields.h"

#include <charconv>

namespace {

// Digits at `at` of `text` as a number, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  // Too short for `count` digits, or any non-digit, gives -1, which QDate and QTime reject as out
  // of range.
  if (text.size() < at + count) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<double> numberOf(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12abc" or a number with spaces around it is no number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

QDate dateOf(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return {};
  return QDate(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
}

QTime timeOf(std::string_view text) {
  if (text.size() < 8 || text[2] != ':' || text[5] != ':') return {};
  return QTime(digits(text, 0, 2), digits(text, 3, 2), digits(text, 6, 2));
}

QDateTime dateTimeOf(std::string_view text) {
  // Only the two halves at 0..9 and 11..18 are read; the character between them is not checked.
  if (text.size() < 19) return {};
  const QDate date = dateOf(text.substr(0, 10));
  const QTime time = timeOf(text.substr(11, 8));
  if (!date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time);
}

QString cellText(FieldKind kind, const StoredField& field, const QLocale& locale) {
  if (field.null) return {};
  switch (kind) {
    case FieldKind::Real:
      if (const auto number = numberOf(field.text)) return vehicle::numberText(*number, locale);
      break;
    case FieldKind::Date:
      // A zero date ("0000-00-00") is no date and shows empty, as in the editor.
      return vehicle::dateText(dateOf(field.text), locale);
    case FieldKind::DateTime:
      if (const QDateTime at = dateTimeOf(field.text); at.isValid())
        return vehicle::dateText(at.date(), locale) + u' ' +
               at.time().toString(QStringLiteral("HH:mm:ss"));
      return {};
    case FieldKind::Integer:
    case FieldKind::Time:
    case FieldKind::Text:
      break;
  }
  // Integers, times, plain text and a Real that does not parse all show the server's own text.
  return textOf(field.text);
}
