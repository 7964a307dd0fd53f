// The vehicle list against the `mariadb` command-line client on the same queries and server:
// opening the list, quick-search keystrokes, memory, the export, the window's thread at the end
// of a load and on a header click, and the rows the editor changed read again. Seeds (once) a
// database of 1,000,000 vehicles over 200 members, one with 20,000 and one with 100,000 vehicles.
// Prints ratios to the client measured in the same run; run by hand:
//   bench_vehicle_list [folder] [edits]    (default /tmp/galvora-bench; the seeded server is kept
//   there; "edits": only the window's thread and the rows read again after the editor)
#include "account_key.h"
#include "database.h"
#include "failure_presenter.h"
#include "field_text.h"
#include "list_export.h"
#include "local_server.h"
#include "shared_values.h"
#include "tfrm_arac2.h"
#include "vehicle_grid.h"
#include "vehicle_list_model.h"
#include "vehicle_seed.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xlsxwriter.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

// The environment passed to posix_spawnp, so the client sees the same variables (and so the same
// locale and paths) as this process.
extern char** environ;

namespace {

// How many runs each median is taken over; with an odd count the median is the middle run, e.g.
// sorted {0.41, 0.43, 0.52} gives 0.43.
constexpr int kRuns = 3;
// Searches that return a few thousand rows or fewer take milliseconds: more runs steady them.
int runsFor(const QString& typed) { return typed.size() > 3 ? 15 : kRuns; }
// The members' own accounts, on the member schema's views.
constexpr int kSmall = 1;  // member with 20,000 vehicles
// These numbers are both the accounts given to benchSettings and the SIRKETKODU values the seeding
// statement assigns to the two large members.
constexpr int kLarge = 2;  // member with 100,000 vehicles

// Sorts its own copy and picks index size/2, the upper middle for even counts ({1, 2, 3, 4} gives
// 3); an empty list gives 0.
double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? 0 : v[v.size() / 2];
}

// The second field of statm is the resident size in pages; multiplying by 4 converts pages to kB
// on 4 kB pages. Unreadable file gives 0.
qint64 residentKb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  return statm.readAll().split(' ').value(1).toLongLong() * 4;
}

// On Linux ru_maxrss is the process's peak resident size in kB since it started, which is why each
// list figure is taken in a child process of its own.
qint64 peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---- seeding ----------------------------------------------------------------------------

bool seed(const LocalServer& server) {
  SqlLink admin(server.adminLink(kBenchDatabase));
  // connect, like command below, returns something that tests true when it fails.
  if (admin.connect()) return false;
  auto count = admin.query(QStringLiteral("SELECT COUNT(*) FROM ARACLAR"));
  // Seeding is skipped only when exactly 1,000,000 rows are present; any other count, including
  // one left by an interrupted seeding, truncates both tables and seeds again.
  if (count && count->next() && count->value(0).toLongLong() == 1000000) return true;
  std::printf("seeding 1,000,000 vehicles over 200 members...\n");
  std::fflush(stdout);
  admin.command("TRUNCATE ARACLAR; TRUNCATE KULLANICILAR");
  // Members 1 to 200 take KAYITNO and SIRKETKODU from MariaDB's sequence table seq_1_to_200.
  admin.command(
      "INSERT INTO KULLANICILAR (KAYITNO, SIRKETKODU, EMAIL, DURUM) "
      "SELECT seq, seq, CONCAT('uye', seq, '@ornek.com.tr'), 'A' FROM seq_1_to_200");
  QElapsedTimer timer;
  timer.start();
  // Twenty statements of 50,000 rows each: first is 1, 50001, …, 950001, and the last batch ends
  // at 1,000,000.
  for (int first = 1; first <= 1000000; first += 50000) {
    // The CASE gives '2' to every tenth seq (100,000 rows) and '1' to seq with MOD 50 = 1 (20,000
    // rows, never a multiple of 10). The other 880,000 rows spread over codes 3 to 200.
    if (auto failure = admin.command(
            vehicleSeedStatement(
                first, first + 49999,
                {{QStringLiteral("SIRKETKODU"),
                  QStringLiteral("CASE WHEN MOD(seq, 10) = 0 THEN '2' WHEN MOD(seq, 50) = 1 "
                                 "THEN '1' ELSE CAST(3 + MOD(seq, 198) AS CHAR) END")}})
                .toUtf8())) {
      std::printf("seeding failed: %s\n", qPrintable(failure->text));
      return false;
    }
  }
  std::printf("seeded in %.0f s\n", timer.elapsed() / 1000.0);
  return true;
}

// ---- the command-line client --------------------------------------------------------------

struct Run {
  // Wall time from just before the spawn until the child is reaped, so process start and
  // connection are included.
  double seconds = 0;
  // The child's own peak resident size in kB, from wait4's rusage.
  qint64 maxKb = 0;
};

// Runs the client once in batch mode (-B, tab-separated), ignoring option files. Its stdout is
// opened on the output file with O_TRUNC, so each run overwrites it, while stderr stays this
// process's. If the spawn fails, a zeroed Run comes back; the exit status is not checked.
Run runClient(const LocalServer& server, const QString& sql, const QStringList& extra,
              const QString& output = QStringLiteral("/dev/null")) {
  QList<QByteArray> args{"mariadb",
                         "--no-defaults",
                         "--socket=" + server.socketPath().toUtf8(),
                         "--user=" + systemUserName().toUtf8(),
                         "--database=" + kBenchDatabase.toUtf8(),
                         "-B"};
  // Extra options such as --quick go before -e so the client reads them before the statement.
  for (const QString& e : extra) args << e.toUtf8();
  args << "-e" << sql.toUtf8();
  std::vector<char*> argv;
  // argv points into the buffers of args, which stay alive until the spawn below has copied them.
  for (QByteArray& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray out = output.toUtf8();
  posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  QElapsedTimer timer;
  timer.start();
  pid_t pid = 0;
  Run run;
  if (posix_spawnp(&pid, "mariadb", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid gives the rusage of this one child, so maxKb is the client's peak
    // and not this process's.
    wait4(pid, &status, 0, &usage);
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.maxKb = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Time and memory medians are taken separately, so they can come from different runs.
Run clientMedian(const LocalServer& server, const QString& sql, const QStringList& extra = {},
                 int runs = kRuns) {
  QList<double> times;
  QList<double> memory;
  for (int i = 0; i < runs; ++i) {
    const Run run = runClient(server, sql, extra);
    times << run.seconds;
    memory << double(run.maxKb);
  }
  return {median(times), qint64(median(memory))};
}

// A null search gives the member's whole list. Any other string, even an empty one, gives a prefix
// search. For example member 2 and "34 A" give PLAKASI LIKE CONCAT(UPPER('34 A'), '%') AND
// SIRKETKODU = '2' ORDER BY KAYITNO.
QString literalQuery(int member, const QString& search = {}) {
  if (search.isNull())
    return QStringLiteral("SELECT * FROM ARACLAR WHERE SIRKETKODU = '%1'").arg(member);
  return QStringLiteral(
             "SELECT * FROM ARACLAR WHERE PLAKASI LIKE CONCAT(UPPER('%1'), '%') AND SIRKETKODU "
             "= '%2' ORDER BY KAYITNO")
      .arg(search)
      .arg(member);
}

// ---- the list, in a child process of its own so that its memory peak is its own -------------

// Returns as soon as the list has taken its last rows (no polling delay in the figure).
bool waitLoaded(Tfrm_arac2& list) {
  // If the load has already finished no loop runs; otherwise listLoaded quits the loop. Success is
  // judged only by the model having no failure.
  if (list.isLoading()) {
    QEventLoop loop;
    QObject::connect(&list, &Tfrm_arac2::listLoaded, &loop, &QEventLoop::quit);
    if (list.isLoading()) loop.exec();
  }
  return list.model().failure().has_value() == false;
}

// Paints are counted on the grid's viewport: the first one with rows is the first screen.
class PaintWatch : public QObject {
 public:
  PaintWatch(QAbstractItemView* view, QElapsedTimer* timer) : view_(view), timer_(timer) {
    // Item views paint on their viewport, not on the view itself, so the filter goes there.
    view->viewport()->installEventFilter(this);
  }
  // Seconds since the timer started; -1 until a paint happens while the model has rows.
  double firstPaintWithRows = -1;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Only the first paint with rows is kept; earlier empty paints and all later ones are ignored.
    if (event->type() == QEvent::Paint && firstPaintWithRows < 0 && view_->model()->rowCount() > 0)
      firstPaintWithRows = timer_->nsecsElapsed() / 1e9;
    // Returning false lets the paint go on to the viewport unchanged.
    return false;
  }

 private:
  QAbstractItemView* view_;
  QElapsedTimer* timer_;
};

// Prints one line of key=value figures for child() to parse, or returns 1 if the database or the
// load fails. idle is taken after the database is open but before the list exists, and peak covers
// the whole process.
int childOpen(const QString& socket, int member, bool views) {
  Database db(benchSettings(socket, member, views));
  FailurePresenter::attach(db);
  if (!db.open()) return 1;
  shared().SIRKET = QString::number(member);
  const qint64 idle = residentKb();
  Tfrm_arac2 list(db);
  // A fixed size keeps the number of rows painted on the first screen the same from run to run.
  list.resize(1280, 800);
  QElapsedTimer timer;
  PaintWatch watch(&list.grid(), &timer);
  // The timer starts just before show, so open covers showing the window and the whole load.
  timer.start();
  list.show();
  if (!waitLoaded(list)) return 1;
  const double loaded = timer.nsecsElapsed() / 1e9;
  QTest::qWait(50);  // the footer's last paint
  std::printf("open=%f first_paint=%f rows=%d idle_kb=%lld peak_kb=%lld\n", loaded,
              watch.firstPaintWithRows, list.model().rowCount(), idle, peakKb());
  return 0;
}

// Times each prefix on the member with 100,000 vehicles, through its views or the shared table.
// Each figure is from an idle window showing the full list.
int childKeys(const QString& socket, bool views) {
  Database db(benchSettings(socket, kLarge, views));
  FailurePresenter::attach(db);
  if (!db.open()) return 1;
  shared().SIRKET = QString::number(kLarge);
  Tfrm_arac2 list(db);
  list.show();
  waitLoaded(list);
  auto* box = list.findChild<QLineEdit*>(QStringLiteral("edt_ara"));
  for (const QString& typed : QStringList{"3", "34", "34 A", "34 AB"}) {
    QList<double> times;
    int rows = 0;
    for (int i = 0; i < runsFor(typed); ++i) {
      // Setting "x" first makes clear a real change even when the box is already empty, as on the
      // first run, so the full list is loaded again.
      box->setText(QStringLiteral("x"));
      box->clear();
      waitLoaded(list);
      QTest::qWait(50);  // the full list's last paint: the keystroke starts from an idle window
      QElapsedTimer timer;
      timer.start();
      box->setText(typed);
      waitLoaded(list);
      times << timer.nsecsElapsed() / 1e9;
      // Rows are taken from the last run only; every run of a prefix returns the same rows.
      rows = list.model().rowCount();
      if (list.model().failure())
        std::fprintf(stderr, "failed: %s\n", qPrintable(list.model().failure()->text));
    }
    // child() splits on spaces, so "34 AB" becomes key[34_AB] and stays one token.
    const QString key = QString(typed).replace(u' ', u'_');  // one word per figure
    std::printf("key[%s]=%f rows[%s]=%d\n", qPrintable(key), median(times), qPrintable(key), rows);
  }
  // Typed at 20 ms a key: each key supersedes the load before it.
  QList<double> times;
  // Each run starts from the full list. The time includes the loads that later keys supersede and
  // ends when the load for "34 AB" finishes.
  for (int i = 0; i < kRuns; ++i) {
    box->clear();
    waitLoaded(list);
    QElapsedTimer timer;
    timer.start();
    for (const QString& typed : QStringList{"3", "34", "34 A", "34 AB"}) {
      box->setText(typed);
      QTest::qWait(20);
    }
    waitLoaded(list);
    times << timer.nsecsElapsed() / 1e9;
  }
  std::printf("typing=%f\n", median(times));
  return 0;
}

// The same cells as the export writes, with libxlsxwriter alone (constant-memory mode).
double plainXlsx(const ExportSource& source, const QString& path) {
  QElapsedTimer timer;
  timer.start();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path.toUtf8().constData(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet 1");
  lxw_format* number = workbook_add_format(book);
  format_set_num_format(number, "#,###,##0.00");
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, "dd.mm.yyyy");
  for (int c = 0; c < source.fields.size(); ++c)
    worksheet_write_string(sheet, 0, lxw_col_t(c), source.fields[c].name.toUtf8().constData(),
                           nullptr);
  std::string text;
  // One buffer of field views is reused for every row; storedFields fills it from the row's stored
  // bytes.
  std::vector<StoredField> fields(std::size_t(source.fields.size()));
  lxw_row_t r = 1;
  for (const std::uint8_t* row : source.rows) {
    storedFields(row, int(fields.size()), fields.data());
    for (int c = 0; c < source.fields.size(); ++c) {
      const StoredField& f = fields[std::size_t(c)];
      if (f.null) continue;
      const FieldKind kind = source.fields[c].kind;
      if (kind == FieldKind::Integer || kind == FieldKind::Real) {
        worksheet_write_number(sheet, r, lxw_col_t(c), numberOf(f.text).value_or(0), number);
      } else if (kind == FieldKind::Date) {
        const QDate d = dateOf(f.text);
        lxw_datetime at{d.year(), d.month(), d.day(), 0, 0, 0};
        worksheet_write_datetime(sheet, r, lxw_col_t(c), &at, date);
      } else {
        // The reused std::string gives worksheet_write_string a C string for each text cell.
        text.assign(f.text);
        worksheet_write_string(sheet, r, lxw_col_t(c), text.c_str(), nullptr);
      }
    }
    ++r;
  }
  // Closing writes the file out, so the timing includes the write to disk.
  workbook_close(book);
  return timer.nsecsElapsed() / 1e9;
}

int childExport(const QString& socket, const QString& folder) {
  Database db(benchSettings(socket));
  FailurePresenter::attach(db);
  if (!db.open()) return 1;
  shared().SIRKET = QString::number(kSmall);
  Tfrm_arac2 list(db);
  list.show();
  waitLoaded(list);
  // The export reads the rows the list already holds; nothing is queried again.
  ExportSource source{list.model().fields(), list.model().queryRows(), list.model().load()};
  QList<int> all;
  // Every column, in model order, is the same set of cells plainXlsx writes.
  for (int i = 0; i < source.fields.size(); ++i) all << i;
  const auto timed = [&](ExportFormat format, const QString& name) {
    QList<double> times;
    for (int i = 0; i < kRuns; ++i) {
      QElapsedTimer timer;
      timer.start();
      // Each run overwrites the same file in the folder.
      exportRows(source, {format, folder + name, all, {}});
      times << timer.nsecsElapsed() / 1e9;
    }
    return median(times);
  };
  const double xlsx = timed(ExportFormat::Xlsx, QStringLiteral("/liste.xlsx"));
  const double csv = timed(ExportFormat::Csv, QStringLiteral("/liste.csv"));
  QList<double> plain;
  for (int i = 0; i < kRuns; ++i) plain << plainXlsx(source, folder + "/duz.xlsx");
  std::printf("xlsx=%f csv=%f plain_xlsx=%f rows=%zu\n", xlsx, csv, median(plain),
              source.rows.size());
  return 0;
}

// The largest gap between the ticks of a 5 ms timer on the window's thread while it runs.
class GapWatch {
 public:
  // A timer that ticks every 5 ms on the thread. Each tick records the time since the previous
  // one, so anything holding the thread shows up as one long gap.
  GapWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      largest_ = std::max(largest_, now - last_);
      last_ = now;
    });
    timer_.setTimerType(Qt::PreciseTimer);
  }
  void start() {
    clock_.start();
    // The first gap is measured from start(), not from the first tick.
    last_ = 0;
    largest_ = 0;
    timer_.start(5);
  }
  double stop() {
    timer_.stop();
    // The time since the last tick also counts: last tick at 95 ms and stop at 140 ms gives 45 ms.
    largest_ = std::max(largest_, clock_.nsecsElapsed() - last_);
    return largest_ / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, largest_ = 0;
};

// The window's thread over the list of 100,000: the end of the load, a header click's sort,
// and closing the editor after a save (the row read again against the whole list read again).
int childEdits(const QString& socket) {
  // The shared table, not the member's views, for the member with 100,000 vehicles.
  Database db(benchSettings(socket, kLarge, false));
  FailurePresenter::attach(db);
  if (!db.open()) return 1;
  shared().SIRKET = QString::number(kLarge);
  GapWatch gaps;
  gaps.start();
  // A baseline gap over 300 ms with no window open.
  QTest::qWait(300);
  const double idle = gaps.stop();
  Tfrm_arac2 list(db);
  list.resize(1280, 800);
  list.show();
  waitLoaded(list);
  QTest::qWait(100);
  // The end of a load: from the moment the last rows are in the reader's hands.
  QList<double> loadEnd;
  for (int i = 0; i < kRuns; ++i) {
    list.refreshCurrentQuery();
    while (list.model().rowCount() < 90000) QTest::qWait(1);
    gaps.start();
    waitLoaded(list);
    QTest::qWait(100);
    loadEnd << gaps.stop();
  }
  // Header clicks: the time the click holds the window's thread, and until the order shows.
  QList<double> clickHeld, clickGap, clickSorted;
  for (const QString& field : {QStringLiteral("PLAKASI"), QStringLiteral("ALISTUTARI")})
    for (int i = 0; i < kRuns; ++i) {
      const int column = list.model().columnOf(field);
      gaps.start();
      QElapsedTimer timer;
      timer.start();
      // Emitting sectionClicked directly goes through the header's click path without mouse
      // events. clickHeld is the part of the work done before the emit returns.
      Q_EMIT list.grid().horizontalHeader()->sectionClicked(column);
      clickHeld << timer.nsecsElapsed() / 1e6;
      // The sort may already be done when the emit returns; waiting on sorted only when it is
      // pending keeps exec from waiting on a signal that has already fired.
      if (list.model().sortPending()) {
        QEventLoop loop;
        QObject::connect(&list.model(), &VehicleListModel::sorted, &loop, &QEventLoop::quit);
        loop.exec();
      }
      clickSorted << timer.nsecsElapsed() / 1e6;
      QTest::qWait(50);
      clickGap << gaps.stop();
    }
  list.model().sort(-1);
  // A save: one vehicle changed on the server, then the editor closed.
  const QString kayitno = list.model().text(500, QStringLiteral("KAYITNO"));
  QList<double> rowRefresh, rowGap, whole;
  qint64 rowKb = 0;
  for (int i = 0; i < kRuns; ++i) {
    // The value changes with i, so each UPDATE really changes the row.
    db.write(QStringLiteral("bench"),
             QStringLiteral("UPDATE ARACLAR SET ACIKLAMA = :A WHERE KAYITNO = :K"),
             {{QStringLiteral(":A"), QStringLiteral("değişti %1").arg(i)},
              {QStringLiteral(":K"), kayitno}});
    // Memory is taken after the write, so row_kb is the growth over the refresh alone, and the
    // largest of the runs is kept.
    const qint64 before = residentKb();
    gaps.start();
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QObject::connect(&list, &Tfrm_arac2::rowsRefreshed, &loop, &QEventLoop::quit);
    // Read whole instead (the row could not be read alike): its end ends the wait too.
    QObject::connect(&list, &Tfrm_arac2::listLoaded, &loop, &QEventLoop::quit);
    list.refreshChangedRows(kayitno);
    loop.exec();
    // A forced synchronous repaint makes the figure include showing the row, not just receiving
    // it.
    list.grid().viewport()->repaint();
    rowRefresh << timer.nsecsElapsed() / 1e6;
    rowGap << gaps.stop();
    rowKb = std::max(rowKb, residentKb() - before);
    // Reading the whole list again gives the comparison figure and leaves the list freshly loaded
    // for the next run.
    timer.restart();
    list.refreshCurrentQuery();
    waitLoaded(list);
    whole << timer.nsecsElapsed() / 1e6;
  }
  std::printf(
      "idle_gap=%f load_end_gap=%f click_held=%f click_sorted=%f click_gap=%f row_refresh=%f "
      "row_gap=%f row_kb=%lld whole_refresh=%f\n",
      idle, median(loadEnd), median(clickHeld), median(clickSorted), median(clickGap),
      median(rowRefresh), median(rowGap), rowKb, median(whole));
  return 0;
}

// Runs this program in a child mode and returns its "key=value" figures.
QMap<QString, double> child(const QStringList& arguments) {
  QMap<QString, double> figures;
  QList<QMap<QString, double>> runs;
  const int count = arguments.first() == QLatin1String("open") ? kRuns : 1;
  for (int i = 0; i < count; ++i) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    // -1 waits without a timeout.
    process.waitForFinished(-1);
    QMap<QString, double> run;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
      for (const QByteArray& pair : line.split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0) run[QString::fromUtf8(pair.left(equals))] = pair.mid(equals + 1).toDouble();
      }
    runs << run;
  }
  for (const QString& key : runs.first().keys()) {
    QList<double> values;
    for (const auto& run : runs) values << run.value(key);
    figures[key] = median(values);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  // Each child runs main again, so the offscreen platform and the locale below apply to the
  // children too.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  const QStringList args = app.arguments().mid(1);
  // Child modes are picked by the first argument before any server is started; they reach the
  // server through the socket path they are given.
  if (args.value(0) == QLatin1String("open"))
    return childOpen(args.value(1), args.value(2).toInt(), args.value(3) == QLatin1String("views"));
  if (args.value(0) == QLatin1String("keys"))
    return childKeys(args.value(1), args.value(2) == QLatin1String("views"));
  if (args.value(0) == QLatin1String("export")) return childExport(args.value(1), args.value(2));
  if (args.value(0) == QLatin1String("edits")) return childEdits(args.value(1));

  // The folder must be given to reach the edits-only run, e.g. bench_vehicle_list /tmp/x edits.
  const QString folder = args.value(0, QStringLiteral("/tmp/galvora-bench"));
  LocalServer server(folder + "/server");
  QString error;
  if (!startBenchServer(server, "4G", "1G", {kSmall, kLarge}, seed, &error)) {
    std::printf("no benchmark server: %s\n", qPrintable(error));
    return 1;
  }
  const QString socket = server.socketPath();
  // The figures of this run are discarded.
  runClient(server, literalQuery(kLarge), {});  // warm the buffer pool
  // The second argument has to be exactly "edits" to limit the run.
  const bool all = args.value(1) != QLatin1String("edits");

  if (all) std::printf("\n== opening the list (medians of %d) ==\n", kRuns);
  for (const int member : {kSmall, kLarge}) {
    if (!all) break;
    // The client buffers each result by default; --quick prints rows as they arrive. The buffered
    // time is the denominator of every list ratio.
    const Run buffered = clientMedian(server, literalQuery(member));
    const Run quick = clientMedian(server, literalQuery(member), {"--quick"});
    // Without a fourth argument childOpen's views flag is false, so the list reads the shared
    // table.
    const auto list = child({"open", socket, QString::number(member)});
    std::printf(
        "member %d (%.0f rows): client buffered %.3f s (%.0f MB), --quick %.3f s (%.2fx); "
        "list %.3f s = %.2fx, first screen painted after %.3f s\n",
        member, list["rows"], buffered.seconds, buffered.maxKb / 1024.0, quick.seconds,
        quick.seconds / buffered.seconds, list["open"], list["open"] / buffered.seconds,
        list["first_paint"]);
    std::printf("  memory: list idle %.0f MB, peak %.0f MB = %.2fx the client's buffered %.0f MB\n",
                list["idle_kb"] / 1024.0, list["peak_kb"] / 1024.0,
                list["peak_kb"] / double(buffered.maxKb), buffered.maxKb / 1024.0);
    // The member's own account through its views, against the client on the shared table.
    const auto own = child({"open", socket, QString::number(member), "views"});
    std::printf(
        "  as the member's own account through its views: list %.3f s = %.2fx (%.0f rows)\n",
        own["open"], own["open"] / buffered.seconds, own["rows"]);
  }

  if (all) {
    std::printf("\n== quick search keystrokes, member with 100,000 ==\n");
    const auto keys = child({"keys", socket});
    const auto ownKeys = child({"keys", socket, "views"});
    for (const QString& typed : QStringList{"3", "34", "34 A", "34 AB"}) {
      // The client gets the same number of runs as the list did for this prefix.
      const Run client = clientMedian(server, literalQuery(kLarge, typed), {}, runsFor(typed));
      // The key is built the same way childKeys built it, so "34 A" is looked up as key[34_A].
      const double list = keys[QStringLiteral("key[%1]").arg(QString(typed).replace(u' ', u'_'))];
      const double own = ownKeys[QStringLiteral("key[%1]").arg(QString(typed).replace(u' ', u'_'))];
      std::printf(
          "\"%s\" (%.0f rows): client %.3f s, list %.3f s = %.2fx; through the views %.3f s = "
          "%.2fx\n",
          qPrintable(typed),
          keys[QStringLiteral("rows[%1]").arg(QString(typed).replace(u' ', u'_'))], client.seconds,
          list, list / client.seconds, own, own / client.seconds);
    }
    const Run last =
        clientMedian(server, literalQuery(kLarge, QStringLiteral("34 AB")), {}, runsFor("34 AB"));
    std::printf(
        "typing 3, 34, 34 A, 34 AB at 20 ms a key: %.3f s until the last is shown "
        "(the last alone by the client: %.3f s)\n",
        keys["typing"], last.seconds);
  }

  // This section runs in both modes.
  std::printf("\n== the window's thread, member with 100,000 (medians of %d) ==\n", kRuns);
  const auto edits = child({"edits", socket});
  std::printf(
      "end of a load: largest gap %.0f ms = %.2fx the 50 ms goal (idle window %.0f ms)\n"
      "header click: holds the thread %.1f ms, order shown after %.0f ms, largest gap %.0f ms = "
      "%.2fx the goal\n"
      "editor closed after a save: the row shown after %.1f ms = %.2fx the 50 ms goal, largest "
      "gap %.0f ms, +%.1f MB; the whole list read again %.0f ms (%.1fx the row)\n",
      edits["load_end_gap"], edits["load_end_gap"] / 50, edits["idle_gap"], edits["click_held"],
      edits["click_sorted"], edits["click_gap"], edits["click_gap"] / 50, edits["row_refresh"],
      edits["row_refresh"] / 50, edits["row_gap"], edits["row_kb"] / 1024.0, edits["whole_refresh"],
      edits["whole_refresh"] / edits["row_refresh"]);

  // The edits-only run stops here and skips the export.
  if (!all) {
    server.stop();
    return 0;
  }
  std::printf("\n== export of the 20,000 rows ==\n");
  const auto exported = child({"export", socket, folder});
  QList<double> tab;
  for (int i = 0; i < kRuns; ++i)
    tab << runClient(server, literalQuery(kSmall), {}, folder + "/client.tsv").seconds;
  std::printf(
      "XLSX %.3f s = %.2fx plain libxlsxwriter (%.3f s); CSV %.3f s = %.2fx the "
      "client's tab output (%.3f s)\n",
      exported["xlsx"], exported["xlsx"] / exported["plain_xlsx"], exported["plain_xlsx"],
      exported["csv"], exported["csv"] / median(tab), median(tab));
  // Only the server process stops; its folder and seeded data stay, so the next run skips seeding.
  server.stop();
  return 0;
}
