#pragma once

#include "db_result.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

typedef struct st_mysql MYSQL;

struct LinkSettings;

// A server a link may reach over TCP.
struct ServerEndpoint {
  QString host;
  unsigned port = 3306;
};

// Which of the servers of a link's settings it connects to, and in which order. With several
// servers (nodes of a cluster) it tries them all within one connect timeout, starting from the
// one that served last, or from the next one after the link was lost.
class ServerChoice {
 public:
  using Endpoint = ServerEndpoint;
  // Tries one server within `timeoutSeconds`.
  using Attempt = std::function<std::optional<DbFailure>(const Endpoint&, unsigned timeoutSeconds)>;

  // The first attempt that succeeds, or the last failure. Only unreachable servers make it go
  // on: a refused account or TLS is the same on every node.
  std::optional<DbFailure> connect(const LinkSettings& settings, const Attempt& attempt);
  // A statement found the link gone: the next connect moves on to the next server.
  void lost() { lost_ = true; }

  // What a server reached is, among the nodes of a cluster.
  struct Node {
    bool clusterNode = false;
    QString clusterAddress;  // its address among the cluster's members
  };
  // Whether `m` reached a server that may take statements: a cluster node only while it is in
  // step with the primary component (or whatever its state, when `usableNodesOnly` is off); a
  // server without the cluster as it is.
  static std::optional<DbFailure> check(MYSQL* m, const Endpoint& endpoint, bool usableNodesOnly,
                                        Node* node);

 private:
  qsizetype server_ = 0;  // of the servers, the one last reached
  bool lost_ = false;
};
