#pragma once

#include "database.h"
#include "local_server.h"
#include "settings.h"
#include "sql_link.h"

#include <QList>
#include <QTemporaryDir>
#include <memory>

// A throwaway three-node cluster on loopback for one test program, started on first use and
// stopped when the program ends. The nodes run as the `mysql` user (state transfer drops to it)
// on data folders it owns, each with its own ports for clients, group communication, IST and
// SST; the first one starts the cluster, the others join it by state transfer. It holds the
// program's database, its account and the member schema, as TestServer does.
class TestCluster {
 public:
  static constexpr int kNodes = 3;

  static TestCluster& instance();
  ~TestCluster();

  int clientPort(int node) const { return nodes_[node].client; }
  // "127.0.0.1:port" of the nodes in `order`, as GALVORA_DB_SERVERS takes them.
  QString servers(const QList<int>& order = {0, 1, 2}) const;
  // Settings of the program's own account with the nodes in `order`.
  Settings settings(const QList<int>& order = {0, 1, 2}) const;
  // Settings of an installation on the member schema, with its registration account.
  Settings memberSchemaSettings(const QList<int>& order = {0, 1, 2}) const;

  // Ends a node at once (SIGKILL), without waiting for the cluster to notice.
  void kill(int node);
  // Starts a killed node again (a running one is left as it is); it joins the running cluster
  // and is back in step on return.
  void restart(int node);
  bool isRunning(int node) const;
  // Waits until every running node counts `size` members and is in step.
  void waitForSize(int size);
  // A node out of step on purpose (wsrep_desync), as one that is taking a state transfer.
  void setDesynced(int node, bool desynced);

  // Statements as the administrator on the test database of one node; a failure ends the test
  // program.
  Rows query(int node, const QString& sql, const Bindings& values = {});
  WriteSummary exec(int node, const QString& sql, const Bindings& values = {});
  QVariant scalar(int node, const QString& sql, const Bindings& values = {});

  // Adds a member row the way the program does, through `node`. Returns its KAYITNO.
  int addMember(int node, const QString& email, const QString& password);
  // Gives a member its own account with `password`.
  void giveAccount(int node, int kayitno, const QString& password);

  // A server without the cluster, on a TCP port of loopback, with the same database, account
  // and member schema (started on first use).
  Settings plainServerSettings();

 private:
  struct Node {
    int client = 0, gcomm = 0, ist = 0, sst = 0;
    QString folder;
    qint64 pid = 0;
  };

  TestCluster();
  void start(int node, bool bootstrap);
  void waitUntilSynced(int node);
  LinkSettings adminLink(int node) const;
  std::optional<DbFailure> runScript(int node, const QByteArray& sql) const;

  QTemporaryDir folder_;
  QList<Node> nodes_;
  QString password_;
  QString registrationPassword_;
  std::unique_ptr<LocalServer> plain_;
  int plainPort_ = 0;
};
