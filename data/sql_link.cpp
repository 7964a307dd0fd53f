#include "sql_link.h"

#include "bound_values.h"
#include "sql_statement.h"
#include "statement_results.h"

#include <errmsg.h>
#include <errno.h>
#include <mysql.h>
#include <sys/socket.h>

#include <QFile>
#include <type_traits>

namespace {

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

DbFailure clientFailure(const QString& text) { return DbFailure::fromCode(0, text); }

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
    : settings_(std::move(settings)), statements_(settings_.statementCacheSize) {
  initClientLibrary();
}

SqlLink::~SqlLink() { disconnect(); }

DbFailure SqlLink::linkFailure() const {
  return DbFailure::fromCode(mysql_errno(mysql_), QString::fromUtf8(mysql_error(mysql_)));
}

std::optional<DbFailure> SqlLink::connect() {
  disconnect();
  return servers_.connect(settings_,
                          [this](const LinkSettings::Endpoint& endpoint, unsigned timeout) {
                            return connectTo(endpoint, timeout);
                          });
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
  ServerChoice::Node node;
  if (auto failure = ServerChoice::check(m, endpoint, settings_.usableNodesOnly, &node)) {
    mysql_close(m);
    return failure;
  }
  if (auto failure = setUpSession(m, node)) {
    mysql_close(m);
    return failure;
  }
  if (!cancel_.hold(mysql_get_socket(m))) {
    mysql_close(m);
    return clientFailure(QStringLiteral("no descriptor for the link's socket"));
  }
  mysql_ = m;
  session_.address = settings_.socket.isEmpty() ? endpoint.host : settings_.socket;
  session_.addressPort = settings_.socket.isEmpty() ? endpoint.port : 0;
  return std::nullopt;
}

// The session's own SQL mode, whatever the server's default is; and, when asked for, which
// session of which server (and which run of it) this is.
std::optional<DbFailure> SqlLink::setUpSession(MYSQL* m, const ServerChoice::Node& node) {
  const auto failed = [m] {
    return DbFailure::fromCode(mysql_errno(m), QString::fromUtf8(mysql_error(m)));
  };
  QByteArray mode = QByteArray("SET SESSION sql_mode = '") + kStrictSqlMode + "'";
  // Reads see every write the cluster committed before them, also one made through another
  // node a moment ago (the list's own link, the editor's reload after a save elsewhere).
  if (node.clusterNode) mode += ", wsrep_sync_wait = 1";
  if (mysql_real_query(m, mode.constData(), static_cast<unsigned long>(mode.size())) != 0)
    return failed();
  session_ = {};
  session_.clusterAddress = node.clusterAddress;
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
  statements_.clear();
  cancel_.release();
  if (MYSQL* closing = std::exchange(mysql_, nullptr)) mysql_close(closing);
}

unsigned long SqlLink::sessionId() const { return mysql_ ? mysql_thread_id(mysql_) : 0; }

DbResult<MYSQL_STMT*> SqlLink::run(const QString& sql, const Bindings& bindings) {
  if (!mysql_) return DbFailure::fromCode(2006, QStringLiteral("not connected"));
  // A cancelled link is unusable: its statements go with it, closed here on its own thread.
  if (cancel_.cancelled()) statements_.clear();
  // Until mysql_stmt_execute is called, nothing that could change a row has been sent.
  const auto unsent = [](DbFailure failure) {
    failure.notSent = true;
    return failure;
  };
  for (bool again = false;; again = true) {
    StatementCache::Kept* kept = statements_.use(sql);
    std::optional<PositionalSql> fresh;
    if (!kept) fresh = toPositional(sql);
    QString error;
    const auto values = orderValues(kept ? kept->names : fresh->names, bindings, &error);
    if (!values) return unsent(clientFailure(error));
    if (!kept) {
      statements_.makeRoom();
      MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
      if (!stmt) return unsent(linkFailure());
      if (mysql_stmt_prepare(stmt, fresh->text.constData(),
                             static_cast<unsigned long>(fresh->text.size())) != 0) {
        const DbFailure failure = statementFailure(stmt);
        mysql_stmt_close(stmt);
        return unsent(failure);
      }
      kept = statements_.add(sql, std::move(fresh->names), stmt);
    } else if (closedByServer()) {
      // Nothing has gone out yet; the caller may connect again and repeat it.
      return unsent(
          DbFailure::fromCode(CR_SERVER_GONE_ERROR, QStringLiteral("the server closed the link")));
    }
    MYSQL_STMT* stmt = kept->stmt;
    BoundParameters parameters(*values);
    if (mysql_stmt_bind_param(stmt, parameters.data()) != 0) {
      const DbFailure failure = statementFailure(stmt);
      statements_.forget(stmt);
      return unsent(failure);
    }
    if (mysql_stmt_execute(stmt) == 0) return stmt;
    const DbFailure failure = statementFailure(stmt);
    statements_.forget(stmt);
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
    statements_.forget(stmt);
    return;
  }
  mysql_stmt_free_result(stmt);  // the rows were copied: the stored result is not kept
  statements_.trim();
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
  if (failed && wasConnected) servers_.lost();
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

void SqlLink::cancel() { cancel_.cancel(); }
