#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

// A private MariaDB server for this user: its data folder, Unix socket, pid file and error log
// all live in one base folder, and it listens on nothing but that socket. The program runs one
// when no server is configured; the tests run a throwaway one in a temporary folder.
class LocalServer {
 public:
  explicit LocalServer(QString baseFolder);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  QString socketPath() const { return baseFolder_ + "/mysqld.sock"; }
  QString dataFolder() const { return baseFolder_ + "/data"; }

  // Creates the data folder with the server's system tables, unless it exists.
  bool initialise(QString* error);
  // Starts the server (first stopping one that a crashed run left behind) and waits until it
  // accepts connections.
  bool start(QString* error, const QStringList& extraArguments = {});
  // Shuts the server down cleanly.
  void stop();
  bool isRunning() const;

  // Runs an SQL script as the server's administrator through the command-line client.
  bool runScript(const QByteArray& sql, QString* error) const;
  // A connection (registered under `name`, not yet open) as the server's administrator.
  QSqlDatabase adminConnection(const QString& name, const QString& database) const;

 private:
  QString baseFolder_;
  std::unique_ptr<QProcess> server_;
};

// Creates the database with the schema and an account for the program with the given password
// (replacing an older one). Names must be plain identifiers.
bool provisionDatabase(const LocalServer& server, const QString& database, const QString& user,
                       const QString& password, QString* error);
