/*
 * Runs a three-node Galera cluster of mariadbd processes for a test program and reaches its nodes
 * as the administrator. The constructor lays out per-node folders and ports and hands them to the
 * mysql user. It installs system tables on node 1 only, bootstraps that node, starts the others as
 * joiners, provisions the database, account and member schema through node 1, and waits until
 * every node counts the full cluster. Every failure goes through check(), which kills the nodes
 * started so far before ending the program, so none outlives it.
 */
#include "test_cluster.h"

#include "test_server.h"

#include "account_key.h"
#include "link_threads.h"
#include "member_table.h"
#include "password_hash.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <QUuid>
#include <csignal>

namespace {

const QString kDatabase = QStringLiteral("vistakodata");
const QString kMembers = QStringLiteral("vistakodata_uye");
const QString kUser = QStringLiteral("galvora_test");
const QString kProvider = QStringLiteral("/usr/lib/galera/libgalera_smm.so");

// The nodes started so far: a broken fixture ends the program, and the nodes with it.
QList<qint64>& startedNodes() {
  // A function-local static filled by start(), so check() can reach it from anywhere, even during
  // construction.
  static QList<qint64> pids;
  return pids;
}

void check(bool ok, const QString& what) {
  if (ok) return;
  for (qint64 pid : startedNodes()) ::kill(pid_t(pid), SIGKILL);
  qFatal("test cluster: %s", qPrintable(what));
}

// A port nobody listens on now; the nodes take theirs a moment later, each a different one.
int freePort() {
  static QList<int> taken;
  for (;;) {
    // Port 0 lets the kernel pick an unused port; the probe closes it again when it goes out of
    // scope at the end of the pass.
    QTcpServer probe;
    check(probe.listen(QHostAddress::LocalHost, 0), "no free port");
    const int port = probe.serverPort();
    // A port already handed out in this program is refused, so the four ports of a node, and the
    // ports of different nodes, all differ even if the kernel offers one again.
    if (!taken.contains(port)) {
      taken << port;
      return port;
    }
  }
}

// The folder and all below it owned by the `mysql` user, as the nodes run as it.
void giveToMysql(const QString& path) {
  // Fails with a clear message when no mysql account exists, before chown would fail.
  const passwd* mysql = ::getpwnam("mysql");
  check(mysql != nullptr, "no mysql user");
  QProcess chown;
  chown.start("chown", {"-R", "mysql:mysql", path});
  check(chown.waitForFinished(30000) && chown.exitCode() == 0, "chown " + path);
}

// Small for tests; a benchmark sets GALVORA_TEST_BUFFER_POOL (e.g. 512M).
QString bufferPool() {
  const QString size = qEnvironmentVariable("GALVORA_TEST_BUFFER_POOL");
  return size.isEmpty() ? QStringLiteral("32M") : size;
}

bool alive(qint64 pid) {
  // Signal 0 only tests whether the process exists; a failure, or a pid never set (0), counts as
  // not alive.
  if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  const qsizetype end = line.lastIndexOf(')');
  // In /proc/<pid>/stat the state letter comes right after the ") " that closes the command name.
  // A zombie (Z) has ended and counts as not alive, and a line without ")" counts as alive.
  return end < 0 || line.mid(end + 2, 1) != "Z";
}

}  // namespace

TestCluster& TestCluster::instance() {
  static TestCluster cluster;
  return cluster;
}

TestCluster::TestCluster()
    : folder_(QStringLiteral("/tmp/galvora-cluster-XXXXXX")),
      password_(QUuid::createUuid().toString(QUuid::Id128)),
      registrationPassword_(QUuid::createUuid().toString(QUuid::Id128)) {
  check(folder_.isValid(), "no temporary folder");
  check(::geteuid() == 0, "the cluster's nodes run as the mysql user: start the tests as root");
  ::chmod(QFile::encodeName(folder_.path()).constData(), 0711);
  for (int i = 0; i < kNodes; ++i) {
    Node node;
    node.client = freePort();
    node.gcomm = freePort();
    node.ist = freePort();
    node.sst = freePort();
    node.folder = folder_.path() + QStringLiteral("/node%1").arg(i + 1);
    QDir().mkpath(node.folder + "/data");
    QDir().mkpath(node.folder + "/tmp");
    nodes_ << node;
  }
  // Comes after every node folder exists, so the chown -R covers all of them.
  giveToMysql(folder_.path());
  // Only the first node gets system tables; the others receive everything by state transfer.
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(QStringLiteral("mariadb-install-db"),
                {"--no-defaults", "--datadir=" + nodes_[0].folder + "/data", "--user=mysql",
                 "--auth-root-authentication-method=socket", "--auth-root-socket-user=root",
                 "--skip-test-db"});
  check(install.waitForFinished(120000) && install.exitCode() == 0,
        "mariadb-install-db: " + QString::fromLocal8Bit(install.readAll()));
  // start(0, true) returns only once node 1 is synced, so the joiners find a cluster to take state
  // from; they are started together and then awaited one by one.
  start(0, true);
  for (int i = 1; i < kNodes; ++i) start(i, false);
  for (int i = 1; i < kNodes; ++i) waitUntilSynced(i);

  QString error;
  const ScriptRunner first = [this](const QByteArray& sql) { return runScript(0, sql); };
  // Runs through node 1 alone; the other nodes are already members and receive it from the
  // cluster.
  check(provisionDatabase(first, kDatabase, kUser, password_, &error), error);
  check(provisionMembers(first, kDatabase, kMembers, QStringLiteral("galvora_kayit"),
                         accountKey(registrationPassword_), &error),
        error);
  // Construction ends only when every node reports three members and the synced state.
  waitForSize(kNodes);
}

TestCluster::~TestCluster() {
  // Background link threads end first, while the nodes can still answer them.
  link_threads::waitForAll(30000);
  for (Node& node : nodes_)
    if (alive(node.pid)) ::kill(pid_t(node.pid), SIGTERM);
  // All nodes got SIGTERM above before any is waited for, so they shut down side by side; each
  // then has up to 60 s before SIGKILL.
  for (Node& node : nodes_) {
    QDeadlineTimer deadline(60000);
    while (alive(node.pid) && !deadline.hasExpired()) QThread::msleep(20);
    if (alive(node.pid)) ::kill(pid_t(node.pid), SIGKILL);
  }
  if (plain_) plain_->stop();
}

void TestCluster::start(int index, bool bootstrap) {
  Node& node = nodes_[index];
  QStringList members;
  // Every node is given all members' group ports, its own among them, as the cluster address.
  for (const Node& n : nodes_) members << QStringLiteral("127.0.0.1:%1").arg(n.gcomm);
  // Short failure detection: a killed node leaves the cluster within seconds, not the default
  // of about six.
  const QString provider =
      QStringLiteral(
          "gmcast.listen_addr=tcp://127.0.0.1:%1;ist.recv_addr=127.0.0.1:%2;gcache.size=32M;"
          "evs.keepalive_period=PT0.3S;evs.inactive_check_period=PT0.5S;"
          "evs.suspect_timeout=PT1.5S;evs.inactive_timeout=PT3S;evs.install_timeout=PT3S")
          .arg(node.gcomm)
          .arg(node.ist);
  QStringList arguments{
      "--no-defaults",
      "--datadir=" + node.folder + "/data",
      "--tmpdir=" + node.folder + "/tmp",
      "--socket=" + node.folder + "/mysqld.sock",
      "--pid-file=" + node.folder + "/mysqld.pid",
      "--log-error=" + node.folder + "/error.log",
      QStringLiteral("--port=%1").arg(node.client),
      "--bind-address=127.0.0.1",
      "--user=mysql",
      "--character-set-server=utf8mb4",
      "--collation-server=utf8mb4_unicode_ci",
      "--plugin-load-add=auth_ed25519",
      "--innodb-buffer-pool-size=" + bufferPool(),
      "--innodb-log-file-size=16M",
      "--innodb-flush-log-at-trx-commit=0",
      "--wsrep-on=ON",
      "--wsrep-provider=" + kProvider,
      "--wsrep-cluster-address=gcomm://" + members.join(u','),
      "--wsrep-provider-options=" + provider,
      QStringLiteral("--wsrep-sst-receive-address=127.0.0.1:%1").arg(node.sst),
      "--wsrep-sst-method=rsync",
      "--wsrep-node-address=127.0.0.1",
      QStringLiteral("--wsrep-node-incoming-address=127.0.0.1:%1").arg(node.client),
      QStringLiteral("--wsrep-node-name=node%1").arg(index + 1),
      "--binlog-format=ROW",
      "--innodb-autoinc-lock-mode=2"};
  // Only the bootstrap node forms a new cluster; the others join the members listed above.
  if (bootstrap) arguments << "--wsrep-new-cluster";
  QProcess process;
  process.setProgram(QStringLiteral("mariadbd"));
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // startDetached runs the server apart from QProcess, so the local object can go when this
  // function ends while the node keeps running. alive(), kill() and the destructor use the pid it
  // reports.
  check(process.startDetached(&node.pid), "mariadbd did not start");
  startedNodes() << node.pid;
  // Joiners are not awaited here; the caller does that.
  if (bootstrap) waitUntilSynced(index);
}

void TestCluster::waitUntilSynced(int index) {
  QDeadlineTimer deadline(120000);
  while (!deadline.hasExpired()) {
    // A dead node ends the program at once, naming its error log, rather than using up the 120 s
    // deadline.
    check(
        alive(nodes_[index].pid),
        QStringLiteral("node %1 ended; see %2/error.log").arg(index + 1).arg(nodes_[index].folder));
    LinkSettings link = adminLink(index);
    link.database.clear();  // not made yet while the cluster starts
    SqlLink admin(link);
    // connect() returns a failure, so no failure means connected; a node that is still starting
    // refuses and is tried again 100 ms later.
    if (!admin.connect()) {
      auto state = admin.query(
          "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
          "WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE'");
      // Local state 4 is the one this loop waits for; any other state, or a failed query, tries
      // again.
      if (state && state->next() && state->value(0).toInt() == 4) return;
    }
    QThread::msleep(100);
  }
  check(false, QStringLiteral("node %1 not in step").arg(index + 1));
}

void TestCluster::waitForSize(int size) {
  QDeadlineTimer deadline(120000);
  // One deadline covers all nodes together, so the whole wait takes at most 120 s, not 120 s per
  // node.
  for (int i = 0; i < kNodes; ++i) {
    // A node that is not running is not awaited, so after kill() the expected size should leave it
    // out.
    if (!alive(nodes_[i].pid)) continue;
    for (;;) {
      check(!deadline.hasExpired(), QStringLiteral("the cluster did not reach %1 nodes").arg(size));
      SqlLink admin(adminLink(i));
      if (!admin.connect()) {
        // MAX(IF(...)) turns the two status rows into one row, with the size in column 0 and the
        // local state in column 1.
        auto state = admin.query(
            "SELECT MAX(IF(VARIABLE_NAME = 'WSREP_CLUSTER_SIZE', VARIABLE_VALUE, NULL)), "
            "MAX(IF(VARIABLE_NAME = 'WSREP_LOCAL_STATE', VARIABLE_VALUE, NULL)) "
            "FROM information_schema.GLOBAL_STATUS "
            "WHERE VARIABLE_NAME IN ('WSREP_CLUSTER_SIZE', 'WSREP_LOCAL_STATE')");
        if (state && state->next() && state->value(0).toInt() == size &&
            state->value(1).toInt() == 4)
          break;
      }
      QThread::msleep(100);
    }
  }
}

LinkSettings TestCluster::adminLink(int index) const {
  LinkSettings link;
  // Root over the node's socket, which mariadb-install-db set up for socket authentication.
  link.socket = nodes_[index].folder + "/mysqld.sock";
  link.user = QStringLiteral("root");
  link.database = kDatabase;
  link.multiStatements = true;
  link.readWriteTimeoutSeconds = 0;
  link.connectTimeoutSeconds = 5;
  // The administrator looks at a node whatever its state.
  link.usableNodesOnly = false;
  return link;
}

std::optional<DbFailure> TestCluster::runScript(int index, const QByteArray& sql) const {
  LinkSettings link = adminLink(index);
  // No default database, as a script may create the database or name its own.
  link.database.clear();
  SqlLink admin(link);
  if (auto failure = admin.connect()) return failure;
  return admin.command(sql);
}

QString TestCluster::servers(const QList<int>& order) const {
  QStringList list;
  // Indices start at 0, so {1, 2} names the second and third nodes.
  for (int i : order) list << QStringLiteral("127.0.0.1:%1").arg(nodes_[i].client);
  return list.join(u',');
}

Settings TestCluster::settings(const QList<int>& order) const {
  Settings s;
  s.servers = servers(order);
  s.database = kDatabase;
  s.userName = kUser;
  s.password = password_;
  return s;
}

Settings TestCluster::memberSchemaSettings(const QList<int>& order) const {
  return onMemberSchema(settings(order), kMembers, registrationPassword_);
}

// Polls every 10 ms until the process is gone; the cluster itself may still count the node for a
// few seconds.
void TestCluster::kill(int index) {
  ::kill(pid_t(nodes_[index].pid), SIGKILL);
  while (alive(nodes_[index].pid)) QThread::msleep(10);
}

void TestCluster::restart(int index) {
  // A running node is not restarted, but both cases wait until the node is synced.
  if (!alive(nodes_[index].pid)) start(index, false);
  waitUntilSynced(index);
}

bool TestCluster::isRunning(int index) const { return alive(nodes_[index].pid); }

void TestCluster::setDesynced(int index, bool desynced) {
  // wsrep_desync is a global setting, so it is set as root through runScript, and a failure ends
  // the program.
  const auto failure =
      runScript(index, desynced ? "SET GLOBAL wsrep_desync = ON" : "SET GLOBAL wsrep_desync = OFF");
  check(!failure, failure ? failure->text : QString());
  // Only turning desync off waits; a node desynced on purpose is left out of step.
  if (!desynced) waitUntilSynced(index);
}

Rows TestCluster::query(int index, const QString& sql, const Bindings& values) {
  SqlLink admin(adminLink(index));
  auto failure = admin.connect();
  // Each call opens its own admin link on that node, so no two calls share a session.
  check(!failure, failure ? failure->text : QString());
  auto rows = admin.query(sql, values);
  check(bool(rows), sql + ": " + rows.failure().text);
  return *rows;
}

WriteSummary TestCluster::exec(int index, const QString& sql, const Bindings& values) {
  SqlLink admin(adminLink(index));
  auto failure = admin.connect();
  check(!failure, failure ? failure->text : QString());
  auto done = admin.execute(sql, values);
  check(bool(done), sql + ": " + done.failure().text);
  return *done;
}

QVariant TestCluster::scalar(int index, const QString& sql, const Bindings& values) {
  Rows rows = query(index, sql, values);
  // A null QVariant when the result has no row.
  return rows.next() ? rows.value(0) : QVariant();
}

int TestCluster::addMember(int index, const QString& email, const QString& password) {
  // Settings that name only this node, so the row is written through it.
  Database db(settings({index}));
  qulonglong kayitno = 0;
  const auto outcome = db.transaction(
      {},
      [&](Transaction& t) {
        auto id = insertMember(t, {{"EMAIL", email},
                                   {"SIFRE", hashPassword(password)},
                                   {"DURUM", "A"},
                                   {"FIRMAKISAADI", "KÜME"},
                                   {"FIRMAADI", "KÜME"},
                                   {"SEKTOR", "GALVORA"}});
        if (id) kayitno = *id;
        return bool(id);
      },
      Report::ToCaller);
  check(outcome.committed, outcome.failure ? outcome.failure->text : "member not added");
  // KAYITNO stays 0 when insertMember gave no id, but then the check above has already ended the
  // program.
  return int(kayitno);
}

void TestCluster::giveAccount(int index, int kayitno, const QString& password) {
  // The account key is placed into the statement text itself, between single quotes.
  const auto failure = runScript(index, QStringLiteral("CALL `%1`.UYE_HESABI_KUR(%2, '%3')")
                                            .arg(kMembers)
                                            .arg(kayitno)
                                            .arg(accountKey(password))
                                            .toUtf8());
  check(!failure, failure ? failure->text : QString());
}

Settings TestCluster::plainServerSettings() {
  // Started once; later calls only build settings for the same port.
  if (!plain_) {
    plain_ = std::make_unique<LocalServer>(folder_.path() + QStringLiteral("/plain"));
    const int port = freePort();
    QString error;
    check(plain_->initialise(&error), error);
    check(plain_->start(&error,
                        {"--skip-networking=0", QStringLiteral("--port=%1").arg(port),
                         "--bind-address=127.0.0.1", "--innodb-buffer-pool-size=" + bufferPool(),
                         "--innodb-flush-log-at-trx-commit=0"}),
          error);
    check(provisionDatabase(*plain_, kDatabase, kUser, password_, &error), error);
    check(::provisionMembers(*plain_, kDatabase, kMembers, QStringLiteral("galvora_kayit"),
                             accountKey(registrationPassword_), &error),
          error);
    plainPort_ = port;
  }
  // settings({}) gives the cluster's account and database with an empty server list, which the
  // plain server's address then replaces.
  Settings s = settings({});
  s.servers = QStringLiteral("127.0.0.1:%1").arg(plainPort_);
  return s;
}
