#pragma once

#include <QList>
#include <QString>
#include <functional>

// One statement as a server's slow log tells it (long_query_time = 0 logs every statement;
// log_slow_verbosity = 'query_plan,explain' adds its plan).
struct Logged {
  QString user;
  QString sql;
  qlonglong sent = 0;
  qlonglong examined = 0;
  bool fullScan = false;  // a table read whole (or a whole index), not a temporary table
  bool filesort = false;
  bool tmpTable = false;
  QString plan;  // the log's own lines about the plan
};

// Reads the statements logged. The server writes a statement's entry after its answer, so a
// reader waits for the entry that ends what it looks at.
class SlowLog {
 public:
  explicit SlowLog(QString path) : path_(std::move(path)) {}

  // The entries logged since the last call, up to one for which `last` holds (waited for, at
  // most 20 s).
  QList<Logged> until(const std::function<bool(const Logged&)>& last);
  // Everything logged so far is left behind.
  void skip() {
    read();
    pending_.clear();
  }

 private:
  QList<Logged> read();

  QString path_;
  qint64 offset_ = 0;
  QList<Logged> pending_;  // read, not yet asked for
};
