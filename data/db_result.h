#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <optional>
#include <utility>

// Values bound to a statement's named placeholders (":EMAIL"), in any order. A name may occur
// several times in the statement; it is bound wherever it occurs.
using Bindings = QList<QPair<QString, QVariant>>;

// Why a statement failed, in the terms a caller can act on.
enum class FailureClass {
  Unreachable,      // the server cannot be reached or the link was lost
  Authentication,   // the server refused the account
  Tls,              // no trustworthy encrypted link could be made
  ConnectionLimit,  // the account already has as many connections as the server allows it
  DuplicateKey,     // a unique key already holds the value
  RefusedValue,     // a value does not fit its column (strict mode)
  Deadlock,         // deadlock or lock-wait timeout: the server rolled the transaction back
  Statement,        // any other error of the statement
};

// One session on one server: the server's thread id of the session and what tells servers
// apart (thread ids are per server, and start again when a server restarts).
struct SessionRef {
  unsigned long threadId = 0;
  qulonglong serverId = 0;
  QString hostname;
  unsigned port = 0;
  qlonglong startedAt = 0;  // when the server started, in seconds since the epoch
  // Where the link reached it, as the settings name it: a side link to this very server (to
  // stop or end the session) goes there, never to another node.
  QString address;
  unsigned addressPort = 0;
  // On a cluster node: its address among the cluster's members (wsrep_incoming_addresses),
  // to tell when it has left the cluster; empty on a server without the cluster.
  QString clusterAddress;

  bool isEmpty() const { return threadId == 0; }
  // The same server: same id, host name and port.
  bool sameServer(const SessionRef& other) const {
    return serverId == other.serverId && hostname == other.hostname && port == other.port;
  }
  // The same run of that server: its thread ids mean the same sessions.
  bool sameServerRun(const SessionRef& other) const {
    return sameServer(other) && qAbs(startedAt - other.startedAt) <= 2;
  }
};

struct DbFailure {
  FailureClass kind = FailureClass::Statement;
  unsigned code = 0;  // the server's or the client library's error number
  QString text;       // its message, as it came
  // A write or a commit met a lost link: it may or may not have taken effect.
  bool outcomeUnknown = false;
  // The keys that a transaction's inserts received, so that a caller whose commit outcome is
  // unknown can look its rows up after reconnecting.
  QList<qulonglong> writtenKeys;
  // The session whose commit went unanswered: until it has ended on the server, its commit
  // may still land.
  SessionRef lostSession;
  // The statement's execution was never asked for (the link failed while connecting or while
  // the statement was being prepared): it cannot have changed anything.
  bool notSent = false;
  // The user gave the statement up while it ran.
  bool cancelled = false;

  static FailureClass classify(unsigned code);
  static DbFailure fromCode(unsigned code, const QString& text);
};

// The rows of a read, all held in memory. Column names are matched without regard to case.
class Rows {
 public:
  Rows() = default;
  explicit Rows(QStringList columns) : columns_(std::move(columns)) {}

  const QStringList& columns() const { return columns_; }
  int size() const { return columns_.isEmpty() ? 0 : int(cells_.size() / columns_.size()); }
  bool isEmpty() const { return size() == 0; }
  int column(const QString& name) const;  // -1 when there is no such column
  QVariant value(int row, int column) const;
  QVariant value(int row, const QString& column) const;
  void appendRow(QList<QVariant> row);

  // A cursor over the rows, placed before the first one.
  bool next() { return ++current_ < size(); }
  QVariant value(int column) const { return value(current_, column); }
  QVariant value(const QString& column) const { return value(current_, column); }
  int at() const { return current_; }
  // Places the cursor on `row` (-1: before the first one).
  void moveTo(int row) { current_ = row; }

 private:
  QStringList columns_;
  QList<QVariant> cells_;  // row after row
  int current_ = -1;
};

// What a write did.
struct WriteSummary {
  qulonglong foundRows = 0;  // rows its condition matched, changed or not
  qulonglong lastInsertId = 0;
};

// Either the value of a statement or the reason it failed.
template <class T>
class DbResult {
 public:
  DbResult(T value) : value_(std::move(value)) {}
  DbResult(DbFailure failure) : failure_(std::move(failure)) {}

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const DbFailure& failure() const { return failure_; }
  DbFailure& failure() { return failure_; }

 private:
  std::optional<T> value_;
  DbFailure failure_;
};
