// What each statement of a working day costs the server on 1,000,000 vehicles over 200 members:
// rows examined against rows sent, with the plan's flags, read from the server's slow log. For
// the member with 100,000 vehicles and a member with about 4,500, on the base tables through
// the program's account and through the member's own account on its views. The list's
// newest-first order also in its earlier form (before: no LIMIT), by the `mariadb` client.
// Seeds (once) into a server kept under the folder given; run by hand:
//   bench_statement_costs [folder]    (default /tmp/galvora-bench-costs)
#include "database.h"
#include "due_dates.h"
#include "failure_presenter.h"
#include "finder_queries.h"
#include "local_server.h"
#include "overview.h"
#include "picture_store.h"
#include "plate_check.h"
#include "shared_values.h"
#include "slow_log.h"
#include "tfrm_arac2.h"
#include "vehicle_documents.h"
#include "vehicle_list_model.h"
#include "vehicle_seed.h"
#include "vehicle_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>

namespace {

// Seed compares ARACLAR's row count with this: any other count, a half-done seeding included,
// truncates and seeds again; the insert loop takes it in 20 batches of 50,000.
constexpr int kVehicles = 1000000;
// The seed gives code '2' to every seq with MOD(seq, 10) = 0, and 3 + MOD(seq, 199) to the rest,
// so the other 900,000 spread over codes 3 to 201 at about 4,523 each.
constexpr int kLarge = 2;     // every tenth vehicle: 100,000
constexpr int kTypical = 57;  // one of the 199 others: about 4,500

// Prints the failure and the statement's first 300 characters, then returns false so callers can
// chain steps with || and stop at the first failure.
bool run(SqlLink& admin, const QString& sql) {
  if (auto failure = admin.command(sql.toUtf8())) {
    std::printf("failed: %s\n%s\n", qPrintable(failure->text), qPrintable(sql.left(300)));
    return false;
  }
  return true;
}

// Runs once per server folder: a table already holding exactly kVehicles rows is kept, so later
// runs skip the long inserts.
bool seed(const LocalServer& server) {
  SqlLink admin(server.adminLink(kBenchDatabase));
  if (admin.connect()) return false;
  auto count = admin.query(QStringLiteral("SELECT COUNT(*) FROM ARACLAR"));
  if (count && count->next() && count->value(0).toLongLong() == kVehicles) return true;
  std::printf("seeding 1,000,000 vehicles over 200 members...\n");
  std::fflush(stdout);
  // The members come from seq_2_to_201, giving codes 2 to 201 that match the codes the vehicle
  // seed hands out.
  if (!run(admin,
           "TRUNCATE ARACLAR; TRUNCATE KULLANICILAR; TRUNCATE RESIMLER; "
           "TRUNCATE ARACGECMISI") ||
      !run(admin,
           "INSERT INTO KULLANICILAR (KAYITNO, SIRKETKODU, KULLANICIKODU, USERKOD, EMAIL, DURUM, "
           "SEKTOR) SELECT seq, seq, seq, seq, CONCAT('uye', seq, '@ornek.com.tr'), 'A', "
           "'GALVORA' FROM seq_2_to_201"))
    return false;
  // A tenth of each member's vehicles in stock; bought over four years, sold within 200 days
  // of it; the ending dates a year around today; three currencies; nine brands.
  const QString bought = QStringLiteral("DATE_SUB(CURDATE(), INTERVAL MOD(seq * 7, 1460) DAY)");
  // MOD gives 0 to 729 and 365 is taken off, so ending dates fall from a year back to a year
  // ahead. The cast keeps the subtraction signed: for seq 1 with %1 = 11 the interval is -354
  // days.
  const QString ends =
      QStringLiteral("DATE_ADD(CURDATE(), INTERVAL CAST(MOD(seq * %1, 730) AS SIGNED) - 365 DAY)");
  // Each entry is an expression over seq. The same test MOD(seq DIV 10, 10) = 5 marks a vehicle
  // STOKTA and leaves its ALISTARIHI NULL: seq 50 goes to member '2', in stock. LEAST keeps the
  // second date from passing today, and only every fourth vehicle gets a KIRABITTARIHI.
  const QMap<QString, QString> columns{
      {QStringLiteral("SIRKETKODU"),
       QStringLiteral("IF(MOD(seq, 10) = 0, '2', CAST(3 + MOD(seq, 199) AS CHAR))")},
      {QStringLiteral("SATISTARIHI"), bought},
      {QStringLiteral("ALISTARIHI"),
       QStringLiteral("IF(MOD(seq DIV 10, 10) = 5, NULL, LEAST(CURDATE(), DATE_ADD(%1, INTERVAL "
                      "MOD(seq * 13, 200) DAY)))")
           .arg(bought)},
      {QStringLiteral("ARACDURUMU"),
       QStringLiteral("IF(MOD(seq DIV 10, 10) = 5, 'STOKTA', 'SATILDI')")},
      {QStringLiteral("MARKASI"),
       QStringLiteral("ELT(1 + MOD(seq * 7, 9), 'FORD', 'FIAT', 'RENAULT', 'BMW', 'TOYOTA', "
                      "'OPEL', 'HONDA', 'FERRARI', 'VOLVO')")},
      {QStringLiteral("SATICIPARABIRIMI"),
       QStringLiteral("ELT(1 + MOD(seq, 3), 'TL', 'USD', 'EUR')")},
      {QStringLiteral("ALICIPARABIRIMI"),
       QStringLiteral("ELT(1 + MOD(seq, 3), 'TL', 'USD', 'EUR')")},
      {QStringLiteral("SIGORTABITTARIHI"), ends.arg(11)},
      {QStringLiteral("SMUAYENEBITTARIHI"), ends.arg(17)},
      {QStringLiteral("VEKALETBITTARIHI"), ends.arg(19)},
      {QStringLiteral("KIRABITTARIHI"),
       QStringLiteral("IF(MOD(seq, 4) = 0, %1, NULL)").arg(ends.arg(23))},
  };
  QElapsedTimer timer;
  timer.start();
  // Batches start at 1, 50001, … 950001, so the last ends exactly at kVehicles.
  for (int first = 1; first <= kVehicles; first += 50000)
    if (!run(admin, vehicleSeedStatement(first, first + 49999, columns))) return false;
  // Two pictures and three history rows of every tenth vehicle of each member.
  if (!run(admin,
           "INSERT INTO RESIMLER (SIRKETKODU, RESIMKODU, RESIMYERI, RESIMKAYITNO, ACIKLAMA, "
           "KAYITTARIHI, RESIM) SELECT a.SIRKETKODU, a.PLAKASI, 'ARAC', a.KAYITNO, "
           "CONCAT(a.PLAKASI, ' ', s.seq), CURDATE(), REPEAT('x', 2000) FROM ARACLAR a "
           "JOIN seq_1_to_2 s WHERE MOD(a.KAYITNO DIV 10, 10) = 0") ||
      !run(admin,
           "INSERT INTO ARACGECMISI (ARACKAYITNO, SIRKETKODU, ISLEM, ALAN, ESKIDEGER, YENIDEGER) "
           "SELECT a.KAYITNO, a.SIRKETKODU, 'DEGISIKLIK', 'ACIKLAMA', s.seq, s.seq + 1 "
           "FROM ARACLAR a JOIN seq_1_to_3 s WHERE MOD(a.KAYITNO DIV 10, 10) = 0") ||
      !run(admin, "ANALYZE TABLE ARACLAR, RESIMLER, ARACGECMISI, KULLANICILAR"))
    return false;
  std::printf("seeded in %.0f s\n", timer.elapsed() / 1000.0);
  return true;
}

// Keeps only statements naming a seeded table as a whole word, which drops the marker SELECTs and
// the information_schema lookups that also name these tables.
bool memberTables(const Logged& s) {
  static const QRegularExpression tables(
      QStringLiteral("\\b(ARACLAR|RESIMLER|ARACGECMISI|KULLANICILAR|TUM_SIRKETLER_MARKALARI)\\b"));
  return s.sql.contains(tables) && !s.sql.contains(QLatin1String("information_schema"));
}

// Column widths match printCommand's format so the figures line up under it.
void printHeader() {
  std::printf("  %-34s %5s %9s %10s %9s  %s\n", "command", "stmts", "rows sent", "examined",
              "ex./sent", "plan");
}

// One line per command: its statements of the member tables summed, and their plans' flags.
void printCommand(const QString& command, const QList<Logged>& logged,
                  const std::function<bool(const Logged&)>& only = {}) {
  // The figures are summed over every matching statement of the command, and the flags are ORed,
  // so one full scan among several statements still shows.
  int statements = 0;
  qlonglong sent = 0, examined = 0;
  bool scan = false, sort = false, temporary = false;
  for (const Logged& s : logged) {
    if (!memberTables(s) || (only && !only(s))) continue;
    ++statements;
    sent += s.sent;
    examined += s.examined;
    scan |= s.fullScan;
    sort |= s.filesort;
    temporary |= s.tmpTable;
  }
  QStringList flags;
  if (scan) flags << "reads a whole table";
  if (sort) flags << "sorts";
  if (temporary) flags << "temporary table";
  // The ratio is left as "-" when nothing was sent, to avoid dividing by zero; 100,000 examined
  // for 1,000 sent prints 100.00.
  std::printf("  %-34s %5d %9lld %10lld %9s  %s\n", qPrintable(command), statements, sent, examined,
              sent > 0 ? qPrintable(QString::number(double(examined) / sent, 'f', 2)) : "-",
              flags.isEmpty() ? "index only" : qPrintable(flags.join(", ")));
  std::fflush(stdout);
}

// Runs one member's day of commands through one Database, reading each command's statements from
// the shared slow log between commands.
class Day {
 public:
  Day(Database& db, SlowLog& log, int member)
      : db_(db), log_(log), code_(QString::number(member)) {}

  // The statements sent through the program's connection since the last look, waited for.
  QList<Logged> settled() {
    // The counter makes each marker unique, so an earlier marker still in the log cannot end this
    // wait. The marker goes out on the same connection after the statements being counted.
    const QString mark = QStringLiteral("mark %1").arg(++marks_);
    db_.read(QStringLiteral("bench"), QStringLiteral("SELECT '%1'").arg(mark), {},
             Report::ToCaller);
    return log_.until([&](const Logged& s) { return s.sql.contains(mark); });
  }

  // Polls every 10 ms for up to ten minutes. Callers ignore the result, so a load that never ends
  // only shows as a short row count.
  bool waitLoaded(Tfrm_arac2& list) {
    QDeadlineTimer deadline(600000);
    while (list.isLoading() && !deadline.hasExpired()) QTest::qWait(10);
    return !list.isLoading();
  }

  // SIRKET is set before the list is built, since the list's statement filters on this member's
  // code, which listSql matches.
  void run() {
    shared().SIRKET = code_;
    printHeader();
    log_.skip();
    {
      // The block ends the list before the vehicle commands, and the settled() after it collects
      // whatever it still sent, so none of that is counted under "open one vehicle".
      Tfrm_arac2 list(db_);
      const QString listSql =
          QStringLiteral("SELECT * FROM ARACLAR WHERE SIRKETKODU = '%1'").arg(code_);
      const auto isList = [&](const Logged& s) { return s.sql.startsWith(listSql); };
      list.show();
      waitLoaded(list);
      // The count of the coming dates follows the list's load, on the program's connection.
      QList<Logged> opened = log_.until(isList);
      opened += settled();
      printCommand(QString("list opened (%1 rows)").arg(list.model().rowCount()), opened, isList);
      printCommand("coming dates counted", opened,
                   [](const Logged& s) { return s.sql.contains(QLatin1String("COUNT(*)")); });
      auto* search = list.findChild<QLineEdit*>(QStringLiteral("edt_ara"));
      // Typing into the search box starts a reload whose statement carries LIKE; clearing it again
      // reloads newest first, found by DESC.
      search->setText(QStringLiteral("34 A"));
      waitLoaded(list);
      const auto isSearch = [](const Logged& s) { return s.sql.contains(QLatin1String("LIKE")); };
      printCommand(QString("search \"34 A\" (%1 rows)").arg(list.model().rowCount()),
                   log_.until(isSearch), isSearch);
      search->setText(QString());
      waitLoaded(list);
      const auto isNewest = [](const Logged& s) { return s.sql.contains(QLatin1String("DESC")); };
      printCommand("list newest first", log_.until(isNewest), isNewest);
      std::printf("  %-34s\n", "export: no statement (the rows the list holds)");
    }
    settled();

    vehicle::VehicleStore store(db_);
    const QList<Logged> none;
    // The same MOD(KAYITNO DIV 10, 10) = 0 test as the seed's pictures and history, so the vehicle
    // chosen has both. settled() then keeps this lookup out of the next row.
    auto number = db_.read(QStringLiteral("bench"),
                           QStringLiteral("SELECT MAX(KAYITNO) FROM ARACLAR WHERE SIRKETKODU = "
                                          ":S AND MOD(KAYITNO DIV 10, 10) = 0"),
                           {{":S", code_}}, Report::ToCaller);
    settled();
    // 0 when the lookup failed or found nothing, and the load then comes back empty.
    const qlonglong kayitno = number && number->next() ? number->value(0).toLongLong() : 0;
    const auto loaded = store.load(kayitno, code_);
    printCommand("open one vehicle", settled());
    // The remaining commands need the vehicle's plate and row, so the day ends here without them.
    if (!loaded || loaded->isEmpty()) return;
    const QString plate = loaded->value(0, QStringLiteral("PLAKASI")).toString();
    vehicle::otherVehicleWithPlate(db_, plate, code_, kayitno);
    printCommand("plate check", settled());
    // Every loaded column is sent back unchanged except ACIKLAMA, which takes the current
    // milliseconds so the save differs from the stored row on each run.
    QVariantMap boxes;
    for (int i = 0; i < loaded->columns().size(); ++i)
      boxes[loaded->columns()[i]] = loaded->value(0, i);
    boxes[QStringLiteral("ACIKLAMA")] =
        QStringLiteral("Kaydedildi %1").arg(QDateTime::currentMSecsSinceEpoch());
    store.update(boxes, {code_, QStringLiteral("bench"), QDate::currentDate()}, kayitno, &*loaded);
    printCommand("save (checked, with history)", settled());
    store.history(kayitno, code_);
    printCommand("history", settled());
    documents::readReportVehicle(db_, kayitno, code_);
    printCommand("report (contract, label)", settled());
    pictures::readPictures(db_, plate, code_);
    printCommand("pictures of the vehicle", settled());
    const TransactionOutcome added = pictures::addPicture(
        db_, {code_, QStringLiteral("ARAC"), double(kayitno), plate, plate + "_1",
              QStringLiteral("bench"), QDate::currentDate(), QByteArray(20000, 'x')});
    printCommand("picture added", settled());
    // The delete runs only if the add reported a key. Its row is still printed, and shows no
    // statements when nothing was deleted.
    if (!added.writtenKeys.isEmpty())
      pictures::deletePicture(db_, added.writtenKeys.first(), code_);
    printCommand("picture deleted", settled());
    due_dates::read(db_, "bench", code_, QDate::currentDate(), 30, Report::ToCaller);
    printCommand("coming dates", settled());
    overview::read(db_, "bench", code_, QDate::currentDate(), Report::ToCaller);
    printCommand("overview", settled());
    // Dereferenced without a check; the three finder statements all use this source.
    const auto source = finder::knownSource("ARACLAR", "MARKASI");
    const Bindings own{{":SIRKET", code_}};
    db_.read("bench", finder::memberValuesSql(*source), own, Report::ToCaller);
    printCommand("finder: own values", settled());
    db_.read("bench", finder::narrowedValuesSql(*source),
             own + Bindings{{":ARA", finder::narrowingText("F")}}, Report::ToCaller);
    printCommand("finder: narrowed \"F\"", settled());
    db_.read("bench", finder::allCompaniesValuesSql(*source), {}, Report::ToCaller);
    printCommand("finder: all companies", settled());
  }

 private:
  // Referenced, not owned: the Database and SlowLog must outlive the Day.
  Database& db_;
  SlowLog& log_;
  QString code_;
  int marks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Offscreen platform so the list window can be shown without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  const QString folder = app.arguments().value(1, QStringLiteral("/tmp/galvora-bench-costs"));
  LocalServer server(folder + "/server");
  QString error;
  if (!startBenchServer(server, "2G", "512M", {kLarge, kTypical}, seed, &error)) {
    std::printf("no benchmark server: %s\n", qPrintable(error));
    return 1;
  }
  SqlLink admin(server.adminLink(kBenchDatabase));
  if (admin.connect()) return 1;
  // A fresh file per run, named by the second, so entries of earlier runs are never read.
  const QString path =
      folder + QStringLiteral("/slow-%1.log").arg(QDateTime::currentSecsSinceEpoch());
  // long_query_time 0 with rate limit 1 and no statements excluded logs every statement. The
  // query_plan verbosity adds the full scan, filesort and temporary table flags that printCommand
  // reports.
  if (!run(admin, QStringLiteral("SET GLOBAL slow_query_log_file = '%1'").arg(path)) ||
      !run(admin,
           "SET GLOBAL log_slow_verbosity = 'query_plan,explain', long_query_time = 0, "
           "log_slow_rate_limit = 1, log_slow_disabled_statements = '', "
           "slow_query_log = 1"))
    return 1;
  SlowLog log(path);

  // The earlier form of the newest-first list, without the LIMIT, on the base table.
  std::printf("\n== before: the newest-first list without LIMIT, base table (mariadb client) ==\n");
  printHeader();
  // The client's output goes to the null device and --quick streams the rows, so the figures are
  // the server's own.
  for (const int member : {kLarge, kTypical}) {
    const QString sql =
        QStringLiteral("SELECT * FROM ARACLAR WHERE SIRKETKODU = '%1' ORDER BY KAYITNO DESC")
            .arg(member);
    QProcess client;
    client.setStandardOutputFile(QProcess::nullDevice());
    client.start("mariadb",
                 {"--no-defaults", "--quick", "--socket=" + server.socketPath(),
                  "--user=" + systemUserName(), "--database=" + kBenchDatabase, "-e", sql});
    // Waits up to ten minutes for the unlimited query before its log lines are read.
    client.waitForFinished(600000);
    printCommand(QString("member %1, newest first").arg(member),
                 log.until([&](const Logged& s) { return s.sql.startsWith(sql); }),
                 [&](const Logged& s) { return s.sql.startsWith(sql); });
  }

  // Each member runs first on the base tables, then on its views, each time with a new Database
  // opened for that account.
  for (const bool views : {false, true})
    for (const int member : {kLarge, kTypical}) {
      std::printf("\n== member %d (%s), %s ==\n", member,
                  member == kLarge ? "100,000 vehicles" : "about 4,500 vehicles",
                  views ? "own account on its views" : "program's account on the tables");
      Database db(benchSettings(server.socketPath(), member, views));
      FailurePresenter::attach(db);
      if (!db.open()) return 1;
      Day(db, log, member).run();
    }
  // The slow log is turned off before the server stops, so later uses of the kept server do not
  // log every statement.
  run(admin, "SET GLOBAL slow_query_log = 0");
  server.stop();
  return 0;
}
