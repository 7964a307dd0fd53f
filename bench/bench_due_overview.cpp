// The coming-dates window and the overview for the member with 100,000 vehicles, against the
// `mariadb` command-line client running the same statements on the same server. Seeds (once)
// 300,000 vehicles over 30 members, a tenth of them in stock, with dates around today. Prints
// the plans of the statements and ratios to the client measured in the same run; run by hand:
//   bench_due_overview [folder]    (default /tmp/galvora-bench-due; the seeded server is kept)
#include "account_key.h"
#include "clock.h"
#include "database.h"
#include "due_dates.h"
#include "failure_presenter.h"
#include "local_server.h"
#include "overview.h"
#include "shared_values.h"
#include "tfrm_ozet.h"
#include "tfrm_yaklasantarihler.h"
#include "vehicle_seed.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include "due_date_model.h"

// Passed to posix_spawnp, so the client inherits this process's environment.
extern char** environ;

namespace {

// How many timed runs each median of the client and of each window is taken over.
constexpr int kRuns = 5;
constexpr int kLarge = 2;  // the member with 100,000 vehicles
// A member with 37,000 vehicles in stock, every date of them due: some 120,000 dates.
constexpr int kManyDue = 31;
constexpr int kManyDueVehicles = 37000;

// The upper middle value: with 5 values index 2, with an even count the later of the two middle
// ones; 0 for an empty list.
double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? 0 : v[v.size() / 2];
}

// The member with every date due, added to a server seeded before it existed.
bool seedManyDue(SqlLink& admin) {
  auto count = admin.query(QStringLiteral("SELECT COUNT(*) FROM ARACLAR WHERE SIRKETKODU = '31'"));
  // Seeding is skipped only when member 31 has exactly kManyDueVehicles vehicles; INSERT IGNORE
  // lets the member row survive a rerun.
  if (count && count->next() && count->value(0).toLongLong() == kManyDueVehicles) return true;
  std::printf("seeding %d vehicles in stock with dates due...\n", kManyDueVehicles);
  std::fflush(stdout);
  admin.command(
      "INSERT IGNORE INTO KULLANICILAR (KAYITNO, SIRKETKODU, EMAIL, DURUM) "
      "VALUES (31, 31, 'uye31@ornek.com.tr', 'A')");
  // A date from 30 days before today to 29 after: MOD(seq * step, 60) runs 0 to 59, minus 30; for
  // seq 3 and step 11 that is 33 - 30, three days ahead. The cast lets the value go below zero.
  const auto due = [](int step) {
    return QStringLiteral(
               "DATE_ADD(CURDATE(), INTERVAL CAST(MOD(seq * %1, 60) AS SIGNED) - 30 DAY)")
        .arg(step);
  };
  // Every vehicle is in stock (no ALISTARIHI, STOKTA), and every date falls before today plus 30,
  // so all are due: three dates each plus a rent date on every fourth, 37,000 × 3 + 9,250 =
  // 120,250.
  const QMap<QString, QString> columns{
      {QStringLiteral("SIRKETKODU"), QStringLiteral("'31'")},
      {QStringLiteral("SATISTARIHI"),
       QStringLiteral("DATE_SUB(CURDATE(), INTERVAL MOD(seq, 400) DAY)")},
      {QStringLiteral("ALISTARIHI"), QStringLiteral("NULL")},
      {QStringLiteral("ARACDURUMU"), QStringLiteral("'STOKTA'")},
      {QStringLiteral("SIGORTABITTARIHI"), due(11)},
      {QStringLiteral("SMUAYENEBITTARIHI"), due(17)},
      {QStringLiteral("VEKALETBITTARIHI"), due(19)},
      {QStringLiteral("KIRABITTARIHI"),
       QStringLiteral("IF(MOD(seq, 4) = 0, %1, NULL)").arg(due(23))},
  };
  // Parts of 10,000 numbered from 1000001, above the main seed's 300,000; the last part is capped
  // at 1037000, giving four parts.
  for (int first = 1000001; first < 1000001 + kManyDueVehicles; first += 10000)
    if (auto failure = admin.command(
            vehicleSeedStatement(first, std::min(first + 9999, 1000000 + kManyDueVehicles), columns)
                .toUtf8())) {
      std::printf("seeding failed: %s\n", qPrintable(failure->text));
      return false;
    }
  return true;
}

bool seed(const LocalServer& server) {
  SqlLink admin(server.adminLink(kBenchDatabase));
  // connect gives back a failure when it fails, so a non-empty result ends the seed.
  if (admin.connect()) return false;
  auto count = admin.query(QStringLiteral("SELECT COUNT(*) FROM ARACLAR WHERE SIRKETKODU <> '31'"));
  // The main seed is kept when the other members hold exactly 300,000 vehicles; only member 31 is
  // then checked.
  if (count && count->next() && count->value(0).toLongLong() == 300000) return seedManyDue(admin);
  std::printf("seeding 300,000 vehicles over 30 members...\n");
  std::fflush(stdout);
  // Member 31 is emptied too, which is why seedManyDue runs again at the end.
  admin.command("TRUNCATE ARACLAR; TRUNCATE KULLANICILAR");
  // Members 1 to 30, each with its own number as company code.
  admin.command(
      "INSERT INTO KULLANICILAR (KAYITNO, SIRKETKODU, EMAIL, DURUM) "
      "SELECT seq, seq, CONCAT('uye', seq, '@ornek.com.tr'), 'A' FROM seq_1_to_30");
  // A tenth in stock; bought over four years, sold within 200 days of it; the ending dates
  // spread over a year before and a year after today; three currencies.
  const QString bought = QStringLiteral("DATE_SUB(CURDATE(), INTERVAL MOD(seq * 7, 1460) DAY)");
  // Every third row goes to member 2, which gets 100,000; the others spread over 3 to 30. A tenth
  // (seq a multiple of 10) has no ALISTARIHI and is STOKTA, so member 2 has 10,000 in stock. The
  // ending dates run from 365 days before to 364 after today.
  const QMap<QString, QString> columns{
      {QStringLiteral("SIRKETKODU"),
       QStringLiteral("IF(MOD(seq, 3) = 0, '2', CAST(3 + MOD(seq, 28) AS CHAR))")},
      {QStringLiteral("SATISTARIHI"), bought},
      {QStringLiteral("ALISTARIHI"),
       QStringLiteral("IF(MOD(seq, 10) = 0, NULL, LEAST(CURDATE(), DATE_ADD(%1, INTERVAL "
                      "MOD(seq * 13, 200) DAY)))")
           .arg(bought)},
      {QStringLiteral("ARACDURUMU"), QStringLiteral("IF(MOD(seq, 10) = 0, 'STOKTA', 'SATILDI')")},
      {QStringLiteral("SATICIPARABIRIMI"),
       QStringLiteral("ELT(1 + MOD(seq, 3), 'TL', 'USD', 'EUR')")},
      {QStringLiteral("ALICIPARABIRIMI"),
       QStringLiteral("ELT(1 + MOD(seq, 3), 'TL', 'USD', 'EUR')")},
      {QStringLiteral("SIGORTABITTARIHI"),
       QStringLiteral(
           "DATE_ADD(CURDATE(), INTERVAL CAST(MOD(seq * 11, 730) AS SIGNED) - 365 DAY)")},
      {QStringLiteral("SMUAYENEBITTARIHI"),
       QStringLiteral(
           "DATE_ADD(CURDATE(), INTERVAL CAST(MOD(seq * 17, 730) AS SIGNED) - 365 DAY)")},
      {QStringLiteral("VEKALETBITTARIHI"),
       QStringLiteral(
           "DATE_ADD(CURDATE(), INTERVAL CAST(MOD(seq * 19, 730) AS SIGNED) - 365 DAY)")},
      {QStringLiteral("KIRABITTARIHI"),
       QStringLiteral("IF(MOD(seq, 4) = 0, DATE_ADD(CURDATE(), INTERVAL CAST(MOD(seq * 23, 730) AS "
                      "SIGNED) - 365 "
                      "DAY), NULL)")},
  };
  QElapsedTimer timer;
  timer.start();
  // Six parts of 50,000 rows each, from 1 to 300000.
  for (int first = 1; first <= 300000; first += 50000) {
    if (auto failure =
            admin.command(vehicleSeedStatement(first, first + 49999, columns).toUtf8())) {
      std::printf("seeding failed: %s\n", qPrintable(failure->text));
      return false;
    }
  }
  std::printf("seeded in %.0f s\n", timer.elapsed() / 1000.0);
  return seedManyDue(admin);
}

// The client's time for `sql` (statements separated by ";"), its output thrown away.
double runClient(const LocalServer& server, const QString& sql) {
  // --no-defaults ignores option files, -B prints plain batch output and -e runs the statements
  // and exits; argv below points into these arrays, so they must outlive the spawn.
  QList<QByteArray> args{"mariadb",
                         "--no-defaults",
                         "--socket=" + server.socketPath().toUtf8(),
                         "--user=" + systemUserName().toUtf8(),
                         "--database=" + kBenchDatabase.toUtf8(),
                         "-B",
                         "-e",
                         sql.toUtf8()};
  std::vector<char*> argv;
  for (QByteArray& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The client's standard output goes to /dev/null, so its rows are written nowhere.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  QElapsedTimer timer;
  // The time covers starting the process and connecting, not just the statements.
  timer.start();
  pid_t pid = 0;
  double seconds = 0;
  // When the spawn fails the time stays 0.
  if (posix_spawnp(&pid, "mariadb", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    seconds = timer.nsecsElapsed() / 1e9;
  }
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

double clientMedian(const LocalServer& server, const QString& sql) {
  QList<double> times;
  for (int i = 0; i < kRuns; ++i) times << runClient(server, sql);
  return median(times);
}

// The statements with their values written in, for the client and for EXPLAIN.
const QString kInStock = QStringLiteral(
    "SIRKETKODU = '2' AND ALISTARIHI IS NULL AND (ARACDURUMU IS NULL OR ARACDURUMU NOT IN "
    "('SATILDI', 'İPTAL'))");

// One SELECT per date kind over member 2's vehicles in stock whose date is on or before today plus
// `days`, overdue dates included, joined with UNION ALL and ordered by date and then number.
QString dueSql(const QDate& today, int days) {
  QStringList parts;
  const QString end = today.addDays(days).toString(Qt::ISODate);
  for (const auto& [column, kind] : QList<QPair<QString, QString>>{{"SIGORTABITTARIHI", "Sigorta"},
                                                                   {"SMUAYENEBITTARIHI", "Muayene"},
                                                                   {"VEKALETBITTARIHI", "Vekalet"},
                                                                   {"KIRABITTARIHI", "Kira"}})
    parts << QStringLiteral(
                 "SELECT KAYITNO, PLAKASI, MARKASI, TIPI, '%1' AS TARIHTURU, %2 AS "
                 "BITISTARIHI FROM ARACLAR WHERE %3 AND %2 <= '%4'")
                 .arg(kind, column, kInStock, end);
  return parts.join(QStringLiteral(" UNION ALL ")) +
         QStringLiteral(" ORDER BY BITISTARIHI, KAYITNO");
}

// The overview's three statements: stock by currency and age band, and sales and purchases by
// month. Bands: -1 for no date, 0 up to 30 days, 1 up to 60, 2 up to 90, 3 up to 180, 4 up to 365,
// 5 beyond. AY is year × 100 + month, so month 3 of year Y gives Y × 100 + 3.
QStringList overviewSql(const QDate& today) {
  const QString now = today.toString(Qt::ISODate);
  // The first day of the month eleven months back: today in month 5 gives day 1 of month 6 a year
  // earlier, so twelve months with this one.
  const QString from = QDate(today.year(), today.month(), 1).addMonths(-11).toString(Qt::ISODate);
  return {
      QStringLiteral("SELECT PARABIRIMI, DILIM, COUNT(*), SUM(SATISTUTARI) FROM (SELECT "
                     "IFNULL(SATICIPARABIRIMI, '') AS PARABIRIMI, SATISTUTARI, CASE WHEN GUN IS "
                     "NULL THEN -1 WHEN GUN <= 30 THEN 0 WHEN GUN <= 60 THEN 1 WHEN GUN <= 90 "
                     "THEN 2 WHEN GUN <= 180 THEN 3 WHEN GUN <= 365 THEN 4 ELSE 5 END AS DILIM "
                     "FROM (SELECT SATICIPARABIRIMI, SATISTUTARI, DATEDIFF('%1', "
                     "IFNULL(SATISTARIHI, KAYITTARIHI)) AS GUN FROM ARACLAR WHERE %2) A) B "
                     "GROUP BY PARABIRIMI, DILIM")
          .arg(now, kInStock),
      QStringLiteral("SELECT YEAR(SATISTARIHI) * 100 + MONTH(SATISTARIHI) AS AY, "
                     "IFNULL(SATICIPARABIRIMI, '') AS PARABIRIMI, COUNT(*), SUM(SATISTUTARI) "
                     "FROM ARACLAR WHERE SIRKETKODU = '2' AND SATISTARIHI BETWEEN '%1' AND '%2' "
                     "AND (ARACDURUMU IS NULL OR ARACDURUMU <> 'İPTAL') GROUP BY AY, PARABIRIMI")
          .arg(from, now),
      QStringLiteral("SELECT YEAR(ALISTARIHI) * 100 + MONTH(ALISTARIHI) AS AY, "
                     "IFNULL(ALICIPARABIRIMI, '') AS PARABIRIMI, COUNT(*), SUM(ALISTUTARI), "
                     "SUM(KOMISYONTUTARI) FROM ARACLAR WHERE SIRKETKODU = '2' AND ALISTARIHI "
                     "BETWEEN '%1' AND '%2' AND (ARACDURUMU IS NULL OR ARACDURUMU <> 'İPTAL') "
                     "GROUP BY AY, PARABIRIMI")
          .arg(from, now)};
}

// Each table read of `sql`'s plan: its access type, index and estimated rows.
void printPlan(const LocalServer& server, const QString& name, const QString& sql) {
  SqlLink admin(server.adminLink(kBenchDatabase));
  if (admin.connect()) return;
  auto plan = admin.query(QStringLiteral("EXPLAIN ") + sql);
  if (!plan) return;
  // Columns by position in the server's EXPLAIN rows: 2 the table, 3 the access type, 5 the key, 8
  // the estimated rows.
  while (plan->next())
    std::printf("  %s: %s type=%s key=%s rows=%s\n", qPrintable(name),
                qPrintable(plan->value(2).toString()), qPrintable(plan->value(3).toString()),
                qPrintable(plan->value(5).toString()), qPrintable(plan->value(8).toString()));
}

// The rows the server's handlers read for `sql` on `link` (Handler_read_*, less what the status
// query itself reads): through the views it must stay that of the shared table.
qlonglong rowsRead(SqlLink& link, const QString& sql) {
  // The sum over every Handler_read counter of the session.
  const auto handlerReads = [&link] {
    qlonglong sum = 0;
    auto status = link.query(QStringLiteral("SHOW SESSION STATUS LIKE 'Handler_read%'"));
    while (status && status->next()) sum += status->value(1).toLongLong();
    return sum;
  };
  const qlonglong idle0 = handlerReads();
  // What one status query itself adds to the counters, as the difference between two status reads
  // in a row; subtracted below, so with before 100, after 1150 and idle 50, the statement read
  // 1000.
  const qlonglong idle = handlerReads() - idle0;
  const qlonglong before = handlerReads();
  // -1 when the statement fails.
  if (!link.query(sql)) return -1;
  return handlerReads() - before - idle;
}

qint64 residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

// Opening a window as the list's menu does: its read, then shown and painted; all its rows
// there. `grownKb`: the largest growth of the resident memory with the window open.
template <class Window>
double openWindow(Database& db, const std::function<Window*()>& make, int* rows,
                  qint64* grownKb = nullptr) {
  QList<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const qint64 before = residentKb();
    QElapsedTimer timer;
    timer.start();
    // A new window each run, destroyed as the run ends, so every run measures a full opening.
    std::unique_ptr<Window> window(make());
    window->reload();
    window->show();
    QApplication::processEvents();
    // The coming-dates window keeps loading after reload: events are waited for and handled until
    // isLoading turns false, then handled once more to take in the last updates.
    if constexpr (std::is_same_v<Window, Tfrm_yaklasantarihler>) {
      while (window->isLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      QApplication::processEvents();
    }
    // repaint paints at once instead of scheduling, so the painting falls inside the time.
    window->repaint();
    times << timer.nsecsElapsed() / 1e9;
    // The largest growth over the runs, measured while the window is still open.
    if (grownKb) *grownKb = std::max(*grownKb, residentKb() - before);
    // The rows of the dates model, or the overview's count of vehicles in stock.
    if constexpr (std::is_same_v<Window, Tfrm_yaklasantarihler>)
      *rows = window->model().rowCount();
    else
      *rows = int(window->figures().stockVehicles);
  }
  Q_UNUSED(db);
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  // Windows open without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  const QString folder = app.arguments().value(1, QStringLiteral("/tmp/galvora-bench-due"));
  LocalServer server(folder + "/server");
  QString error;
  // seed fills the server; a failure ends the run with its text.
  if (!startBenchServer(server, "2G", "512M", {kLarge}, seed, &error)) {
    std::printf("no benchmark server: %s\n", qPrintable(error));
    return 1;
  }
  const QDate now = today();
  const int days = 30;
  const QString due = dueSql(now, days);
  const QStringList figures = overviewSql(now);

  std::printf("\n== plans (EXPLAIN on the shared table) ==\n");
  printPlan(server, QStringLiteral("due dates"), due);
  const QStringList names{"stock and ages", "purchases by month", "sales by month"};
  for (int i = 0; i < figures.size(); ++i) printPlan(server, names[i], figures[i]);
  // EXPLAIN through a view needs rights a member lacks (and the administrator's own account
  // sees no company there): the rows read tell the plans apart instead.
  std::printf("rows read: program's account on the table / member's own account on its views\n");
  {
    SqlLink table(linkSettings(benchSettings(server.socketPath(), kLarge, false)));
    SqlLink views(linkSettings(benchSettings(server.socketPath(), kLarge, true)));
    // A failure from either connection ends the program.
    if (table.connect() || views.connect()) return 1;
    const QStringList all = QStringList{due} + figures;
    const QStringList allNames = QStringList{"due dates"} + names;
    for (int i = 0; i < all.size(); ++i)
      std::printf("  %s: %lld / %lld\n", qPrintable(allNames[i]), rowsRead(table, all[i]),
                  rowsRead(views, all[i]));
  }

  // One untimed run of all statements so the timed ones read from memory.
  runClient(server, due + ";" + figures.join(u';'));  // warm the buffer pool
  const double clientDue = clientMedian(server, due);
  // The three overview statements run in a single client process, as the window runs them all.
  const double clientOverview = clientMedian(server, figures.join(u';'));

  std::printf("\n== opening the windows, member with 100,000 vehicles (medians of %d) ==\n", kRuns);
  // Set to the member measured before its windows are made.
  shared().SIRKET = QString::number(kLarge);
  // First through the program's account on the shared table, then through the member's own account
  // on its views.
  for (const bool views : {false, true}) {
    Database db(benchSettings(server.socketPath(), kLarge, views));
    FailurePresenter::attach(db);
    if (!db.open()) return 1;
    int rows = 0;
    qint64 grownKb = 0;
    const double dueWindow = openWindow<Tfrm_yaklasantarihler>(
        db, [&] { return new Tfrm_yaklasantarihler(db, {}); }, &rows, &grownKb);
    std::printf(
        "%s: \"Yaklaşan Tarihler\" %.3f s (%d dates) = %.2fx the client's %.3f s; goal 1 s; "
        "memory +%.0f MB\n",
        views ? "own account, views" : "shared table", dueWindow, rows, dueWindow / clientDue,
        clientDue, grownKb / 1024.0);
    const double overviewWindow = openWindow<Tfrm_ozet>(
        db, [&] { return new Tfrm_ozet(db); }, &rows);
    std::printf("%s: \"Özet\" %.3f s (%d in stock) = %.2fx the client's %.3f s; goal 1 s\n",
                views ? "own account, views" : "shared table", overviewWindow, rows,
                overviewWindow / clientOverview, clientOverview);
  }

  // At the size of a dealership with some 120,000 dates due (the program's account).
  {
    shared().SIRKET = QString::number(kManyDue);
    // The same statement for member 31; the copy is needed because replace changes the string it
    // is called on.
    const QString manyDue =
        QString(dueSql(now, days)).replace("SIRKETKODU = '2'", "SIRKETKODU = '31'");
    const double client = clientMedian(server, manyDue);
    Database db(benchSettings(server.socketPath(), kManyDue, false));
    FailurePresenter::attach(db);
    if (!db.open()) return 1;
    int rows = 0;
    qint64 grownKb = 0;
    const double window = openWindow<Tfrm_yaklasantarihler>(
        db, [&] { return new Tfrm_yaklasantarihler(db, {}); }, &rows, &grownKb);
    std::printf(
        "member with %d dates due: \"Yaklaşan Tarihler\" %.3f s = %.2fx the client's %.3f s; "
        "goal 1 s; memory +%.0f MB\n",
        rows, window, window / client, client, grownKb / 1024.0);
    SqlLink table(linkSettings(benchSettings(server.socketPath(), kManyDue, false)));
    if (!table.connect()) {
      // Each date column becomes a subquery counting member 31's due dates of that kind, summed
      // with +; arg fills %1 and %2 first, and the pattern's \1 then puts the whole column name
      // in, as in "(SELECT COUNT(*) FROM ARACLAR WHERE … AND SIGORTABITTARIHI <= '…')".
      const QString count =
          QStringLiteral("SELECT ") +
          QStringList{"SIGORTABITTARIHI", "SMUAYENEBITTARIHI", "VEKALETBITTARIHI", "KIRABITTARIHI"}
              .replaceInStrings(QRegularExpression("^(.*)$"),
                                QStringLiteral("(SELECT COUNT(*) FROM ARACLAR "
                                               "WHERE %1 AND \\1 <= '%2')")
                                    .arg(QString(kInStock).replace("'2'", "'31'"),
                                         now.addDays(days).toString(Qt::ISODate)))
              .join(" + ");
      // The rows read for the count, against the number of dates the window showed.
      std::printf("  its count at sign-in reads %lld rows for %d dates\n", rowsRead(table, count),
                  rows);
    }
  }
  // Only the server is stopped; its folder and data stay for the next run.
  server.stop();
  return 0;
}
