/*
 * Converts QVariant values for MySQL in two ways: into MYSQL_BIND entries for a prepared
 * statement, or into escaped literals written straight into the statement text. BoundParameters
 * fills one bind per value and stores each payload in a deque of its own type, so the pointers
 * held by earlier binds stay valid as more values are appended. withLiterals turns named
 * placeholders into "?" through toPositional and orders the values by those names. It then
 * replaces each "?", in turn, with the text that literal produces.
 */
#include "bound_values.h"

#include "sql_statement.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

// binds_ is sized once before any bind is written, so it never reallocates and each bind can be
// filled in place.
BoundParameters::BoundParameters(const QList<QVariant>& values) : binds_(values.size()) {
  for (qsizetype i = 0; i < values.size(); ++i) bind(binds_[i], values[i]);
}

void BoundParameters::bind(MYSQL_BIND& b, const QVariant& v) {
  // Zeroing the whole struct clears is_null, length and is_unsigned, so each case only sets what
  // it needs; a null value gets no buffer at all.
  b = MYSQL_BIND{};
  if (!v.isValid() || v.isNull()) {
    b.buffer_type = MYSQL_TYPE_NULL;
    return;
  }
  switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      // emplace_back on a deque never moves existing elements, so the address taken here stays
      // valid while later values are added.
      b.buffer = &integers_.emplace_back(v.toLongLong());
      return;
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.is_unsigned = true;
      // The unsigned value is stored with the same bits in a signed slot; is_unsigned makes the
      // client read it back as unsigned, so ULongLong max is stored as -1 but sent as max.
      b.buffer = &integers_.emplace_back(qint64(v.toULongLong()));
      return;
    case QMetaType::Float:
    case QMetaType::Double:
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &doubles_.emplace_back(v.toDouble());
      return;
    case QMetaType::QDate:
      b.buffer_type = MYSQL_TYPE_DATE;
      // A default QTime is invalid, so time() fills zeros for the clock and marks the value as a
      // plain date.
      b.buffer = &time(v.toDate(), {});
      return;
    case QMetaType::QDateTime: {
      const QDateTime at = v.toDateTime();
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &time(at.date(), at.time());
      return;
    }
    case QMetaType::QByteArray:
      bytes(b, v.toByteArray(), MYSQL_TYPE_BLOB);
      return;
    default:
      bytes(b, v.toString().toUtf8(), MYSQL_TYPE_STRING);
  }
}

MYSQL_TIME& BoundParameters::time(const QDate& date, const QTime& clock) {
  MYSQL_TIME& t = times_.emplace_back();
  t = MYSQL_TIME{};
  t.year = unsigned(date.year());
  t.month = unsigned(date.month());
  t.day = unsigned(date.day());
  // An invalid QTime reports -1 for each field; qMax clamps that to 0 so the unsigned cast cannot
  // wrap.
  t.hour = unsigned(qMax(0, clock.hour()));
  t.minute = unsigned(qMax(0, clock.minute()));
  t.second = unsigned(qMax(0, clock.second()));
  t.time_type = clock.isValid() ? MYSQL_TIMESTAMP_DATETIME : MYSQL_TIMESTAMP_DATE;
  return t;
}

void BoundParameters::bytes(MYSQL_BIND& b, QByteArray data, enum_field_types type) {
  // The bytes are moved into the deque so that kept.data() stays valid; b.length points into
  // lengths_ for the same reason.
  QByteArray& kept = bytes_.emplace_back(std::move(data));
  b.buffer_type = type;
  b.buffer = kept.data();
  b.buffer_length = static_cast<unsigned long>(kept.size());
  lengths_.push_back(b.buffer_length);
  b.length = &lengths_.back();
}

namespace {

// `value` as a literal of the statement text: numbers as numbers, everything else quoted and
// escaped by the client library for the link's character set.
std::optional<QByteArray> literal(MYSQL* mysql, const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QByteArrayLiteral("NULL");
  const auto quoted = [mysql](const QByteArray& raw, const char* prefix = "") {
    // Escaping can at most double each byte, plus a terminator, so 5 input bytes need an 11-byte
    // buffer.
    QByteArray escaped(raw.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long length = mysql_real_escape_string(mysql, escaped.data(), raw.constData(),
                                                          static_cast<unsigned long>(raw.size()));
    escaped.truncate(qsizetype(length));
    return QByteArray(prefix) + '\'' + escaped + '\'';
  };
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
      return QByteArray::number(value.toLongLong());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      return QByteArray::number(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: {
      const double number = value.toDouble();
      // Infinity and NaN have no SQL literal, so nothing is returned and withLiterals reports the
      // error.
      if (!std::isfinite(number)) return std::nullopt;
      // 17 significant digits are enough to read back the exact same double.
      return QByteArray::number(number, 'g', 17);
    }
    case QMetaType::QDate:
      return quoted(value.toDate().toString(Qt::ISODate).toLatin1());
    case QMetaType::QDateTime:
      return quoted(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1());
    case QMetaType::QByteArray:
      // The _binary introducer keeps the bytes from being read in the connection's character set.
      return quoted(value.toByteArray(), "_binary");
    default:
      return quoted(value.toString().toUtf8());
  }
}

}  // namespace

std::optional<QByteArray> withLiterals(MYSQL* mysql, const QString& sql, const Bindings& bindings,
                                       QString* error) {
  const PositionalSql positional = toPositional(sql);
  const auto values = orderValues(positional.names, bindings, error);
  if (!values) return std::nullopt;
  // Every "?" must be a placeholder: a question mark inside a quoted text would be ambiguous.
  if (positional.text.count('?') != positional.names.size()) {
    *error = QStringLiteral("a question mark in the statement text");
    return std::nullopt;
  }
  QByteArray text;
  text.reserve(positional.text.size() + 64);
  qsizetype next = 0;
  // next follows the order in which the "?" marks appear; the count check above keeps it within
  // the range of values.
  for (const char c : positional.text) {
    if (c != '?') {
      text += c;
      continue;
    }
    const auto value = literal(mysql, (*values)[next++]);
    if (!value) {
      *error = QStringLiteral("a number that is not finite");
      return std::nullopt;
    }
    text += *value;
  }
  return text;
}
