#include "sql_link.h"

#include "sql_statement.h"

#include <errmsg.h>
#include <errno.h>
#include <fcntl.h>
#include <mysql.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <deque>
#include <type_traits>
#include <vector>

namespace {

constexpr unsigned kBinaryCharset = 63;
constexpr unsigned long kInitialTextBuffer = 256;
// The server's "Prepared statement needs to be re-prepared": the statement did not run.
constexpr unsigned kPrepareAgain = 1615;

// A statement that only reads: run once more when its result changed form (the client
// library refuses a result with another number of columns than the statement was prepared
// for, after the server ran it).
bool onlyReads(const QString& sql) {
  return sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
}

// Releases the client library's global state when the program ends.
void initClientLibrary() {
  struct Library {
    Library() { mysql_library_init(0, nullptr, nullptr); }
    ~Library() { mysql_library_end(); }
  };
  static Library library;
}

DbFailure statementFailure(MYSQL_STMT* stmt) {
  return DbFailure::fromCode(mysql_stmt_errno(stmt), QString::fromUtf8(mysql_stmt_error(stmt)));
}

DbFailure clientFailure(const QString& text) { return DbFailure::fromCode(0, text); }

// Parameter buffers that live as long as the statement runs.
class Parameters {
 public:
  explicit Parameters(const QList<QVariant>& values) : binds_(values.size()) {
    for (qsizetype i = 0; i < values.size(); ++i) bind(binds_[i], values[i]);
  }
  MYSQL_BIND* data() { return binds_.empty() ? nullptr : binds_.data(); }

 private:
  void bind(MYSQL_BIND& b, const QVariant& v) {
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
        b.buffer = &integers_.emplace_back(v.toLongLong());
        return;
      case QMetaType::UShort:
      case QMetaType::UInt:
      case QMetaType::ULong:
      case QMetaType::ULongLong:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.is_unsigned = true;
        b.buffer = &integers_.emplace_back(qint64(v.toULongLong()));
        return;
      case QMetaType::Float:
      case QMetaType::Double:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &doubles_.emplace_back(v.toDouble());
        return;
      case QMetaType::QDate:
        b.buffer_type = MYSQL_TYPE_DATE;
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

  MYSQL_TIME& time(const QDate& date, const QTime& clock) {
    MYSQL_TIME& t = times_.emplace_back();
    t = MYSQL_TIME{};
    t.year = unsigned(date.year());
    t.month = unsigned(date.month());
    t.day = unsigned(date.day());
    t.hour = unsigned(qMax(0, clock.hour()));
    t.minute = unsigned(qMax(0, clock.minute()));
    t.second = unsigned(qMax(0, clock.second()));
    t.time_type = clock.isValid() ? MYSQL_TIMESTAMP_DATETIME : MYSQL_TIMESTAMP_DATE;
    return t;
  }

  void bytes(MYSQL_BIND& b, QByteArray data, enum_field_types type) {
    QByteArray& kept = bytes_.emplace_back(std::move(data));
    b.buffer_type = type;
    b.buffer = kept.data();
    b.buffer_length = static_cast<unsigned long>(kept.size());
    lengths_.push_back(b.buffer_length);
    b.length = &lengths_.back();
  }

  std::vector<MYSQL_BIND> binds_;
  std::deque<long long> integers_;
  std::deque<double> doubles_;
  std::deque<MYSQL_TIME> times_;
  std::deque<QByteArray> bytes_;
  std::deque<unsigned long> lengths_;
};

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

// Reads every row of an executed statement into `rows`.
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

// `value` as a literal of the statement text: numbers as numbers, everything else quoted and
// escaped by the client library for the link's character set.
std::optional<QByteArray> literal(MYSQL* mysql, const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QByteArrayLiteral("NULL");
  const auto quoted = [mysql](const QByteArray& raw, const char* prefix = "") {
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
      if (!std::isfinite(number)) return std::nullopt;
      return QByteArray::number(number, 'g', 17);
    }
    case QMetaType::QDate:
      return quoted(value.toDate().toString(Qt::ISODate).toLatin1());
    case QMetaType::QDateTime:
      return quoted(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1());
    case QMetaType::QByteArray:
      return quoted(value.toByteArray(), "_binary");
    default:
      return quoted(value.toString().toUtf8());
  }
}

// `sql` with every named placeholder replaced by its value's literal.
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

}  // namespace

LinkSettings onServerOf(LinkSettings link, const SessionRef& session) {
  link.usableNodesOnly = false;
  if (!link.socket.isEmpty() || session.address.isEmpty()) return link;
  link.host = session.address;
  link.port = session.addressPort;
  link.servers.clear();
  return link;
}

SqlLink::SqlLink(LinkSettings settings)
    : settings_(std::move(settings)), keepLimit_(settings_.statementCacheSize) {
  initClientLibrary();
  bool set = false;
  const int limit = qEnvironmentVariableIntValue("GALVORA_STATEMENT_CACHE", &set);
  if (set) keepLimit_ = unsigned(qMax(0, limit));
}

SqlLink::~SqlLink() { disconnect(); }

DbFailure SqlLink::linkFailure() const {
  return DbFailure::fromCode(mysql_errno(mysql_), QString::fromUtf8(mysql_error(mysql_)));
}

std::optional<DbFailure> SqlLink::connect() {
  disconnect();
  QList<LinkSettings::Endpoint> endpoints = settings_.servers;
  if (endpoints.isEmpty() || !settings_.socket.isEmpty())
    endpoints = {{settings_.host, settings_.port}};
  const qsizetype count = endpoints.size();
  // A lost link moves on to the next server; otherwise the one that served last is tried first.
  const qsizetype first = (server_ + (lost_ ? 1 : 0)) % count;
  // One timeout covers trying them all: each node waited for gets its share of what remains,
  // so that a silent one leaves the others their turn.
  const QDeadlineTimer deadline(std::chrono::seconds{qMax(1u, settings_.connectTimeoutSeconds)});
  std::optional<DbFailure> failure;
  for (qsizetype tried = 0; tried < count; ++tried) {
    if (tried > 0 && deadline.hasExpired()) break;
    const qsizetype index = (first + tried) % count;
    const qint64 share = deadline.remainingTime() / (count - tried);
    failure = connectTo(endpoints[index], unsigned(qMax<qint64>(1, (share + 999) / 1000)));
    if (!failure) {
      server_ = index;
      lost_ = false;
      return std::nullopt;
    }
    // Refused accounts or TLS are the same on every node: asking each again helps nobody.
    if (failure->kind != FailureClass::Unreachable) break;
  }
  return failure;
}

// A node of a cluster takes statements only while it is in step with the primary component;
// a server without the cluster is used as it is (@@wsrep_on reads 0 in a statement on the status
// tables: the variables table says whether the cluster is on). The node's place among the
// cluster's members is kept, so that its leaving can be seen from another node.
std::optional<DbFailure> SqlLink::checkUsable(MYSQL* m, const LinkSettings::Endpoint& endpoint) {
  static constexpr char state[] =
      "SELECT (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_VARIABLES "
      "WHERE VARIABLE_NAME = 'WSREP_ON'), "
      "MAX(IF(VARIABLE_NAME = 'WSREP_READY', VARIABLE_VALUE, NULL)), "
      "MAX(IF(VARIABLE_NAME = 'WSREP_LOCAL_STATE', VARIABLE_VALUE, NULL)), "
      "MAX(IF(VARIABLE_NAME = 'WSREP_CLUSTER_STATUS', VARIABLE_VALUE, NULL)), "
      "MAX(IF(VARIABLE_NAME = 'WSREP_LOCAL_INDEX', VARIABLE_VALUE, NULL)), "
      "MAX(IF(VARIABLE_NAME = 'WSREP_INCOMING_ADDRESSES', VARIABLE_VALUE, NULL)) "
      "FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN ('WSREP_READY', "
      "'WSREP_LOCAL_STATE', 'WSREP_CLUSTER_STATUS', 'WSREP_LOCAL_INDEX', "
      "'WSREP_INCOMING_ADDRESSES')";
  if (mysql_real_query(m, state, sizeof state - 1) != 0)
    return DbFailure::fromCode(mysql_errno(m), QString::fromUtf8(mysql_error(m)));
  MYSQL_RES* result = mysql_store_result(m);
  if (!result) return DbFailure::fromCode(mysql_errno(m), QString::fromUtf8(mysql_error(m)));
  QList<QByteArray> values;
  if (MYSQL_ROW row = mysql_fetch_row(result))
    for (unsigned i = 0; i < mysql_num_fields(result); ++i) values << QByteArray(row[i]);
  mysql_free_result(result);
  // A server without the cluster (wsrep_on OFF, or no such variable at all) is used as it is.
  if (values.size() < 6 || values[0].compare("ON", Qt::CaseInsensitive) != 0) return std::nullopt;
  const bool ready = values[1].compare("ON", Qt::CaseInsensitive) == 0;
  const bool synced = values[2].toInt() == 4;
  const bool primary = values[3].compare("Primary", Qt::CaseInsensitive) == 0;
  if (!ready || !synced || !primary) {
    // A side link to this very node takes it as it is (its reads do not wait on the cluster).
    if (!settings_.usableNodesOnly) return std::nullopt;
    // Counted as unreachable: the next node is tried, and the link as a whole reconnects later.
    return DbFailure::fromCode(
        CR_CONN_HOST_ERROR,
        QStringLiteral("%1:%2 is not ready (wsrep_ready %3, wsrep_local_state %4, "
                       "wsrep_cluster_status %5)")
            .arg(endpoint.host)
            .arg(endpoint.port)
            .arg(QString::fromLatin1(values[1]), QString::fromLatin1(values[2]),
                 QString::fromLatin1(values[3])));
  }
  clusterNode_ = true;
  const QList<QByteArray> members = values[5].split(',');
  clusterAddress_ = QString::fromLatin1(members.value(values[4].toInt()).trimmed());
  return std::nullopt;
}

std::optional<DbFailure> SqlLink::connectTo(const LinkSettings::Endpoint& endpoint,
                                            unsigned timeout) {
  MYSQL* m = mysql_init(nullptr);
  if (!m) return clientFailure(QStringLiteral("out of memory"));
  const unsigned connectTimeout = timeout;
  const unsigned ioTimeout = settings_.readWriteTimeoutSeconds;
  const my_bool no = 0, yes = 1;
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  if (ioTimeout > 0) {
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
  }
  mysql_optionsv(m, MYSQL_OPT_RECONNECT, &no);  // reconnection is the caller's decision
  // Only sign-in methods that never send the password itself: a server, or whoever poses as
  // one, that asks for it in clear text is refused. A member signs in with its ed25519 key
  // alone; other accounts also by the native method (the local server's administrators sign
  // in through the socket, which the client answers that way).
  const char* methods =
      settings_.memberAccount ? "client_ed25519" : "mysql_native_password,client_ed25519";
  if ((settings_.memberAccount && mysql_optionsv(m, MYSQL_DEFAULT_AUTH, "client_ed25519") != 0) ||
      mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, methods) != 0) {
    mysql_close(m);
    return clientFailure(QStringLiteral("the sign-in methods could not be restricted"));
  }
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const QByteArray ca = QFile::encodeName(settings_.tlsCaFile);
  if (!ca.isEmpty()) mysql_optionsv(m, MYSQL_OPT_SSL_CA, ca.constData());
  if (settings_.verifyServer) {
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
  }
  // Without a socket the host is reached on its port: the client library would take
  // "localhost" for its default socket and silently ignore the port.
  if (settings_.socket.isEmpty()) {
    const unsigned tcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &tcp);
  }
  const QByteArray host = settings_.socket.isEmpty() ? endpoint.host.toUtf8() : "localhost";
  const QByteArray user = settings_.user.toUtf8();
  const QByteArray password = settings_.password.toUtf8();
  const QByteArray database = settings_.database.toUtf8();
  const QByteArray socket = QFile::encodeName(settings_.socket);
  unsigned long flags = CLIENT_FOUND_ROWS;
  if (settings_.multiStatements) flags |= CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS;
  if (!mysql_real_connect(m, host.constData(), user.constData(), password.constData(),
                          database.isEmpty() ? nullptr : database.constData(), endpoint.port,
                          socket.isEmpty() ? nullptr : socket.constData(), flags)) {
    const DbFailure failure =
        DbFailure::fromCode(mysql_errno(m), QString::fromUtf8(mysql_error(m)));
    mysql_close(m);
    return failure;
  }
  clusterNode_ = false;
  clusterAddress_.clear();
  if (auto failure = checkUsable(m, endpoint)) {
    mysql_close(m);
    return failure;
  }
  if (auto failure = setUpSession(m)) {
    mysql_close(m);
    return failure;
  }
  const int cancelSocket = fcntl(mysql_get_socket(m), F_DUPFD_CLOEXEC, 0);
  if (cancelSocket < 0) {
    mysql_close(m);
    return clientFailure(QStringLiteral("no descriptor for the link's socket"));
  }
  const std::lock_guard lock(cancelMutex_);
  mysql_ = m;
  cancelSocket_ = cancelSocket;
  cancelled_ = false;
  session_.address = settings_.socket.isEmpty() ? endpoint.host : settings_.socket;
  session_.addressPort = settings_.socket.isEmpty() ? endpoint.port : 0;
  return std::nullopt;
}

// The session's own SQL mode, whatever the server's default is; and, when asked for, which
// session of which server (and which run of it) this is.
std::optional<DbFailure> SqlLink::setUpSession(MYSQL* m) {
  const auto failed = [m] {
    return DbFailure::fromCode(mysql_errno(m), QString::fromUtf8(mysql_error(m)));
  };
  QByteArray mode = QByteArray("SET SESSION sql_mode = '") + kStrictSqlMode + "'";
  // Reads see every write the cluster committed before them, also one made through another
  // node a moment ago (the list's own link, the editor's reload after a save elsewhere).
  if (clusterNode_) mode += ", wsrep_sync_wait = 1";
  if (mysql_real_query(m, mode.constData(), static_cast<unsigned long>(mode.size())) != 0)
    return failed();
  session_ = {};
  session_.clusterAddress = clusterAddress_;
  if (!settings_.identifyServer) return std::nullopt;
  // Plain text, nothing to destroy: a link left to end on its own may use it at the program's end.
  static constexpr char identity[] =
      "SELECT CONNECTION_ID(), @@server_id, @@hostname, @@port, "
      "UNIX_TIMESTAMP() - VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
      "WHERE VARIABLE_NAME = 'UPTIME'";
  if (mysql_real_query(m, identity, sizeof identity - 1) != 0) return failed();
  MYSQL_RES* result = mysql_store_result(m);
  if (!result) return failed();
  if (MYSQL_ROW row = mysql_fetch_row(result)) {
    session_.threadId = QByteArray(row[0]).toULong();
    session_.serverId = QByteArray(row[1]).toULongLong();
    session_.hostname = QString::fromUtf8(row[2]);
    session_.port = QByteArray(row[3]).toUInt();
    session_.startedAt = qlonglong(QByteArray(row[4]).toDouble());
  }
  mysql_free_result(result);
  return std::nullopt;
}

void SqlLink::disconnect() {
  // Their handles belong to the session being closed; a new one knows none of them.
  forgetStatements();
  MYSQL* closing = nullptr;
  int socket = -1;
  {
    const std::lock_guard lock(cancelMutex_);
    std::swap(closing, mysql_);
    std::swap(socket, cancelSocket_);
  }
  if (socket >= 0) ::close(socket);
  if (closing) mysql_close(closing);
}

unsigned long SqlLink::sessionId() const { return mysql_ ? mysql_thread_id(mysql_) : 0; }

DbResult<MYSQL_STMT*> SqlLink::run(const QString& sql, const Bindings& bindings) {
  if (!mysql_) return DbFailure::fromCode(2006, QStringLiteral("not connected"));
  // A cancelled link is unusable: its statements go with it, closed here on its own thread.
  if (cancelled_) forgetStatements();
  // Until mysql_stmt_execute is called, nothing that could change a row has been sent.
  const auto unsent = [](DbFailure failure) {
    failure.notSent = true;
    return failure;
  };
  for (bool again = false;; again = true) {
    auto kept = std::find_if(kept_.begin(), kept_.end(),
                             [&](const KeptStatement& k) { return k.sql == sql; });
    QStringList positionalNames;
    QByteArray text;
    if (kept == kept_.end()) {
      PositionalSql positional = toPositional(sql);
      positionalNames = std::move(positional.names);
      text = std::move(positional.text);
    }
    const QStringList& names = kept == kept_.end() ? positionalNames : kept->names;
    QString error;
    const auto values = orderValues(names, bindings, &error);
    if (!values) return unsent(clientFailure(error));
    if (kept == kept_.end()) {
      // Room first, so that the server never holds more statements of this link than it keeps.
      while (keepLimit_ > 0 && kept_.size() >= keepLimit_) forgetOldest();
      MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
      if (!stmt) return unsent(linkFailure());
      if (mysql_stmt_prepare(stmt, text.constData(), static_cast<unsigned long>(text.size())) !=
          0) {
        const DbFailure failure = statementFailure(stmt);
        mysql_stmt_close(stmt);
        return unsent(failure);
      }
      kept_.push_back({sql, std::move(positionalNames), stmt, 0});
      kept = kept_.end() - 1;
    } else if (closedByServer()) {
      // Nothing has gone out yet; the caller may connect again and repeat it.
      return unsent(
          DbFailure::fromCode(CR_SERVER_GONE_ERROR, QStringLiteral("the server closed the link")));
    }
    kept->lastUse = ++uses_;
    MYSQL_STMT* stmt = kept->stmt;
    Parameters parameters(*values);
    if (mysql_stmt_bind_param(stmt, parameters.data()) != 0) {
      const DbFailure failure = statementFailure(stmt);
      forget(stmt);
      return unsent(failure);
    }
    if (mysql_stmt_execute(stmt) == 0) return stmt;
    const DbFailure failure = statementFailure(stmt);
    forget(stmt);
    // The tables it names changed since it was prepared: prepared anew once. The server did not
    // run it, or it only read.
    if (!again &&
        (failure.code == kPrepareAgain || (failure.code == CR_NEW_STMT_METADATA && onlyReads(sql))))
      continue;
    return failure;
  }
}

// A kept statement runs without a prepare's round trip before it, which would have found a link
// that the server closed while it was idle (a restart, an ended session). Sent into such a link,
// whether it ran could no longer be told: so the socket is looked at first. A byte waiting on
// an idle link is taken as alive (TLS may leave records of its own).
bool SqlLink::closedByServer() const {
  char byte = 0;
  const ssize_t read = ::recv(mysql_get_socket(mysql_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void SqlLink::finish(MYSQL_STMT* stmt, bool failed) {
  if (failed) {
    forget(stmt);
    return;
  }
  mysql_stmt_free_result(stmt);  // the rows were copied: the stored result is not kept
  while (kept_.size() > keepLimit_) forgetOldest();
}

void SqlLink::forgetOldest() {
  const auto oldest = std::min_element(
      kept_.begin(), kept_.end(),
      [](const KeptStatement& a, const KeptStatement& b) { return a.lastUse < b.lastUse; });
  if (oldest != kept_.end()) forget(oldest->stmt);
}

void SqlLink::forget(MYSQL_STMT* stmt) {
  const auto kept = std::find_if(kept_.begin(), kept_.end(),
                                 [stmt](const KeptStatement& k) { return k.stmt == stmt; });
  if (kept == kept_.end()) return;
  mysql_stmt_close(stmt);
  kept_.erase(kept);
}

void SqlLink::forgetStatements() {
  for (const KeptStatement& kept : kept_) mysql_stmt_close(kept.stmt);
  kept_.clear();
}

DbResult<Rows> SqlLink::queryOnce(const QString& sql, const Bindings& values) {
  auto stmt = run(sql, values);
  if (!stmt) return stmt.failure();
  Rows rows;
  auto failure = fetchRows(*stmt, rows);
  if (!failure) failure = drainResults(*stmt);
  finish(*stmt, failure.has_value());
  if (failure) return *failure;
  return rows;
}

DbResult<WriteSummary> SqlLink::executeOnce(const QString& sql, const Bindings& values) {
  auto stmt = run(sql, values);
  if (!stmt) return stmt.failure();
  WriteSummary summary;
  summary.foundRows = mysql_stmt_affected_rows(*stmt);
  summary.lastInsertId = mysql_stmt_insert_id(*stmt);
  std::optional<DbFailure> failure;
  if (mysql_stmt_field_count(*stmt) > 0 && mysql_stmt_store_result(*stmt) != 0)
    failure = statementFailure(*stmt);
  if (!failure) failure = drainResults(*stmt);
  finish(*stmt, failure.has_value());
  if (failure) return *failure;
  return summary;
}

std::optional<DbFailure> SqlLink::commandOnce(const QByteArray& sql) {
  if (!mysql_) return DbFailure::fromCode(2006, QStringLiteral("not connected"));
  if (mysql_real_query(mysql_, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
    return linkFailure();
  // Scripts return one result per statement: read them all, stop at the first error.
  for (;;) {
    if (MYSQL_RES* result = mysql_store_result(mysql_)) mysql_free_result(result);
    if (mysql_errno(mysql_) != 0) return linkFailure();
    const int more = mysql_next_result(mysql_);
    if (more < 0) return std::nullopt;
    if (more > 0) return linkFailure();
  }
}

DbResult<qulonglong> SqlLink::streamOnce(const QString& sql, const Bindings& values,
                                         const std::function<void(const QList<TextField>&)>& header,
                                         const TextRowSink& sink) {
  if (!mysql_) return DbFailure::fromCode(2006, QStringLiteral("not connected"));
  QString error;
  const auto text = withLiterals(mysql_, sql, values, &error);
  if (!text) return clientFailure(error);
  if (mysql_real_query(mysql_, text->constData(), static_cast<unsigned long>(text->size())) != 0)
    return linkFailure();
  MYSQL_RES* result = mysql_use_result(mysql_);
  if (!result) {
    if (mysql_errno(mysql_) != 0) return linkFailure();
    header({});
    return qulonglong(0);  // the statement returns no rows
  }
  QList<TextField> fields;
  const unsigned count = mysql_num_fields(result);
  const MYSQL_FIELD* meta = mysql_fetch_fields(result);
  for (unsigned i = 0; i < count; ++i)
    fields.append({QString::fromUtf8(meta[i].name), int(meta[i].type)});
  header(fields);
  qulonglong rows = 0;
  bool stopped = false;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    ++rows;
    if (!sink(row, mysql_fetch_lengths(result))) {
      stopped = true;
      break;
    }
  }
  std::optional<DbFailure> failure;
  if (!stopped && mysql_errno(mysql_) != 0) failure = linkFailure();
  if (stopped || failure) {
    // Reading the rest only to throw it away would cost its whole transfer.
    cancel();
    mysql_free_result(result);
    disconnect();
  } else {
    mysql_free_result(result);
  }
  if (failure) return *failure;
  return rows;
}

// A link that a statement found gone (the node died, say) connects to the next server first.
// A link given up by the user moves on too: a node that stopped answering may be the cause.
template <class R>
R SqlLink::watched(bool wasConnected, R result) {
  const bool failed = [&] {
    if constexpr (std::is_same_v<R, std::optional<DbFailure>>)
      return result && result->kind == FailureClass::Unreachable;
    else
      return !result && result.failure().kind == FailureClass::Unreachable;
  }();
  if (failed && wasConnected) lost_ = true;
  return result;
}

DbResult<Rows> SqlLink::query(const QString& sql, const Bindings& values) {
  const bool connected = isConnected();
  return watched(connected, queryOnce(sql, values));
}

DbResult<WriteSummary> SqlLink::execute(const QString& sql, const Bindings& values) {
  const bool connected = isConnected();
  return watched(connected, executeOnce(sql, values));
}

std::optional<DbFailure> SqlLink::command(const QByteArray& sql) {
  const bool connected = isConnected();
  return watched(connected, commandOnce(sql));
}

DbResult<qulonglong> SqlLink::streamText(const QString& sql, const Bindings& values,
                                         const std::function<void(const QList<TextField>&)>& header,
                                         const TextRowSink& sink) {
  const bool connected = isConnected();
  return watched(connected, streamOnce(sql, values, header, sink));
}

void SqlLink::cancel() {
  const std::lock_guard lock(cancelMutex_);
  cancelled_ = true;
  // The blocked read on the other thread returns; the socket itself stays open until
  // disconnect(), so its number cannot be handed to another file meanwhile.
  if (cancelSocket_ >= 0) ::shutdown(cancelSocket_, SHUT_RDWR);
}
