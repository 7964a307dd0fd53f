#pragma once

#include "db_result.h"
#include "link_cancel.h"
#include "server_choice.h"
#include "statement_cache.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

typedef struct st_mysql MYSQL;
typedef struct st_mysql_stmt MYSQL_STMT;

// How to reach a server and whom to sign in as.
struct LinkSettings {
  QString host;  // ignored when `socket` or `servers` is set; always reached over TCP
  unsigned port = 3306;
  // Several servers (nodes of a cluster) tried in order, each over TCP and, with TLS, verified
  // against its own host name; empty: `host` and `port`.
  using Endpoint = ServerEndpoint;
  QList<Endpoint> servers;
  QString socket;  // Unix socket of a server on this machine
  QString user;
  QString password;
  QString database;
  QString tlsCaFile;
  // Refuse to send credentials over a link that is not encrypted with a certificate that
  // chains to the CA (or the system's CAs) and names the host.
  bool verifyServer = false;
  // A member's own account: signs in with its ed25519 key only.
  bool memberAccount = false;
  unsigned connectTimeoutSeconds = 10;
  unsigned readWriteTimeoutSeconds = 30;  // a server that stops answering ends the statement
  bool multiStatements = false;           // for administration scripts only
  // Only a cluster node in step with the primary component is used; off for a side link that
  // must reach one particular node whatever its state.
  bool usableNodesOnly = true;
  // Learn at connect which server and session the link reached (see SqlLink::session()).
  bool identifyServer = false;
  // How many prepared statements the link keeps for their next run (0: none); the
  // environment variable GALVORA_STATEMENT_CACHE, when set, overrides it (for measurements).
  unsigned statementCacheSize = 32;
};

// The same link, to the one server where `session` is, whatever that node's state: a side link
// that concerns the session (thread ids are per server).
LinkSettings onServerOf(LinkSettings link, const SessionRef& session);

// The SQL mode every link sets for its session, whatever the server's default: a value that
// does not fit its column is refused, never cut or turned into zero.
inline constexpr char kStrictSqlMode[] =
    "STRICT_TRANS_TABLES,STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,"
    "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";

// One link to the server through the MariaDB client library. With several servers it connects
// to the first usable one (ServerChoice): a cluster node only when it is synced with a primary
// component (a server without the cluster as it is); after the link was lost, starting from
// the next. On a cluster node every read waits until the node has applied what the cluster
// committed before it (wsrep_sync_wait), so a write made through another node is seen.
// Prepared statements with bound values (BoundParameters, statement_results.h), kept for their
// next run (StatementCache), exact error codes, timeouts, TLS before credentials. No policy:
// failures are returned, never shown, and nothing is repeated (except a statement the server asks
// to prepare again before running it, and a read whose result changed form). Statements stay
// prepared for their next run, by their text, until the link is closed or cancelled.
class SqlLink {
 public:
  explicit SqlLink(LinkSettings settings);
  ~SqlLink();
  SqlLink(const SqlLink&) = delete;
  SqlLink& operator=(const SqlLink&) = delete;

  // Tries the servers within one connect timeout in all.
  std::optional<DbFailure> connect();
  void disconnect();
  bool isConnected() const { return mysql_ != nullptr; }
  const LinkSettings& settings() const { return settings_; }
  // The password of the next connect (the account's password was changed); on the link's thread.
  void setPassword(const QString& password) { settings_.password = password; }
  // The server's id of this session (for KILL), 0 when not connected.
  unsigned long sessionId() const;
  // The session and server reached at connect (with `identifyServer`); kept after the link
  // is closed, until the next connect.
  const SessionRef& session() const { return session_; }

  // A statement that returns rows; all of them are read before it returns.
  DbResult<Rows> query(const QString& sql, const Bindings& values = {});
  // A statement that changes rows.
  DbResult<WriteSummary> execute(const QString& sql, const Bindings& values = {});
  // Long reads: the text protocol, rows read one at a time as they arrive
  // (not stored by the client library) and handed to `sink` as the library's own field texts,
  // valid only during the call. The values become literals escaped by the client library for
  // this connection's character set, never raw text. Stopping early or cancel() abandons the
  // rest of the result by closing the link, instead of reading what is left to the end.
  struct TextField {
    QString name;
    int type = 0;  // the column's enum_field_types
  };
  using TextRowSink = std::function<bool(const char* const* values, const unsigned long* lengths)>;
  DbResult<qulonglong> streamText(const QString& sql, const Bindings& values,
                                  const std::function<void(const QList<TextField>&)>& header,
                                  const TextRowSink& sink);
  // Makes a statement that is under way on this link fail at once; the link is unusable
  // afterwards. The one call that another thread may make while the link is in use: it shuts
  // down the link's socket through a descriptor of its own and never touches the client
  // library's connection state, which the reading thread may be freeing at that moment.
  void cancel();

  // Runs statement text as it stands (no values): transaction control, administration scripts.
  std::optional<DbFailure> command(const QByteArray& sql);

 private:
  DbFailure linkFailure() const;
  std::optional<DbFailure> connectTo(const LinkSettings::Endpoint& endpoint, unsigned timeout);
  template <class R>
  R watched(bool wasConnected, R result);
  DbResult<Rows> queryOnce(const QString& sql, const Bindings& values);
  DbResult<WriteSummary> executeOnce(const QString& sql, const Bindings& values);
  std::optional<DbFailure> commandOnce(const QByteArray& sql);
  DbResult<qulonglong> streamOnce(const QString& sql, const Bindings& values,
                                  const std::function<void(const QList<TextField>&)>& header,
                                  const TextRowSink& sink);
  std::optional<DbFailure> setUpSession(MYSQL* m, const ServerChoice::Node& node);
  // Executes `sql` with its values through its kept statement, or one prepared now.
  DbResult<MYSQL_STMT*> run(const QString& sql, const Bindings& values);
  // After a statement's results were read: keeps it, or closes it when it failed, so that no
  // half-read state is run again.
  void finish(MYSQL_STMT* stmt, bool failed);
  bool closedByServer() const;

  LinkSettings settings_;
  SessionRef session_;
  ServerChoice servers_;
  MYSQL* mysql_ = nullptr;
  LinkCancel cancel_;
  StatementCache statements_;
};
