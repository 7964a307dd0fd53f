// The entered-values finder against real vehicle rows: counts per value, narrowing by typing,
// the focus rule, all companies, the value it returns, and table/column names it refuses.
#include "account_key.h"
#include "database.h"
#include "failure_presenter.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_farkliolan.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QtTest>

namespace {

// Both lookups go by object name, so renaming a widget in the form breaks every helper below;
// findChild gives null when no child has that name and type.
QLineEdit* searchBox(QWidget& f) { return f.findChild<QLineEdit*>("edt_ara"); }
QTableView* grid(QWidget& f) { return f.findChild<QTableView*>("DBGrid1"); }

// An empty list means the grid has no columns, which the tests read as "no query has run yet" (see
// the checks after construction and for refused names).
QStringList gridColumns(QWidget& f) {
  QStringList titles;
  const auto* model = grid(f)->model();
  for (int c = 0; c < model->columnCount(); ++c)
    titles << model->headerData(c, Qt::Horizontal).toString();
  return titles;
}

// The grid's rows as "VALUE ADET" (or "VALUE" without a count column), null as "(null)",
// sorted: the queries request no order.
QStringList gridRows(QWidget& f) {
  // Rows are built in model order and sorted only at the end, so the expected lists in the data
  // functions are written in QString sort order.
  QStringList rows;
  const auto* model = grid(f)->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) {
      const QVariant shown = model->data(model->index(r, c));
      // An invalid QVariant is how the model reports SQL NULL here, which keeps it apart from an
      // empty string.
      cells << (shown.isValid() ? shown.toString() : QStringLiteral("(null)"));
    }
    // Joining with a space turns an empty value with count 1 into " 1" and a NULL with count 2
    // into "(null) 2"; the leading space also sorts " 1" ahead of every lettered row.
    rows << cells.join(u' ');
  }
  rows.sort();
  return rows;
}

QString focusName(QWidget& f) {
  // Gives an empty string when no widget in the window has focus, so a comparison with "edt_ara"
  // or "DBGrid1" then fails.
  return f.focusWidget() ? f.focusWidget()->objectName() : QString();
}

// Compares the display text of column 0 exactly, case included, and makes the first match the
// current index.
void selectValue(QWidget& f, const QString& value) {
  auto* view = grid(f);
  const auto* model = view->model();
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->data(model->index(r, 0)).toString() == value) {
      view->setCurrentIndex(model->index(r, 0));
      return;
    }
  // QFAIL here leaves only this helper, so the calling test goes on after the failure is recorded.
  QFAIL(qPrintable("no row " + value));
}

// Fires the action directly, as choosing it from the grid's context menu would, without opening
// the menu.
void trigger(QWidget& f, const char* action) { f.findChild<QAction*>(action)->trigger(); }

// Tells when a window's showing, its opening read included, has ended.
class ShowingEnded : public QObject {
 public:
  bool ended = false;
  // The Show event is delivered to the window by hand first, so the window's own show handling,
  // its opening read included, has finished before ended is set; returning true stops Qt from
  // delivering the same event a second time.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A Show that arrives while the first one is still being handled goes through unfiltered, so
    // the handling cannot recurse.
    if (event->type() != QEvent::Show || inside_) return false;
    inside_ = true;
    watched->event(event);
    inside_ = false;
    ended = true;
    return true;
  }

 private:
  // True only while the intercepted Show is being delivered.
  bool inside_ = false;
};

// Runs the finder modally, as its caller does; `act` works on the shown window, once its
// opening read has ended (as the user's keys and clicks would), and ends it.
QString pick(Tfrm_farkliolan& finder, const std::function<void(Tfrm_farkliolan&)>& act) {
  // Parenting the filter to the finder frees it with the window if the test ends early; on the
  // normal path it is removed and deleted after the modal call returns.
  auto* showing = new ShowingEnded;
  showing->setParent(&finder);
  finder.installEventFilter(showing);
  // dosya_ara_modal blocks in its own event loop, so act can only run from a timer firing inside
  // that loop; it polls every 5 ms until the window is visible and its opening read has ended.
  auto* poll = new QTimer(&finder);
  QObject::connect(poll, &QTimer::timeout, &finder, [&finder, poll, act, showing] {
    if (!finder.isVisible() || !showing->ended) return;
    // Stopping first makes act run exactly once, even if act itself spins the event loop.
    poll->stop();
    act(finder);
    // Rejecting closes a window that act left open, so the modal call can return and the test
    // cannot hang.
    if (finder.isVisible()) {
      finder.done(QDialog::Rejected);
      QFAIL("the action left the finder open");
    }
  });
  poll->start(5);
  // The tests expect the chosen value, an empty string when Evet is pressed with no row selected,
  // and "-1" when the window is cancelled or closed.
  const QString picked = finder.dosya_ara_modal();
  finder.removeEventFilter(showing);
  delete showing;
  return picked;
}

}  // namespace

class FinderTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  std::unique_ptr<Database> db;
  // Company numbers returned by addMember; signInAs passes them as SIRKET, and initTestCase stores
  // them as SIRKETKODU.
  int member = 0, other = 0, blanks = 0, marks = 0;

  // Sets the shared company code as text, e.g. member 7 becomes "7"; the expected rows show that
  // the finder lists only this company's vehicles.
  void signInAs(int kayitno) { shared().SIRKET = QString::number(kayitno); }

  // The member's own account on the member schema, whose view shows only its company's rows.
  std::unique_ptr<Database> memberDb;
  // Built on first use and then kept, so both data rows that need it share one account and one
  // connection.
  Database& memberDatabase() {
    if (!memberDb) {
      auto& server = TestServer::instance();
      const QString schema = server.provisionMembers();
      // The account key is made from "bir", the same password given to this member in initTestCase
      // and used as the link's password below.
      server.exec(QStringLiteral("CALL %1.UYE_HESABI_KUR(:K, :A)").arg(schema),
                  {{":K", member}, {":A", accountKey("bir")}});
      Settings settings = server.settings();
      settings.database = schema;
      // The login name is the member number prefixed with "u", e.g. member 7 signs in as "u7".
      settings.userName = QStringLiteral("u%1").arg(member);
      settings.password = "bir";
      memberDb = std::make_unique<Database>(settings);
      FailurePresenter::attach(*memberDb);
      // qFatal ends the whole run, since no later test could use the member link.
      if (!memberDb->open()) qFatal("no member link");
    }
    return *memberDb;
  }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    auto& server = TestServer::instance();
    server.reset();
    member = server.addMember("bayi@ornek.com.tr", "bir");
    other = server.addMember("diger@ornek.com.tr", "iki");
    blanks = server.addMember("bos@ornek.com.tr", "uc");
    marks = server.addMember("isaret@ornek.com.tr", "dort");
    // Member: FORD three times and FIAT once. Other: OPEL twice and FORD once. Blanks: two NULLs,
    // one empty string and RENAULT. Marks: three values that differ only in a backslash, an X or
    // an exclamation mark.
    const QList<QPair<int, QVariant>> vehicles{
        {member, "FORD"},     {member, "FORD"}, {member, "FIAT"},    {member, "FORD"},
        {other, "OPEL"},      {other, "OPEL"},  {other, "FORD"},     {blanks, QVariant()},
        {blanks, QVariant()}, {blanks, ""},     {blanks, "RENAULT"}, {marks, "G\\H"},
        {marks, "GXH"},       {marks, "G!H"}};
    for (const auto& [company, brand] : vehicles)
      server.exec("INSERT INTO ARACLAR (SIRKETKODU, MARKASI) VALUES (:S, :M)",
                  {{":S", QString::number(company)},
                   {":M", brand.isNull() ? QVariant(QMetaType(QMetaType::QString)) : brand}});
    db = std::make_unique<Database>(server.settings());
    FailurePresenter::attach(*db);
    QVERIFY(db->open());
  }
  void init() {
    dialogs.clear();
    resetSharedValues();
    // Every test starts from the vehicle brand pair, because refusedNamesQueryNothing overwrites
    // these shared names.
    farkliolan::tabloadi = "ARACLAR";
    farkliolan::alanadi = "MARKASI";
    signInAs(member);
  }
  void cleanupTestCase() {
    // Both connections are closed before the application object is destroyed.
    memberDb.reset();
    db.reset();
  }

  void windowShowsItsControls() {
    Tfrm_farkliolan finder(*db);
    QCOMPARE(finder.windowTitle(), "GİRİLMİŞ DEĞERLER BULMA");
    QCOMPARE(finder.size(), QSize(390, 510));
    const auto flags = finder.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows up to 2 pixels of rounding between the window's centre and the screen's centre.
    QVERIFY((finder.geometry().center() - screenCentre).manhattanLength() <= 2);

    QCOMPARE(finder.findChild<QLabel*>()->text(), "Ara");
    auto* ok = finder.findChild<QPushButton*>("OKBtn");
    QCOMPARE(ok->text(), "Evet");
    QVERIFY(ok->isDefault());
    QCOMPARE(finder.findChild<QPushButton*>("CancelBtn")->text(), "Hayır");

    auto* view = grid(finder);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Equal inactive and active highlight colours keep the selected row looking the same after
    // focus leaves the grid.
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
      QCOMPARE(view->palette().color(QPalette::Inactive, role),
               view->palette().color(QPalette::Active, role));
    QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList entries;
    for (const QAction* action : view->actions()) entries << action->text();
    QCOMPARE(entries,
             QStringList({"Tüm Şirketlerdeki  Kayıtları Göster", "Tüm Girilmişleri Göster"}));
    QCOMPARE(focusName(finder), "edt_ara");
    QVERIFY(gridColumns(finder).isEmpty());  // nothing runs before the window is shown
    finder.show();
    // Resize modes are checked only after show, when the columns from the opening read exist.
    for (int column : {0, 1})
      QCOMPARE(view->horizontalHeader()->sectionResizeMode(column), QHeaderView::Interactive);
  }

  void openingListsCountsPerValue_data() {
    QTest::addColumn<int>("company");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("FORD three times, FIAT once") << member << QStringList{"FIAT 1", "FORD 3"};
    // NULL and the empty string group separately: two NULLs give "(null) 2" and the one empty
    // string gives " 1".
    QTest::newRow("null and empty are groups of their own")
        << blanks << QStringList{" 1", "(null) 2", "RENAULT 1"};
    // A company number expected to own no vehicles, so the grid is empty and has no current row.
    QTest::newRow("no vehicles") << 9999 << QStringList{};
  }
  void openingListsCountsPerValue() {
    QFETCH(int, company);
    QFETCH(QStringList, rows);
    signInAs(company);
    Tfrm_farkliolan finder(*db);
    finder.show();
    QCOMPARE(gridColumns(finder), QStringList({"MARKASI", "ADET"}));
    QCOMPARE(gridRows(finder), rows);
    // The first row becomes current whenever the result has rows; an empty result leaves the index
    // invalid (-1).
    QCOMPARE(grid(finder)->currentIndex().row(), rows.isEmpty() ? -1 : 0);
    QVERIFY(dialogs.shown.isEmpty());
  }

  void narrowing_data() {
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("focus");
    // Returns the QTestData reference so that each row's remaining columns can be streamed onto
    // it.
    auto row = [](const char* name, int company) -> QTestData& {
      return QTest::newRow(name) << company;
    };
    row("fo lists FORD", member) << "fo" << QStringList{"FORD"} << "edt_ara";
    // Only an exact, case-equal match moves focus to the grid; "ford" below finds the same row but
    // keeps focus in the box.
    row("exact FORD moves to the grid", member) << "FORD" << QStringList{"FORD"} << "DBGrid1";
    row("ford: case differs, focus stays", member) << "ford" << QStringList{"FORD"} << "edt_ara";
    row("no value begins so: back to the box", member) << "FORDX" << QStringList{} << "edt_ara";
    // "_I" matches FIAT because its second letter is I; FORD's second letter is O.
    row("_ matches one letter", member) << "_I" << QStringList{"FIAT"} << "edt_ara";
    row("% matches any letters", member) << "%D" << QStringList{"FORD"} << "edt_ara";
    // OPEL exists only under the other company, so the member's search finds nothing.
    row("another member's value", member) << "OPEL" << QStringList{} << "edt_ara";
    row("quotes are a value", member) << "F' OR '1'='1" << QStringList{} << "edt_ara";
    // Only "%" and "_" are special: a backslash, or any other mark, is a letter like the others.
    row("backslash at the end", marks) << "g\\" << QStringList{"G\\H"} << "edt_ara";
    row("backslash before a letter", marks) << "g\\h" << QStringList{"G\\H"} << "edt_ara";
    row("exact value with a backslash", marks) << "G\\H" << QStringList{"G\\H"} << "DBGrid1";
    row("backslash before %", marks) << "G\\%" << QStringList{"G\\H"} << "edt_ara";
    row("backslash before _", marks) << "G\\_" << QStringList{"G\\H"} << "edt_ara";
    row("exclamation mark", marks) << "g!" << QStringList{"G!H"} << "edt_ara";
    row("exclamation mark before _", marks) << "g!_" << QStringList{"G!H"} << "edt_ara";
    // "_" matches any single character, so all three of the marks company's values match.
    row("_ still matches a backslash", marks)
        << "g_h" << QStringList{"G!H", "GXH", "G\\H"} << "edt_ara";
  }
  void narrowing() {
    QFETCH(int, company);
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    QFETCH(QString, focus);
    signInAs(company);
    Tfrm_farkliolan finder(*db);
    finder.show();
    QTest::keyClicks(searchBox(finder), typed);
    // A narrowed result has the value column only and no ADET count.
    QCOMPARE(gridColumns(finder), QStringList{"MARKASI"});
    QCOMPARE(gridRows(finder), rows);
    QCOMPARE(grid(finder)->currentIndex().row(), rows.isEmpty() ? -1 : 0);
    QCOMPARE(focusName(finder), focus);
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Clearing the box leaves the last narrowed rows in place; only the "all entered" action brings
  // back the counted list, with the first row current again.
  void emptyTextKeepsTheLastResultUntilAllEnteredShown() {
    Tfrm_farkliolan finder(*db);
    finder.show();
    QTest::keyClicks(searchBox(finder), "fo");
    searchBox(finder)->clear();
    QCOMPARE(gridRows(finder), QStringList{"FORD"});
    QCOMPARE(gridColumns(finder), QStringList{"MARKASI"});
    trigger(finder, "mGirilmileriGster1");
    QCOMPARE(gridColumns(finder), QStringList({"MARKASI", "ADET"}));
    QCOMPARE(gridRows(finder), QStringList({"FIAT 1", "FORD 3"}));
    QCOMPARE(grid(finder)->currentIndex().row(), 0);
  }

  void allCompaniesListsValuesOnlyOthersUse_data() {
    QTest::addColumn<bool>("memberAccount");
    QTest::newRow("program's account") << false;
    QTest::newRow("member's own account") << true;
  }
  void allCompaniesListsValuesOnlyOthersUse() {
    QFETCH(bool, memberAccount);
    Tfrm_farkliolan finder(memberAccount ? memberDatabase() : *db);
    const QString picked = pick(finder, [](Tfrm_farkliolan& f) {
      trigger(f, "mirketlerdekiKaytlarGster1");
      QCOMPARE(gridColumns(f), QStringList({"MARKASI", "ADET"}));
      // FORD 4 is the member's three plus the other company's one; the list is expected to be the
      // same on the member's own account.
      QCOMPARE(gridRows(f), QStringList({" 1", "(null) 2", "FIAT 1", "FORD 4", "G!H 1", "GXH 1",
                                         "G\\H 1", "OPEL 2", "RENAULT 1"}));
      selectValue(f, "OPEL");
      f.findChild<QPushButton*>("OKBtn")->click();
    });
    QCOMPARE(picked, "OPEL");
  }

  void returnedValue_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("result");
    QTest::newRow("Evet") << "fi"
                          << "Evet"
                          << "FIAT";
    QTest::newRow("Enter in the search box") << "fo"
                                             << "Enter"
                                             << "FORD";
    // With nothing typed, the opening list is still the one the row is double-clicked on.
    QTest::newRow("double-click on a row") << ""
                                           << "FIAT row double-clicked"
                                           << "FIAT";
    // "zz" leaves no rows, so Evet returns an empty string rather than "-1".
    QTest::newRow("Evet on an empty result") << "zz"
                                             << "Evet"
                                             << "";
    QTest::newRow("Hayır") << "fo"
                           << "Hayır"
                           << "-1";
    QTest::newRow("Esc") << "fo"
                         << "Esc"
                         << "-1";
    QTest::newRow("title bar's close button") << "fo"
                                              << "close"
                                              << "-1";
  }
  void returnedValue() {
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(QString, result);
    Tfrm_farkliolan finder(*db);
    const QString picked = pick(finder, [&](Tfrm_farkliolan& f) {
      QTest::keyClicks(searchBox(f), typed);
      if (how == "Evet") {
        f.findChild<QPushButton*>("OKBtn")->click();
      } else if (how == "Hayır") {
        f.findChild<QPushButton*>("CancelBtn")->click();
      } else if (how == "Enter") {
        QTest::keyClick(searchBox(f), Qt::Key_Return);
      } else if (how == "Esc") {
        QTest::keyClick(searchBox(f), Qt::Key_Escape);
      } else if (how == "close") {
        f.close();
      } else {
        auto* view = grid(f);
        selectValue(f, "FORD");  // the click itself must make FIAT the current row
        const auto* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r)
          if (model->data(model->index(r, 0)).toString() == "FIAT") {
            // As the desktop delivers it: a click, then the double-click.
            const QPoint at = view->visualRect(model->index(r, 0)).center();
            // Qt delivers a double-click as press, release, then double-click; without the plain
            // click first, FORD would stay the current row.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
          }
      }
    });
    QCOMPARE(picked, result);
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Only the program's own table/column pairs reach the database; anything else runs nothing.
  void refusedNamesQueryNothing_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("member table") << "KULLANICILAR"
                                  << "EMAIL";
    QTest::newRow("unlisted vehicle column") << "ARACLAR"
                                             << "PLAKASI";
    // Lowercase names are refused, so the check on names is case-sensitive.
    QTest::newRow("other spelling") << "araclar"
                                    << "markasi";
    QTest::newRow("statement text") << "ARACLAR"
                                    << "MARKASI, SIFRE FROM KULLANICILAR -- ";
    QTest::newRow("empty column") << "ARACLAR"
                                  << "";
    QTest::newRow("both empty") << ""
                                << "";
  }
  void refusedNamesQueryNothing() {
    QFETCH(QString, table);
    QFETCH(QString, column);
    farkliolan::tabloadi = table;
    farkliolan::alanadi = column;
    auto& server = TestServer::instance();
    // Com_select is the server's count of SELECT statements; equal values before and after show
    // that none of the actions sent a query.
    const qlonglong selectsBefore = server.status("Com_select");
    Tfrm_farkliolan finder(*db);
    const QString picked = pick(finder, [](Tfrm_farkliolan& f) {
      QTest::keyClicks(searchBox(f), "F");
      trigger(f, "mirketlerdekiKaytlarGster1");
      trigger(f, "mGirilmileriGster1");
      // Neither the typing nor the two actions produces columns, and focus stays in the search
      // box.
      QVERIFY(gridColumns(f).isEmpty());
      QCOMPARE(focusName(f), "edt_ara");
      f.findChild<QPushButton*>("OKBtn")->click();
    });
    QCOMPARE(picked, "");
    QCOMPARE(server.status("Com_select"), selectsBefore);
    QVERIFY(dialogs.shown.isEmpty());
  }

  void databaseErrorGoesThroughTheConnectionsHandler() {
    auto& server = TestServer::instance();
    // The column is renamed so that every finder query fails on the server.
    server.exec("ALTER TABLE ARACLAR RENAME COLUMN MARKASI TO MARKA_GECICI");
    Tfrm_farkliolan finder(*db);
    const QString picked = pick(finder, [](Tfrm_farkliolan& f) {
      QTest::keyClicks(searchBox(f), "F");
      QVERIFY(gridColumns(f).isEmpty());
      f.findChild<QPushButton*>("OKBtn")->click();
    });
    // The name is restored before any check runs, because a failed QCOMPARE returns at once and
    // would leave the table broken for the tests that follow.
    server.exec("ALTER TABLE ARACLAR RENAME COLUMN MARKA_GECICI TO MARKASI");
    QCOMPARE(picked, "");
    // The opening query and the narrowing each: the query's name, then the server's text.
    QCOMPARE(dialogs.messages, QStringList({"T_ARA", "T_ARA"}));
    // One error text per failed query; the first is the opening read's, naming the missing column.
    QCOMPARE(dialogs.errors.size(), 2);
    QVERIFY2(dialogs.errors.first().contains("MARKASI"), qPrintable(dialogs.errors.first()));
  }
};

// QTEST_MAIN creates the QApplication that the widget tests need before any test slot runs.
QTEST_MAIN(FinderTest)
#include "tst_finder.moc"
