/*
 * Runs a private MariaDB server as a child process. initialise creates the system tables once with
 * mariadb-install-db. start first stops any server still named in the pid file, then launches
 * mariadbd on a socket inside the base folder and polls until that socket accepts connections;
 * stop terminates the process. runScript and adminConnection reach the server as root over the
 * socket, and provisionDatabase builds the script that creates the schema and the program's
 * account. The member server_ is null until start, is reset by stop, and is what isRunning checks.
 */
#include "local_server.h"

#include <sys/prctl.h>
#include <unistd.h>
#include <csignal>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

QString findTool(const QString& name) {
  // The PATH is searched first, then fixed system folders such as sbin, which may be missing from
  // a normal user's PATH.
  QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty())
    path = QStandardPaths::findExecutable(
        name, {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"});
  return path;
}

bool runTool(const QString& tool, const QStringList& arguments, const QByteArray& input,
             int timeoutMs, QString* error) {
  const QString program = findTool(tool);
  if (program.isEmpty()) {
    *error = tool + " not found";
    return false;
  }
  QProcess process;
  // Merging the channels lets readAll collect both output and error messages for the error text.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted()) {
    *error = tool + ": " + process.errorString();
    return false;
  }
  process.write(input);
  // Closing stdin marks the end of the script; the client keeps reading until it sees that end.
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    *error = tool + ": " + QString::fromLocal8Bit(process.readAll()).trimmed();
    // Only a timeout leaves the tool running; after a non-zero exit the kill has nothing to stop.
    process.kill();
    process.waitForFinished();
    return false;
  }
  return true;
}

bool runningAsRoot() { return ::geteuid() == 0; }

// Alive and not merely waiting to be reaped.
bool processAlive(qint64 pid) {
  // kill with signal 0 succeeds for a zombie too, hence the extra check of the state field.
  if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype end = line.lastIndexOf(')');
  // The stat line looks like "pid (comm) S ...". The last ')' is used because the command name may
  // itself contain one, and the state letter follows two characters later, so "123 (mariadbd) Z"
  // gives false.
  return end < 0 || line.mid(end + 2, 1) != "Z";
}

// A server left running by a run that ended without stopping it holds the data folder.
void stopLeftoverServer(const QString& pidFile) {
  QFile file(pidFile);
  if (!file.open(QIODevice::ReadOnly)) return;
  // An unreadable or non-numeric pid file gives 0, which processAlive rejects.
  const qint64 pid = file.readAll().trimmed().toLongLong();
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
  // Only a process whose command line mentions mariadbd is signalled, so a pid that was reused by
  // an unrelated program is left alone.
  if (!processAlive(pid) || !cmdline.open(QIODevice::ReadOnly) ||
      !cmdline.readAll().contains("mariadbd"))
    return;
  ::kill(pid_t(pid), SIGTERM);
  // The wait polls every 50 ms for up to 60 s; if the process is still alive after that, start
  // goes on anyway.
  QDeadlineTimer deadline(60'000);
  while (processAlive(pid) && !deadline.hasExpired()) QThread::msleep(50);
}

bool acceptsConnections(const QString& socketPath) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  // A successful connection means that the server is listening; each probe waits at most 200 ms.
  return socket.waitForConnected(200);
}

QString tail(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  // Only the last 2000 bytes of the log are kept for the error message.
  return QString::fromLocal8Bit(all.right(2000)).trimmed();
}

}  // namespace

LocalServer::LocalServer(QString baseFolder) : baseFolder_(std::move(baseFolder)) {}

LocalServer::~LocalServer() { stop(); }

bool LocalServer::initialise(QString* error) {
  // An existing mysql folder counts as a finished initialisation, so the tool runs only once.
  if (QDir(dataFolder() + "/mysql").exists()) return true;
  QDir().mkpath(baseFolder_);
  // Only this user may reach the socket and the files.
  QFile::setPermissions(baseFolder_,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QStringList arguments{"--no-defaults", "--datadir=" + dataFolder(),
                        "--auth-root-authentication-method=normal", "--skip-test-db"};
  // mariadbd refuses to run as root unless it is told to with --user.
  if (runningAsRoot()) arguments << "--user=root";
  return runTool("mariadb-install-db", arguments, {}, 120'000, error);
}

bool LocalServer::start(QString* error, const QStringList& extraArguments) {
  // A server that is already running is kept as it is.
  if (isRunning()) return true;
  const QString pidFile = baseFolder_ + "/mysqld.pid";
  const QString logFile = baseFolder_ + "/error.log";
  stopLeftoverServer(pidFile);
  const QString program = findTool("mariadbd");
  if (program.isEmpty()) {
    *error = "mariadbd not found";
    return false;
  }
  QStringList arguments{"--no-defaults",
                        "--datadir=" + dataFolder(),
                        "--socket=" + socketPath(),
                        "--pid-file=" + pidFile,
                        "--log-error=" + logFile,
                        "--skip-networking",
                        "--character-set-server=utf8mb4",
                        "--collation-server=utf8mb4_unicode_ci"};
  if (runningAsRoot()) arguments << "--user=root";
  arguments << extraArguments;

  server_ = std::make_unique<QProcess>();
  server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server_->setStandardOutputFile(QProcess::nullDevice());
  // The server shuts down cleanly with its owner, however the owner ends.
  server_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  server_->start(program, arguments);
  QDeadlineTimer deadline(60'000);
  while (!deadline.hasExpired()) {
    // The loop stops early if the process exits, and waitForFinished(100) also spaces the socket
    // probes about 100 ms apart.
    if (server_->state() == QProcess::NotRunning || server_->waitForFinished(100)) break;
    if (acceptsConnections(socketPath())) return true;
  }
  *error = "mariadbd did not start: " + tail(logFile);
  // stop() resets server_, so isRunning() reports false after a failed start.
  stop();
  return false;
}

void LocalServer::stop() {
  if (!server_) return;
  if (server_->state() != QProcess::NotRunning) {
    server_->terminate();
    // The server gets 60 s to finish after SIGTERM before it is killed.
    if (!server_->waitForFinished(60'000)) {
      server_->kill();
      server_->waitForFinished();
    }
  }
  server_.reset();
}

bool LocalServer::isRunning() const { return server_ && server_->state() == QProcess::Running; }

bool LocalServer::runScript(const QByteArray& sql, QString* error) const {
  return runTool("mariadb", {"--no-defaults", "--socket=" + socketPath(), "--user=root", "--batch"},
                 sql, 120'000, error);
}

QSqlDatabase LocalServer::adminConnection(const QString& name, const QString& database) const {
  // An existing registration under the same name is reused and closed before its parameters
  // change, so repeated calls do not add a second connection.
  QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                 : QSqlDatabase::addDatabase("QMYSQL", name);
  db.close();
  db.setHostName(QStringLiteral("localhost"));
  db.setDatabaseName(database);
  db.setUserName(QStringLiteral("root"));
  db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socketPath());
  return db;
}

bool provisionDatabase(const LocalServer& server, const QString& database, const QString& user,
                       const QString& password, QString* error) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
  // The names and the password are inserted into the SQL text directly, so limiting them to
  // [A-Za-z0-9_]+ keeps them inside their backticks and quotes.
  if (!plain.match(database).hasMatch() || !plain.match(user).hasMatch() ||
      !plain.match(password).hasMatch()) {
    *error = "database, user and password of the local server must be plain names";
    return false;
  }
  QFile schema(QStringLiteral(":/db/schema.sql"));
  if (!schema.open(QIODevice::ReadOnly)) {
    *error = "schema resource missing";
    return false;
  }
  // The multi-argument arg() fills all four markers in one pass, so a '%' inside the schema text
  // is not substituted again. The schema follows USE, so its tables land in the new database, and
  // ALTER USER sets the fresh password even when the account already exists.
  const QString script =
      QStringLiteral(
          "CREATE DATABASE IF NOT EXISTS `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;\n"
          "USE `%1`;\n%4\n"
          "CREATE USER IF NOT EXISTS '%2'@'localhost';\n"
          "ALTER USER '%2'@'localhost' IDENTIFIED BY '%3';\n"
          "GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@'localhost';\n")
          .arg(database, user, password, QString::fromUtf8(schema.readAll()));
  return server.runScript(script.toUtf8(), error);
}
