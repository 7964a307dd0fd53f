#include "server_choice.h"

#include "sql_link.h"

#include <errmsg.h>
#include <mysql.h>

#include <QDeadlineTimer>
#include <chrono>

std::optional<DbFailure> ServerChoice::connect(const LinkSettings& settings,
                                               const Attempt& attempt) {
  QList<Endpoint> endpoints = settings.servers;
  if (endpoints.isEmpty() || !settings.socket.isEmpty())
    endpoints = {{settings.host, settings.port}};
  const qsizetype count = endpoints.size();
  // A lost link moves on to the next server; otherwise the one that served last is tried first.
  const qsizetype first = (server_ + (lost_ ? 1 : 0)) % count;
  // One timeout covers trying them all: each node waited for gets its share of what remains,
  // so that a silent one leaves the others their turn.
  const QDeadlineTimer deadline(std::chrono::seconds{qMax(1u, settings.connectTimeoutSeconds)});
  std::optional<DbFailure> failure;
  for (qsizetype tried = 0; tried < count; ++tried) {
    if (tried > 0 && deadline.hasExpired()) break;
    const qsizetype index = (first + tried) % count;
    const qint64 share = deadline.remainingTime() / (count - tried);
    failure = attempt(endpoints[index], unsigned(qMax<qint64>(1, (share + 999) / 1000)));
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
std::optional<DbFailure> ServerChoice::check(MYSQL* m, const Endpoint& endpoint,
                                             bool usableNodesOnly, Node* node) {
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
  *node = {};
  if (values.size() < 6 || values[0].compare("ON", Qt::CaseInsensitive) != 0) return std::nullopt;
  const bool ready = values[1].compare("ON", Qt::CaseInsensitive) == 0;
  const bool synced = values[2].toInt() == 4;
  const bool primary = values[3].compare("Primary", Qt::CaseInsensitive) == 0;
  if (!ready || !synced || !primary) {
    // A side link to this very node takes it as it is (its reads do not wait on the cluster).
    if (!usableNodesOnly) return std::nullopt;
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
  node->clusterNode = true;
  const QList<QByteArray> members = values[5].split(',');
  node->clusterAddress = QString::fromLatin1(members.value(values[4].toInt()).trimmed());
  return std::nullopt;
}
