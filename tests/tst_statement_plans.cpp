// What each statement of a working day costs the server, read from its slow log (every statement
// logged, with its plan's flags): the list, the search, one vehicle and its save, pictures,
// history, the report, the coming dates, the overview and the finder, on the base tables and
// through a member's views. Each must read through an index of the member's rows: no full scan
// (only the finder's count of all companies reads every row), no sort where the index gives the
// order, and no more rows examined than the member has (twice that where they may be sorted or
// grouped; a single vehicle's statements a handful).
//
// The fixture is large enough for the server to estimate rows instead of counting them (it
// counts exactly while a member's rows fit in a few index pages): 20 members of 10,000 narrow
// vehicles each. With estimates, the index the server first takes for a member's rows varies
// from member to member.
#include "clock.h"
#include "database.h"
#include "due_dates.h"
#include "failure_presenter.h"
#include "finder_queries.h"
#include "overview.h"
#include "picture_store.h"
#include "plate_check.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "slow_log.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_arac2.h"
#include "vehicle_documents.h"
#include "vehicle_list_model.h"
#include "vehicle_store.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDate kToday(2026, 6, 15);
const QString kPassword = QStringLiteral("Uye.Parola-7");
constexpr int kMembers = 20;
constexpr int kVehiclesEach = 10000;
// What a statement may examine besides its rows: the member view's own look-up of the account.
constexpr qlonglong kSlack = 8;
// What a write may examine besides that: the tables' own checks of a member's account and the
// history's author, each a look-up by key, for the row written and its history rows.
constexpr qlonglong kWriteChecks = 8;

// How much one command may cost: whether it may sort or read every row, and how many rows its
// statements may examine.
struct Allowance {
  bool sort = false;
  bool everyRow = false;
  qlonglong examined = 0;
};

// The statements that read or write the member tables; the session's own set-up and the
// catalogue's look-ups are not the member's rows.
bool readsMemberRows(const Logged& s) {
  static const QRegularExpression tables(
      QStringLiteral("\\b(ARACLAR|RESIMLER|ARACGECMISI|KULLANICILAR|TUM_SIRKETLER_MARKALARI)\\b"));
  return s.sql.contains(tables) && !s.sql.contains(QLatin1String("information_schema"));
}

// The program's sessions: the test account on the base tables, the members' own accounts.
bool programAccount(const QString& user) {
  static const QRegularExpression member(QStringLiteral("^u[0-9]+$"));
  return user == TestServer::instance().settings().userName || member.match(user).hasMatch();
}

}  // namespace

class StatementPlansTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  QTemporaryDir folder;
  std::unique_ptr<SlowLog> log;
  int marks = 0;
  std::unique_ptr<Database> base;
  QMap<int, std::shared_ptr<Database>> members;  // on the member schema, each its own account

  Database& databaseFor(const QString& schema, int member) {
    if (schema == QLatin1String("base")) return *base;
    auto& db = members[member];
    if (!db) {
      db = std::make_shared<Database>(TestServer::instance().memberSchemaSettings().asMember(
          QStringLiteral("u%1").arg(member), kPassword));
      FailurePresenter::attach(*db);
      if (!db->open()) qFatal("member %d does not sign in", member);
    }
    return *db;
  }

  // The program's statements of the member tables among `logged` (those that `only` picks, when
  // given), each against `allowed`: the violations as texts.
  static QStringList violations(const QString& command, const Allowance& allowed,
                                const QList<Logged>& logged,
                                const std::function<bool(const Logged&)>& only = {}) {
    QStringList found;
    int seen = 0;
    for (const Logged& s : logged) {
      if (!readsMemberRows(s) || !programAccount(s.user) || (only && !only(s))) continue;
      ++seen;
      QStringList why;
      if (s.fullScan && !allowed.everyRow) why << "reads every row";
      if (s.filesort && !allowed.sort) why << "sorts";
      if (!allowed.everyRow && s.examined > allowed.examined)
        why << QString("examines %1 rows (at most %2)").arg(s.examined).arg(allowed.examined);
      if (!why.isEmpty())
        found << QString("%1: %2, %3 rows sent: %4\n%5")
                     .arg(command, why.join(", "))
                     .arg(s.sent)
                     .arg(s.sql.left(160), s.plan);
    }
    if (seen == 0) found << command + ": no statement logged";
    return found;
  }

  // The statements a command sent through `db` since the last look, against `allowed`: a mark
  // sent after them tells when their entries are all written.
  QStringList checked(Database& db, const QString& command, const Allowance& allowed) {
    const QString mark = QStringLiteral("mark %1").arg(++marks);
    if (!db.read(QStringLiteral("test"), QStringLiteral("SELECT '%1'").arg(mark), {},
                 Report::ToCaller))
      return {command + ": the mark was not sent"};
    return violations(command, allowed,
                      log->until([&](const Logged& s) { return s.sql.contains(mark); }));
  }

  // Each violation on its own, since a failure's message is cut short.
  static QString report(const QStringList& found) {
    for (const QString& f : found) qWarning("%s", qPrintable(f));
    return QString("%1 statements cost more than they may (above)").arg(found.size());
  }

  QString company(int member) const { return QString::number(member); }

  bool waitLoaded(Tfrm_arac2& list) {
    QDeadlineTimer deadline(60000);
    while (list.isLoading() && !deadline.hasExpired()) QTest::qWait(5);
    return !list.isLoading();
  }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    QVERIFY(folder.isValid());
    auto& server = TestServer::instance();
    server.reset();
    server.exec(
        QStringLiteral(
            "INSERT INTO KULLANICILAR (KAYITNO, SIRKETKODU, KULLANICIKODU, USERKOD, EMAIL, "
            "DURUM, SEKTOR) SELECT seq, seq, seq, seq, CONCAT('uye', seq, '@ornek.com.tr'), "
            "'A', 'GALVORA' FROM seq_1_to_%1")
            .arg(kMembers));
    // The members' vehicles interleaved as they are entered; a third in stock; bought over four
    // years before today, sold within 200 days; the ending dates a year around today.
    const QString bought =
        QStringLiteral("DATE_SUB('2026-06-15', INTERVAL MOD(seq * 7, 1460) DAY)");
    server.exec(
        QStringLiteral(
            "INSERT INTO ARACLAR (SIRKETKODU, KULLANICIKODU, PLAKASI, MARKASI, TIPI, ARACDURUMU, "
            "SATISTARIHI, ALISTARIHI, KAYITTARIHI, SATICIPARABIRIMI, ALICIPARABIRIMI, SATISTUTARI, "
            "ALISTUTARI, SIGORTABITTARIHI, SMUAYENEBITTARIHI, VEKALETBITTARIHI, KIRABITTARIHI) "
            "SELECT 1 + MOD(seq, %1), 1 + MOD(seq, %1), "
            "CONCAT(LPAD(1 + MOD(seq * 7, 81), 2, '0'), ' ', CHAR(65 + MOD(seq DIV 20, 26)), "
            "CHAR(65 + MOD(seq DIV 520, 26)), ' ', seq DIV 20), "
            "ELT(1 + MOD(seq, 7), 'FORD', 'FIAT', 'RENAULT', 'BMW', 'TOYOTA', 'OPEL', 'HONDA'), "
            "CONCAT('TIP ', MOD(seq, 50)), IF(MOD(seq, 3) = 0, 'STOKTA', 'SATILDI'), %3, "
            "IF(MOD(seq, 3) = 0, NULL, DATE_ADD(%3, INTERVAL MOD(seq * 13, 200) DAY)), %3, "
            "ELT(1 + MOD(seq, 3), 'TL', 'USD', 'EUR'), ELT(1 + MOD(seq, 3), 'TL', 'USD', 'EUR'), "
            "MOD(seq * 7919, 1000000) / 4, MOD(seq * 7907, 1000000) / 4, "
            "DATE_ADD('2026-06-15', INTERVAL CAST(MOD(seq * 11, 730) AS SIGNED) - 365 DAY), "
            "DATE_ADD('2026-06-15', INTERVAL CAST(MOD(seq * 17, 730) AS SIGNED) - 365 DAY), "
            "DATE_ADD('2026-06-15', INTERVAL CAST(MOD(seq * 19, 730) AS SIGNED) - 365 DAY), "
            "IF(MOD(seq, 4) = 0, DATE_ADD('2026-06-15', INTERVAL MOD(seq, 90) DAY), NULL) "
            "FROM seq_1_to_%2")
            .arg(kMembers)
            .arg(kMembers * kVehiclesEach)
            .arg(bought));
    // Two pictures and three history rows of every tenth vehicle of each member.
    server.exec(QStringLiteral(
        "INSERT INTO RESIMLER (SIRKETKODU, RESIMKODU, RESIMYERI, RESIMKAYITNO, ACIKLAMA, "
        "KAYITTARIHI, RESIM) SELECT a.SIRKETKODU, a.PLAKASI, 'ARAC', a.KAYITNO, "
        "CONCAT(a.PLAKASI, ' ', s.seq), '2026-01-01', 'x' FROM ARACLAR a JOIN seq_1_to_2 s "
        "WHERE MOD(a.KAYITNO DIV 20, 10) = 0"));
    server.exec(QStringLiteral(
        "INSERT INTO ARACGECMISI (ARACKAYITNO, SIRKETKODU, ISLEM, ALAN, ESKIDEGER, YENIDEGER) "
        "SELECT a.KAYITNO, a.SIRKETKODU, 'DEGISIKLIK', 'ACIKLAMA', s.seq, s.seq + 1 "
        "FROM ARACLAR a JOIN seq_1_to_3 s WHERE MOD(a.KAYITNO DIV 20, 10) = 0"));
    server.exec(QStringLiteral("ANALYZE TABLE ARACLAR, RESIMLER, ARACGECMISI, KULLANICILAR"));
    for (int member = 1; member <= kMembers; ++member) server.giveAccount(member, kPassword);

    // Every statement of every session opened from now on, with its plan's flags.
    const QString path = folder.filePath(QStringLiteral("slow.log"));
    server.exec(QStringLiteral("SET GLOBAL slow_query_log_file = :F"), {{":F", path}});
    server.exec(QStringLiteral(
        "SET GLOBAL log_slow_verbosity = 'query_plan,explain', long_query_time = 0, "
        "log_slow_rate_limit = 1, log_slow_filter = DEFAULT, log_slow_disabled_statements = '', "
        "slow_query_log = 1"));
    log = std::make_unique<SlowLog>(path);

    base = std::make_unique<Database>(server.settings());
    FailurePresenter::attach(*base);
    QVERIFY(base->open());
  }

  void cleanupTestCase() {
    TestServer::instance().exec(QStringLiteral("SET GLOBAL slow_query_log = 0"));
    setTodayForTesting({});
  }

  void init() {
    dialogs.clear();
    resetSharedValues();
    shared().PROGRAMINCALISMAYERI = folder.path();
    setTodayForTesting(kToday);
  }

  // The list as it opens and in its default order, newest first, for every member: the index
  // of the member's rows in record order, whichever index the estimates favour.
  void listOfEveryMemberNeedsNoSort_data() {
    QTest::addColumn<QString>("schema");
    QTest::newRow("base tables") << "base";
    QTest::newRow("member views") << "member";
  }
  void listOfEveryMemberNeedsNoSort() {
    QFETCH(QString, schema);
    QStringList found;
    const Allowance rows{false, false, kVehiclesEach + kSlack};
    for (int member = 1; member <= kMembers; ++member) {
      Database& db = databaseFor(schema, member);
      shared().SIRKET = company(member);
      const QString list_sql =
          QStringLiteral("SELECT * FROM ARACLAR WHERE SIRKETKODU = '%1'").arg(company(member));
      Tfrm_arac2 list(db);
      log->skip();
      list.show();
      QVERIFY(waitLoaded(list));
      QCOMPARE(list.model().rowCount(), kVehiclesEach);
      auto* search = list.findChild<QLineEdit*>(QStringLiteral("edt_ara"));
      search->setText(QStringLiteral("x"));
      QVERIFY(waitLoaded(list));
      search->setText(QString());
      QVERIFY(waitLoaded(list));
      QCOMPARE(list.model().rowCount(), kVehiclesEach);
      const QList<Logged> logged = log->until([&](const Logged& s) {
        return s.sql.startsWith(list_sql) && s.sql.contains(QLatin1String("DESC"));
      });
      const auto isList = [&](const Logged& s) { return s.sql.startsWith(list_sql); };
      QCOMPARE(std::count_if(logged.begin(), logged.end(), isList), 2);
      found << violations(QString("member %1, list opened and newest first").arg(member), rows,
                          logged, isList);
    }
    QVERIFY2(found.isEmpty(), qPrintable(report(found)));
  }

  // One member's working day, command by command.
  void workingDay_data() { listOfEveryMemberNeedsNoSort_data(); }
  void workingDay() {
    QFETCH(QString, schema);
    const int member = 7;
    Database& db = databaseFor(schema, member);
    const QString code = company(member);
    shared().SIRKET = code;
    QStringList found;
    const Allowance one{false, false, kSlack};
    const Allowance grouped{true, false, 2 * kVehiclesEach + kSlack};
    log->skip();

    // A search by plate: its matches may be sorted.
    {
      Tfrm_arac2 list(db);
      list.show();
      QVERIFY(waitLoaded(list));
      list.findChild<QLineEdit*>(QStringLiteral("edt_ara"))->setText(QStringLiteral("34 A"));
      QVERIFY(waitLoaded(list));
      QVERIFY(list.model().rowCount() > 0);
      const auto isSearch = [](const Logged& s) { return s.sql.contains(QLatin1String("LIKE")); };
      found << violations("search by plate", {true, false, 2 * list.model().rowCount() + kSlack},
                          log->until(isSearch), isSearch);
    }

    checked(db, QStringLiteral("the list's other statements"), {true, true, 0});

    // One vehicle: opened, its plate checked, saved, its history, pictures and report.
    const qlonglong number =
        TestServer::instance()
            .scalar(QStringLiteral("SELECT MAX(KAYITNO) FROM ARACLAR WHERE SIRKETKODU = :S AND "
                                   "MOD(KAYITNO DIV 20, 10) = 0"),
                    {{":S", code}})
            .toLongLong();
    vehicle::VehicleStore store(db);
    const auto loaded = store.load(number, code);
    QVERIFY(loaded && !loaded->isEmpty());
    found << checked(db, "open one vehicle", one);
    const QString plate = loaded->value(0, loaded->column(QStringLiteral("PLAKASI"))).toString();
    QVERIFY(vehicle::otherVehicleWithPlate(db, plate, code, number));
    found << checked(db, "plate check", one);
    QVariantMap boxes;
    for (int i = 0; i < loaded->columns().size(); ++i)
      boxes[loaded->columns()[i]] = loaded->value(0, i);
    boxes[QStringLiteral("ACIKLAMA")] = QStringLiteral("Kaydedildi %1").arg(schema);
    const vehicle::SaveContext context{code, QStringLiteral("uye7@ornek.com.tr"), kToday};
    QCOMPARE(store.update(boxes, context, number, &*loaded).outcome,
             vehicle::VehicleStore::Updated::Saved);
    found << checked(db, "save", {false, false, kSlack + kWriteChecks});
    const auto history = store.history(number, code);
    QVERIFY(history);
    // The vehicle's own history rows (the save above wrote some) and hardly more.
    found << checked(db, "history", {false, false, history->size() + kSlack});
    QVERIFY(documents::readReportVehicle(db, number, code));
    found << checked(db, "report", one);
    const auto pictures = pictures::readPictures(db, plate, code);
    QVERIFY(pictures && pictures->size() == 2);
    found << checked(db, "pictures", one);
    pictures::NewPicture picture{code,   QStringLiteral("ARAC"), double(number),
                                 plate,  plate + "_1",           QStringLiteral("uye7"),
                                 kToday, QByteArray("resim")};
    const TransactionOutcome added = pictures::addPicture(db, picture);
    QVERIFY(added.committed);
    found << checked(db, "picture added", one);
    QCOMPARE(pictures::deletePicture(db, added.writtenKeys.value(0), code),
             pictures::PictureRemoval::Removed);
    found << checked(db, "picture deleted", one);

    // The coming dates and the overview read the member's rows, and may group them.
    const auto due = due_dates::read(db, "test", code, kToday, 30, Report::ToCaller);
    QVERIFY(due && !due->isEmpty());
    found << checked(db, "coming dates", grouped);
    // Their count, at every opening of the list, examines no more than the rows it counts.
    const auto counted = due_dates::count(db, "test", code, kToday, 30, Report::ToCaller);
    QVERIFY(counted);
    QCOMPARE(qsizetype(*counted), due->size());
    found << checked(db, "coming dates counted", {false, false, qlonglong(due->size()) + kSlack});
    QVERIFY(overview::read(db, "test", code, kToday, Report::ToCaller));
    found << checked(db, "overview", grouped);

    // The finder: the member's values, narrowed by a text; only all companies' count reads
    // every row.
    const auto source = finder::knownSource("ARACLAR", "MARKASI");
    QVERIFY(source);
    const Bindings own{{":SIRKET", code}};
    QVERIFY(db.read("test", finder::memberValuesSql(*source), own, Report::ToCaller));
    QVERIFY(db.read("test", finder::memberValuesQualifiedSql(*source), own, Report::ToCaller));
    QVERIFY(db.read("test", finder::narrowedValuesSql(*source),
                    own + Bindings{{":ARA", finder::narrowingText("f")}}, Report::ToCaller));
    found << checked(db, "finder", grouped);
    QVERIFY(db.read("test", finder::allCompaniesValuesSql(*source), {}, Report::ToCaller));
    found << checked(db, "finder, all companies", {true, true, 0});

    QVERIFY2(found.isEmpty(), qPrintable(report(found)));
    QVERIFY(dialogs.shown.isEmpty());
  }
};

QTEST_MAIN(StatementPlansTest)
#include "tst_statement_plans.moc"
