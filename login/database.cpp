/*
 * Keeps one named Qt MySQL connection built from the settings and sends every statement through
 * run(), which connects when needed, executes with bound values, sorts failures into lost links
 * and other errors, and reconnects at most once per failure. The flag connected_ records whether
 * the link is believed up, and reconnecting_ stops reconnectOnce from starting a second attempt
 * while one is under way. Every failure ends in con_vistakoError, which shows the component's name
 * and then either the fixed connection message or the server's text. The constructor registers the
 * connection under a unique name; the destructor closes it and removes that registration.
 */
#include "database.h"

#include "dialogs.h"

#include <QAtomicInt>
#include <QSqlRecord>

namespace {

QString nextConnectionName() {
  // The atomic counter gives each Database its own registration name (con_vistako_0, then
  // con_vistako_1, and so on), so that a second instance does not replace the first one's
  // QSqlDatabase.
  static QAtomicInt counter;
  return QStringLiteral("con_vistako_%1").arg(counter.fetchAndAddRelaxed(1));
}

// Joins the options with semicolons; for example, a socket of /run/db.sock and no CA file give
// "MYSQL_OPT_CONNECT_TIMEOUT=10;UNIX_SOCKET=/run/db.sock", and the timeout is always present.
QString connectOptions(const Settings& s) {
  QStringList options{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10")};
  if (!s.socket.isEmpty()) options << QStringLiteral("UNIX_SOCKET=") + s.socket;
  if (!s.tlsCaFile.isEmpty()) options << QStringLiteral("SSL_CA=") + s.tlsCaFile;
  return options.join(';');
}

}  // namespace

Database::Database(const Settings& settings)
    : settings_(settings), connectionName_(nextConnectionName()) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName_);
  // With a socket configured, the host is "localhost", which makes the MySQL client use the
  // UNIX_SOCKET option instead of the configured server name.
  db.setHostName(settings_.socket.isEmpty() ? settings_.server : QStringLiteral("localhost"));
  db.setPort(settings_.port);
  db.setDatabaseName(settings_.database);
  db.setUserName(settings_.userName);
  db.setPassword(settings_.password);
  db.setConnectOptions(connectOptions(settings_));
}

Database::~Database() {
  close();
  QSqlDatabase::removeDatabase(connectionName_);
}

// Passing false means fetching the handle never opens it; connecting happens only in connectNow.
QSqlDatabase Database::connection() const { return QSqlDatabase::database(connectionName_, false); }

bool Database::isConnectionFailure(const QSqlError& error) {
  const int code = error.nativeErrorCode().toInt();
  switch (code) {
    case 1053:  // server shutdown in progress
    case 1927:  // connection was killed
    case 2002:  // can't connect through the socket
    case 2003:  // can't connect to the host
    case 2005:  // unknown host
    case 2006:  // server has gone away
    case 2013:  // lost connection during query
    case 2026:  // TLS could not be established
    case 2055:  // lost connection (extended)
    case 4031:  // disconnected by the server for inactivity
      return true;
    default:
      // No code at all: the driver could not even try (not loaded, no connection yet).
      return code == 0 && error.type() == QSqlError::ConnectionError;
  }
}

bool Database::connectNow(QSqlError* error) {
  QSqlDatabase db = connection();
  // Closing first turns every call into a fresh connect, even when the driver still holds a
  // session that has already been lost.
  db.close();
  if (!db.open()) {
    *error = db.lastError();
    return false;
  }
  // An empty Ssl_cipher means that no encryption was negotiated. The synthetic error carries code
  // 2026, so isConnectionFailure counts it as a connection failure and the user sees the
  // connection message.
  if (settings_.tlsRequired) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SHOW STATUS LIKE 'Ssl_cipher'")) || !q.next() ||
        q.value(1).toString().isEmpty()) {
      db.close();
      *error = QSqlError(QStringLiteral("TLS required"),
                         QStringLiteral("The server did not agree to an encrypted connection"),
                         QSqlError::ConnectionError, QStringLiteral("2026"));
      return false;
    }
  }
  return true;
}

bool Database::open() {
  QSqlError error;
  connected_ = connectNow(&error);
  // An empty component means that only the failure's own message is shown.
  if (!connected_) con_vistakoError(error, QString());
  return connected_;
}

void Database::close() {
  // Clearing the flag first makes the next run() reconnect before it executes anything.
  connected_ = false;
  if (QSqlDatabase::contains(connectionName_)) connection().close();
}

bool Database::reconnectOnce(QSqlError* error) {
  // A call made while a reconnection is under way fails at once and does not start another
  // attempt.
  if (reconnecting_) return false;
  reconnecting_ = true;
  connected_ = connectNow(error);
  reconnecting_ = false;
  return connected_;
}

bool execBound(QSqlQuery& query, const QString& sql, const Bindings& values) {
  // Without values the text runs unprepared; placeholders are only bound on the prepared path.
  if (values.isEmpty()) return query.exec(sql);
  if (!query.prepare(sql)) return false;
  for (const auto& [name, value] : values) query.bindValue(name, value);
  return query.exec();
}

std::optional<QSqlQuery> Database::execute(const QString& sql, const Bindings& values,
                                           QSqlError* error) {
  QSqlQuery query(connection());
  if (execBound(query, sql, values)) return query;
  *error = query.lastError();
  return std::nullopt;
}

std::optional<QSqlQuery> Database::run(const QString& component, const QString& sql,
                                       const Bindings& values, StatementKind kind) {
  QSqlError error;
  // When the link was never opened or was closed after a loss, one reconnect is tried before
  // anything runs.
  if (!connected_ && !reconnectOnce(&error)) {
    con_vistakoError(error, component);
    return std::nullopt;
  }
  if (auto query = execute(sql, values, &error)) return query;
  // Other errors, such as syntax or constraint errors, are reported as they are and never retried.
  if (!isConnectionFailure(error)) {
    con_vistakoError(error, component);
    return std::nullopt;
  }
  // The link is gone. Bring it back once; repeat only what cannot have changed anything.
  close();
  QSqlError reconnectError;
  if (reconnectOnce(&reconnectError) && kind == StatementKind::Read) {
    if (auto query = execute(sql, values, &error)) return query;
    // If the repeated read loses the link again, close() makes the next run() reconnect first.
    if (isConnectionFailure(error)) close();
  }
  // The statement's error is reported; the error from a failed reconnection is not shown.
  con_vistakoError(error, component);
  return std::nullopt;
}

void Database::con_vistakoError(const QSqlError& error, const QString& component) {
  if (!component.isEmpty()) dialogs().message(dialogParent_, component);
  if (isConnectionFailure(error)) {
    dialogs().message(dialogParent_, kConnectionProblem);
    return;
  }
  // The server's own text is preferred, and the full error text is used when the server gave none.
  const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  dialogs().error(dialogParent_, text);
}
