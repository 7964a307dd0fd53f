/*
 * Writes the chosen fields of a set of stored rows to a file as CSV, HTML, SQL INSERT statements
 * or an XLSX workbook. exportRows picks writeText, which builds the output in a buffer flushed
 * through a QSaveFile each megabyte, or writeXlsx, which streams cells into a workbook in a
 * temporary file beside the target and renames it once packing ends. Both decode each row with
 * storedFields, check the shared ExportProgress for a cancel before every row and count finished
 * rows into it. Text formats shape numbers and dates with a FieldWriter compiled once from the
 * settings; XLSX stores raw values under Excel number formats. A cancelled or failed export leaves
 * the chosen file as it was.
 */
#include "list_export.h"

#include "field_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The text formats hand their buffer to the file once it holds 1 MiB.
constexpr qsizetype kFlushSize = 1 << 20;
// The sheet row limit; the header takes one row, so at most kMaxSheetRows - 1 data rows fit.
constexpr lxw_row_t kMaxSheetRows = 1048576;

// ---- number and date patterns, compiled once per export --------------------------------

struct NumberPattern {
  QByteArray prefix, suffix;
  int decimals = 0;     // digits after the decimal separator at most
  int minDecimals = 0;  // ... and at least
  bool grouping = false;
};

// Text before and after the run of # 0 , . characters is kept as prefix and suffix. "#,##0.00 TL"
// gives suffix " TL", grouping, and two decimals at least and at most; "0.0#" gives at most two
// and at least one, without grouping.
NumberPattern numberPattern(const QString& pattern) {
  NumberPattern p;
  const auto isCore = [](QChar c) { return c == u'#' || c == u'0' || c == u',' || c == u'.'; };
  qsizetype first = 0;
  while (first < pattern.size() && !isCore(pattern[first])) ++first;
  qsizetype last = pattern.size();
  while (last > first && !isCore(pattern[last - 1])) --last;
  p.prefix = pattern.left(first).toUtf8();
  p.suffix = pattern.mid(last).toUtf8();
  const QString core = pattern.mid(first, last - first);
  const qsizetype dot = core.indexOf(u'.');
  // Grouping is on only for a comma before the decimal point; commas after it count as no digit.
  p.grouping = core.left(dot < 0 ? core.size() : dot).contains(u',');
  if (dot >= 0)
    for (QChar c : core.mid(dot + 1)) {
      if (c == u'0') ++p.minDecimals;
      if (c == u'0' || c == u'#') ++p.decimals;
    }
  return p;
}

void appendNumber(QByteArray& out, double value, const NumberPattern& p, const QByteArray& thousand,
                  const QByteArray& decimal) {
  char digits[400];  // a double's whole digits are at most 309
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, std::fabs(value),
                                          std::chars_format::fixed, p.decimals);
  if (error != std::errc()) return;
  std::string_view text(digits, std::size_t(end - digits));
  const std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  while (int(fraction.size()) > p.minDecimals && fraction.back() == '0') fraction.remove_suffix(1);
  // A negative value that rounds to all zeros, such as -0.001 under "0.00", gets no minus sign.
  const bool nonZero =
      std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
  // Built in one buffer and appended once: this runs for every number of every row.
  char built[600];
  char* at = built;
  if (value < 0 && nonZero) *at++ = '-';
  const bool groups = p.grouping && thousand.size() < 8;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A separator goes before each digit that starts a group of three from the right: "1234567"
    // with "." becomes "1.234.567".
    if (groups && i > 0 && (whole.size() - i) % 3 == 0)
      at = std::copy(thousand.begin(), thousand.end(), at);
    *at++ = whole[i];
  }
  // No decimal separator when no fraction digits remain: 3.0 under "0.##" is "3".
  if (!fraction.empty() && decimal.size() < 8) {
    at = std::copy(decimal.begin(), decimal.end(), at);
    at = std::copy(fraction.begin(), fraction.end(), at);
  }
  out += p.prefix;
  out.append(built, at - built);
  out += p.suffix;
}

struct DateValue {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The server's ISO text of a date, date-time or time; false for a zero or broken value.
bool readDateValue(FieldKind kind, std::string_view text, DateValue* v) {
  const auto number = [&](std::size_t at, std::size_t count, int* out) {
    if (text.size() < at + count) return false;
    return std::from_chars(text.data() + at, text.data() + at + count, *out).ec == std::errc();
  };
  if (kind == FieldKind::Time)
    return number(0, 2, &v->hour) && number(3, 2, &v->minute) && number(6, 2, &v->second);
  if (!number(0, 4, &v->year) || !number(5, 2, &v->month) || !number(8, 2, &v->day)) return false;
  // A zero month or day, as in "0000-00-00", counts as no date, so the field is written empty.
  if (v->month == 0 || v->day == 0) return false;
  if (kind == FieldKind::DateTime)
    return number(11, 2, &v->hour) && number(14, 2, &v->minute) && number(17, 2, &v->second);
  return true;
}

struct DateToken {
  char letter = 0;  // d M y h H m s, or 0 for literal text
  int width = 0;
  QByteArray literal;
};

// Each run of one of d M y h H m s becomes one token with the run's length; quoted text is
// literal, and '/' and ':' become the settings' separators. Example: "dd/MM/yyyy HH:mm" with
// separators "." and ":" gives d2 "." M2 "." y4 " " H2 ":" m2. Adjacent literal characters merge
// into one token.
std::vector<DateToken> datePattern(const QString& pattern, const ExportSettings& s) {
  std::vector<DateToken> tokens;
  const auto literal = [&](const QByteArray& text) {
    if (tokens.empty() || tokens.back().letter != 0) tokens.push_back({});
    tokens.back().literal += text;
  };
  for (qsizetype i = 0; i < pattern.size();) {
    const QChar c = pattern[i];
    if (QStringLiteral("dMyhHms").contains(c)) {
      qsizetype end = i;
      while (end < pattern.size() && pattern[end] == c) ++end;
      tokens.push_back({char(c.unicode()), int(end - i), {}});
      i = end;
    } else if (c == u'\'') {
      // A quote with no closing quote takes the rest of the pattern as literal text.
      const qsizetype end = pattern.indexOf(u'\'', i + 1);
      literal(pattern.mid(i + 1, (end < 0 ? pattern.size() : end) - i - 1).toUtf8());
      i = end < 0 ? pattern.size() : end + 1;
    } else {
      literal(c == u'/'   ? s.dateSeparator.toUtf8()
              : c == u':' ? s.timeSeparator.toUtf8()
                          : QString(c).toUtf8());
      ++i;
    }
  }
  return tokens;
}

void appendDate(QByteArray& out, const DateValue& v, const std::vector<DateToken>& tokens) {
  // Digits are written after four spare bytes so up to four zeros can be put in front: day 5 at
  // width 2 is "05", at width 1 "5".
  const auto put = [&](int value, int width) {
    char text[16];
    char* end = std::to_chars(text + 4, text + sizeof text, value).ptr;
    char* begin = text + 4;
    while (end - begin < width && begin > text) *--begin = '0';
    out.append(begin, end - begin);
  };
  for (const DateToken& t : tokens) {
    switch (t.letter) {
      case 'd':
        // Runs longer than two are capped at two, so "ddd" and "MMM" still print numbers.
        put(v.day, qMin(t.width, 2));
        break;
      case 'M':
        put(v.month, qMin(t.width, 2));
        break;
      case 'y':
        // One or two y print the last two digits of the year; three or more print it padded to
        // four.
        if (t.width <= 2) {
          put(v.year % 100, 2);
        } else {
          put(v.year, 4);
        }
        break;
      case 'h':
      // Both h and H print the stored 24-hour hour.
      case 'H':
        put(v.hour, qMin(t.width, 2));
        break;
      case 'm':
        put(v.minute, qMin(t.width, 2));
        break;
      case 's':
        put(v.second, qMin(t.width, 2));
        break;
      default:
        out += t.literal;
    }
  }
}

// ---- the text of a field ------------------------------------------------------------------

class FieldWriter {
 public:
  // Patterns and separators are compiled once here so each row only appends.
  explicit FieldWriter(const ExportSettings& s)
      : integer_(numberPattern(s.integerFormat)),
        real_(numberPattern(s.floatFormat)),
        date_(datePattern(s.dateFormat, s)),
        time_(datePattern(s.timeFormat, s)),
        dateTime_(datePattern(s.dateTimeFormat, s)),
        thousand_(s.thousandSeparator.toUtf8()),
        decimal_(s.decimalSeparator.toUtf8()) {}

  // The field as the text formats show it; false for NULL.
  bool append(QByteArray& out, FieldKind kind, const StoredField& f) const {
    // false tells the caller to leave the cell empty.
    if (f.null) return false;
    switch (kind) {
      case FieldKind::Integer:
      case FieldKind::Real:
        // A number that does not parse falls through to the server's text.
        if (const auto number = numberOf(f.text)) {
          appendNumber(out, *number, kind == FieldKind::Integer ? integer_ : real_, thousand_,
                       decimal_);
          return true;
        }
        break;
      case FieldKind::Date:
      case FieldKind::DateTime:
      case FieldKind::Time: {
        DateValue v;
        // A zero or broken date is treated like NULL, unlike a number, which falls back to its
        // text.
        if (!readDateValue(kind, f.text, &v)) return false;
        appendDate(out, v,
                   kind == FieldKind::Date   ? date_
                   : kind == FieldKind::Time ? time_
                                             : dateTime_);
        return true;
      }
      case FieldKind::Text:
        break;
    }
    // Texts, and numbers that did not parse, go out as the server's bytes unchanged.
    out.append(f.text.data(), qsizetype(f.text.size()));
    return true;
  }

 private:
  NumberPattern integer_, real_;
  std::vector<DateToken> date_, time_, dateTime_;
  QByteArray thousand_, decimal_;
};

// ---- the formats --------------------------------------------------------------------------

struct Columns {
  // Three parallel lists: the source field index, its kind and its name, per written column.
  QList<int> index;
  QList<FieldKind> kind;
  QList<QByteArray> name;
};

Columns columnsOf(const ExportSource& source, const ExportJob& job) {
  Columns c;
  for (int i : job.fields) {
    // Indices outside the source's fields are skipped; the job's order and any repeats are kept.
    if (i < 0 || i >= source.fields.size()) continue;
    c.index << i;
    c.kind << source.fields[i].kind;
    c.name << source.fields[i].name.toUtf8();
  }
  return c;
}

bool stopRequested(ExportProgress* progress) {
  // With no progress the export cannot be stopped; a relaxed load is enough for a lone flag.
  return progress && progress->cancel.load(std::memory_order_relaxed);
}

void rowDone(ExportProgress* progress) {
  if (progress) progress->rowsDone.fetch_add(1, std::memory_order_relaxed);
}

// A field is quoted only when it holds the separator, a quote or a line break; quotes inside are
// doubled, so a"b;c becomes "a""b;c".
void appendCsv(QByteArray& out, const char* text, qsizetype size, char separator) {
  const std::string_view view(text, std::size_t(size));
  if (std::none_of(view.begin(), view.end(), [separator](char c) {
        return c == separator || c == '"' || c == '\n' || c == '\r';
      })) {
    out.append(text, size);
    return;
  }
  out += '"';
  for (char c : view) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A text that a spreadsheet would take for a formula: it starts with one of = + - @, or
// with a tab or carriage return that it skips. The lone "-" of a field left unstated is
// not one.
bool readAsFormula(std::string_view text) {
  if (text.empty() || text == "-") return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

// The five characters that could start markup or end an attribute are written as entities.
void appendHtml(QByteArray& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// A text as a MySQL string literal.
void appendSqlText(QByteArray& out, std::string_view text) {
  // Quotes are doubled and backslash, NUL and Ctrl-Z escaped, so it's becomes 'it''s'.
  out += '\'';
  for (char c : text) {
    switch (c) {
      case '\'':
        out += "''";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\x1a':
        out += "\\Z";
        break;
      default:
        out += c;
    }
  }
  out += '\'';
}

// Makes what was written to `path` and then renamed in `folder` survive a crash or a power
// loss: the file's data before the rename, the folder's entry after it.
bool syncFile(const QByteArray& path) {
  // false when the file cannot be opened or fsync fails.
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void syncFolder(const QString& folder) {
  // O_DIRECTORY makes the open fail on anything that is not a folder; failures are ignored.
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: some file systems do not sync folders
  ::close(fd);
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Writes a text format through a QSaveFile: nothing reaches the chosen name unless complete.
class TextFile {
 public:
  explicit TextFile(const QString& path) : file_(path) {}
  bool open() { return file_.open(QIODevice::WriteOnly); }
  QByteArray& buffer() { return buffer_; }
  // true without writing while the buffer is under kFlushSize.
  bool flushIfFull() { return buffer_.size() < kFlushSize || flush(); }
  bool flush() {
    // A short write counts as failure; the buffer is emptied either way.
    const bool ok = file_.write(buffer_) == buffer_.size();
    buffer_.clear();
    return ok;
  }
  ExportResult finish(bool cancelled) {
    if (cancelled) {
      // After cancelWriting, commit discards the temporary file and leaves the target as it was.
      file_.cancelWriting();
      file_.commit();
      return {ExportResult::Cancelled, {}};
    }
    // commit() syncs the file to disk before it renames it.
    if (!flush() || !file_.commit()) return {ExportResult::Failed, file_.errorString()};
    // Syncing the folder makes the rename itself survive a crash.
    syncFolder(QFileInfo(file_.fileName()).absolutePath());
    return {};
  }
  QString errorString() const { return file_.errorString(); }

 private:
  QSaveFile file_;
  QByteArray buffer_;
};

ExportResult writeText(const ExportSource& source, const ExportJob& job, ExportProgress* progress) {
  const Columns columns = columnsOf(source, job);
  const FieldWriter writer(job.settings);
  const char separator =
      job.settings.csvSeparator.isEmpty() ? ';' : char(job.settings.csvSeparator.at(0).toLatin1());
  TextFile file(job.path);
  if (!file.open()) return {ExportResult::Failed, file.errorString()};
  QByteArray& out = file.buffer();
  QByteArray cell;
  const QByteArray table = job.settings.tableName.toUtf8();
  QByteArray insert;  // "INSERT INTO t (a, b) VALUES ("

  switch (job.format) {
    case ExportFormat::Csv:
      out += "\xEF\xBB\xBF";  // spreadsheet programs read the Turkish letters as UTF-8 then
      for (qsizetype c = 0; c < columns.index.size(); ++c) {
        if (c) out += separator;
        appendCsv(out, columns.name[c].constData(), columns.name[c].size(), separator);
      }
      out += "\r\n";
      break;
    case ExportFormat::Html:
      out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
      appendHtml(out, job.settings.sheetTitle.toStdString());
      out +=
          "</title>\n<style>td.n{text-align:right}</style>\n</head>\n<body>\n"
          "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n<thead><tr>";
      for (const QByteArray& name : columns.name) {
        out += "<th>";
        appendHtml(out, name.toStdString());
        out += "</th>";
      }
      out += "</tr></thead>\n<tbody>\n";
      break;
    case ExportFormat::Sql:
      // The table and column names go into the statement as they are, unquoted.
      insert = "INSERT INTO " + table + " (" + columns.name.join(", ") + ") VALUES (";
      break;
    case ExportFormat::Xlsx:
      break;
  }

  // Sized for every source field because storedFields decodes a whole row; columns.index then
  // picks from it.
  std::vector<StoredField> fields(std::size_t(source.fields.size()));
  for (const std::uint8_t* row : source.rows) {
    // Checked before each row; finish(true) discards everything written so far.
    if (stopRequested(progress)) return file.finish(true);
    storedFields(row, int(fields.size()), fields.data());
    if (job.format == ExportFormat::Html) out += "<tr>";
    if (job.format == ExportFormat::Sql) out += insert;
    for (qsizetype c = 0; c < columns.index.size(); ++c) {
      const StoredField& f = fields[std::size_t(columns.index[c])];
      const FieldKind kind = columns.kind[c];
      switch (job.format) {
        case ExportFormat::Csv:
          if (c) out += separator;
          // CSV texts bypass the FieldWriter and go out raw, apart from the formula guard.
          if (kind == FieldKind::Text && !f.null) {
            if (readAsFormula(f.text)) {
              // The quote that spreadsheets take as "this is text" and do not show.
              cell = "'";
              cell.append(f.text.data(), qsizetype(f.text.size()));
              appendCsv(out, cell.constData(), cell.size(), separator);
            } else {
              appendCsv(out, f.text.data(), qsizetype(f.text.size()), separator);
            }
            break;
          }
          cell.clear();
          // NULL or an unreadable date leaves nothing between the separators.
          if (writer.append(cell, kind, f))
            appendCsv(out, cell.constData(), cell.size(), separator);
          break;
        case ExportFormat::Html:
          // Number cells take the class that the head's style right-aligns.
          out +=
              kind == FieldKind::Integer || kind == FieldKind::Real ? "<td class=\"n\">" : "<td>";
          cell.clear();
          if (writer.append(cell, kind, f))
            appendHtml(out, std::string_view(cell.constData(), std::size_t(cell.size())));
          out += "</td>";
          break;
        case ExportFormat::Sql:
          if (c) out += ", ";
          if (f.null) {
            out += "NULL";
          } else if ((kind == FieldKind::Integer || kind == FieldKind::Real) && numberOf(f.text)) {
            out.append(f.text.data(), qsizetype(f.text.size()));  // the server's text: a point
          } else {
            appendSqlText(out, f.text);  // dates too, as 'yyyy-mm-dd'
          }
          break;
        case ExportFormat::Xlsx:
          break;
      }
    }
    if (job.format == ExportFormat::Csv) out += "\r\n";
    if (job.format == ExportFormat::Html) out += "</tr>\n";
    if (job.format == ExportFormat::Sql) out += ");\n";
    // On a failed write the QSaveFile is never committed, so the target keeps its old content.
    if (!file.flushIfFull()) return {ExportResult::Failed, file.errorString()};
    // A row is counted once it is in the buffer, not once it is on disk.
    rowDone(progress);
  }
  // The closing tags are written only after the last row.
  if (job.format == ExportFormat::Html) out += "</tbody>\n</table>\n</body>\n</html>\n";
  return file.finish(false);
}

// ---- XLSX ---------------------------------------------------------------------------------

// An Excel number format for one of the export's date patterns: "/" and ":" become the
// separators, months and minutes are "mm" in either place.
std::string excelDateFormat(const QString& pattern, const ExportSettings& s) {
  // "dd/MM/yyyy HH:mm" with "." and ":" becomes "dd.mm.yyyy hh:mm"; Excel tells a month from a
  // minute by where "mm" stands.
  QString format;
  for (QChar c : pattern) {
    if (c == u'/') {
      format += s.dateSeparator;
    } else if (c == u':') {
      format += s.timeSeparator;
    } else {
      format += c.toLower();
    }
  }
  return format.toStdString();
}

// The file an XLSX export is packed into before it is renamed to the chosen name: created
// beside it with the mode a new file gets from the user's umask (the text formats' mode),
// or with the mode of the file it will replace.
class PackingFile {
 public:
  explicit PackingFile(const QString& target) {
    const QFileInfo info(target);
    // The temporary name is a hidden ".<name>.<random>" in the target's folder, so the final
    // rename stays within one file system.
    const QByteArray stem = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                              info.fileName() + QStringLiteral("."));
    struct stat existing {};
    // A successful stat means a file already holds the target name.
    const bool replaces = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      name_ = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
      // O_EXCL never reuses an existing file; a clash picks a new random name, up to 100 tries,
      // and any other error stops at once.
      fd = ::open(name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  replaces ? 0600 : 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      error_ = systemError();
      name_.clear();
      return;
    }
    if (replaces) ::fchmod(fd, existing.st_mode & 07777);
    ::close(fd);
  }
  bool created() const { return !name_.isEmpty(); }
  const QByteArray& name() const { return name_; }
  const QString& error() const { return error_; }

 private:
  QByteArray name_;
  QString error_;
};

// Packing threads whose export was cancelled finish on their own and delete their file; the
// program joins them when it ends, so that none outlives it.
class AbandonedPacking {
 public:
  // A function-local static, destroyed at program exit, when its destructor joins the threads.
  static AbandonedPacking& instance() {
    static AbandonedPacking packing;
    return packing;
  }
  void add(std::thread packer) {
    // Several exports may hand over threads, so the list is locked.
    const std::lock_guard lock(mutex_);
    threads_.push_back(std::move(packer));
  }
  ~AbandonedPacking() {
    // Waits at exit for every packing still running.
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// workbook_close() packs the whole file in one call that cannot be interrupted: it runs in a
// thread of its own, and a cancellation stops waiting for it.
struct Packing {
  // Shared through a shared_ptr by the export and the packing thread, so it lives as long as
  // whichever ends last.
  std::mutex mutex;
  std::condition_variable over;
  bool finished = false;
  bool abandoned = false;
  lxw_error error = LXW_NO_ERROR;
};

ExportResult writeXlsx(const ExportSource& source, const ExportJob& job, ExportProgress* progress) {
  // The header row counts too: 1048576 data rows make 1048577 rows and fail.
  if (source.rows.size() + 1 > kMaxSheetRows)
    return {
        ExportResult::Failed,
        QStringLiteral("Bir çalışma sayfası en fazla %1 satır alabilir.").arg(kMaxSheetRows - 1)};
  const Columns columns = columnsOf(source, job);
  const PackingFile temporary(job.path);
  if (!temporary.created()) return {ExportResult::Failed, temporary.error()};
  const QByteArray temporaryName = temporary.name();
  // Whatever ends the export early leaves no file behind (errors are read before it runs).
  auto removeTemporary = qScopeGuard([&] { std::remove(temporaryName.constData()); });

  lxw_workbook_options options{};
  // Constant-memory mode streams rows to a temporary file, so rows must be written in rising
  // order, as this loop does.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(temporaryName.constData(), &options);
  if (!book) return {ExportResult::Failed, QStringLiteral("Dosya oluşturulamadı.")};
  const std::string title = job.settings.sheetTitle.toStdString();
  lxw_worksheet* sheet = workbook_add_worksheet(book, title.c_str());
  const std::string footer = job.settings.pageFooter.toStdString();
  worksheet_set_footer(sheet, footer.c_str());

  const auto numberFormat = [&](const std::string& code) {
    lxw_format* f = workbook_add_format(book);
    format_set_num_format(f, code.c_str());
    return f;
  };
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  // Number formats are stored with "," and "." in the file; the reader's locale shows them.
  lxw_format* integer = numberFormat(job.settings.integerFormat.toStdString());
  lxw_format* real = numberFormat(job.settings.floatFormat.toStdString());
  lxw_format* date = numberFormat(excelDateFormat(job.settings.dateFormat, job.settings));
  lxw_format* dateTime = numberFormat(excelDateFormat(job.settings.dateTimeFormat, job.settings));
  lxw_format* time = numberFormat(excelDateFormat(job.settings.timeFormat, job.settings));

  lxw_error failure = LXW_NO_ERROR;
  // Only the first error is kept; later ones do not replace it.
  const auto check = [&](lxw_error e) {
    if (e != LXW_NO_ERROR && failure == LXW_NO_ERROR) failure = e;
  };
  for (qsizetype c = 0; c < columns.index.size(); ++c)
    check(worksheet_write_string(sheet, 0, lxw_col_t(c), columns.name[c].constData(), bold));

  // Texts go in as strings, which a spreadsheet never evaluates, whatever they begin with.
  std::string text;
  lxw_row_t r = 1;
  bool stopped = false;
  std::vector<StoredField> fields(std::size_t(source.fields.size()));
  for (const std::uint8_t* row : source.rows) {
    if (stopRequested(progress)) {
      stopped = true;
      break;
    }
    storedFields(row, int(fields.size()), fields.data());
    for (qsizetype c = 0; c < columns.index.size() && failure == LXW_NO_ERROR; ++c) {
      const StoredField& f = fields[std::size_t(columns.index[c])];
      // NULL leaves the cell empty.
      if (f.null) continue;
      const auto col = lxw_col_t(c);
      const FieldKind kind = columns.kind[c];
      if (kind == FieldKind::Integer || kind == FieldKind::Real) {
        if (const auto number = numberOf(f.text)) {
          check(worksheet_write_number(sheet, r, col, *number,
                                       kind == FieldKind::Integer ? integer : real));
          continue;
        }
      } else if (kind != FieldKind::Text) {
        DateValue v;
        // A zero or broken date leaves the cell empty rather than writing its text.
        if (readDateValue(kind, f.text, &v)) {
          lxw_datetime at{v.year, v.month, v.day, v.hour, v.minute, double(v.second)};
          check(worksheet_write_datetime(sheet, r, col, &at,
                                         kind == FieldKind::Date   ? date
                                         : kind == FieldKind::Time ? time
                                                                   : dateTime));
        }
        continue;
      }
      // Copied into a std::string for the terminating NUL the C call needs.
      text.assign(f.text.data(), f.text.size());
      check(worksheet_write_string(sheet, r, col, text.c_str(), nullptr));
    }
    // The cell loop stops on the first error, and so do the rows.
    if (failure != LXW_NO_ERROR) break;
    ++r;
    rowDone(progress);
  }
  if (stopped || failure != LXW_NO_ERROR) {
    // Packing what was written only to throw it away would take as long as a whole export.
    // The sheet's rows wait in a file of their own that freeing the book leaves open.
    if (sheet->optimize_tmpfile) {
      std::fclose(sheet->optimize_tmpfile);
      sheet->optimize_tmpfile = nullptr;
    }
    // Freed without packing; the scope guard then deletes the temporary file.
    lxw_workbook_free(book);
    if (stopped) return {ExportResult::Cancelled, {}};
    return {ExportResult::Failed, QString::fromUtf8(lxw_strerror(failure))};
  }

  auto packing = std::make_shared<Packing>();
  // Everything the thread needs is copied in, so it can outlive this call once abandoned.
  std::thread packer([book, packing, temporaryName] {
    const lxw_error error = workbook_close(book);
    const std::lock_guard lock(packing->mutex);
    packing->finished = true;
    packing->error = error;
    // Under the mutex, so the export either sees finished or has already set abandoned before the
    // thread looks.
    if (packing->abandoned) std::remove(temporaryName.constData());
    packing->over.notify_all();
  });
  {
    std::unique_lock lock(packing->mutex);
    // A cancel sends no notification, so the wait wakes every 10 ms to look at the flag.
    while (!packing->finished && !stopRequested(progress))
      packing->over.wait_for(lock, std::chrono::milliseconds(10));
    // Still unfinished here means the wait ended on a cancel.
    if (!packing->finished) {
      packing->abandoned = true;
      lock.unlock();
      removeTemporary.dismiss();  // the packing thread removes it when it ends
      AbandonedPacking::instance().add(std::move(packer));
      return {ExportResult::Cancelled, {}};
    }
  }
  packer.join();
  if (packing->error != LXW_NO_ERROR)
    return {ExportResult::Failed, QString::fromUtf8(lxw_strerror(packing->error))};
  // A cancel that came just as packing ended still discards the file through the guard.
  if (stopRequested(progress)) return {ExportResult::Cancelled, {}};
  // The data reaches the disk before the rename replaces any old file of that name in one step.
  if (!syncFile(temporaryName) ||
      std::rename(temporaryName.constData(), QFile::encodeName(job.path).constData()) != 0)
    return {ExportResult::Failed, systemError()};
  removeTemporary.dismiss();
  syncFolder(QFileInfo(job.path).absolutePath());
  return {};
}

}  // namespace

ExportResult exportRows(const ExportSource& source, const ExportJob& job,
                        ExportProgress* progress) {
  // XLSX has its own writer; every other format shares writeText.
  if (job.format == ExportFormat::Xlsx) return writeXlsx(source, job, progress);
  return writeText(source, job, progress);
}

// Formats one value by the export's rules, compiling the pattern on each call: 1234.5 under
// "#,##0.00" with "." and "," gives "1.234,50".
QString formatNumber(double value, const QString& pattern, const ExportSettings& settings) {
  QByteArray out;
  appendNumber(out, value, numberPattern(pattern), settings.thousandSeparator.toUtf8(),
               settings.decimalSeparator.toUtf8());
  return QString::fromUtf8(out);
}

// Date and time parts are both taken from `at`; the pattern decides which of them appear.
QString formatDateTime(const QDateTime& at, const QString& pattern,
                       const ExportSettings& settings) {
  const DateValue v{at.date().year(), at.date().month(),  at.date().day(),
                    at.time().hour(), at.time().minute(), at.time().second()};
  QByteArray out;
  appendDate(out, v, datePattern(pattern, settings));
  return QString::fromUtf8(out);
}

// A file dialog filter of the form "name (*.ext)"; a value outside the enum gives an empty text.
QString exportFilter(ExportFormat format) {
  switch (format) {
    case ExportFormat::Xlsx:
      return QStringLiteral("Excel Dosyası (*.xlsx)");
    case ExportFormat::Csv:
      return QStringLiteral("CSV Dosyası (*.csv)");
    case ExportFormat::Html:
      return QStringLiteral("HTML Dosyası (*.html)");
    case ExportFormat::Sql:
      return QStringLiteral("SQL Betiği (*.sql)");
  }
  return {};
}

// The extension without its dot; a value outside the enum gives an empty text.
QString exportExtension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Xlsx:
      return QStringLiteral("xlsx");
    case ExportFormat::Csv:
      return QStringLiteral("csv");
    case ExportFormat::Html:
      return QStringLiteral("html");
    case ExportFormat::Sql:
      return QStringLiteral("sql");
  }
  return {};
}
