#pragma once

#include "database.h"
#include "local_server.h"
#include "settings.h"
#include "sql_link.h"

#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

// `program` (the program's account on the base schema) turned into an installation on the
// member schema `schema`: the registration account with `registrationPassword`, no other.
Settings onMemberSchema(Settings program, const QString& schema,
                        const QString& registrationPassword);

// A throwaway MariaDB server for one test program, in a temporary folder, reached only through
// its private socket. Started on first use and stopped when the program ends.
class TestServer {
 public:
  static TestServer& instance();
  ~TestServer();

  // Connection settings for the program's own account on the test database.
  Settings settings() const;
  const LocalServer& server() const { return server_; }

  // Sets up the member schema, its accounts and routines (db/members.sql) after `settingsSql`
  // (e.g. "SET @galvora_member_connections = 4;"). Returns the member schema's name.
  QString provisionMembers(const QByteArray& settingsSql = {});

  // Settings of an installation on the member schema (set up on first use): the registration
  // account, given a password here.
  Settings memberSchemaSettings();
  // Gives a member its own account with `password`, as an administrator does (the plain
  // password's key, no salt yet). The administrator's password is one the member must replace
  // at its next sign-in only with `oneTime`; otherwise the account is as one of an older
  // database that the administrator's script moved over.
  void giveAccount(int kayitno, const QString& password, bool oneTime = false);
  // The members' accounts that exist on the server (u<KAYITNO>).
  QStringList memberAccounts();

  // Empties every table and restarts their record numbers; members' accounts go too.
  void reset();
  // Stops and starts the server under whatever connections are open.
  void stop();
  void start();
  // Freezes and thaws the server process, as a remote server that stops answering.
  void pause();
  void resume();

  // Statements as the administrator on the test database; a failure ends the test program
  // (a broken fixture makes every later result meaningless).
  Rows query(const QString& sql, const Bindings& values = {});
  WriteSummary exec(const QString& sql, const Bindings& values = {});
  // The first column of the first row.
  QVariant scalar(const QString& sql, const Bindings& values = {});
  // A global status counter of the server, such as "Connections".
  qlonglong status(const QString& name);
  // Ends a session of the server, as an administrator's KILL would.
  void killSession(unsigned long sessionId);

  // Adds a vehicle of member `company` with `plate` and the `extra` columns' values. Returns
  // its KAYITNO.
  int addVehicle(int company, const QString& plate, const QVariantMap& extra = {});

  // Adds a member row the way the program does (codes = record number, in one transaction);
  // the password is stored hashed unless `clearText`. Returns its KAYITNO.
  int addMember(const QString& email, const QString& password, const QString& durum = "A",
                const QString& shortName = {}, bool clearText = false);
  // The same, with an address that another member already has, as an older database holds
  // it: the row does not take part in the address's uniqueness (as its upgrade left it).
  int addLegacyTwin(const QString& email, const QString& password, const QString& durum = "A",
                    const QString& shortName = {});

 private:
  TestServer();
  void openAdmin();

  QTemporaryDir folder_;
  LocalServer server_;
  QString password_;
  QString registrationPassword_;
  QString memberSchema_;
  std::unique_ptr<SqlLink> admin_;
};
