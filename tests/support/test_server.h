#pragma once

#include "database.h"
#include "local_server.h"
#include "settings.h"

#include <QSqlQuery>
#include <QTemporaryDir>

// A throwaway MariaDB server for one test program, in a temporary folder, reached only through
// its private socket. Started on first use and removed when the program ends.
class TestServer {
 public:
  static TestServer& instance();

  // Connection settings for the program's own account on the test database.
  Settings settings() const;

  // Empties every table and restarts their record numbers.
  void reset();
  // Stops and starts the server under whatever connections are open.
  void stop();
  void start();

  // Runs a statement as the administrator on the test database; fails the process on error
  // (a broken fixture makes every later result meaningless).
  QSqlQuery exec(const QString& sql, const Bindings& values = {});
  // The first column of the first row.
  QVariant scalar(const QString& sql, const Bindings& values = {});

  // Adds a member row; the password is stored hashed unless `clearText`. Returns its KAYITNO.
  int addMember(const QString& email, const QString& password, const QString& durum = "A",
                const QString& shortName = {}, bool clearText = false);

 private:
  TestServer();
  void openAdmin();

  QTemporaryDir folder_;
  LocalServer server_;
  QString password_;
};
