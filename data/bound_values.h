#pragma once

#include "db_result.h"

#include <mysql.h>

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QTime>
#include <QVariant>
#include <deque>
#include <optional>
#include <vector>

// Values bound to a prepared statement's placeholders, in their positions' order, in buffers
// that live as long as the statement runs.
class BoundParameters {
 public:
  explicit BoundParameters(const QList<QVariant>& values);
  BoundParameters(const BoundParameters&) = delete;  // the binds point into its buffers
  BoundParameters& operator=(const BoundParameters&) = delete;
  MYSQL_BIND* data() { return binds_.empty() ? nullptr : binds_.data(); }

 private:
  void bind(MYSQL_BIND& b, const QVariant& v);
  MYSQL_TIME& time(const QDate& date, const QTime& clock);
  void bytes(MYSQL_BIND& b, QByteArray data, enum_field_types type);

  std::vector<MYSQL_BIND> binds_;
  std::deque<long long> integers_;
  std::deque<double> doubles_;
  std::deque<MYSQL_TIME> times_;
  std::deque<QByteArray> bytes_;
  std::deque<unsigned long> lengths_;
};

// `sql` with every named placeholder replaced by its value's literal, for the text protocol:
// numbers as numbers, everything else quoted and escaped by the client library for the link's
// character set. Nothing, with `error` set, when a value is missing or cannot be written.
std::optional<QByteArray> withLiterals(MYSQL* mysql, const QString& sql, const Bindings& bindings,
                                       QString* error);
