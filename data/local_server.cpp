/*
 * Runs a private MariaDB server for this user out of one base folder and prepares databases on it.
 * initialise makes the private folders and, only once, the server's system tables. start either
 * joins a server that already serves this data folder or launches mariadbd detached, then polls
 * until its socket answers and its pid file names it. stop signals the pid from that file.
 * Separate copies of the program share only the files in the base folder, so isRunning trusts the
 * pid file only when the process's command line names this data folder. The provision functions
 * build one administrator script and pass it to a ScriptRunner, which by default is runScript over
 * the socket.
 */
#include "local_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

// Searches PATH first, then the usual system folders, because the sbin folders are often missing
// from a user's PATH. Returns empty when neither search finds the tool.
QString findTool(const QString& name) {
  QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty())
    path = QStandardPaths::findExecutable(
        name, {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"});
  return path;
}

bool runningAsRoot() { return ::geteuid() == 0; }

// Alive and not merely waiting to be reaped.
bool processAlive(qint64 pid) {
  // Signal 0 only tests that the pid exists and can be signalled. A pid of 0 or less would address
  // a process group, so it is refused before kill is called.
  if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  // When the stat file cannot be read, the kill test alone decides.
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  // The command name sits in parentheses and may itself hold ')' or spaces, so the last ')' is
  // used, and the state letter is two bytes after it. For "123 (mariadbd) Z 1 ..." this yields
  // "Z", a zombie. A line with no ')' counts as alive.
  const qsizetype end = line.lastIndexOf(')');
  return end < 0 || line.mid(end + 2, 1) != "Z";
}

QList<QByteArray> commandLine(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Arguments are NUL-separated with a trailing NUL, so the list ends with an empty element. An
  // unreadable file gives an empty list, which isRunning then treats as not this server.
  return file.readAll().split('\0');
}

QString tail(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Only the last 2000 bytes of the log go into the message, which is where the latest startup
  // failure is written.
  return QString::fromLocal8Bit(file.readAll().right(2000)).trimmed();
}

// Creates `path` with mode 0700 from the start, or checks that an existing one is this user's
// and closed to everybody else.
bool makePrivateFolder(const QString& path, QString* error) {
  // Parent folders get the default mode; only the last component is forced to 0700.
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray name = QFile::encodeName(path);
  // Creating with 0700 leaves no moment when the folder exists with wider rights, because umask
  // can only narrow a mode. EEXIST falls through to the ownership check below.
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    *error = QStringLiteral("Klasör oluşturulamadı: %1").arg(path);
    return false;
  }
  struct stat info {};
  // lstat does not follow links, so a symlink placed at the path fails S_ISDIR. Any group or other
  // permission bit fails the check.
  if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    *error = QStringLiteral(
                 "Yerel veritabanı klasörüne başka kullanıcılar erişebiliyor veya klasör bu "
                 "kullanıcının değil: %1. Klasörün sahibi siz olmalı ve izinleri 0700 olmalı.")
                 .arg(path);
    return false;
  }
  return true;
}

// The account's password as the server stores it, so that the clear text never appears in a
// statement (nor in an error message that repeats one).
QString nativePasswordHash(const QString& password) {
  // Builds '*' followed by 40 uppercase hex digits of SHA1(SHA1(password)), which is the stored
  // form that IDENTIFIED BY PASSWORD accepts.
  const QByteArray once = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1);
  const QByteArray twice = QCryptographicHash::hash(once, QCryptographicHash::Sha1);
  return QStringLiteral("*") + QString::fromLatin1(twice.toHex().toUpper());
}

QByteArray resource(const QString& path) {
  QFile file(path);
  // An unreadable resource yields an empty array, and callers treat empty as missing.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

QString systemUserName() {
  // getpwuid returns null when the uid has no passwd entry; the empty result then makes initialise
  // refuse.
  if (const passwd* entry = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(entry->pw_name);
  return {};
}

LocalServer::LocalServer(QString baseFolder) : baseFolder_(std::move(baseFolder)) {}

bool LocalServer::initialise(QString* error) {
  // The base folder is checked first, so the temp folder inside it is created under an already
  // private parent.
  if (!makePrivateFolder(baseFolder_, error) || !makePrivateFolder(tempFolder(), error))
    return false;
  // The mysql subfolder marks a finished install. Removing the data folder after a failure keeps
  // this test from accepting a partial one.
  if (QDir(dataFolder() + "/mysql").exists()) return true;
  const QString tool = findTool("mariadb-install-db");
  const QString user = systemUserName();
  if (tool.isEmpty() || user.isEmpty()) {
    *error = QStringLiteral("mariadb-install-db bulunamadı.");
    return false;
  }
  // The administrator signs in through the socket as this system user, never by password.
  QStringList arguments{"--no-defaults",
                        "--datadir=" + dataFolder(),
                        "--tmpdir=" + tempFolder(),
                        "--auth-root-authentication-method=socket",
                        "--auth-root-socket-user=" + user,
                        "--skip-test-db"};
  // Lets the tools run when the program itself runs as root.
  if (runningAsRoot()) arguments << "--user=root";
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(tool, arguments);
  // A timeout after 120 s, a crash or a nonzero exit code all count as failure; the merged output
  // becomes the error text.
  if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    *error = QStringLiteral("Yerel veritabanı oluşturulamadı:\n") +
             QString::fromLocal8Bit(process.readAll()).trimmed();
    // Needed only after a timeout; once the process has exited, kill has no effect.
    process.kill();
    process.waitForFinished();
    QDir(dataFolder()).removeRecursively();  // a half-made folder would be taken as made
    return false;
  }
  return true;
}

qint64 LocalServer::serverPid() const {
  QFile file(pidFile());
  if (!file.open(QIODevice::ReadOnly)) return 0;
  // A missing file or non-numeric text gives 0, which processAlive rejects.
  return file.readAll().trimmed().toLongLong();
}

bool LocalServer::isRunning() const {
  const qint64 pid = serverPid();
  if (!processAlive(pid)) return false;
  // A stale pid file can name a reused pid, so the exact --datadir argument must appear as one
  // whole element of the command line.
  const QByteArray expected = "--datadir=" + QFile::encodeName(dataFolder());
  return commandLine(pid).contains(expected);
}

bool LocalServer::acceptsConnections() const {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  // Succeeds as soon as the socket accepts within 200 ms; nothing is sent over it.
  return socket.waitForConnected(200);
}

const QString LocalServer::kGivenUp =
    QStringLiteral("Yerel veritabanının başlatılması iptal edildi.");

bool LocalServer::start(QString* error, const QStringList& extraArguments) {
  // An empty list keeps the arguments of an earlier call, so a later restart reuses them.
  if (!extraArguments.isEmpty()) extraArguments_ = extraArguments;
  if (isRunning()) {
    // The server may still be starting under another copy of the program. The wait lasts up to 60
    // s and ends early if it dies or the caller gives up.
    QDeadlineTimer ready(60'000);
    while (!acceptsConnections() && isRunning() && !ready.hasExpired() && !givenUp())
      QThread::msleep(50);
    if (givenUp()) {
      *error = kGivenUp;
      return false;
    }
    // Checked again because the loop also ends on timeout or on the server's death.
    if (acceptsConnections()) return true;
    // If the server has already died, stop finds it not running and returns.
    stop();  // ours, but not answering
  }
  const QString program = findTool("mariadbd");
  if (program.isEmpty()) {
    *error = QStringLiteral("mariadbd bulunamadı.");
    return false;
  }
  QStringList arguments{"--no-defaults",
                        "--datadir=" + dataFolder(),
                        "--tmpdir=" + tempFolder(),
                        "--socket=" + socketPath(),
                        "--pid-file=" + pidFile(),
                        "--log-error=" + errorLog(),
                        "--skip-networking",
                        "--character-set-server=utf8mb4",
                        "--collation-server=utf8mb4_unicode_ci"};
  arguments << "--plugin-load-add=auth_ed25519";  // member accounts sign in with ed25519 keys
  if (runningAsRoot()) arguments << "--user=root";
  arguments << extraArguments_;

  if (givenUp()) {
    *error = kGivenUp;
    return false;
  }
  // The old pid file is removed first, so the wait below cannot mistake a stale pid for the new
  // server's.
  QFile::remove(pidFile());
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // The detached server gets no terminal streams; its messages go to the --log-error file.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  qint64 pid = 0;
  // Detached, the server is not tied to this QProcess and outlives the program. The pid reported
  // is compared with the pid file below.
  if (!process.startDetached(&pid)) {
    *error = QStringLiteral("mariadbd başlatılamadı.");
    return false;
  }
  QDeadlineTimer deadline(60'000);
  // The loop ends early when the process exits, for example on a bad option.
  while (!deadline.hasExpired() && processAlive(pid)) {
    // The socket may answer a moment before the pid file is written: until it names the
    // server, another copy would not know that this server runs.
    if (acceptsConnections() && serverPid() == pid) return true;
    if (givenUp()) {
      *error = kGivenUp;
      return false;
    }
    QThread::msleep(50);
  }
  *error = QStringLiteral("Yerel veritabanı sunucusu başlamadı:\n") + tail(errorLog());
  // After a timeout a server still alive is killed, so no server is left half started.
  if (processAlive(pid)) ::kill(pid_t(pid), SIGKILL);
  return false;
}

void LocalServer::stop() {
  // Only a process shown to serve this data folder is ever signalled.
  if (!isRunning()) return;
  const qint64 pid = serverPid();
  ::kill(pid_t(pid), SIGTERM);
  QDeadlineTimer deadline(60'000);
  while (processAlive(pid) && !deadline.hasExpired()) QThread::msleep(20);
  if (processAlive(pid)) ::kill(pid_t(pid), SIGKILL);
  while (processAlive(pid)) QThread::msleep(20);
}

LinkSettings LocalServer::adminLink(const QString& database) const {
  LinkSettings link;
  link.socket = socketPath();
  // The administrator is the system user that mariadb-install-db registered for socket login, so
  // no password is set.
  link.user = systemUserName();
  link.database = database;
  // Provisioning sends a whole script in one call, which needs multiple statements.
  link.multiStatements = true;
  link.readWriteTimeoutSeconds = 0;  // schema changes may take long
  return link;
}

std::optional<DbFailure> LocalServer::runScript(const QByteArray& sql,
                                                const QString& database) const {
  SqlLink admin(adminLink(database));
  // If connecting fails, its failure is returned; otherwise the whole script runs as one command.
  if (auto failure = admin.connect()) return failure;
  return admin.command(sql);
}

bool provisionDatabase(const LocalServer& server, const QString& database, const QString& user,
                       const QString& password, QString* error) {
  // Runs with no default database; the script chooses one itself with USE.
  return provisionDatabase([&server](const QByteArray& sql) { return server.runScript(sql); },
                           database, user, password, error);
}

bool provisionDatabase(const ScriptRunner& run, const QString& database, const QString& user,
                       const QString& password, QString* error) {
  // The names are written into statement text, so only letters, digits and underscore pass. The +
  // also rejects empty names.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
  if (!plain.match(database).hasMatch() || !plain.match(user).hasMatch()) {
    *error = QStringLiteral("Yerel veritabanının adı ve hesabı düz adlar olmalı.");
    return false;
  }
  const QByteArray schema = resource(QStringLiteral(":/db/schema.sql"));
  const QByteArray upgrade = resource(QStringLiteral(":/db/upgrade.sql"));
  // An empty resource means the file is missing from the program or could not be read.
  if (schema.isEmpty() || upgrade.isEmpty()) {
    *error = QStringLiteral("Veritabanı şeması programda yok.");
    return false;
  }
  const QString setup =
      QStringLiteral(
          "CREATE DATABASE IF NOT EXISTS `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;\n"
          "USE `%1`;\n")
          .arg(database);
  // CREATE ... IF NOT EXISTS followed by ALTER makes a rerun also reset the password of an account
  // that already exists. The grant covers data access and EXECUTE only, no schema changes.
  const QString account =
      QStringLiteral(
          "CREATE USER IF NOT EXISTS '%2'@'localhost' IDENTIFIED BY PASSWORD '%3';\n"
          "ALTER USER '%2'@'localhost' IDENTIFIED BY PASSWORD '%3';\n"
          "GRANT SELECT, INSERT, UPDATE, DELETE, EXECUTE ON `%1`.* TO '%2'@'localhost';\n"
          // The administrators have no password login at all, only the socket.
          "ALTER USER IF EXISTS 'root'@'localhost' IDENTIFIED VIA unix_socket;\n")
          .arg(database, user, nativePasswordHash(password));
  // System user names may contain '.' and '-'. A name outside this pattern is skipped instead of
  // being quoted.
  static const QRegularExpression systemName(QStringLiteral("^[A-Za-z0-9_.-]+$"));
  const QString admin = systemUserName();
  const QString adminAccount =
      systemName.match(admin).hasMatch()
          ? QStringLiteral("ALTER USER IF EXISTS '%1'@'localhost' IDENTIFIED VIA unix_socket;\n")
                .arg(admin)
          : QString();
  // Order: create and select the database, schema, upgrade, then accounts. The newlines stop a
  // file without a final newline from running into the next statement.
  const QByteArray script =
      setup.toUtf8() + schema + "\n" + upgrade + "\n" + (account + adminAccount).toUtf8();
  // The statements carry only the hash; any echo of the clear password in the server's text is
  // still masked.
  if (auto failure = run(script)) {
    *error = QStringLiteral("Yerel veritabanı hazırlanamadı (%1): %2")
                 .arg(failure->code)
                 .arg(failure->text.replace(password, QStringLiteral("***")));
    return false;
  }
  return true;
}

bool provisionMembers(const LocalServer& server, const QString& base, const QString& members,
                      const QString& registrationUser, const QString& registrationKey,
                      QString* error) {
  return provisionMembers([&server](const QByteArray& sql) { return server.runScript(sql); }, base,
                          members, registrationUser, registrationKey, error);
}

bool provisionMembers(const ScriptRunner& run, const QString& base, const QString& members,
                      const QString& registrationUser, const QString& registrationKey,
                      QString* error) {
  // Here * also lets empty names through. The key must be 43 Base64 characters, which is 32 bytes
  // without padding.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]*$"));
  static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9+/]{43}$"));
  if (!plain.match(base).hasMatch() || !plain.match(members).hasMatch() ||
      !plain.match(registrationUser).hasMatch() || !key.match(registrationKey).hasMatch()) {
    *error = QStringLiteral("Yerel veritabanının adları ve hesapları düz adlar olmalı.");
    return false;
  }
  const QByteArray script = resource(QStringLiteral(":/db/members.sql"));
  if (script.isEmpty()) {
    *error = QStringLiteral("Üye şeması programda yok.");
    return false;
  }
  // The members name goes into a session variable set in the same script before members.sql runs.
  const QString settings =
      QStringLiteral("USE `%1`;\nSET @galvora_members = '%2';\n").arg(base, members);
  const QString registration =
      QStringLiteral("ALTER USER '%1'@'%' IDENTIFIED VIA ed25519 USING '%2' ACCOUNT UNLOCK;\n")
          .arg(registrationUser, registrationKey);
  // On failure the members schema is dropped only if its comment still holds the in-progress
  // marker; otherwise DO 0 does nothing. The result of this cleanup is ignored, and the error
  // reported is the original one.
  if (auto failure = run(settings.toUtf8() + script + "\n" + registration.toUtf8())) {
    // A member schema this run made and could not finish goes again: members never meet
    // half of it.
    run(QStringLiteral("SET @galvora_sql = IF((SELECT SCHEMA_COMMENT FROM "
                       "information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1') = 'galvora: "
                       "kuruluyor', 'DROP DATABASE `%1`', 'DO 0');\n"
                       "EXECUTE IMMEDIATE @galvora_sql;")
            .arg(members)
            .toUtf8());
    *error = QStringLiteral("Yerel üye hesapları hazırlanamadı (%1): %2")
                 .arg(failure->code)
                 .arg(failure->text);
    return false;
  }
  return true;
}
