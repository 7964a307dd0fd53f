/*
 * Turns a server's slow log into Logged entries as the log grows. read() starts at the byte offset
 * where the previous read stopped and keeps only whole entries, so a half-written entry waits for
 * the next call. until() queues what read() returns in pending_ and hands entries over one by one
 * up to the first that matches, so later entries stay queued for the next until().
 */
#include "slow_log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

QList<Logged> SlowLog::until(const std::function<bool(const Logged&)>& last) {
  QList<Logged> entries;
  QDeadlineTimer deadline(20000);
  do {
    // Each pass adds the new whole entries; entries after a match stay in pending_ for the next
    // call.
    pending_ += read();
    while (!pending_.isEmpty()) {
      entries << pending_.takeFirst();
      if (last(entries.last())) return entries;
    }
    // qWait runs the event loop, so the code under test keeps working while the log is polled
    // every 10 ms.
    QTest::qWait(10);
  } while (!deadline.hasExpired());
  qWarning("slow log: the awaited entry did not come");
  return entries;
}

// The whole entries written since the last read; an entry ends with its statement's ";".
QList<Logged> SlowLog::read() {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  file.seek(offset_);
  QByteArray bytes = file.readAll();
  // Everything after the last ";\n" belongs to an entry still being written: it is not parsed and
  // not counted in offset_, so the next read starts at its first byte.
  const qsizetype end = bytes.lastIndexOf(";\n");
  if (end < 0) return {};
  bytes.truncate(end + 2);
  offset_ += bytes.size();
  QList<Logged> entries;
  static const QRegularExpression user(QStringLiteral("^# User@Host: ([^\\[]*)\\["));
  static const QRegularExpression counts(
      QStringLiteral("Rows_sent: (\\d+)\\s+Rows_examined: (\\d+)"));
  Logged* current = nullptr;
  for (const QString& line : QString::fromUtf8(bytes).split(u'\n')) {
    if (const auto m = user.match(line); m.hasMatch()) {
      entries.append(Logged());
      entries.last().user = m.captured(1);
      current = &entries.last();
    } else if (!current) {
      continue;
    } else if (const auto c = counts.match(line); c.hasMatch()) {
      current->sent = c.captured(1).toLongLong();
      current->examined = c.captured(2).toLongLong();
    } else if (line.startsWith(QLatin1String("# explain: "))) {
      // A scan of a table, not of the server's own temporary table of a union or derived
      // table, nor the row an INSERT adds.
      const QStringList row = line.mid(11).split(u'\t');
      if (row.size() > 3 && row[1] != QLatin1String("INSERT") && !row[2].startsWith(u'<') &&
          (row[3] == QLatin1String("ALL") || row[3] == QLatin1String("index")))
        current->fullScan = true;
      current->plan += line + u'\n';
    } else if (line.startsWith(QLatin1String("# "))) {
      if (line.contains(QLatin1String("Filesort: Yes"))) current->filesort = true;
      if (line.contains(QLatin1String("Tmp_table: Yes"))) current->tmpTable = true;
      if (line.contains(QLatin1String("Full_scan"))) current->plan += line + u'\n';
    } else if (!line.startsWith(u'#') && !line.startsWith(QLatin1String("SET timestamp")) &&
               !line.startsWith(QLatin1String("use "))) {
      // Statement lines are joined with no separator between them.
      current->sql += line;
    }
  }
  return entries;
}
