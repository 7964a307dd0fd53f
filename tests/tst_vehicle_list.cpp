// The vehicle list against a real database: loading, the quick search and its refresh rules,
// the footer, the editor's refresh of the rows it changed, the saved layout, the export, a
// search typed while a long list streams in, a load cut short, and sorting many rows aside.
#include "database.h"
#include "export_dialog.h"
#include "failure_presenter.h"
#include "grid_footer.h"
#include "grid_layout.h"
#include "list_export.h"
#include "row_store.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_arac2.h"
#include "tfrm_arackayit.h"
#include "vehicle_grid.h"
#include "vehicle_list_model.h"
#include "window_ticker.h"

#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

namespace {

// A vehicle as the test server takes it: the plate, plus any further column values keyed by their
// ARACLAR column names, such as ALISTUTARI or SATISTARIHI.
struct Vehicle {
  QString plate;
  QVariantMap extra;  // further columns
};

// The number returned is kept in ids as the vehicle's KAYITNO, and later tests compare it with the
// KAYITNO texts the list shows.
int addVehicle(int company, const Vehicle& v) {
  return TestServer::instance().addVehicle(company, v.plate, v.extra);
}

// Whole vehicles for a member, made by the server: `count` rows with plates "34 ABC 1"...
void addManyVehicles(int company, int count) {
  // The seq_1_to_N table yields one row per number from 1 to count, so each row takes its number
  // as plate suffix and as ALISTUTARI. For count 3 that gives "34 ABC 1", "34 ABC 2" and "34 ABC
  // 3" with purchase amounts 1, 2 and 3. For 40000 rows the amounts sum to 40000·40001/2 =
  // 800020000, which is the footer value the streaming test expects.
  TestServer::instance().exec(
      QString("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, MARKASI, ACIKLAMA, ALISTUTARI, "
              "SATISTARIHI) SELECT :S, CONCAT('34 ABC ', seq), 'MARKA', REPEAT('x', 200), seq, "
              "'2020-01-01' FROM seq_1_to_%1")
          .arg(count),
      {{":S", QString::number(company)}});
}

// Polls every 5 ms through qWait so the event loop keeps delivering rows and signals. It returns
// false if the list is still loading when the deadline passes, and callers wrap it in QVERIFY so
// that case fails the test.
bool waitLoaded(Tfrm_arac2& list, int timeoutMs = 20000) {
  QDeadlineTimer deadline(timeoutMs);
  while (list.isLoading() && !deadline.hasExpired()) QTest::qWait(5);
  return !list.isLoading();
}

// Collects one field's display text for every model row, in model row order, which is the order
// the ordering checks compare against.
QStringList shownColumn(Tfrm_arac2& list, const QString& field) {
  QStringList texts;
  for (int row = 0; row < list.model().rowCount(); ++row) texts << list.model().text(row, field);
  return texts;
}

// Found by object name. Callers dereference the result directly, so a renamed box crashes the test
// instead of failing it.
QLineEdit* searchBox(Tfrm_arac2& list) { return list.findChild<QLineEdit*>("edt_ara"); }

// What the window says above the grid; empty: nothing.
QString noticeOf(Tfrm_arac2& list) {
  // A missing label and a hidden label both give an empty string, so "no notice" compares equal to
  // QString().
  const auto* label = list.findChild<QLabel*>("lbl_durum");
  return label && !label->isHidden() ? label->text() : QString();
}
// The notice expected whenever a load fails and the rows of the previous complete load stay on
// screen.
const QString kListKept = "Liste yüklenemedi: son tamamlanan liste gösteriliyor.";

// Turns the field name into the model's column index before asking the footer, so the check
// follows the column even after it has been moved on screen.
QString footerUnder(Tfrm_arac2& list, const QString& field) {
  return list.findChild<GridFooter*>("footer")->textUnder(list.model().columnOf(field));
}

// Minimal CSV reading: ";" between fields, quoted fields with doubled quotes, CRLF rows.
QList<QStringList> parseCsv(QString text) {
  // A leading U+FEFF byte order mark is dropped so that the first header name compares equal to
  // its field name.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  // Starts with one empty row so the first field already has a row to go into.
  QList<QStringList> rows{{}};
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      // Inside quotes, a doubled quote stands for one literal quote, and the second quote is
      // skipped by advancing i.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        // A single quote inside quotes ends the quoted part, and later characters are appended to
        // the same field.
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      // A quote outside quotes starts quoting wherever it appears, not only at the start of a
      // field.
      quoted = true;
    } else if (c == ';') {
      rows.last() << field;
      field.clear();
    } else if (c == '\r') {
    } else if (c == '\n') {
      // A line feed ends both the field and the row. A carriage return is skipped only outside
      // quotes, so an "\r" inside a quoted field survives into the field text.
      rows.last() << field;
      field.clear();
      rows.append(QStringList{});
    } else {
      field += c;
    }
  }
  // A final line feed leaves an empty row behind, and that row is removed here so the row count
  // equals the header plus the data rows.
  if (rows.last().isEmpty()) rows.removeLast();
  return rows;
}

// Runs the unzip tool with -p, which writes a single archive member to standard output. It waits
// up to 30 s. If the tool is missing or fails, the output is empty and the content checks that
// follow fail.
QByteArray unzipped(const QString& archive, const QString& member) {
  QProcess unzip;
  unzip.start("unzip", {"-p", archive, member});
  unzip.waitForFinished(30000);
  return unzip.readAllStandardOutput();
}

// An export source built in memory: `rows` of texts as the server sends them, a null array
// standing for NULL.
ExportSource sourceOf(const QList<ResultField>& fields, const QList<QList<QByteArray>>& rows) {
  // The arena is held by the source through a shared pointer, so the row pointers pushed below
  // stay usable for as long as the source exists.
  auto arena = std::make_shared<RowArena>();
  // The rows member starts empty and is filled one arena row per input row.
  ExportSource source{fields, {}, arena};
  std::vector<const char*> values;
  std::vector<unsigned long> lengths;
  for (const auto& row : rows) {
    // The two vectors are reused for each row and cleared first, so no cell from an earlier row
    // leaks into a shorter one.
    values.clear();
    lengths.clear();
    for (const QByteArray& cell : row) {
      // A null QByteArray becomes a null pointer, which marks SQL NULL. An empty but non-null
      // array such as QByteArray("") instead gives a zero-length value.
      values.push_back(cell.isNull() ? nullptr : cell.constData());
      lengths.push_back(static_cast<unsigned long>(cell.size()));
    }
    // The column count passed is this row's own size, so rows of different lengths are stored as
    // they are given.
    source.rows.push_back(arena->append(values.data(), lengths.data(), int(row.size())));
  }
  return source;
}

// The mode bits of the file at `path`.
unsigned modeOf(const QString& path) {
  // The stat buffer is zeroed first. A failed stat returns 0, which can never equal an expected
  // mode such as 0644, so the comparison then fails.
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits;
  // for example, 0100644 becomes 0644.
  return unsigned(info.st_mode & 07777);
}

// The files in `folder` whose names contain `part` (hidden ones too).
QStringList filesLike(const QString& folder, const QString& part) {
  // QDir::Hidden is included so that dot-named temporary files are counted too. The filter is a
  // substring match, so "iptal" matches both "iptal.xlsx" and any name that contains it.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(part);
}

// Holds the CSV separator, double quotes, angle brackets, an ampersand, apostrophes, a backslash
// and a dotless i. Each export format has to escape some of these characters and keep the rest
// literal.
const QString kTricky = "a;b \"tırnak\" <etiket> & 'x' \\ son";

}  // namespace

// QtTest runs each private slot as one test, in declaration order. initTestCase runs once and init
// runs before every test. The server data, db and the temporary folder are shared across all
// tests, so each test that adds rows or locks tables undoes that itself.
class VehicleListTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  // The working folder for every test. The saved layout file and all export files are written
  // here.
  QTemporaryDir folder;
  // Opened once in initTestCase and used by most tests. The timeout tests build their own Database
  // with shorter settings.
  std::unique_ptr<Database> db;
  // Company codes of the three members. member owns the five fixture vehicles, other owns two
  // vehicles that must never appear, and empty owns none.
  int member = 0, other = 0, empty = 0;
  QMap<QString, int> ids;  // plate -> KAYITNO

  // The state the editor shows (its header text), and the editor closed again; a new vehicle
  // asks before it is left.
  QString openEditor(const std::function<void()>& command) {
    // Answers yes to the one question that leaving a new vehicle asks. The answer list is cleared
    // afterwards so that an unused answer cannot reach a later dialog.
    QString state;
    dialogs.answers << true;
    const QString opened =
        runWithModal(command, [&](QWidget* editor) { state = editorState(editor); });
    dialogs.answers.clear();
    // When something other than the editor opened, its name is returned instead of a state, so the
    // caller's QCOMPARE shows what appeared.
    return opened == "Tfrm_arackayit" ? state : opened;
  }

  // Returns the text of the first label showing one of the two editor headers, or an empty string
  // when neither is shown.
  static QString editorState(QWidget* editor) {
    for (auto* label : editor->findChildren<QLabel*>())
      if (QStringList{"KAYIT KİLİTLİ", "YENİ ARAC KAYDI"}.contains(label->text()))
        return label->text();
    return {};
  }

  // Sets both the company and the user record number to the same code. memberWithoutVehicles
  // relies on this when it expects kullanici_kayitno to come back as the company code.
  void signInAs(int company) {
    shared().SIRKET = QString::number(company);
    shared().kullanici_kayitno = QString::number(company);
  }

 private Q_SLOTS:
  // Resets the server and builds the fixture: three members, five vehicles for member and two for
  // other.
  void initTestCase() {
    initTestEnvironment();
    auto& server = TestServer::instance();
    server.reset();
    member = server.addMember("bayi@ornek.com.tr", "Gizli.123", "A", "ORNEK");
    other = server.addMember("baska@ornek.com.tr", "Gizli.123", "A", "BASKA");
    empty = server.addMember("bos@ornek.com.tr", "Gizli.123", "A", "BOS");
    const QList<Vehicle> mine{
        {"34 ABC 123",
         {{"ALISTUTARI", 12500.5},
          {"SATISTUTARI", 2000.0},
          {"ONERILENSATISTUTARI", 2500.0},
          {"MASRAFTOPLAMI", 100.25},
          {"KOMISYONTUTARI", 50.0},
          {"SATISTARIHI", QDate(2017, 3, 5)},
          {"ACIKLAMA", kTricky}}},
        {"06 IŞI 07", {{"ALISTUTARI", 1000.0}, {"SATISTUTARI", -2500.0}}},
        {"34 KIZ 12", {{"ALISTUTARI", 0.25}}},
        {"34 DEF 456", {}},
        {"35_X 1", {}},
    };
    // ids keeps each KAYITNO in insertion order. The list orders on KAYITNO, so "34 ABC 123" is
    // the oldest and "35_X 1" the newest of member's rows.
    for (const Vehicle& v : mine) ids[v.plate] = addVehicle(member, v);
    // The large amount and the quote in the plate of other's vehicles would show up in member's
    // sums or searches if the company filter ever failed.
    ids["34 BBB 1"] = addVehicle(other, {"34 BBB 1", {{"ALISTUTARI", 99999.0}}});
    ids["35 O'B 1"] = addVehicle(other, {"35 O'B 1", {}});
    db = std::make_unique<Database>(server.settings());
    // The presenter is attached before the database opens, so failures during open already reach
    // the scripted dialogs.
    FailurePresenter::attach(*db);
    QVERIFY(db->open());
  }
  // Clears the recorded dialogs and the shared values before each test. It also points the working
  // folder at the temporary directory and removes any saved layout, so a layout saved by one test
  // never shapes the next one.
  void init() {
    dialogs.clear();
    resetSharedValues();
    shared().PROGRAMINCALISMAYERI = folder.path();
    QFile::remove(folder.filePath("ARACTABLOAYAR.ini"));
    // Removes the " YEN " vehicles that the editor tests add, in case an earlier test stopped
    // before its own cleanup.
    TestServer::instance().exec("DELETE FROM ARACLAR WHERE PLAKASI LIKE '% YEN %'");
    signInAs(member);
  }

  // Checks the opening state: title, maximized state, tooltips, shortcuts, the column set,
  // formatting, and that Esc closes the window.
  void windowShowsItsControls() {
    Tfrm_arac2 list(*db);
    // Constructing the window registers it in the shared values, and the Esc check at the end
    // shows that this reference is cleared when the window closes.
    QCOMPARE(shared().frm_arac2, &list);
    list.show();
    QVERIFY(waitLoaded(list));
    QCOMPARE(list.windowTitle(), "Galvora - Araçlar");
    QVERIFY(list.windowState() & Qt::WindowMaximized);
    const QMap<QString, QString> hints{
        {"btn_yeni", "Yeni Kayit F2"},      {"btn_degistir", "Düzenle- Değiştir F4"},
        {"btn_sil", "Kayit Sil  Ctrl+Del"}, {"btn_kapat", "Kapat  Ctrl+K"},
        {"edt_ara", "Hızlı Arama Yap"},     {"BTN_GUNCELLE", "Güncelle"}};
    // Each hint is looked up by object name. A missing widget dereferences null here instead of
    // failing cleanly.
    for (auto it = hints.begin(); it != hints.end(); ++it)
      QCOMPARE(list.findChild<QWidget*>(it.key())->toolTip(), it.value());
    QCOMPARE(searchBox(list)->text(), QString());
    const QMap<QString, QKeySequence> keys{{"Yeni1", QKeySequence(Qt::Key_F2)},
                                           {"Deitir1", QKeySequence(Qt::Key_F4)},
                                           {"Sil1", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
                                           {"Kapat1", QKeySequence(Qt::CTRL | Qt::Key_K)}};
    for (auto it = keys.begin(); it != keys.end(); ++it)
      QCOMPARE(list.findChild<QAction*>(it.key())->shortcut(), it.value());
    QCOMPARE(list.findChild<QAction*>("Kapat1")->text(), "    Kapat   ");
    QCOMPARE(list.findChild<QAction*>("abloAyarlarnKaydet1")->text(), "Tablo Ayarlarını Kaydet");

    // Columns, headers and widths as the list starts, over the member's rows only.
    const QHeaderView* header = list.grid().horizontalHeader();
    // The grid shows 34 columns, while the model keeps all 186 fields the query returns. The
    // exports write all 186.
    QCOMPARE(list.model().columnCount(), 34);
    QCOMPARE(list.model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "KNO");
    // The KNO column opens at width 42. A saved layout and the damaged-layout cases keep the same
    // width.
    QCOMPARE(header->sectionSize(0), 42);
    const int price = list.model().columnOf("ONERILENSATISTUTARI");
    QCOMPARE(price, 12);
    QCOMPARE(list.model().headerData(price, Qt::Horizontal, Qt::DisplayRole).toString(),
             "ÖNERİLEN FIYAT");
    QCOMPARE(header->sectionSize(price), 108);
    // Five rows: member's vehicles only, with neither of other's two.
    QCOMPARE(list.model().rowCount(), 5);
    QVERIFY(!shownColumn(list, "PLAKASI").contains("34 BBB 1"));
    // Plain texts: no thousands separators, the regional decimal separator and short date.
    const int row = shownColumn(list, "PLAKASI").indexOf("34 ABC 123");
    // The grid shows 12500.5 with a comma decimal, no grouping and no trailing zero. The date
    // appears without a leading zero on the day. The exports use "12.500,50" and "05.03.2017"
    // instead.
    QCOMPARE(list.model().text(row, "ALISTUTARI"), "12500,5");
    QCOMPARE(list.model().text(row, "SATISTARIHI"), "5.03.2017");
    QCOMPARE(list.model().fields().size(), 186);  // the query selects every column
    QVERIFY(dialogs.shown.isEmpty());

    // Esc closes the window, and the shared reference goes with it.
    QTest::keyClick(&list.grid(), Qt::Key_Escape);
    QVERIFY(!list.isVisible());
    QVERIFY(shared().frm_arac2.isNull());
  }

  // The expected plates are listed in display order. A non-empty search orders by KAYITNO
  // ascending, while the empty search, which reloads everything, orders by KAYITNO descending.
  void search_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("plates");  // in the order shown
    QTest::addColumn<bool>("focusInSearchBox");
    QTest::newRow("two digits: prefix, lowest first")
        << "34" << QStringList{"34 ABC 123", "34 KIZ 12", "34 DEF 456"} << false;
    QTest::newRow("lower case") << "34 abc" << QStringList{"34 ABC 123"} << false;
    QTest::newRow("lower case i is the database's I")
        << "34 kiz" << QStringList{"34 KIZ 12"} << false;
    QTest::newRow("Turkish letters") << "06 ışı" << QStringList{"06 IŞI 07"} << false;
    // The quote must be treated as a plain character in the search: no rows and no error dialog.
    QTest::newRow("quote is just a letter") << "34'" << QStringList{} << true;
    QTest::newRow("another member's quote") << "35 o'" << QStringList{} << true;
    // "%12" matches any plate containing "12", so it finds both "34 ABC 123" and "34 KIZ 12".
    QTest::newRow("percent is a wildcard")
        << "%12" << QStringList{"34 ABC 123", "34 KIZ 12"} << false;
    // "_" matches any single character. Only the company filter keeps out the other member's "35
    // O'B 1", which "35_" would also match.
    QTest::newRow("underscore is a wildcard") << "35_" << QStringList{"35_X 1"} << false;
    QTest::newRow("no hits") << "99" << QStringList{} << true;
    QTest::newRow("empty: all, newest first")
        << "" << QStringList{"35_X 1", "34 DEF 456", "34 KIZ 12", "06 IŞI 07", "34 ABC 123"}
        << false;
  }
  // Runs one search and checks the rows shown, where the focus ends up, and that a refresh repeats
  // the exact same query.
  void search() {
    QFETCH(QString, typed);
    QFETCH(QStringList, plates);
    QFETCH(bool, focusInSearchBox);
    Tfrm_arac2 list(*db);
    list.show();
    // Waits for the window to be active so that the focus check compares against a real focus
    // widget.
    QVERIFY(QTest::qWaitForWindowActive(&list));
    QVERIFY(waitLoaded(list));
    // The focus starts on the grid, so the check below can tell whether an empty result moved the
    // focus to the search box.
    list.grid().setFocus();
    // The box starts empty, and setting the text it already has changes nothing. The empty case
    // therefore types "x" first and then clears it, which causes a real change and a reload.
    searchBox(list)->setText(typed.isEmpty() ? "x" : typed);
    if (typed.isEmpty()) searchBox(list)->setText(typed);
    QVERIFY(waitLoaded(list));
    QCOMPARE(shownColumn(list, "PLAKASI"), plates);
    // According to the data rows, the focus moves to the search box only when the search finds
    // nothing.
    QCOMPARE(QApplication::focusWidget() == searchBox(list), focusInSearchBox);
    QVERIFY(dialogs.shown.isEmpty());
    // The refresh re-runs exactly this query.
    const ListQuery before = list.currentQuery();
    // The SQL comparison shows that a refresh re-runs the stored query instead of building a new
    // one from the box.
    list.refreshCurrentQuery();
    QVERIFY(waitLoaded(list));
    QCOMPARE(list.currentQuery().sql, before.sql);
    QCOMPARE(shownColumn(list, "PLAKASI"), plates);
  }

  // Setting the box to the placeholder text starts no load. Clicking the box empties it, and
  // emptying it loads the full list.
  void placeholderRunsNoQueryAndClickEmptiesIt() {
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    QVERIFY(waitLoaded(list));
    searchBox(list)->setText("99");
    QVERIFY(waitLoaded(list));
    QCOMPARE(list.model().rowCount(), 0);
    list.grid().setFocus();
    searchBox(list)->setText(Tfrm_arac2::kPlaceholder);  // no query: the empty list stays
    // Checked right after setText: a query would already count as loading at this point.
    QVERIFY(!list.isLoading());
    QCOMPARE(list.model().rowCount(), 0);
    QCOMPARE(QApplication::focusWidget(), searchBox(list));
    QTest::mouseClick(searchBox(list), Qt::LeftButton);
    QCOMPARE(searchBox(list)->text(), QString());
    QVERIFY(waitLoaded(list));
    // Five rows again, newest first, because an emptied box loads everything in descending KAYITNO
    // order.
    QCOMPARE(list.model().rowCount(), 5);
    QCOMPARE(list.model().text(0, "PLAKASI"), "35_X 1");  // newest first
  }

  // The refresh button clears any search and reloads member's whole list in descending KAYITNO
  // order.
  void refreshButtonLoadsAllNewestFirst() {
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    searchBox(list)->setText("34");
    QVERIFY(waitLoaded(list));
    // Clicked through the mouse so the button's own signal path is tested, and not just the
    // handler.
    QTest::mouseClick(list.findChild<QWidget*>("BTN_GUNCELLE"), Qt::LeftButton);
    QVERIFY(waitLoaded(list));
    QCOMPARE(searchBox(list)->text(), QString());
    QCOMPARE(list.model().rowCount(), 5);
    QCOMPARE(list.model().text(0, "PLAKASI"), "35_X 1");
    QVERIFY(list.currentQuery().sql.contains("ORDER BY KAYITNO DESC"));
  }

  // Column sums for the fixture: ALISTUTARI is 12500.5 + 1000 + 0.25 = 13500.75, and SATISTUTARI
  // is 2000 − 2500 = −500. After searching "34" the sum is 12500.5 + 0.25 = 12500.75, because "34
  // DEF 456" has no purchase amount.
  void footerSumsFollowTheirColumns() {
    Tfrm_arac2 list(*db);
    list.resize(1400, 600);
    list.show();
    QVERIFY(waitLoaded(list));
    // The KAYITNO footer shows a row count with a label, not a sum.
    QCOMPARE(footerUnder(list, "KAYITNO"), "K.SAYISI: 5");
    QCOMPARE(footerUnder(list, "ALISTUTARI"), "13500,75");
    QCOMPARE(footerUnder(list, "SATISTUTARI"), "-500");
    QCOMPARE(footerUnder(list, "ONERILENSATISTUTARI"), "2500");
    QCOMPARE(footerUnder(list, "MASRAFTOPLAMI"), "100,25");
    QCOMPARE(footerUnder(list, "KOMISYONTUTARI"), "50");
    // Columns that have no summary show an empty footer.
    QCOMPARE(footerUnder(list, "PLAKASI"), QString());
    searchBox(list)->setText("34");
    QVERIFY(waitLoaded(list));
    QCOMPARE(footerUnder(list, "KAYITNO"), "K.SAYISI: 3");
    QCOMPARE(footerUnder(list, "ALISTUTARI"), "12500,75");

    // Each sum stays under its column when columns move and change width.
    auto* footer = list.findChild<GridFooter*>("footer");
    // SATISTUTARI is moved to the first visual position and widened to 200. Its footer cell must
    // start at the header section's left edge, mapped through global coordinates into footer
    // coordinates, and must share the new width.
    QHeaderView* header = list.grid().horizontalHeader();
    const int column = list.model().columnOf("SATISTUTARI");
    header->moveSection(header->visualIndex(column), 0);
    header->resizeSection(column, 200);
    const QPoint left = footer->mapFromGlobal(
        header->mapToGlobal(QPoint(header->sectionViewportPosition(column), 0)));
    QCOMPARE(footer->cellRect(column).x(), left.x());
    QCOMPARE(footer->cellRect(column).width(), 200);
  }

  // Wildcards, a bare prefix, text that tries to break out of a quoted string, and the empty
  // search: none of them may reveal other's vehicles.
  void otherMembersNeverAppear_data() {
    QTest::addColumn<QString>("typed");
    for (const QString& t :
         QStringList{"%", "_", "34", "35", "' OR '1'='1", "%' OR SIRKETKODU <> '", ""})
      QTest::newRow(qPrintable(t.isEmpty() ? "(empty)" : t)) << t;
  }
  void otherMembersNeverAppear() {
    QFETCH(QString, typed);
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    // Typing "x" first makes sure even the empty case changes the box and runs a query.
    searchBox(list)->setText("x");
    searchBox(list)->setText(typed);
    QVERIFY(waitLoaded(list));
    const QStringList plates = shownColumn(list, "PLAKASI");
    QVERIFY(!plates.contains("34 BBB 1"));
    QVERIFY(!plates.contains("35 O'B 1"));
    QVERIFY(dialogs.shown.isEmpty());
  }

  // The current row is 34 KIZ 12, and row 2 is selected as well. Every command must open the
  // editor on the current row and ignore the extra selection.
  void commandsOpenTheEditorOnTheFocusedRow() {
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    searchBox(list)->setText("34");
    QVERIFY(waitLoaded(list));
    list.grid().setCurrentIndex(list.model().index(1, 0));  // 34 KIZ 12
    list.grid().selectionModel()->select(list.model().index(2, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The text form of KAYITNO, which is how arac_kayitno and the grid cells both hold it.
    const QString focused = QString::number(ids["34 KIZ 12"]);
    // The editor saves a new vehicle and is left with its own close button: it re-runs the
    // list's query, which keeps its filter and order.
    int added = 0;
    // Inside the modal editor, two vehicles are added and the window's refreshCurrentQuery is
    // called by name through the meta-object system, so that function must be invokable. Only "34
    // YEN 1" matches the "34" filter, and it lands last because the search orders by KAYITNO
    // ascending.
    QCOMPARE(runWithModal([&] { list.btn_degistirClick(); },
                          [&](QWidget* editor) {
                            QCOMPARE(shared().arac_kayitno, focused);
                            QCOMPARE(editorState(editor), "KAYIT KİLİTLİ");
                            added = addVehicle(member, {"34 YEN 1", {}});
                            addVehicle(member, {"06 YEN 2", {}});
                            QVERIFY(QMetaObject::invokeMethod(shared().frm_arac2.data(),
                                                              "refreshCurrentQuery"));
                          }),
             "Tfrm_arackayit");
    QVERIFY(waitLoaded(list));
    QCOMPARE(shownColumn(list, "PLAKASI"),
             (QStringList{"34 ABC 123", "34 KIZ 12", "34 DEF 456", "34 YEN 1"}));
    // After the refresh the focus is still on 34 KIZ 12.
    QCOMPARE(list.model().text(list.grid().currentIndex().row(), "KAYITNO"), focused);

    // Closed another way: the grid keeps what it showed.
    TestServer::instance().exec("DELETE FROM ARACLAR WHERE KAYITNO = :K", {{":K", added}});
    // The added vehicle has already been deleted on the server. The grid still counts 4 rows
    // because closing the editor any way other than through a saved refresh reads nothing again.
    QCOMPARE(openEditor([&] { list.btn_yeniClick(); }), "YENİ ARAC KAYDI");
    QCOMPARE(list.model().rowCount(), 4);
    QCOMPARE(openEditor([&] { list.btn_silClick(); }), "KAYIT KİLİTLİ");
    QCOMPARE(shared().arac_kayitno, focused);
    // A double click on row 0 opens the editor on "34 ABC 123", which is the first row of the "34"
    // search.
    QCOMPARE(openEditor([&] {
               QTest::mouseDClick(list.grid().viewport(), Qt::LeftButton, {},
                                  list.grid().visualRect(list.model().index(0, 0)).center());
             }),
             "KAYIT KİLİTLİ");
    QCOMPARE(shared().arac_kayitno, QString::number(ids["34 ABC 123"]));
    // F2 reaches the window also from the search box.
    list.activateWindow();
    // After the modal windows the list has to be active again for the F2 key to reach it through
    // the search box.
    QVERIFY(QTest::qWaitForWindowActive(&list));
    searchBox(list)->setFocus();
    QCOMPARE(openEditor([&] { QTest::keyClick(searchBox(list), Qt::Key_F2); }), "YENİ ARAC KAYDI");
    // Removes both added vehicles here as well, so later tests in this run see the five fixture
    // rows.
    TestServer::instance().exec("DELETE FROM ARACLAR WHERE PLAKASI LIKE '% YEN %'");
  }

  // With no rows to open, every command opens the editor as a new record, even though arac_kayitno
  // holds the stale value "eski".
  void memberWithoutVehicles() {
    signInAs(empty);
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    QCOMPARE(list.model().rowCount(), 0);
    QCOMPARE(footerUnder(list, "KAYITNO"), "K.SAYISI: 0");
    shared().arac_kayitno = "eski";
    for (const auto& command : {&Tfrm_arac2::cxGrid1DBTableView1DblClick,
                                &Tfrm_arac2::btn_degistirClick, &Tfrm_arac2::btn_silClick})
      QCOMPARE(openEditor([&] { (list.*command)(); }), "YENİ ARAC KAYDI");
    // Run twice to show that the user details command sets the member's own record number on every
    // call, not only on the first one.
    for (int round = 0; round < 2; ++round) {  // the member's own record, every time
      shared().kullanici_kayitno = "baska";
      QCOMPARE(runWithModal([&] { list.KullancBilgileri1Click(); }), "Tfrm_kullanicikaydi");
      QCOMPARE(shared().kullanici_kayitno, QString::number(empty));
    }
  }

  // Typing into the grid moves the focus to the first plate in the focused column that starts with
  // the typed text, ignoring case. A key that would leave no match is rejected.
  void incrementalSearchInTheFocusedColumn() {
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    QVERIFY(waitLoaded(list));
    VehicleGrid& grid = list.grid();
    grid.setFocus();
    grid.setCurrentIndex(list.model().index(0, list.model().columnOf("PLAKASI")));
    // "34 k" reaches "34 KIZ 12". Backspace takes away the "k", and then "d" makes "34 d", which
    // moves to "34 DEF 456".
    QTest::keyClicks(&grid, "34 k");
    QCOMPARE(list.model().text(grid.currentIndex().row(), "PLAKASI"), "34 KIZ 12");
    QTest::keyClick(&grid, Qt::Key_Backspace);
    QTest::keyClicks(&grid, "d");
    QCOMPARE(list.model().text(grid.currentIndex().row(), "PLAKASI"), "34 DEF 456");
    QTest::keyClicks(&grid, "q");  // no plate goes on so: the letter is not taken
    QCOMPARE(grid.searchText(), "34 d");
  }

  // The inner block destroys the first window before the file is read. Only the state at the
  // moment of saving is checked: the moved PLAKASI, the 140-wide MARKASI, the hidden RENK and the
  // descending sort on MARKASI.
  void layoutIsSavedAndRestored() {
    GridLayout changed;
    {
      Tfrm_arac2 list(*db);
      list.show();
      QVERIFY(waitLoaded(list));
      searchBox(list)->setText("34");  // a search is not part of the layout
      QVERIFY(waitLoaded(list));
      QHeaderView* header = list.grid().horizontalHeader();
      // moveSection takes a visual index. PLAKASI's logical index is usable here because a freshly
      // opened grid has visual and logical order equal.
      header->moveSection(list.model().columnOf("PLAKASI"), 0);
      header->resizeSection(list.model().columnOf("MARKASI"), 140);
      header->setSectionHidden(list.model().columnOf("RENK"), true);
      list.model().sort(list.model().columnOf("MARKASI"), Qt::DescendingOrder);
      changed = list.currentLayout();
      list.abloAyarlarnKaydet1Click();
      QCOMPARE(dialogs.messages, QStringList{Tfrm_arac2::kLayoutSaved});
      // Hidden after saving, so the reopened window must still show MODEL.
      header->setSectionHidden(list.model().columnOf("MODEL"), true);  // not saved
    }
    // The file lists columns in visual order in the header section, followed by one section per
    // column with its width, visibility and any summary. RENK keeps its default width of 64 while
    // hidden.
    QFile file(folder.filePath("ARACTABLOAYAR.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith("[GridView]"));
    QVERIFY(text.contains("Columns=PLAKASI,KAYITNO,"));
    QVERIFY(text.contains("[GridView.RENK]\nWidth=64\nVisible=false"));
    QVERIFY(
        text.contains("[GridView.KAYITNO]\nWidth=42\nVisible=true\nSummary=Count\n"
                      "SummaryText=K.SAYISI"));

    // A second window reads the saved layout. The earlier "34" search is not saved with it, so all
    // five rows load.
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    QCOMPARE(list.model().rowCount(), 5);  // the full list, not the search
    const GridLayout restored = list.currentLayout();
    // Every column's field, width and visibility must come back in the same order as saved.
    QCOMPARE(restored.columns.size(), changed.columns.size());
    for (qsizetype i = 0; i < changed.columns.size(); ++i) {
      QCOMPARE(restored.columns[i].field, changed.columns[i].field);
      QCOMPARE(restored.columns[i].width, changed.columns[i].width);
      QCOMPARE(restored.columns[i].visible, changed.columns[i].visible);
    }
    QCOMPARE(restored.sortField, "MARKASI");
    QVERIFY(restored.sortDescending);
    QVERIFY(!list.grid().isColumnHidden(list.model().columnOf("MODEL")));
    QCOMPARE(footerUnder(list, "KAYITNO"), "K.SAYISI: 5");
  }

  // A working folder that does not exist makes the save fail. The failure shows as exactly one
  // error and no success message.
  void savingIntoAMissingFolderFails() {
    shared().PROGRAMINCALISMAYERI = folder.filePath("yok/yok");
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    list.abloAyarlarnKaydet1Click();
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY(dialogs.errors.first().startsWith("Tablo ayarları kaydedilemedi."));
  }

  // fields lists the expected column order, and an empty list means the default 34 columns. hidden
  // is the expected number of hidden sections.
  void damagedOrForeignLayout_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("fields");  // empty: the columns the list starts with
    QTest::addColumn<int>("hidden");
    const QByteArray head = "[GridView]\nFormat=Galvora.GridView/1\n";
    // A file that cannot be read as a layout at all must leave the default columns in place.
    QTest::newRow("binary garbage")
        << QByteArray("\x00\xff\x13[Grid\x00View]=\n", 14) << QStringList{} << 0;
    QTest::newRow("foreign INI") << QByteArray("[Main]\nColumns=KAYITNO\n") << QStringList{} << 0;
    QTest::newRow("another format")
        << QByteArray("[GridView]\nFormat=X/9\nColumns=KAYITNO\n") << QStringList{} << 0;
    // A column list in which no name is usable also falls back to the default columns.
    QTest::newRow("no column left") << head + "Columns=YOKBOYLE,,\n" << QStringList{} << 0;
    // YOKBOYLE is dropped as unknown, "motorno" is matched to MOTORNO from the query fields
    // without regard to case, the second PLAKASI is dropped, and the non-numeric width is ignored.
    // That leaves PLAKASI, MOTORNO.
    QTest::newRow("unknown names dropped, a table column created")
        << head + "Columns=YOKBOYLE,PLAKASI,motorno,PLAKASI\n[GridView.MOTORNO]\nWidth=abc\n"
        << QStringList{"PLAKASI", "MOTORNO"} << 0;
    // When every listed column would be hidden, all of them are shown instead, so the count of
    // hidden sections is 0.
    QTest::newRow("all hidden shows all")
        << head +
               "Columns=PLAKASI,KAYITNO\n[GridView.PLAKASI]\nVisible=false\n"
               "[GridView.KAYITNO]\nVisible=false\n"
        << QStringList{"PLAKASI", "KAYITNO"} << 0;
    // A width of −5 or 99999, an unknown summary and an unknown sort column are ignored. KAYITNO
    // keeps its width of 42 and its count, and only RENK's valid hidden flag is applied, giving 1
    // hidden section.
    QTest::newRow("bad width and summary keep defaults")
        << head +
               "Columns=KAYITNO,RENK\nSortColumn=YOK\n[GridView.KAYITNO]\nWidth=-5\n"
               "Summary=Bogus\n[GridView.RENK]\nVisible=false\nWidth=99999\n"
        << QStringList{"KAYITNO", "RENK"} << 1;
  }
  // Writes the raw bytes as the saved layout and opens the list on it. The checks confirm that no
  // data row sorts, rows still load, and that no dialog reports the damaged file.
  void damagedOrForeignLayout() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, fields);
    QFETCH(int, hidden);
    QFile file(folder.filePath("ARACTABLOAYAR.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    QStringList shown;
    for (const GridColumn& c : list.model().columns()) shown << c.field;
    if (fields.isEmpty()) {
      QCOMPARE(shown.size(), 34);
    } else {
      QCOMPARE(shown, fields);
    }
    QCOMPARE(list.grid().horizontalHeader()->hiddenSectionCount(), hidden);
    if (shown.contains("KAYITNO")) {
      QCOMPARE(list.grid().horizontalHeader()->sectionSize(list.model().columnOf("KAYITNO")), 42);
      QCOMPARE(footerUnder(list, "KAYITNO"), "K.SAYISI: 5");
    }
    // None of the data rows names a valid sort column, so the model must stay unsorted.
    QCOMPARE(list.model().sortColumn(), -1);
    QCOMPARE(list.model().rowCount(), 5);
    QVERIFY(dialogs.shown.isEmpty());
  }

  void exportOfASearchedList_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("xlsx") << int(ExportFormat::Xlsx);
    QTest::newRow("csv") << int(ExportFormat::Csv);
    QTest::newRow("html") << int(ExportFormat::Html);
    QTest::newRow("sql") << int(ExportFormat::Sql);
  }
  // Exports the one-row result of "34 abc" through the export dialog and checks the written file
  // format by format.
  void exportOfASearchedList() {
    QFETCH(int, format);
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    searchBox(list)->setText("34 abc");
    QVERIFY(waitLoaded(list));
    // The old file is removed first so a stale export cannot pass the checks.
    const QString path = folder.filePath("aktarim." + exportExtension(ExportFormat(format)));
    QFile::remove(path);
    const QString opened = runWithModal(
        [&] { list.ExceleAktar1Click(); },
        [&](QWidget* w) {
          auto* dialog = qobject_cast<ExportDialog*>(w);
          QVERIFY(dialog);
          dialog->setFormat(ExportFormat(format));
          dialog->setFileName(path);
          QTest::mouseClick(dialog->findChild<QPushButton*>("btn_aktar"), Qt::LeftButton);
          // QTRY polls while the export runs, until the dialog closes itself at the end.
          QTRY_VERIFY(!dialog->isVisible());
        });
    QCOMPARE(opened, "ExportDialog");
    QVERIFY(dialogs.shown.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString kayitno = QString::number(ids["34 ABC 123"]);

    switch (ExportFormat(format)) {
      case ExportFormat::Csv: {
        // The CSV holds all 186 query fields, not only the 34 grid columns. Each cell is looked up
        // by its position in the header row.
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes));
        QCOMPARE(rows.size(), 2);  // the header and the one row found
        QCOMPARE(rows[0].size(), 186);
        const auto cell = [&](const QString& field) { return rows[1][rows[0].indexOf(field)]; };
        QCOMPARE(cell("PLAKASI"), "34 ABC 123");
        QCOMPARE(cell("KAYITNO"), kayitno);
        // Exports use grouping and two decimals ("12.500,50") and a padded date ("05.03.2017"),
        // unlike the grid's "12500,5" and "5.03.2017".
        QCOMPARE(cell("ALISTUTARI"), "12.500,50");
        QCOMPARE(cell("SATISTUTARI"), "2.000,00");
        QCOMPARE(cell("SATISTARIHI"), "05.03.2017");
        QCOMPARE(cell("ACIKLAMA"), kTricky);
        // The NULL MOTORNO is written as an empty field.
        QCOMPARE(cell("MOTORNO"), QString());
        break;
      }
      case ExportFormat::Html: {
        const QString html = QString::fromUtf8(bytes);
        // One table row for the header and one for the vehicle.
        QCOMPARE(html.count("<tr>"), 2);
        // Quotes, angle brackets, the ampersand and the apostrophes are written as entities, while
        // the semicolon, the backslash and the dotless i stay literal.
        QVERIFY(html.contains(
            "<td>a;b &quot;tırnak&quot; &lt;etiket&gt; &amp; &#39;x&#39; \\ son</td>"));
        // Number cells carry the class "n", and their text is formatted the same way as in the
        // CSV.
        QVERIFY(html.contains("<td class=\"n\">12.500,50</td>"));
        QVERIFY(html.contains("<td>05.03.2017</td>"));
        QVERIFY(!html.contains("<etiket>"));
        break;
      }
      case ExportFormat::Sql: {
        auto& server = TestServer::instance();
        server.exec("DROP TABLE IF EXISTS EXPORT_TABLE");
        // The table is built like ARACLAR so the script's insert fits it. The comparison query
        // then needs exactly one exported row that equals its source row in text, number, date and
        // plate, with MOTORNO still NULL.
        server.exec("CREATE TABLE EXPORT_TABLE LIKE ARACLAR");
        // A failure returned from runScript carries its text, which QVERIFY2 prints.
        const auto failure = server.server().runScript(bytes, "vistakodata");
        QVERIFY2(!failure, qPrintable(failure ? failure->text : QString()));
        const QString compare =
            "SELECT COUNT(*) FROM EXPORT_TABLE e JOIN ARACLAR a ON a.KAYITNO = e.KAYITNO WHERE "
            "e.ACIKLAMA = a.ACIKLAMA AND e.ALISTUTARI = a.ALISTUTARI AND e.SATISTARIHI = "
            "a.SATISTARIHI AND e.PLAKASI = a.PLAKASI AND e.MOTORNO IS NULL";
        QCOMPARE(server.scalar("SELECT COUNT(*) FROM EXPORT_TABLE").toInt(), 1);
        QCOMPARE(server.scalar(compare).toInt(), 1);
        server.exec("DROP TABLE EXPORT_TABLE");
        break;
      }
      case ExportFormat::Xlsx: {
        // The three archive members are read with unzip and searched as XML text.
        const QString sheet = QString::fromUtf8(unzipped(path, "xl/worksheets/sheet1.xml"));
        const QString book = QString::fromUtf8(unzipped(path, "xl/workbook.xml"));
        const QString styles = QString::fromUtf8(unzipped(path, "xl/styles.xml"));
        QVERIFY(book.contains("name=\"Sheet 1\""));
        QVERIFY(sheet.contains("<oddFooter>Page &amp;P of &amp;N</oddFooter>"));
        // Numbers are stored as raw values with a dot decimal, and the display format comes from
        // the styles part.
        QVERIFY(sheet.contains("<v>12500.5</v>"));  // a real number
        QVERIFY(sheet.contains("<v>42799</v>"));    // 5 March 2017 as a date serial
        // In the element text only the angle brackets and the ampersand are escaped, while the
        // quotes and apostrophes stay literal.
        QVERIFY(sheet.contains("a;b \"tırnak\" &lt;etiket&gt; &amp; 'x' \\ son"));
        QVERIFY(sheet.contains("34 ABC 123"));
        // Two rows: the header and the one vehicle.
        QCOMPARE(sheet.count("<row "), 2);
        QVERIFY(styles.contains("formatCode=\"dd.mm.yyyy\""));
        QVERIFY(styles.contains("formatCode=\"#,###,##0.00\""));
        break;
      }
    }
  }

  // A path in a folder that does not exist makes the write fail. The failure shows as an error
  // naming the path, and no file appears.
  void exportFailureLeavesNoFile() {
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    const QString path = folder.filePath("yok/aktarim.csv");
    runWithModal([&] { list.ExceleAktar1Click(); },
                 [&](QWidget* w) {
                   auto* dialog = qobject_cast<ExportDialog*>(w);
                   dialog->setFormat(ExportFormat::Csv);
                   dialog->setFileName(path);
                   dialog->btn_aktarClick();
                   QTRY_COMPARE(dialogs.errors.size(), 1);
                 });
    QVERIFY(dialogs.errors.first().startsWith("Dosya yazılamadı: " + path));
    QVERIFY(!QFile::exists(path));

    // A cancelled export leaves the file of that name as it was, and nothing beside it.
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Xlsx}) {
      // Each round first writes "eski" as an existing file at the target name.
      const QString kept = folder.filePath("eski." + exportExtension(format));
      QFile old(kept);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("eski");
      old.close();
      // Built from the list's own loaded rows. exportRows is called directly, outside the dialog.
      ExportSource source{list.model().fields(), list.model().queryRows(), list.model().load()};
      ExportJob job{format, kept, {0, 1}, {}};
      ExportProgress progress;
      // The cancel flag is set before the export starts, so the call returns Cancelled without
      // replacing the existing file.
      progress.cancel = true;
      QCOMPARE(exportRows(source, job, &progress).outcome, ExportResult::Cancelled);
      QVERIFY(old.open(QIODevice::ReadOnly));
      QCOMPARE(old.readAll(), "eski");
      old.close();
    }
    // Exactly two files contain "eski": the two old files. No temporary file was left next to
    // them.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter("eski").size(), 2);
  }

  // The patterns group thousands with dots and separate decimals with a comma. −1234567.126 rounds
  // to −1.234.567,13, while −0.001 rounds to zero and loses its minus sign.
  void exportFormats_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::newRow("float") << 12500.5 << "#,###,##0.00"
                           << "12.500,50";
    QTest::newRow("negative") << -1234567.126 << "#,###,##0.00"
                              << "-1.234.567,13";
    QTest::newRow("small") << 0.25 << "#,###,##0.00"
                           << "0,25";
    QTest::newRow("integer") << 1234567.0 << "#,###,##0"
                             << "1.234.567";
    QTest::newRow("negative zero") << -0.001 << "#,###,##0.00"
                                   << "0,00";
    // Text after the digits, here " TL", is copied into the result unchanged.
    QTest::newRow("currency") << 2500.0 << "#,###,##0.00 TL"
                              << "2.500,00 TL";
  }
  // Besides the number case, the default date-time format pads every part, and the default time
  // format drops the seconds.
  void exportFormats() {
    QFETCH(double, value);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QCOMPARE(formatNumber(value, pattern, ExportSettings{}), text);
    const ExportSettings s;
    QCOMPARE(formatDateTime(QDateTime(QDate(2017, 3, 5), QTime(9, 7, 3)), s.dateTimeFormat, s),
             "05.03.2017 09:07:03");
    QCOMPARE(formatDateTime(QDateTime(QDate(2017, 3, 5), QTime(9, 7, 3)), s.timeFormat, s),
             "09:07");
  }

  // Cells a spreadsheet would read as a formula get a leading quote in CSV; numbers, dates and
  // the lone "-" of a field left unstated stay as they are. XLSX stores every text as a
  // string, which is never evaluated.
  void csvCellsNeverBecomeFormulas_data() {
    // The cell text goes into a Text column, next to a real number, an integer and a date whose
    // values start with "-" or are formatted.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("csv");
    QTest::newRow("formula") << QByteArray("=HYPERLINK(\"http://x\";\"tıkla\")")
                             << "'=HYPERLINK(\"http://x\";\"tıkla\")";
    QTest::newRow("plus") << QByteArray("+90 212 555") << "'+90 212 555";
    QTest::newRow("minus") << QByteArray("-2+3+cmd|' /C calc'!A0") << "'-2+3+cmd|' /C calc'!A0";
    QTest::newRow("at") << QByteArray("@SUM(A1:A9)") << "'@SUM(A1:A9)";
    // A leading tab or carriage return is followed by "=", so it also gets the quote prefix.
    QTest::newRow("tab") << QByteArray("\t=1+1") << "'\t=1+1";
    // parseCsv keeps "\r" only inside quotes, so this row also requires the exporter to quote the
    // field.
    QTest::newRow("carriage return") << QByteArray("\r=1+1") << "'\r=1+1";
    // A lone "-" is left as it is, even though it starts with a minus sign.
    QTest::newRow("not stated") << QByteArray("-") << "-";
    QTest::newRow("inside") << QByteArray("A=B+C") << "A=B+C";
    QTest::newRow("plain") << QByteArray("34 ABC 123") << "34 ABC 123";
    QTest::newRow("empty") << QByteArray("") << "";
  }
  // Writes the one row to CSV and to XLSX. Only the text cell may gain a quote prefix: "-2500" and
  // "-3" are numbers and come out as "-2.500,00" and "-3" without one.
  void csvCellsNeverBecomeFormulas() {
    QFETCH(QByteArray, text);
    QFETCH(QString, csv);
    const ExportSource source = sourceOf({{"ADI", FieldKind::Text},
                                          {"SATISTUTARI", FieldKind::Real},
                                          {"ADET", FieldKind::Integer},
                                          {"SATISTARIHI", FieldKind::Date}},
                                         {{text, "-2500", "-3", "2017-03-05"}});
    const QString path = folder.filePath("formul.csv");
    QCOMPARE(exportRows(source, {ExportFormat::Csv, path, {0, 1, 2, 3}, {}}).outcome,
             ExportResult::Done);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(file.readAll()));
    QCOMPARE(rows.size(), 2);
    // The real value is formatted with grouping and two decimals, while the integer keeps its
    // plain text.
    QCOMPARE(rows[1], (QStringList{csv, "-2.500,00", "-3", "05.03.2017"}));

    const QString book = folder.filePath("formul.xlsx");
    QCOMPARE(exportRows(source, {ExportFormat::Xlsx, book, {0, 1}, {}}).outcome,
             ExportResult::Done);
    const QString sheet = QString::fromUtf8(unzipped(book, "xl/worksheets/sheet1.xml"));
    // No formula element appears in the sheet, and the real value is stored as a number.
    QVERIFY(!sheet.contains("<f>"));
    QVERIFY(sheet.contains("<v>-2500</v>"));
  }

  // Every format gets the mode the user's umask gives a new file, as other programs' files do.
  void exportFileModeFollowsTheUmask_data() {
    // A new file's mode is 0666 with the umask bits removed: 022 gives 0644 and 027 gives 0640.
    QTest::addColumn<int>("format");
    QTest::newRow("xlsx") << int(ExportFormat::Xlsx);
    QTest::newRow("csv") << int(ExportFormat::Csv);
    QTest::newRow("html") << int(ExportFormat::Html);
    QTest::newRow("sql") << int(ExportFormat::Sql);
  }
  void exportFileModeFollowsTheUmask() {
    QFETCH(int, format);
    const ExportSource source = sourceOf({{"ADI", FieldKind::Text}}, {{"x"}});
    // The same single-cell source is written in each format.
    const QString path = folder.filePath("kip." + exportExtension(ExportFormat(format)));
    for (const auto& [mask, mode] : {std::pair{022u, 0644u}, std::pair{027u, 0640u}}) {
      // Removed each round so the mode comes from creating a new file, not from an old one.
      QFile::remove(path);
      // The umask applies to the whole process, so it is restored right after the call. exportRows
      // runs on this thread, so the call sees exactly this mask.
      const mode_t before = ::umask(mask);
      const ExportResult result = exportRows(source, {ExportFormat(format), path, {0}, {}});
      ::umask(before);
      QCOMPARE(result.outcome, ExportResult::Done);
      QCOMPARE(QString::number(modeOf(path), 8), QString::number(mode, 8));
    }
  }

  // "İptal" of an XLSX export acts at once while rows are written and while the file is
  // packed: the outcome is "cancelled", nothing is at the chosen name, and the temporary file
  // goes once the packing ends.
  void xlsxCancelActsInEveryPhase_data() {
    // Cancels either halfway through writing the rows or once every row is written and only
    // packing remains.
    QTest::addColumn<bool>("whilePacking");
    QTest::newRow("rows") << false;
    QTest::newRow("packing") << true;
  }
  void xlsxCancelActsInEveryPhase() {
    QFETCH(bool, whilePacking);
    // Large enough that packing what the rows phase wrote takes seconds: a thousand distinct
    // rows of long texts, repeated.
    constexpr int kCount = 50000, kColumns = 40, kDistinct = 1000;
    // Forty text columns named ALAN0 to ALAN39.
    QList<ResultField> fields;
    for (int c = 0; c < kColumns; ++c) fields.append({QString("ALAN%1").arg(c), FieldKind::Text});
    auto arena = std::make_shared<RowArena>();
    ExportSource source{fields, {}, arena};
    // A fixed seed gives the same texts on every run.
    QRandomGenerator random(24);
    std::vector<QByteArray> cells(kColumns);
    std::vector<const char*> values(kColumns);
    std::vector<unsigned long> lengths(kColumns);
    std::vector<const std::uint8_t*> distinct;
    for (int r = 0; r < kDistinct; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        cells[c].clear();
        // Each cell joins six random 64-bit numbers written in base 36, so the thousand distinct
        // rows do not shrink much when packed.
        for (int i = 0; i < 6; ++i) cells[c] += QByteArray::number(random.generate64(), 36);
        values[c] = cells[c].constData();
        lengths[c] = static_cast<unsigned long>(cells[c].size());
      }
      distinct.push_back(arena->append(values.data(), lengths.data(), kColumns));
    }
    // The 50000 rows reuse the thousand stored rows as pointers, so the source stays small in
    // memory while the export still writes 50000 rows.
    for (int r = 0; r < kCount; ++r) source.rows.push_back(distinct[std::size_t(r % kDistinct)]);
    const QString path = folder.filePath("iptal.xlsx");
    QFile::remove(path);
    ExportJob job{ExportFormat::Xlsx, path, {}, {}};
    for (int c = 0; c < kColumns; ++c) job.fields << c;
    ExportProgress progress;
    ExportResult result;
    std::atomic<bool> done{false};
    QElapsedTimer started;
    started.start();
    // The export runs on its own thread. This thread watches rowsDone and sets the cancel flag,
    // and done tells it when exportRows has returned.
    std::thread worker([&] {
      result = exportRows(source, job, &progress);
      done = true;
    });
    // 25000 rows for the rows phase, or all 50000 for packing, which begins only after every row
    // is written.
    const qint64 cancelAt = whilePacking ? kCount : kCount / 2;
    QDeadlineTimer deadline(120000);
    while (progress.rowsDone < cancelAt && !done && !deadline.hasExpired()) QThread::usleep(200);
    // The export must still be running when cancel is set. Otherwise the timing below would
    // measure nothing.
    QVERIFY(!done);
    qInfo("rows phase %s after %lld ms", whilePacking ? "over" : "half-way",
          qlonglong(started.elapsed()));
    QElapsedTimer acted;
    acted.start();
    progress.cancel = true;
    while (!done && acted.elapsed() < 60000) QThread::usleep(200);
    // The export has to return within one second of the flag being set.
    const qint64 took = acted.elapsed();
    qInfo("cancel took %lld ms", qlonglong(took));
    worker.join();
    QCOMPARE(result.outcome, ExportResult::Cancelled);
    QVERIFY2(took < 1000, qPrintable(QString("cancel took %1 ms").arg(took)));
    // Nothing may be at the chosen name, and within 60 s no file containing "iptal" may remain,
    // hidden temporary files included.
    QVERIFY(!QFile::exists(path));
    QTRY_VERIFY_WITH_TIMEOUT(filesLike(folder.path(), "iptal").isEmpty(), 60000);
  }

  // An export asked for while the list is still loading waits for the whole result (even
  // before the first rows, when the columns are not known yet). A load that does not complete
  // (its link lost and the list loaded again, or a failure) writes no file and says why.
  void exportWaitsForTheWholeLoad_data() {
    // The number of reader sessions killed. 0: the load completes. 1: the list reconnects and
    // loads again silently. 2: the second loss ends the load with a failure.
    QTest::addColumn<int>("linksLost");
    QTest::newRow("completes, columns not known yet") << 0;
    QTest::newRow("loaded again") << 1;
    QTest::newRow("fails after loading again") << 2;
  }
  // The export dialog must wait for the whole load. Only a load that completes writes a file: the
  // header plus 3000 rows with all 186 fields.
  void exportWaitsForTheWholeLoad() {
    QFETCH(int, linksLost);
    auto& server = TestServer::instance();
    // The address includes linksLost, so each data row gets a member of its own.
    const int big =
        server.addMember(QString("bekle%1@ornek.com.tr").arg(linksLost), "Gizli.123", "A", "BEKLE");
    addManyVehicles(big, 3000);
    signInAs(big);
    const QString path = folder.filePath("bekle.csv");
    QFile::remove(path);
    // Returns the newest process ID running the list's query, or 0 when there is none.
    const auto readerSession = [&] {
      return server
          .scalar(
              "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE "
              "'SELECT * FROM ARACLAR%' ORDER BY ID DESC LIMIT 1")
          .toULongLong();
    };
    // The list's statement waits behind the lock. Opened so, the load has neither columns nor
    // rows yet; refreshed so, the columns of the last load are there, but none of its rows.
    Tfrm_arac2 list(*db);
    // With the table locked before the window opens, the query waits before any column is known.
    // In the other cases a first load completes and the refresh then waits with the old columns
    // but no rows.
    if (linksLost == 0) {
      server.exec("LOCK TABLES ARACLAR WRITE");
      list.show();
    } else {
      list.show();
      QVERIFY(waitLoaded(list));
      server.exec("LOCK TABLES ARACLAR WRITE");
      list.BTN_GUNCELLEClick();
    }
    QVERIFY(list.isLoading());
    // Session numbers grow: a newer one than the last killed is the list's current link (an
    // older one may still wait behind the lock for a search given up).
    qulonglong killed = 0;
    // The first call waits for any reader session. Each later call waits for a newer session than
    // the one killed before, which is the list's new link.
    const auto loseLink = [&] {
      QTRY_VERIFY(readerSession() > killed);
      killed = readerSession();
      server.killSession(killed);
    };
    runWithModal([&] { list.ExceleAktar1Click(); },
                 [&](QWidget* w) {
                   auto* dialog = qobject_cast<ExportDialog*>(w);
                   QVERIFY(dialog);
                   dialog->setFormat(ExportFormat::Csv);
                   dialog->setFileName(path);
                   // The first kill happens before the export starts and is recovered silently.
                   // The kill after the click is then the second one, which fails the load.
                   if (linksLost == 2) {
                     // The list has brought its link back once already (silently): the next
                     // loss ends the load with a failure.
                     loseLink();
                     // Waits until the list has reconnected, so the next kill hits the new link.
                     QTRY_VERIFY(readerSession() > killed);
                   }
                   dialog->btn_aktarClick();
                   QVERIFY(dialogs.shown.isEmpty());
                   if (linksLost > 0) loseLink();
                   if (linksLost == 0) {
                     // Releasing the lock lets the waiting load finish. The dialog then writes the
                     // file and closes itself.
                     server.exec("UNLOCK TABLES");
                     QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 60000);
                   } else {
                     QTRY_COMPARE_WITH_TIMEOUT(dialogs.errors,
                                               QStringList{ExportDialog::kLoadNotComplete}, 30000);
                     // The dialog stays open and is no longer running, so the user can try again.
                     QVERIFY(dialog->isVisible());
                     QVERIFY(!dialog->isRunning());
                   }
                 });
    // Releases the lock in every case, so later tests can read ARACLAR.
    server.exec("UNLOCK TABLES");
    if (linksLost == 0) {
      QVERIFY(dialogs.shown.isEmpty());
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QList<QStringList> rows = parseCsv(QString::fromUtf8(file.readAll()));
      // 3001 rows: the header plus 3000 vehicles.
      QCOMPARE(rows.size(), 3001);
      QCOMPARE(rows[0].size(), 186);
    } else {
      QCOMPARE(dialogs.errors, QStringList{ExportDialog::kLoadNotComplete});
      // The list itself says so only when the load ends with a failure.
      QCOMPARE(dialogs.messages.contains(FailurePresenter::kConnectionProblem), linksLost == 2);
      QVERIFY(!QFile::exists(path));
    }
    // Waits for the list to settle before its rows are deleted.
    QVERIFY(waitLoaded(list));
    server.exec("DELETE FROM ARACLAR WHERE SIRKETKODU = :S", {{":S", QString::number(big)}});
  }

  // A newer search gives up an older load still streaming, and rows keep flowing while a
  // modal window is open.
  void searchTypedWhileALongLoadStreams() {
    // A newer search must abandon a load that is still streaming, and rows must keep arriving
    // while a modal window is open.
    auto& server = TestServer::instance();
    const int big = server.addMember("buyuk@ornek.com.tr", "Gizli.123", "A", "BUYUK");
    addManyVehicles(big, 40000);
    signInAs(big);
    Tfrm_arac2 list(*db);
    list.show();
    // Some rows have already arrived but the load is not finished when the search is typed.
    QTRY_VERIFY(list.model().rowCount() > 0);
    QVERIFY(list.isLoading());
    searchBox(list)->setText("34 ABC 777");
    QVERIFY(waitLoaded(list));
    // Plates are numbered 1 to 40000, so "34 ABC 777" matches 777 and 7770 to 7779, eleven plates
    // in KAYITNO order. 77700 and above do not exist.
    QCOMPARE(shownColumn(list, "PLAKASI"),
             (QStringList{"34 ABC 777", "34 ABC 7770", "34 ABC 7771", "34 ABC 7772", "34 ABC 7773",
                          "34 ABC 7774", "34 ABC 7775", "34 ABC 7776", "34 ABC 7777", "34 ABC 7778",
                          "34 ABC 7779"}));
    // The server runs nothing more for the abandoned load.
    QTRY_COMPARE(server
                     .scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                             "INFO LIKE 'SELECT * FROM ARACLAR%'")
                     .toInt(),
                 0);

    // Reloads all 40000 rows and opens the editor before the load ends. The check inside the modal
    // shows that rows keep arriving while it is open.
    list.BTN_GUNCELLEClick();
    QVERIFY(list.isLoading());
    // Answers yes to the question asked when a new vehicle is left.
    dialogs.answers << true;  // leaving the new vehicle
    QCOMPARE(runWithModal([&] { list.btn_yeniClick(); },
                          [&](QWidget*) { QVERIFY(waitLoaded(list, 60000)); }),
             "Tfrm_arackayit");
    QCOMPARE(list.model().rowCount(), 40000);
    // Over this many rows the sum is worked out off the window's thread (it may be there
    // already: the window waited for the editor meanwhile).
    QTRY_COMPARE(footerUnder(list, "ALISTUTARI"), "800020000");
    // Amounts 1 to 40000 sum to 40000·40001/2 = 800020000. QTRY is needed because over this many
    // rows the sum may arrive after the rows do.
    QVERIFY(dialogs.shown.isEmpty());
    server.exec("DELETE FROM ARACLAR WHERE SIRKETKODU = :S", {{":S", QString::number(big)}});
  }

  // Closing the list while its reader still waits for a frozen server's greeting gives the
  // window back at once.
  void closedWhileItsReaderConnects() {
    // A paused server leaves the reader waiting for the greeting. Closing and destroying the
    // window must still take under 200 ms.
    auto& server = TestServer::instance();
    server.pause();
    auto list = std::make_unique<Tfrm_arac2>(*db);
    list->show();
    // The wait gives the reader time to start connecting, so the close happens during that wait.
    QTest::qWait(150);
    QVERIFY(list->isLoading());
    QElapsedTimer clock;
    clock.start();
    list->close();
    list.reset();
    const qint64 took = clock.elapsed();
    // Resumed after timing, so the server's state cannot shorten the close.
    server.resume();
    QVERIFY2(took < 200, qPrintable(QString("closing took %1 ms").arg(took)));
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A keystroke against a server that stops answering: the window keeps painting and the
  // message comes within the timeout and two seconds, the reconnection and repeat included.
  void searchOnAPausedServerEndsInTime() {
    // With a two-second timeout, the failure must arrive within the timeout plus
    // Database::kGraceMs plus 500 ms. This includes reconnecting and repeating the query, and the
    // window must keep painting meanwhile.
    auto& server = TestServer::instance();
    Settings settings = server.settings();
    settings.timeoutSeconds = 2;
    Database slow(settings);
    FailurePresenter::attach(slow);
    QVERIFY(slow.open());
    Tfrm_arac2 list(slow);
    list.show();
    QVERIFY(waitLoaded(list));
    // Resumes the server if a check fails before the explicit resume, and is dismissed once that
    // resume has run.
    auto thaw = qScopeGuard([&] { server.resume(); });
    server.pause();
    WindowTicker ticker;
    QElapsedTimer clock;
    clock.start();
    searchBox(list)->setText("34");
    QVERIFY(waitLoaded(list, 15000));
    const qint64 took = clock.elapsed();
    QVERIFY2(ticker.gap() < timeBound(150), qPrintable(QString::number(ticker.gap())));
    QVERIFY2(took < 2000 + Database::kGraceMs + 500, qPrintable(QString::number(took)));
    // Each failure shows the query's name first and the connection message second.
    QCOMPARE(dialogs.shown, (QStringList{"qry_arac", FailurePresenter::kConnectionProblem}));
    // The last whole list stays, and the window says so.
    QCOMPARE(list.model().rowCount(), 5);
    // The five rows of the last complete load stay, and the notice explains why.
    QCOMPARE(noticeOf(list), kListKept);
    server.resume();
    thaw.dismiss();
    dialogs.clear();
    // "34 " differs from "34", so the text really changes and a new query runs. It finds the three
    // plates that start with "34 ".
    searchBox(list)->setText("34 ");
    QVERIFY(waitLoaded(list));
    QCOMPARE(list.model().rowCount(), 3);
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Closing the editor reads again only the vehicle it had open and those added since, into
  // their places: the list is not read whole again.
  void editorChangesAreReadAgainInPlace_data() {
    // The list as first opened shows KAYITNO ascending, and "-" goes through the refresh button to
    // get newest first.
    QTest::addColumn<QString>("search");  // the list's query: "" all, "-" newest first
    QTest::addColumn<QString>("change");  // what happens to the vehicle while the editor is open
    QTest::addColumn<QStringList>("shown");
    // The vehicle is renamed in place, and every other row keeps its position.
    QTest::newRow("saved, all vehicles")
        << ""
        << "saved" << QStringList{"34 ABC 123", "06 IŞI 07", "34 KIZ 99", "34 DEF 456", "35_X 1"};
    QTest::newRow("deleted, searched") << "34"
                                       << "deleted" << QStringList{"34 ABC 123", "34 DEF 456"};
    // Besides the rename, a newer vehicle appears at the top because this query orders newest
    // first.
    QTest::newRow("saved and one added, newest first")
        << "-"
        << "added"
        << QStringList{"34 YEN 1", "35_X 1", "34 DEF 456", "34 KIZ 99", "06 IŞI 07", "34 ABC 123"};
  }
  // While the editor is open, the vehicle is changed on the server. Closing the editor must
  // re-read only that vehicle and any added since, without resetting the model.
  void editorChangesAreReadAgainInPlace() {
    QFETCH(QString, search);
    QFETCH(QString, change);
    QFETCH(QStringList, shown);
    auto& server = TestServer::instance();
    const int kiz = ids["34 KIZ 12"];
    // Runs after every data row: deletes the vehicle's current row and puts the original back with
    // its KAYITNO, plate and purchase amount.
    auto restore = qScopeGuard([&] {
      server.exec("DELETE FROM ARACLAR WHERE KAYITNO = :K", {{":K", kiz}});
      server.exec(
          "INSERT INTO ARACLAR (KAYITNO, SIRKETKODU, PLAKASI, ALISTUTARI) VALUES "
          "(:K, :S, '34 KIZ 12', 0.25)",
          {{":K", kiz}, {":S", QString::number(member)}});
    });
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    if (search == "-") {
      list.BTN_GUNCELLEClick();
    } else if (!search.isEmpty()) {
      searchBox(list)->setText(search);
    }
    QVERIFY(waitLoaded(list));
    // Looks the row up by KAYITNO, because its position depends on the query.
    const int row = list.model().findRow("KAYITNO", QString::number(kiz));
    list.grid().setCurrentIndex(list.model().index(row, 0));
    // No modelReset may happen: the changed rows are updated in place.
    QSignalSpy resets(&list.model(), &QAbstractItemModel::modelReset);
    QCOMPARE(runWithModal([&] { list.btn_degistirClick(); },
                          [&](QWidget* editor) {
                            if (change == "deleted") {
                              server.exec("DELETE FROM ARACLAR WHERE KAYITNO = :K", {{":K", kiz}});
                            } else {
                              server.exec(
                                  "UPDATE ARACLAR SET PLAKASI = '34 KIZ 99' WHERE "
                                  "KAYITNO = :K",
                                  {{":K", kiz}});
                            }
                            if (change == "added") addVehicle(member, {"34 YEN 1", {}});
                            // The editor's own close button is what triggers the re-read.
                            static_cast<Tfrm_arackayit*>(editor)->btn_kapatClick();
                          }),
             "Tfrm_arackayit");
    // The re-read runs asynchronously, so the rows are polled until they match.
    QTRY_COMPARE_WITH_TIMEOUT(shownColumn(list, "PLAKASI"), shown, 20000);
    QVERIFY(!list.isLoading());
    QCOMPARE(resets.count(), 0);
    // The focus stays on the vehicle, or on a neighbour of the deleted one.
    const int focused = list.grid().currentIndex().row();
    // After a deletion the focus moves to a row at most one place away from the old one. Otherwise
    // it stays on the same KAYITNO.
    if (change == "deleted")
      QVERIFY(qAbs(focused - row) <= 1);
    else
      QCOMPARE(list.model().text(focused, "KAYITNO"), QString::number(kiz));
    // The count footer follows the re-read rows.
    QCOMPARE(footerUnder(list, "KAYITNO"), "K.SAYISI: " + QString::number(shown.size()));
  }

  // A load that outlives its time never becomes the list: the last whole list comes back (or
  // none) and the window says so; rows that still arrive change nothing.
  void loadCutShortNeverBecomesTheList() {
    // A load that runs past its one-second timeout must never replace the list. The last complete
    // list, here the 11-row search, comes back, and rows that arrive late change nothing.
    auto& server = TestServer::instance();
    const int big = server.addMember("kesik@ornek.com.tr", "Gizli.123", "A", "KESIK");
    addManyVehicles(big, 40000);
    // Resumes the server and deletes the 40000 rows even if a check fails.
    auto cleanUp = qScopeGuard([&] {
      server.resume();
      server.exec("DELETE FROM ARACLAR WHERE SIRKETKODU = :S", {{":S", QString::number(big)}});
    });
    signInAs(big);
    Settings settings = server.settings();
    settings.timeoutSeconds = 1;
    Database slow(settings);
    FailurePresenter::attach(slow);
    QVERIFY(slow.open());
    Tfrm_arac2 list(slow);
    list.show();
    searchBox(list)->setText("34 ABC 777");
    // The search alone finishes within the timeout and leaves no notice.
    QVERIFY(waitLoaded(list, 60000));
    QCOMPARE(list.model().rowCount(), 11);
    QCOMPARE(noticeOf(list), QString());

    // All 40,000 newest first; the server stops answering once the first rows are there.
    list.BTN_GUNCELLEClick();
    // Polls every millisecond so the server is paused as soon as the first rows arrive.
    QDeadlineTimer first(20000);
    while (list.model().rowCount() == 0 && !first.hasExpired()) QTest::qWait(1);
    QVERIFY(list.isLoading());
    server.pause();
    QVERIFY(waitLoaded(list, 20000));
    // Two dialogs: the query's name first, then the failure.
    QCOMPARE(dialogs.shown.size(), 2);
    QCOMPARE(dialogs.shown.first(), "qry_arac");
    QCOMPARE(list.model().rowCount(), 11);
    QCOMPARE(list.model().text(0, "PLAKASI"), "34 ABC 777");
    QCOMPARE(noticeOf(list), kListKept);
    QCOMPARE(footerUnder(list, "KAYITNO"), "K.SAYISI: 11");
    server.resume();
    // Gives any late rows time to arrive. Neither the row count nor the dialogs may change.
    QTest::qWait(300);
    QCOMPARE(list.model().rowCount(), 11);
    QCOMPARE(dialogs.shown.size(), 2);
    // A refresh runs the query of the list shown.
    dialogs.clear();
    // The next search runs normally, and its success removes the notice.
    searchBox(list)->setText("34 ABC 7770");
    QVERIFY(waitLoaded(list, 60000));
    QCOMPARE(shownColumn(list, "PLAKASI"), QStringList{"34 ABC 7770"});
    QCOMPARE(noticeOf(list), QString());
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A header click over many rows sorts them away from the window's thread: the click returns
  // with the rows as they were, the sorted order follows, right, and the focus stays.
  void manyRowsSortAside_data() {
    // Plates and amounts come from the sequence, so the expected order follows from the numbers:
    // amounts rising give 1, 2, 3 and falling give 25000, 24999, 24998. Plates compare as text, so
    // "34 ABC 10" comes before "34 ABC 2".
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("first");
    QTest::newRow("number, rising")
        << "ALISTUTARI" << 1 << QStringList{"34 ABC 1", "34 ABC 2", "34 ABC 3"};
    QTest::newRow("number, falling")
        << "ALISTUTARI" << 2 << QStringList{"34 ABC 25000", "34 ABC 24999", "34 ABC 24998"};
    QTest::newRow("text, rising") << "PLAKASI" << 1
                                  << QStringList{"34 ABC 1", "34 ABC 10", "34 ABC 100"};
  }
  void manyRowsSortAside() {
    QFETCH(QString, field);
    QFETCH(int, clicks);
    QFETCH(QStringList, first);
    auto& server = TestServer::instance();
    // Kept across data rows, so the 25000 vehicles are created only once.
    static int many = 0;
    if (!many) {
      many = server.addMember("cok@ornek.com.tr", "Gizli.123", "A", "COK");
      addManyVehicles(many, 25000);
    }
    signInAs(many);
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list, 60000));
    // The focused vehicle is remembered by KAYITNO, because its row changes with the sort.
    const QString focused = list.model().text(5, "KAYITNO");
    list.grid().setCurrentIndex(list.model().index(5, 0));
    const int column = list.model().columnOf(field);
    const QString before = list.model().text(0, "PLAKASI");
    for (int click = 0; click < clicks; ++click) {
      // The first click sorts rising and the second falling. Right after each click, row 0 must be
      // unchanged, because the sort finishes later, off the window's thread.
      Q_EMIT list.grid().horizontalHeader()->sectionClicked(column);
      QCOMPARE(list.model().text(0, "PLAKASI"), before);  // not on the window's thread
    }
    QTRY_COMPARE_WITH_TIMEOUT(shownColumn(list, "PLAKASI").mid(0, 3), first, 60000);
    QCOMPARE(list.model().text(list.grid().currentIndex().row(), "KAYITNO"), focused);
    if (field == "ALISTUTARI") {
      // Every neighbouring pair is checked. The texts are read back with the default QLocale,
      // which has to match the grid's decimal comma.
      for (int row = 1; row < list.model().rowCount(); ++row) {
        const double a = QLocale().toDouble(list.model().text(row - 1, field));
        const double b = QLocale().toDouble(list.model().text(row, field));
        QVERIFY2(clicks == 1 ? a <= b : a >= b, qPrintable(QString::number(row)));
      }
    }
  }

  // A stopped server is reported once, with the last complete list kept. After the restart the
  // next search succeeds with no dialog.
  void serverGoneIsReportedOnceAndBackSilently() {
    auto& server = TestServer::instance();
    Tfrm_arac2 list(*db);
    list.show();
    QVERIFY(waitLoaded(list));
    server.stop();
    searchBox(list)->setText("34");
    QVERIFY(waitLoaded(list));
    QCOMPARE(dialogs.shown, (QStringList{"qry_arac", FailurePresenter::kConnectionProblem}));
    // The last whole list stays, and the window says so.
    QCOMPARE(list.model().rowCount(), 5);
    QCOMPARE(noticeOf(list), kListKept);
    // After the restart, dialogs are cleared so the next check counts only what the new search
    // shows.
    server.start();
    dialogs.clear();
    searchBox(list)->setText("34 ");
    QVERIFY(waitLoaded(list));
    QCOMPARE(list.model().rowCount(), 3);
    QVERIFY(dialogs.shown.isEmpty());
  }
};

// Creates the application and runs every slot. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(VehicleListTest)
#include "tst_vehicle_list.moc"
