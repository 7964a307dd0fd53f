#include "statement_results.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <vector>

DbFailure statementFailure(MYSQL_STMT* stmt) {
  return DbFailure::fromCode(mysql_stmt_errno(stmt), QString::fromUtf8(mysql_stmt_error(stmt)));
}

namespace {

constexpr unsigned kBinaryCharset = 63;
constexpr unsigned long kInitialTextBuffer = 256;

// Result buffers for one row, typed by the columns' types; long texts are fetched in full
// when they do not fit.
class ResultRow {
 public:
  ResultRow(MYSQL_STMT* stmt, MYSQL_RES* meta) : stmt_(stmt) {
    const unsigned count = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    binds_.resize(count);
    columns_.resize(count);
    for (unsigned i = 0; i < count; ++i) {
      names_ << QString::fromUtf8(fields[i].name);
      setUp(i, fields[i]);
    }
  }
  const QStringList& names() const { return names_; }
  bool bind() { return mysql_stmt_bind_result(stmt_, binds_.data()) == 0; }

  // The row's values; nothing when a long value could not be fetched (see failure()).
  std::optional<QList<QVariant>> values() {
    QList<QVariant> row;
    row.reserve(binds_.size());
    for (unsigned i = 0; i < binds_.size(); ++i) {
      row << value(i);
      if (failure_) return std::nullopt;
    }
    return row;
  }
  const std::optional<DbFailure>& failure() const { return failure_; }

 private:
  enum class Kind { Integer, Unsigned, Real, Date, DateTime, Time, Text, Bytes };
  struct Column {
    Kind kind = Kind::Text;
    long long integer = 0;
    double real = 0;
    MYSQL_TIME time{};
    QByteArray buffer;
    unsigned long length = 0;
    my_bool null = 0;
    my_bool error = 0;
  };

  void setUp(unsigned i, const MYSQL_FIELD& field) {
    Column& c = columns_[i];
    MYSQL_BIND& b = binds_[i];
    b = MYSQL_BIND{};
    b.is_null = &c.null;
    b.error = &c.error;
    b.length = &c.length;
    switch (field.type) {
      case MYSQL_TYPE_TINY:
      case MYSQL_TYPE_SHORT:
      case MYSQL_TYPE_INT24:
      case MYSQL_TYPE_LONG:
      case MYSQL_TYPE_LONGLONG:
      case MYSQL_TYPE_YEAR:
        c.kind = (field.flags & UNSIGNED_FLAG) ? Kind::Unsigned : Kind::Integer;
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
        b.buffer = &c.integer;
        return;
      case MYSQL_TYPE_FLOAT:
      case MYSQL_TYPE_DOUBLE:
        c.kind = Kind::Real;
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &c.real;
        return;
      case MYSQL_TYPE_DATE:
      case MYSQL_TYPE_NEWDATE:
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP:
      case MYSQL_TYPE_TIME:
        c.kind = field.type == MYSQL_TYPE_TIME      ? Kind::Time
                 : field.type == MYSQL_TYPE_DATE    ? Kind::Date
                 : field.type == MYSQL_TYPE_NEWDATE ? Kind::Date
                                                    : Kind::DateTime;
        b.buffer_type = field.type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : field.type;
        b.buffer = &c.time;
        return;
      default:
        c.kind = field.charsetnr == kBinaryCharset && field.type != MYSQL_TYPE_NEWDECIMAL &&
                         field.type != MYSQL_TYPE_DECIMAL
                     ? Kind::Bytes
                     : Kind::Text;
        c.buffer.resize(qsizetype(qMin<unsigned long>(field.length, kInitialTextBuffer)) + 1);
        b.buffer_type = c.kind == Kind::Bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        b.buffer = c.buffer.data();
        b.buffer_length = static_cast<unsigned long>(c.buffer.size());
    }
  }

  QByteArray fullBytes(unsigned i) {
    Column& c = columns_[i];
    if (c.length <= binds_[i].buffer_length) return QByteArray(c.buffer.constData(), c.length);
    // Longer than the buffer: fetch this column again into one that fits.
    QByteArray whole(qsizetype(c.length), Qt::Uninitialized);
    MYSQL_BIND b = binds_[i];
    unsigned long length = 0;
    b.buffer = whole.data();
    b.buffer_length = c.length;
    b.length = &length;
    if (mysql_stmt_fetch_column(stmt_, &b, i, 0) != 0) {
      // An empty value in its place would be shown and saved back as if it were the column's.
      failure_ = statementFailure(stmt_);
      if (failure_->code == 0)
        failure_->text = QStringLiteral("column %1 could not be fetched").arg(names_.value(int(i)));
      return {};
    }
    return whole;
  }

  QVariant value(unsigned i) {
    Column& c = columns_[i];
    if (c.null) return QVariant(nullType(c.kind));
    switch (c.kind) {
      case Kind::Integer:
        return QVariant(qlonglong(c.integer));
      case Kind::Unsigned:
        return QVariant(qulonglong(c.integer));
      case Kind::Real:
        return QVariant(c.real);
      case Kind::Date:
        return QVariant(QDate(int(c.time.year), int(c.time.month), int(c.time.day)));
      case Kind::DateTime:
        return QVariant(QDateTime(QDate(int(c.time.year), int(c.time.month), int(c.time.day)),
                                  QTime(int(c.time.hour), int(c.time.minute), int(c.time.second))));
      case Kind::Time:
        return QVariant(QTime(int(c.time.hour), int(c.time.minute), int(c.time.second)));
      case Kind::Bytes:
        return QVariant(fullBytes(i));
      case Kind::Text:
        break;
    }
    return QVariant(QString::fromUtf8(fullBytes(i)));
  }

  static QMetaType nullType(Kind kind) {
    switch (kind) {
      case Kind::Integer:
        return QMetaType::fromType<qlonglong>();
      case Kind::Unsigned:
        return QMetaType::fromType<qulonglong>();
      case Kind::Real:
        return QMetaType::fromType<double>();
      case Kind::Date:
        return QMetaType::fromType<QDate>();
      case Kind::DateTime:
        return QMetaType::fromType<QDateTime>();
      case Kind::Time:
        return QMetaType::fromType<QTime>();
      case Kind::Bytes:
        return QMetaType::fromType<QByteArray>();
      case Kind::Text:
        break;
    }
    return QMetaType::fromType<QString>();
  }

  MYSQL_STMT* stmt_;
  std::optional<DbFailure> failure_;
  QStringList names_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<Column> columns_;
};

}  // namespace

std::optional<DbFailure> fetchRows(MYSQL_STMT* stmt, Rows& rows) {
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (!meta) {
    if (mysql_stmt_errno(stmt) != 0) return statementFailure(stmt);
    return std::nullopt;  // the statement returns no rows
  }
  ResultRow row(stmt, meta);
  mysql_free_result(meta);
  rows = Rows(row.names());
  if (mysql_stmt_store_result(stmt) != 0 || !row.bind()) return statementFailure(stmt);
  for (;;) {
    const int status = mysql_stmt_fetch(stmt);
    if (status == MYSQL_NO_DATA) return std::nullopt;
    if (status == 1) return statementFailure(stmt);
    auto values = row.values();
    if (!values) return *row.failure();
    rows.appendRow(std::move(*values));
  }
}

// Reads what an executed statement answers after its first result. A CALL ends with a status
// of its own, and a procedure may fail after the rows it already sent: all of it is read, so
// that the link stays in step and a late failure is not taken for success. Rows of a further
// result are dropped; the caller reads the first.
std::optional<DbFailure> drainResults(MYSQL_STMT* stmt) {
  for (;;) {
    const int more = mysql_stmt_next_result(stmt);
    if (more < 0) return std::nullopt;
    if (more > 0) return statementFailure(stmt);
    if (mysql_stmt_field_count(stmt) > 0 && mysql_stmt_store_result(stmt) != 0)
      return statementFailure(stmt);
  }
}
