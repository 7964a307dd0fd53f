/*
 * Keeps prepared statements by their exact text for reuse, dropping the least recently used. Each
 * use or add stamps an entry with a rising counter. makeRoom runs before a new prepare, add stores
 * it, and trim drops the surplus after its results are read, so with a limit of 0 a statement
 * lives only through its own run. forget and clear close the handles they drop.
 */
#include "statement_cache.h"

#include <mysql.h>

#include <algorithm>

StatementCache::StatementCache(unsigned limit) : limit_(limit) {
  bool set = false;
  const int override = qEnvironmentVariableIntValue("GALVORA_STATEMENT_CACHE", &set);
  // A negative override counts as 0.
  if (set) limit_ = unsigned(qMax(0, override));
}

StatementCache::Kept* StatementCache::use(const QString& sql) {
  const auto kept =
      std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.sql == sql; });
  if (kept == kept_.end()) return nullptr;
  kept->lastUse = ++uses_;
  return &*kept;
}

// With limit 3 and 3 kept, the oldest goes, so the next add brings the count back to 3.
void StatementCache::makeRoom() {
  while (limit_ > 0 && kept_.size() >= limit_) forgetOldest();
}

StatementCache::Kept* StatementCache::add(QString sql, QStringList names, MYSQL_STMT* stmt) {
  kept_.push_back({std::move(sql), std::move(names), stmt, ++uses_});
  return &kept_.back();
}

void StatementCache::trim() {
  while (kept_.size() > limit_) forgetOldest();
}

void StatementCache::forgetOldest() {
  const auto oldest =
      std::min_element(kept_.begin(), kept_.end(),
                       [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; });
  if (oldest != kept_.end()) forget(oldest->stmt);
}

void StatementCache::forget(MYSQL_STMT* stmt) {
  const auto kept =
      std::find_if(kept_.begin(), kept_.end(), [stmt](const Kept& k) { return k.stmt == stmt; });
  if (kept == kept_.end()) return;
  mysql_stmt_close(stmt);
  kept_.erase(kept);
}

void StatementCache::clear() {
  for (const Kept& kept : kept_) mysql_stmt_close(kept.stmt);
  kept_.clear();
}
