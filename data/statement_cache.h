#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

typedef struct st_mysql_stmt MYSQL_STMT;

// The prepared statements of one link, kept by their text for their next run; beyond the
// limit the least recently used is closed. The limit is the settings' (0: none kept); the
// environment variable GALVORA_STATEMENT_CACHE, when set, overrides it (for measurements).
// The statements belong to the link's session: clear() when it is closed.
class StatementCache {
 public:
  struct Kept {
    QString sql;
    QStringList names;  // the placeholders' names in the order of their positions
    MYSQL_STMT* stmt = nullptr;
    quint64 lastUse = 0;
  };

  explicit StatementCache(unsigned limit);
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The statement kept for `sql`, marked as used now; nullptr when there is none.
  Kept* use(const QString& sql);
  // Makes room for one more, so that the server never holds more statements of the link than
  // it keeps; call before preparing it.
  void makeRoom();
  Kept* add(QString sql, QStringList names, MYSQL_STMT* stmt);
  // After a run whose results were read: back down to the limit.
  void trim();
  // Closes `stmt` (a failed run leaves it half-read) and forgets it.
  void forget(MYSQL_STMT* stmt);
  void clear();

 private:
  void forgetOldest();

  std::vector<Kept> kept_;
  quint64 uses_ = 0;
  unsigned limit_ = 0;
};
