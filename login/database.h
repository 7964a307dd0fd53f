#pragma once

#include "settings.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <optional>

class QWidget;

// Values bound to a statement's named placeholders (":EMAIL"), in order.
using Bindings = QList<QPair<QString, QVariant>>;

// Runs `sql` on `query`: prepared with the values bound when there are any, as plain text
// otherwise. The query's lastError() tells why it failed.
bool execBound(QSqlQuery& query, const QString& sql, const Bindings& values);

// Whether a statement may run again after the connection was lost under it. A read may; a
// write whose outcome is unknown never runs twice.
enum class StatementKind { Read, Write };

// The program's one connection to the shared database (con_vistako). Every statement of every
// window runs through run(), which binds every value and applies the error policy:
//  * each failure is reported to the user once, here, and the caller only learns that the
//    statement did not run;
//  * a lost connection is reconnected at most once per failure, never from inside a
//    reconnection, and a read is then repeated; the user sees nothing when that works;
//  * when the server cannot be reached, the user is told to check the record once the
//    connection is back, since a write may or may not have reached the server.
class Database {
 public:
  static inline const QString kConnectionProblem =
      QStringLiteral("Bağlantıda Sorun Var. Bağlantı Sonrası Kaydınızı kontrol ediniz.");

  explicit Database(const Settings& settings);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Connects; a failure goes through the error handler and leaves the connection closed.
  bool open();
  void close();
  bool isOpen() const { return connected_; }
  QString databaseName() const { return settings_.database; }

  // Runs one statement for the query object named `component`. On success the query is
  // positioned before its first row; on failure the user has been told and nothing is returned.
  std::optional<QSqlQuery> run(const QString& component, const QString& sql,
                               const Bindings& values = {},
                               StatementKind kind = StatementKind::Read);

  // The window over which messages appear.
  void setDialogParent(QWidget* parent) { dialogParent_ = parent; }
  QSqlDatabase connection() const;

  // True for the client errors that mean the server is unreachable or the link is gone.
  static bool isConnectionFailure(const QSqlError& error);

 private:
  bool connectNow(QSqlError* error);
  bool reconnectOnce(QSqlError* error);
  std::optional<QSqlQuery> execute(const QString& sql, const Bindings& values, QSqlError* error);
  void con_vistakoError(const QSqlError& error, const QString& component);

  Settings settings_;
  QString connectionName_;
  QWidget* dialogParent_ = nullptr;
  bool connected_ = false;
  bool reconnecting_ = false;
};
