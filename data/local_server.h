#pragma once

#include "db_result.h"
#include "sql_link.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// A private MariaDB server for this user: its data folder, Unix socket, pid file and error log
// all live in one base folder (mode 0700), and it listens on nothing but that socket. Its
// administrator accounts sign in only through the socket as the user who runs the program.
// The server runs detached, so that it can outlive the copy of the program that started it
// while other copies still use it.
class LocalServer {
 public:
  static const QString kGivenUp;  // the error of a start given up

  explicit LocalServer(QString baseFolder);

  QString baseFolder() const { return baseFolder_; }
  QString socketPath() const { return baseFolder_ + "/mysqld.sock"; }
  QString dataFolder() const { return baseFolder_ + "/data"; }
  QString pidFile() const { return baseFolder_ + "/mysqld.pid"; }
  QString errorLog() const { return baseFolder_ + "/error.log"; }
  // The server's temporary files: its own, not the shared /tmp where others may clear them.
  QString tempFolder() const { return baseFolder_ + "/tmp"; }

  // Creates the base folder (0700 from the start) and the server's system tables, unless they
  // exist; refuses a base folder that others can reach.
  bool initialise(QString* error);
  // Starts the server unless one already serves this data folder, and waits until it accepts
  // connections. `extraArguments` are kept for later restarts.
  bool start(QString* error, const QStringList& extraArguments = {});
  // Asked while a start waits for the server: once it says yes, the start gives up (a server
  // already launched stays up, for a later start to join).
  void setGiveUp(std::function<bool()> giveUp) { giveUp_ = std::move(giveUp); }
  // Shuts down the server of this data folder, if one runs.
  void stop();
  // A live process serves this data folder (by its command line, not merely its pid file).
  bool isRunning() const;
  qint64 serverPid() const;
  bool acceptsConnections() const;

  // The administrator's link through the socket, as the user who runs the program.
  LinkSettings adminLink(const QString& database = {}) const;
  // Runs statements as the administrator; the failure, if any, comes back unshown.
  std::optional<DbFailure> runScript(const QByteArray& sql, const QString& database = {}) const;

 private:
  QString baseFolder_;
  bool givenUp() const { return giveUp_ && giveUp_(); }

  QStringList extraArguments_;
  std::function<bool()> giveUp_;
};

// The name of the system user running the program, as the server's socket authentication
// sees it.
QString systemUserName();

// Creates the database with the schema, brings it to the current version and sets up the
// program's account with the given password (only its hash is sent). Names must be plain
// identifiers. Errors never contain the password.
bool provisionDatabase(const LocalServer& server, const QString& database, const QString& user,
                       const QString& password, QString* error);

// The same through whatever runs an administrator's script (a node of a cluster, say).
using ScriptRunner = std::function<std::optional<DbFailure>(const QByteArray& sql)>;
bool provisionDatabase(const ScriptRunner& run, const QString& database, const QString& user,
                       const QString& password, QString* error);

// Sets up the member schema `members` of `base` (db/members.sql): the views, routines and
// accounts that keep members apart. The registration account `registrationUser` signs in with
// the ed25519 key `registrationKey`.
bool provisionMembers(const LocalServer& server, const QString& base, const QString& members,
                      const QString& registrationUser, const QString& registrationKey,
                      QString* error);
bool provisionMembers(const ScriptRunner& run, const QString& base, const QString& members,
                      const QString& registrationUser, const QString& registrationKey,
                      QString* error);
