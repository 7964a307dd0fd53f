// The coming dates, the stock age and the overview against a real database, with today fixed:
// which vehicles and dates count, in which order, on the base schema and as a member on its own
// account; the stock-age column of the list; the overview's figures per currency.
#include "clock.h"
#include "database.h"
#include "due_dates.h"
#include "failure_presenter.h"
#include "grid_layout.h"
#include "overview.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_arac2.h"
#include "tfrm_ozet.h"
#include "tfrm_yaklasantarihler.h"
#include "vehicle_grid.h"
#include "vehicle_list_model.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Every expected day count and month below is worked from this date; init and initTestCase fix it
// as today, and stockAgeColumn moves it a day forward for one data row.
const QDate kToday(2026, 6, 15);
// Password given to a member's own account and then used to log in to it on the member schema: for
// dueMember here, and for figuresMember in overviewFigures.
const QString kPassword = QStringLiteral("Uye.Parola-7");

// Inserts a vehicle for the given company through the test server and returns what the server
// returns, which the tests keep as the row's KAYITNO.
int addVehicle(int company, const QString& plate, const QVariantMap& extra = {}) {
  return TestServer::instance().addVehicle(company, plate, extra);
}

// Renders each date as "plate kind ISO-date daysLeft", e.g. "34 SGR 1 Sigorta 2026-06-20 5", so a
// whole result compares as one list of readable strings.
QStringList described(const QList<due_dates::DueDate>& dates) {
  QStringList texts;
  for (const due_dates::DueDate& d : dates)
    texts << QString("%1 %2 %3 %4")
                 .arg(d.plate, d.kind, d.ends.toString(Qt::ISODate))
                 .arg(d.daysLeft);
  return texts;
}

// The months of the figures that have any entry, per currency, as "currency month
// purchases/amount sales/amount profit".
QStringList described(const overview::Figures& f) {
  QStringList texts;
  // The outer loop walks currencies in key order; the inner index pairs each monthly slot with
  // f.months[i], so every currency's list is read as parallel to months.
  for (auto it = f.monthly.cbegin(); it != f.monthly.cend(); ++it)
    for (int i = 0; i < it->size(); ++i) {
      const overview::Month& m = it->at(i);
      // A month with neither purchases nor sales is dropped, which keeps the expected list down to
      // the months that have entries.
      if (m.purchases == 0 && m.sales == 0) continue;
      // Twelve significant digits keep values such as 150000.5 whole; a plain arg on a double
      // formats with six, which would lose the half.
      const auto n = [](double v) { return QString::number(v, 'g', 12); };
      texts << QString("%1 %2 %3/%4 %5/%6 %7")
                   .arg(it.key(), f.months[i].toString("yyyy-MM"))
                   .arg(m.purchases)
                   .arg(n(m.purchased))
                   .arg(m.sales)
                   .arg(n(m.sold), n(m.profit));
    }
  return texts;
}

// The texts a chart draws (axis numbers, bar values, titles) and where they are drawn.
QMap<QString, QRectF> textsOf(QChart* chart) {
  // Pending events are handled first so the chart's text items reflect the latest layout before
  // their positions are read.
  QCoreApplication::processEvents();
  QMap<QString, QRectF> texts;
  // Only visible text items count; the map is keyed by text, so two items with the same text keep
  // the rectangle of the last one inserted.
  for (QGraphicsItem* item : chart->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
      texts.insert(text->toPlainText(), text->sceneBoundingRect());
  return texts;
}

}  // namespace

// The seeded data and both connections live across all test functions; stockAgeColumn and
// overviewFigures seed their own members on their first data row only.
class DueOverviewTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  // Temporary folder that init sets as PROGRAMINCALISMAYERI before each test.
  QTemporaryDir folder;
  std::unique_ptr<Database> base;
  std::unique_ptr<Database> asMember;  // the member's own account on the member schema
  // Server ids of the members: dueMember owns the due-date vehicles, stockMember and figuresMember
  // are seeded by their tests, and other holds rows that must never show up in another member's
  // results.
  int dueMember = 0, stockMember = 0, figuresMember = 0, other = 0;
  QMap<QString, int> ids;  // plate -> KAYITNO

  // Any schema name other than "member" selects the base connection.
  Database& databaseFor(const QString& schema) { return schema == "member" ? *asMember : *base; }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    setTodayForTesting(kToday);
    // Reset first so member ids and vehicle counts start from an empty server; the lazy seeding in
    // later tests relies on their members having no vehicles yet.
    auto& server = TestServer::instance();
    server.reset();
    dueMember = server.addMember("tarih@ornek.com.tr", "Gizli.123", "A", "TARIH");
    stockMember = server.addMember("stok@ornek.com.tr", "Gizli.123", "A", "STOK");
    figuresMember = server.addMember("ozet@ornek.com.tr", "Gizli.123", "A", "OZET");
    other = server.addMember("baska@ornek.com.tr", "Gizli.123", "A", "BASKA");

    // Dates around today + 30 days, in and out of stock.
    const QList<QPair<QString, QVariantMap>> due{
        {"34 SGR 1", {{"SIGORTABITTARIHI", QDate(2026, 6, 20)}}},
        {"34 MYN 2",
         {{"SMUAYENEBITTARIHI", QDate(2026, 6, 1)}, {"KIRABITTARIHI", QDate(2026, 7, 15)}}},
        {"34 VKL 3", {{"VEKALETBITTARIHI", QDate(2026, 7, 16)}}},
        {"34 SAT 4", {{"SIGORTABITTARIHI", QDate(2026, 6, 16)}, {"ALISTARIHI", QDate(2026, 5, 1)}}},
        {"34 DRM 5", {{"SIGORTABITTARIHI", QDate(2026, 6, 16)}, {"ARACDURUMU", "SATILDI"}}},
        {"34 IPT 6", {{"VEKALETBITTARIHI", QDate(2026, 6, 16)}, {"ARACDURUMU", "İPTAL"}}},
        {"34 KRA 7", {{"KIRABITTARIHI", QDate(2026, 6, 16)}, {"ARACDURUMU", "STOKTA"}}},
        {"34 YOK 8", {}},
    };
    // Keeps each plate's KAYITNO so the window test can check which vehicle a double click opens.
    for (const auto& [plate, extra] : due) ids[plate] = addVehicle(dueMember, plate, extra);
    // Due in one day but under another company, so it shows whether reads are limited to the given
    // company.
    addVehicle(other, "34 BSK 9", {{"SIGORTABITTARIHI", QDate(2026, 6, 16)}});

    base = std::make_unique<Database>(server.settings());
    FailurePresenter::attach(*base);
    QVERIFY(base->open());
    // The account is given before the member connection opens, since that connection logs in as
    // "u" plus the member id with kPassword.
    server.giveAccount(dueMember, kPassword);
    asMember = std::make_unique<Database>(
        server.memberSchemaSettings().asMember(QString("u%1").arg(dueMember), kPassword));
    FailurePresenter::attach(*asMember);
    QVERIFY(asMember->open());
  }
  // Hands the clock an invalid QDate once every test has run.
  void cleanupTestCase() { setTodayForTesting({}); }
  // Runs before every test function: clears scripted dialog answers and shared values, points
  // SIRKET back at dueMember and restores kToday, undoing what stockAgeColumn and overviewFigures
  // change.
  void init() {
    dialogs.clear();
    resetSharedValues();
    shared().PROGRAMINCALISMAYERI = folder.path();
    shared().SIRKET = QString::number(dueMember);
    setTodayForTesting(kToday);
  }

  void dueDatesOfStockMostUrgentFirst_data() {
    QTest::addColumn<QString>("schema");
    QTest::addColumn<int>("days");
    QTest::addColumn<QStringList>("expected");
    // Traced from kToday: MYN 2's SMUAYENEBITTARIHI passed 14 days ago, KRA 7 is due in 1 day, SGR
    // 1 in 5, and MYN 2's KIRABITTARIHI is exactly 30 days on. SAT 4 (ALISTARIHI), DRM 5 (SATILDI)
    // and IPT 6 (İPTAL) are out of stock, YOK 8 has no dates, BSK 9 is another company's; STOKTA
    // does not exclude KRA 7.
    const QStringList thirty{"34 MYN 2 Muayene 2026-06-01 -14", "34 KRA 7 Kira 2026-06-16 1",
                             "34 SGR 1 Sigorta 2026-06-20 5", "34 MYN 2 Kira 2026-07-15 30"};
    QTest::newRow("base, 30 days, the last day included") << "base" << 30 << thirty;
    QTest::newRow("own account, 30 days") << "member" << 30 << thirty;
    // With 0 days the window ends today, so only the date already passed is left.
    QTest::newRow("own account, passed only") << "member" << 0 << QStringList{thirty[0]};
    // One more day brings in VKL 3's VEKALETBITTARIHI, 31 days on, appended last since the list is
    // ordered by days left.
    QTest::newRow("base, 31 days")
        << "base" << 31 << thirty + QStringList{"34 VKL 3 Vekalet 2026-07-16 31"};
  }
  void dueDatesOfStockMostUrgentFirst() {
    QFETCH(QString, schema);
    QFETCH(int, days);
    QFETCH(QStringList, expected);
    Database& db = databaseFor(schema);
    // Same company, day and window as count below, so the two must agree: count gives the number
    // of rows read returns.
    const auto dates =
        due_dates::read(db, "test", QString::number(dueMember), kToday, days, Report::ToCaller);
    // The result tests true on success and otherwise carries a failure whose text is printed by
    // the check.
    QVERIFY2(dates, qPrintable(dates.failure().text));
    QCOMPARE(described(*dates), expected);
    const auto count =
        due_dates::count(db, "test", QString::number(dueMember), kToday, days, Report::ToCaller);
    QVERIFY2(count, qPrintable(count.failure().text));
    QCOMPARE(*count, int(expected.size()));
  }

  // The window lists them through a model over the rows as read (no item per cell) and opens
  // the vehicle of the row.
  void dueDatesWindowOpensTheVehicle() {
    QStringList opened;
    // The callback records the KAYITNO string the window asks to open.
    Tfrm_yaklasantarihler window(*asMember, [&](const QString& kayitno) { opened << kayitno; });
    QSignalSpy loaded(&window, &Tfrm_yaklasantarihler::loaded);
    window.reload();
    // The rows arrive through the loaded signal rather than on return from reload, so the test
    // waits for it, up to 20 seconds.
    QVERIFY(loaded.wait(20000));
    // The window must list through a model-backed view, with no QTableWidget anywhere among its
    // children.
    QVERIFY(window.findChildren<QTableWidget*>().isEmpty());
    QAbstractItemModel& grid = *window.table().model();
    // Four rows, matching the 30-day case of the due-date test.
    QCOMPARE(grid.rowCount(), 4);
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
      return grid.data(grid.index(row, column), role);
    };
    QCOMPARE(grid.headerData(6, Qt::Horizontal).toString(), "KALAN GÜN");
    QCOMPARE(cell(0, 1).toString(), "34 MYN 2");
    QCOMPARE(cell(0, 4).toString(), "Muayene");
    QCOMPARE(cell(0, 5).toString(), "1.06.2026");
    // A passed date is shown as text with a dark red foreground, while a date still ahead (row 2,
    // 5 days) is a bare number with no foreground role.
    QCOMPARE(cell(0, 6).toString(), "14 gün geçti");
    QCOMPARE(cell(0, 6, Qt::ForegroundRole).value<QColor>(), QColor(0xb0, 0x00, 0x20));
    QCOMPARE(cell(2, 6).toString(), "5");
    QVERIFY(!cell(2, 6, Qt::ForegroundRole).isValid());
    QCOMPARE(window.table().currentIndex().row(), 0);
    // Row 2 is SGR 1 in the most-urgent-first order; the doubleClicked signal is emitted by hand
    // on its first column.
    Q_EMIT window.table().doubleClicked(grid.index(2, 0));
    QCOMPARE(opened, QStringList{QString::number(ids["34 SGR 1"])});
    // Opening a vehicle makes the window read the list again, so a second loaded signal follows,
    // and the focused row must survive that reload.
    QVERIFY(loaded.wait(20000));
    QCOMPARE(window.table().currentIndex().row(),
             2);  // the row stays focused after the list is read again
  }

  // The list window counts them after its first load on a link of its own: no statement of the
  // program's connection, so no waiting box, and the list is not held up.
  void dueCountComesWithoutABox() {
    int waits = 0;
    // Counts every call through asMember's waiter while still waiting with blockingWait, so the
    // count shows whether any statement went over that connection.
    asMember->setWaiter(
        [&](const std::function<void(std::function<void()>)>& start, QDeadlineTimer deadline) {
          ++waits;
          return blockingWait(start, deadline);
        });
    // The waiter lambda holds waits by reference; the guard, destroyed before waits, calls
    // FailurePresenter::attach again on every exit, a failed check included.
    auto restore = qScopeGuard([&] { FailurePresenter::attach(*asMember); });
    Tfrm_arac2 list(*asMember);
    QSignalSpy loaded(&list, &Tfrm_arac2::listLoaded);
    list.show();
    QVERIFY(loaded.wait(20000));
    // Polled because the count arrives after the list has loaded; dueMember has 4 dates within the
    // window.
    QTRY_COMPARE(list.dueCountButton().text(), "Yaklaşan Tarihler: 4");
    // Zero waits means the count did not go through asMember, and a single listLoaded means
    // counting did not trigger another list load.
    QCOMPARE(waits, 0);
    QCOMPARE(loaded.count(), 1);
    list.close();
  }

  void stockAgeColumn_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("ascending");  // plate and age, sorted by the age
    // A purchase dated tomorrow counts no days, never fewer than none.
    QTest::newRow("today") << kToday
                           << QStringList{"34 STK 3 ",  "34 STK 4 ",   "34 STK 5 ",  "34 STK 0 0",
                                          "34 STK 6 0", "34 STK 1 10", "34 STK 2 90"};
    // A day later every age grows by one: STK 6 (dated 2026-06-16) reaches 0 while STK 0 reaches
    // 1, so their order flips.
    QTest::newRow("a day later") << kToday.addDays(1)
                                 << QStringList{"34 STK 3 ",  "34 STK 4 ",  "34 STK 5 ",
                                                "34 STK 6 0", "34 STK 0 1", "34 STK 1 11",
                                                "34 STK 2 91"};
  }
  void stockAgeColumn() {
    QFETCH(QDate, today);
    QFETCH(QStringList, ascending);
    auto& server = TestServer::instance();
    // Seeded on the first data row only. With today 2026-06-15, ages follow SATISTARIHI, else
    // KAYITTARIHI: STK 0 is 0 though its KAYITTARIHI is 2020, STK 1 is 10, STK 2 counts
    // 14+30+31+15 = 90 from 2026-03-17. STK 3 (ALISTARIHI), STK 4 (SATILDI) and STK 5 (no date)
    // show empty.
    if (server
            .scalar("SELECT COUNT(*) FROM ARACLAR WHERE SIRKETKODU = :S",
                    {{":S", QString::number(stockMember)}})
            .toInt() == 0) {
      addVehicle(stockMember, "34 STK 0",
                 {{"SATISTARIHI", kToday}, {"KAYITTARIHI", QDate(2020, 1, 1)}});
      addVehicle(stockMember, "34 STK 1", {{"SATISTARIHI", QDate(2026, 6, 5)}});
      addVehicle(stockMember, "34 STK 2", {{"KAYITTARIHI", QDate(2026, 3, 17)}});
      addVehicle(stockMember, "34 STK 3",
                 {{"SATISTARIHI", QDate(2026, 1, 1)}, {"ALISTARIHI", QDate(2026, 2, 1)}});
      addVehicle(stockMember, "34 STK 4",
                 {{"SATISTARIHI", QDate(2026, 6, 14)}, {"ARACDURUMU", "SATILDI"}});
      addVehicle(stockMember, "34 STK 5", {});
      // Dated tomorrow: the age is held at 0 instead of -1.
      addVehicle(stockMember, "34 STK 6", {{"SATISTARIHI", QDate(2026, 6, 16)}});
    }
    // Moves today for this data row only; init restores kToday before the next test.
    setTodayForTesting(today);
    // The list reads the company in SIRKET, so it shows only stockMember's seven vehicles.
    shared().SIRKET = QString::number(stockMember);
    Tfrm_arac2 list(*base);
    QSignalSpy loaded(&list, &Tfrm_arac2::listLoaded);
    list.show();
    QVERIFY(loaded.wait(20000));
    VehicleListModel& model = list.model();
    const int column = model.columnOf(VehicleListModel::kStockAgeField);
    QVERIFY(column >= 0);
    QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), "STOK GÜNÜ");
    // A click on the header sorts by it, out-of-stock vehicles first; a second one reverses.
    Q_EMIT list.grid().horizontalHeader()->sectionClicked(column);
    // Each row becomes "plate age"; an empty age leaves a trailing space, as in "34 STK 3 ".
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
      shown << model.text(row, "PLAKASI") + " " +
                   model.data(model.index(row, column), Qt::DisplayRole).toString();
    // Ties (the empty ones) keep the query's order.
    QCOMPARE(shown, ascending);
    Q_EMIT list.grid().horizontalHeader()->sectionClicked(column);
    // Descending puts the oldest, STK 2 at 90 or 91 days, first.
    QCOMPARE(model.text(0, "PLAKASI"), "34 STK 2");

    // It takes part in the layout file like the other columns.
    GridLayout layout = list.currentLayout();
    // The layout records the sort the two header clicks made, descending after the second.
    QCOMPARE(layout.sortField, VehicleListModel::kStockAgeField);
    QVERIFY(layout.sortDescending);
    for (GridColumn& c : layout.columns)
      if (c.field == VehicleListModel::kStockAgeField) c.width = 123;
    // std::rotate moves the last column to the front, so finding the stock-age column first after
    // loading also shows it was the last column before.
    std::rotate(layout.columns.begin(), layout.columns.end() - 1, layout.columns.end());
    QString error;
    QVERIFY2(saveGridLayout(list.layoutPath(), layout, &error), qPrintable(error));
    const auto loadedLayout = loadGridLayout(list.layoutPath());
    QVERIFY(loadedLayout);
    QCOMPARE(loadedLayout->columns.first().field, VehicleListModel::kStockAgeField);
    QCOMPARE(loadedLayout->columns.first().width, 123);
    QCOMPARE(loadedLayout->sortField, VehicleListModel::kStockAgeField);
    // The layout file written here is deleted so the next data row does not find it.
    QFile::remove(list.layoutPath());
    list.close();
  }

  void overviewFigures_data() {
    QTest::addColumn<QString>("schema");
    QTest::newRow("base") << "base";
    QTest::newRow("own account") << "member";
  }
  void overviewFigures() {
    QFETCH(QString, schema);
    auto& server = TestServer::instance();
    const QString company = QString::number(figuresMember);
    // Seeded on the first data row only; the "member" row then reads the same rows through the
    // member's own account.
    if (server.scalar("SELECT COUNT(*) FROM ARACLAR WHERE SIRKETKODU = :S", {{":S", company}})
            .toInt() == 0) {
      const auto add = [&](const QString& plate, const QVariantMap& extra) {
        addVehicle(figuresMember, plate, extra);
      };
      // In stock: 30 and 31 days (bands 0 and 1), 365 and 366 days (4 and 5), no date.
      add("34 OZT 1", {{"SATICIPARABIRIMI", "TL"},
                       {"SATISTUTARI", 100000.0},
                       {"SATISTARIHI", QDate(2026, 5, 16)}});
      add("34 OZT 2", {{"SATICIPARABIRIMI", "TL"},
                       {"SATISTUTARI", 50000.5},
                       {"SATISTARIHI", QDate(2026, 5, 15)}});
      add("34 OZT 3", {{"SATICIPARABIRIMI", "USD"},
                       {"SATISTUTARI", 20000.0},
                       {"KAYITTARIHI", QDate(2025, 6, 15)}});
      add("34 OZT 4", {{"SATICIPARABIRIMI", "EUR"},
                       {"SATISTUTARI", 30000.0},
                       {"SATISTARIHI", QDate(2025, 6, 14)}});
      add("34 OZT 5", {{"SATISTUTARI", 1000.0}});
      // Sold: bought and sold within the twelve months, the first day and today included.
      add("34 OZT 6", {{"SATICIPARABIRIMI", "TL"},
                       {"SATISTUTARI", 80000.0},
                       {"SATISTARIHI", QDate(2026, 1, 10)},
                       {"ALICIPARABIRIMI", "TL"},
                       {"ALISTUTARI", 90000.0},
                       {"ALISTARIHI", QDate(2026, 3, 2)},
                       {"KOMISYONTUTARI", 10000.0}});
      add("34 OZT 7", {{"SATICIPARABIRIMI", "USD"},
                       {"SATISTUTARI", 15000.0},
                       {"SATISTARIHI", QDate(2025, 7, 1)},
                       {"ALICIPARABIRIMI", "USD"},
                       {"ALISTUTARI", 17000.0},
                       {"ALISTARIHI", kToday},
                       {"KOMISYONTUTARI", 2000.0}});
      // Marked sold without a sale date: out of stock, still a purchase; sold after today.
      add("34 OZT 8", {{"SATICIPARABIRIMI", "TL"},
                       {"SATISTUTARI", 5000.0},
                       {"SATISTARIHI", QDate(2026, 6, 1)},
                       {"ARACDURUMU", "SATILDI"}});
      add("34 OZT 9",
          {{"ALICIPARABIRIMI", "TL"}, {"ALISTUTARI", 1.0}, {"ALISTARIHI", kToday.addDays(1)}});
      // Cancelled: neither stock nor purchase.
      add("34 OZT 10", {{"SATICIPARABIRIMI", "TL"},
                        {"SATISTUTARI", 7000.0},
                        {"SATISTARIHI", QDate(2026, 6, 2)},
                        {"ARACDURUMU", "İPTAL"}});
      addVehicle(
          other, "34 BSK 10",
          {{"SATICIPARABIRIMI", "TL"}, {"SATISTUTARI", 3.0}, {"SATISTARIHI", QDate(2026, 6, 3)}});
    }
    // Only the member row needs the account; own is released at the end of the test.
    if (schema == "member") server.giveAccount(figuresMember, kPassword);
    std::unique_ptr<Database> own;
    if (schema == "member") {
      own = std::make_unique<Database>(
          server.memberSchemaSettings().asMember(QString("u%1").arg(figuresMember), kPassword));
      FailurePresenter::attach(*own);
      QVERIFY(own->open());
    }
    // own is set only for the member row, so the base row reads through base.
    Database& db = own ? *own : *base;
    const auto figures = overview::read(db, "test", company, kToday, Report::ToCaller);
    QVERIFY2(figures, qPrintable(figures.failure().text));

    // Stock means no ALISTARIHI and no ARACDURUMU: OZT 1 to 5. OZT 8 is SATILDI, OZT 9 has
    // ALISTARIHI (tomorrow), OZT 10 is İPTAL, and OZT 6 and 7 are sold.
    QCOMPARE(figures->stockVehicles, qlonglong(5));
    // QMap keys are sorted, so OZT 5's empty currency comes first.
    QCOMPARE(figures->stock.keys(), (QStringList{"", "EUR", "TL", "USD"}));
    QCOMPARE(figures->stock.value("TL").vehicles, qlonglong(2));
    // 100000 + 50000.5 from OZT 1 and 2.
    QCOMPARE(figures->stock.value("TL").amount, 150000.5);
    QCOMPARE(figures->stock.value("USD").amount, 20000.0);
    QCOMPARE(figures->stock.value("EUR").amount, 30000.0);
    QCOMPARE(figures->stock.value("").amount, 1000.0);
    // Ages from kToday: OZT 1 30 days (band 0), OZT 2 31 (band 1), OZT 3 365 from KAYITTARIHI
    // (band 4), OZT 4 366 (band 5); OZT 5 has no date and is in no band, so the bands hold 4 of
    // the 5 stock vehicles.
    QCOMPARE(QList<qlonglong>(std::begin(figures->ageBands), std::end(figures->ageBands)),
             (QList<qlonglong>{1, 1, 0, 0, 1, 1}));
    // Twelve months ending with today's, 2025-07-01 to 2026-06-01, so OZT 4's 2025-06-14 falls
    // outside while OZT 7's 2025-07-01 is inside.
    QCOMPARE(figures->months.first(), QDate(2025, 7, 1));
    QCOMPARE(figures->months.last(), QDate(2026, 6, 1));
    // Purchases follow SATISTARIHI/SATISTUTARI, sales ALISTARIHI/ALISTUTARI: TL 2026-05 adds OZT 1
    // and 2, TL 2026-06 is only OZT 8 (OZT 10 cancelled, BSK 10 another company's), and OZT 9's
    // sale dated tomorrow is left out. Profits 10000 and 2000 equal both KOMISYONTUTARI and sale
    // minus purchase here.
    QCOMPARE(described(*figures),
             (QStringList{"TL 2026-01 1/80000 0/0 0", "TL 2026-03 0/0 1/90000 10000",
                          "TL 2026-05 2/150000.5 0/0 0", "TL 2026-06 1/5000 0/0 0",
                          "USD 2025-07 1/15000 0/0 0", "USD 2026-06 0/0 1/17000 2000"}));

    // The same sums as plain SQL over the member's rows, per currency.
    const Rows plain = server.query(
        "SELECT IFNULL(SATICIPARABIRIMI, ''), SUM(SATISTUTARI) FROM ARACLAR "
        "WHERE SIRKETKODU = :S AND ALISTARIHI IS NULL AND ARACDURUMU IS NULL "
        "GROUP BY 1 ORDER BY 1",
        {{":S", company}});
    // Each currency's stock amount must equal the SQL sum; IFNULL maps a missing currency to the
    // "" key the stock map uses.
    for (int row = 0; row < plain.size(); ++row)
      QCOMPARE(figures->stock.value(plain.value(row, 0).toString()).amount,
               plain.value(row, 1).toDouble());

    // The window shows the currency with the most vehicles first.
    shared().SIRKET = company;
    Tfrm_ozet window(db);
    QVERIFY(window.reload());
    // TL comes first, with 2 stock vehicles against 1 for each other currency.
    QCOMPARE(window.findChild<QComboBox*>("cmb_parabirimi")->currentText(), "TL");
    // One row per stock currency, the four keys checked above.
    QCOMPARE(window.findChild<QTableWidget*>("grd_stok")->rowCount(), 4);

    // As drawn: the months' bars carry their values, amounts grouped, written along the bar.
    window.resize(1100, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<QChartView*> charts = window.findChildren<QChartView*>();
    QCOMPARE(charts.size(), 2);
    // charts[1] is the months chart, as its title check confirms.
    QChart* months = charts[1]->chart();
    QCOMPARE(months->title(), "Son 12 ay: alış, satış ve kâr (TL)");
    const QMap<QString, QRectF> drawn = textsOf(months);
    // Bar values use "." thousands grouping and "," decimals; each must be drawn and stand taller
    // than wide, written along the bar.
    for (const char* value : {"80.000", "90.000", "10.000", "150.000,5", "5.000"}) {
      QVERIFY2(drawn.contains(value), qPrintable(drawn.keys().join(" | ")));
      QVERIFY2(drawn[value].height() > drawn[value].width(), value);
    }
    // Either tick text passes; at least one grouped axis number must be drawn.
    QVERIFY2(drawn.contains("200.000") || drawn.contains("150.000"),
             qPrintable(drawn.keys().join(" | ")));  // the value axis, grouped
    // No drawn text may be in exponent notation.
    for (const QString& text : drawn.keys()) QVERIFY2(!text.contains("e+"), qPrintable(text));

    // The vehicle without a currency: named in one pair of parentheses.
    QCOMPARE(window.findChild<QTableWidget*>("grd_stok")->item(0, 0)->text(), "(belirtilmemiş)");
    // Switching to the empty currency retitles the months chart.
    window.showCurrency("");
    QCOMPARE(months->title(), "Son 12 ay: alış, satış ve kâr (para birimi belirtilmemiş)");
    // And without any date to count from: said why it is not in the histogram.
    auto* undated = window.findChild<QLabel*>("lbl_tarihsiz");
    QVERIFY(undated && undated->isVisible());
    // The count 1 is OZT 5, the stock vehicle with neither date.
    QCOMPARE(undated->text(),
             "Alış tarihi ve kayıt tarihi olmayan 1 araç stok günü grafiğinde yok: stok günü bu "
             "tarihlerden sayılır.");
  }

  // "Güncelle" reads the list and the count of coming dates again.
  void updateRefreshesTheDueCount() {
    // init has set SIRKET to dueMember, whose four due dates the button shows once the list is
    // loaded.
    Tfrm_arac2 list(*base);
    QSignalSpy loaded(&list, &Tfrm_arac2::listLoaded);
    list.show();
    QVERIFY(loaded.wait(20000));
    QTRY_COMPARE_WITH_TIMEOUT(list.dueCountButton().text(), "Yaklaşan Tarihler: 4", 20000);
    // Three days ahead and in stock, inside the window, so the count should go to 5.
    const int added = addVehicle(dueMember, "34 YNI 9", {{"SIGORTABITTARIHI", kToday.addDays(3)}});
    // Deletes the added row however the test ends, leaving dueMember with four due dates again.
    const auto removeIt = qScopeGuard([&] {
      TestServer::instance().exec("DELETE FROM ARACLAR WHERE KAYITNO = :K", {{":K", added}});
    });
    // The button's click handler is called directly; the new count is polled for since it comes
    // back later.
    list.BTN_GUNCELLEClick();
    QTRY_COMPARE_WITH_TIMEOUT(list.dueCountButton().text(), "Yaklaşan Tarihler: 5", 20000);
    list.close();
  }
};

QTEST_MAIN(DueOverviewTest)
#include "tst_due_overview.moc"
