// The vehicle field map against the schema file, the conversions between box texts and stored
// values, and the editor's boxes built from the map.
#include "exact_amount.h"
#include "field_widgets.h"
#include "test_environment.h"
#include "vehicle_fields.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace vehicle;

namespace {

// One column as read from the schema file: the SQL type word as written, and the number in
// parentheses after it, or zero when the type has none (an empty capture converts to 0).
struct SchemaColumn {
  QString type;  // INT, VARCHAR, DOUBLE, DATE
  int width = 0;
};

// The ARACLAR columns of db/schema.sql in their order.
QList<std::pair<QString, SchemaColumn>> schemaColumns() {
  // QFINDTESTDATA looks the file up relative to the test, and a missing file aborts the whole run
  // through qFatal rather than failing one test, since every schema check and schemaWidths depend
  // on it.
  QFile file(QFINDTESTDATA("../db/schema.sql"));
  if (!file.open(QIODevice::ReadOnly)) qFatal("db/schema.sql not found");
  const QString sql = QString::fromUtf8(file.readAll());
  // The table's text runs from its CREATE TABLE line up to the ") ENGINE" that closes it, so
  // backquoted lines of other tables in the same file are never matched.
  const qsizetype start = sql.indexOf("CREATE TABLE IF NOT EXISTS `ARACLAR`");
  const QString table = sql.mid(start, sql.indexOf(") ENGINE", start) - start);
  // With MultilineOption, ^ matches at each line start, so only lines opening with a backquoted
  // name count; for example "`PLAKASI` VARCHAR(20)" gives PLAKASI, VARCHAR and 20, and
  // "`KILOMETRE` DOUBLE" gives width 0. The CREATE line and key lines start with other words and
  // are skipped. The expression is static, so it is compiled once.
  static const QRegularExpression line(R"(^\s*`(\w+)`\s+(\w+)(?:\((\d+)\))?)",
                                       QRegularExpression::MultilineOption);
  QList<std::pair<QString, SchemaColumn>> columns;
  // globalMatch yields matches in text order, so the list keeps the schema's column order, which
  // columnsMatchSchemaFile compares position by position.
  for (auto match = line.globalMatch(table); match.hasNext();) {
    const auto m = match.next();
    columns.append({m.captured(1), {m.captured(2), m.captured(3).toInt()}});
  }
  return columns;
}

// The control that Tab moves to from `w`.
QWidget* nextTabStop(QWidget* w) {
  // Walks the focus chain and skips widgets without Tab focus, such as labels. If no other widget
  // takes Tab, the walk comes back to w and returns it, so the loop always ends.
  QWidget* next = w->nextInFocusChain();
  while (next != w && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  return next;
}

// Widths of the VARCHAR columns as the schema file declares them. The liveWidths rows of
// boxTextToValue use these, so a column the schema widens accepts longer text than
// documentedWidths allows.
ColumnWidths schemaWidths() {
  ColumnWidths widths;
  for (const auto& [name, column] : schemaColumns())
    if (column.type == "VARCHAR") widths.insert(name, column.width);
  return widths;
}

// A value of the column's type that fits its documented width; every few columns a NULL.
QVariant sampleValue(const TableColumn& column, int index) {
  // Every fifth non-text column (indices 0, 5, 10, …) gets a null QVariant that still carries the
  // double or QDate type, the same shape boundValue gives an empty number or date box. Text
  // columns never get NULL, because an empty text box reads back as "".
  if (column.type != ColumnType::Text && index % 5 == 0) {
    return column.type == ColumnType::Date ? QVariant(QMetaType::fromType<QDate>())
                                           : QVariant(QMetaType::fromType<double>());
  }
  switch (column.type) {
    case ColumnType::Number:
      // Picks by index a fraction, a negative, a value shown in exponent form, a value with no
      // exact binary form, or a whole number.
      return QList<double>{12500.5, -2500, 1e20, 0.1, 12500}[index % 5];
    case ColumnType::Date:
      // Each date column gets its own day counted from 1 March 2017; for example, index 3 gives 4
      // March 2017.
      return QDate(2017, 3, 1).addDays(index);
    case ColumnType::Text:
      // Every seventh text column is the empty string, which must come back from the form as ""
      // and not as NULL.
      if (index % 7 == 0) return QString("");
      // A memo box gets a CRLF between two letters, so the round trip checks that the line break
      // survives load and read unchanged.
      if (const FieldBox* box = boxForColumn(column.columnName());
          box && box->kind == BoxKind::Memo)
        return QString("Ş\r\nİ");
      // Other texts mix Turkish letters with the index and are cut to the documented width, so
      // reading never fails on length; a width of 1 keeps only "Ğ".
      return QString("ĞÜŞİÖÇğüşıöç %1").arg(index).left(column.width);
    case ColumnType::Integer:
      // Integer columns break out to an invalid QVariant, except on every fifth index, which
      // already returned a typed null above.
      break;
  }
  return {};
}

}  // namespace

// QtTest runs the private slots in declaration order, calling initTestCase once first; each slot
// ending in _data supplies the rows for the slot of the same name without the suffix.
class VehicleFieldsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before any FieldForm or locale-dependent call in the slots below.
  void initTestCase() { initTestEnvironment(); }

  // Every column of the map exists in the schema file at the same position with a compatible
  // type; the schema may be wider than documented, never narrower.
  void columnsMatchSchemaFile() {
    const auto schema = schemaColumns();
    const auto columns = tableColumns();
    // Pins the map at 186 columns; the schema must have exactly as many, so a column added or
    // dropped on either side fails here before the per-column checks run.
    QCOMPARE(columns.size(), size_t(186));
    QCOMPARE(schema.size(), qsizetype(columns.size()));
    // The SQL type word that the schema must show at the same position for each map type.
    const QHash<ColumnType, QString> sqlType{{ColumnType::Integer, "INT"},
                                             {ColumnType::Text, "VARCHAR"},
                                             {ColumnType::Number, "DOUBLE"},
                                             {ColumnType::Date, "DATE"}};
    for (size_t i = 0; i < columns.size(); ++i) {
      const TableColumn& column = columns[i];
      const auto& [name, found] = schema[qsizetype(i)];
      QCOMPARE(name, column.columnName());
      QCOMPARE(found.type, sqlType.value(column.type));
      // Only text columns compare widths, and only one way: map 1 with schema 3 passes, while
      // schema 1 with map 3 fails, naming the column.
      if (column.type == ColumnType::Text) QVERIFY2(found.width >= column.width, qPrintable(name));
    }
  }

  void mapShape() {
    const auto boxes = fieldBoxes();
    QSet<QString> names, columns;
    QStringList datePickers;
    int stored = 0, dateColumns = 0;
    for (const FieldBox& box : boxes) {
      // A repeated box name fails, naming it; the form looks boxes up by this name.
      QVERIFY2(!names.contains(box.name), qPrintable(box.name));
      names.insert(box.name);
      QVERIFY(!box.title.isEmpty());
      if (box.kind == BoxKind::DatePicker) datePickers << box.name;
      if (!box.beside.isEmpty()) {
        // A box placed beside another must name an existing box of the same group, and that anchor
        // must not itself sit beside another, so placements are one level deep.
        const FieldBox* anchor = findBox(box.beside);
        QVERIFY2(anchor && anchor->group == box.group && anchor->beside.isEmpty(),
                 qPrintable(box.name));
      }
      // Boxes without a column skip the column checks; 176 boxes with 167 stored leaves 9 that
      // hold no column.
      if (!box.stored()) continue;
      ++stored;
      if (box.type() == ColumnType::Date) ++dateColumns;
      // No two boxes may store the same column, or one would overwrite the other on read.
      QVERIFY2(!columns.contains(box.column->columnName()), box.column->name);
      columns.insert(box.column->columnName());
      QCOMPARE(box.column->source, ColumnSource::Box);
    }
    QCOMPARE(boxes.size(), size_t(176));
    QCOMPARE(stored, 167);
    QCOMPARE(dateColumns, 15);
    QCOMPARE(datePickers, QStringList({"EDT_SATISTARIHI", "EDT_ALISTARIHI"}));
    // The columns without a box are exactly those that get a value of their own.
    int unboxed = 0;
    // Of 186 columns, 167 have a box, leaving 186 − 167 = 19 without one, and each of those must
    // take its value from a source other than a box.
    for (const TableColumn& column : tableColumns())
      if (!boxForColumn(column.columnName())) {
        ++unboxed;
        QVERIFY2(column.source != ColumnSource::Box, column.name);
      }
    QCOMPARE(unboxed, 19);
    QCOMPARE(findBox(u"edt_markasi")->choices.size(), 23);
    QCOMPARE(findBox(u"edt_model")->choices.size(), 37);
    // The model list lacks "2014", which dropDownKeepsValuesOutsideItsList relies on to load a
    // value from outside the list.
    QVERIFY(!findBox(u"edt_model")->choices.contains("2014"));
  }

  void fixedValues() {
    // Brace order gives the context's two strings and its date; the checks below show which fixed
    // column takes each of them.
    const SaveContext context{"7", "satis@galeri.example", QDate(2017, 3, 5)};
    // Looks the column up by its name and asks for the value it gets without any box.
    const auto value = [&](const QString& name) { return fixedValue(*findColumn(name), context); };
    QCOMPARE(value("SIRKETKODU"), QVariant("7"));
    QCOMPARE(value("KULLANICI"), QVariant("satis@galeri.example"));
    QCOMPARE(value("ARACALISTURU"), QVariant("A"));
    QCOMPARE(value("INDIRIMTUTARI"), QVariant(0.0));
    QCOMPARE(value("CIKISTARIHI"), QVariant(QDate(2017, 3, 5)));
    // These two columns get a null value from the context.
    QVERIFY(value("KAYITNO").isNull());
    QVERIFY(value("KULLANICIKODU").isNull());
  }

  void boxTextToValue_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("liveWidths");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("error");
    // Empty number and date boxes bind to typed nulls, not to an invalid QVariant; the test
    // compares typeId, so the difference counts.
    const QVariant noNumber(QMetaType::fromType<double>());
    const QVariant noDate(QMetaType::fromType<QDate>());
    const QString km = "Km Alanındaki \"%1\" Geçerli Bir Sayı Değil.";
    const QString tescil = "Tescil Tarihi Alanındaki \"%1\" Geçerli Bir Tarih Değil.";
    const QLocale tr(QLocale::Turkish, QLocale::Turkey);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // With the Turkish locale the comma is the decimal mark: "1250,5" reads as 1250.5.
    QTest::newRow("decimal comma") << tr << "edt_kilometre"
                                   << "1250,5" << false << QVariant(1250.5) << "";
    QTest::newRow("negative") << tr << "EDT_SATISTUTARI"
                              << "-2500" << false << QVariant(-2500.0) << "";
    // Exponents are accepted: "1,5e3" is 1.5 × 10³ = 1500.
    QTest::newRow("exponent") << tr << "edt_kilometre"
                              << "1,5e3" << false << QVariant(1500.0) << "";
    // Group separators are refused even where the locale uses them; the error names the box title,
    // "Km", and quotes the text as typed.
    QTest::newRow("thousands separator") << tr << "edt_kilometre"
                                         << "1.250,5" << false << QVariant() << km.arg("1.250,5");
    QTest::newRow("decimal point") << tr << "edt_kilometre"
                                   << "1250.5" << false << QVariant() << km.arg("1250.5");
    QTest::newRow("letters") << tr << "edt_kilometre"
                             << "abc" << false << QVariant() << km.arg("abc");
    // A text the number parser might take as infinity is refused like letters.
    QTest::newRow("infinity") << tr << "edt_kilometre"
                              << "inf" << false << QVariant() << km.arg("inf");
    QTest::newRow("empty number") << tr << "edt_kilometre"
                                  << "" << false << noNumber << "";
    // Both unpadded "5.3.2017" and padded "05.03.2017" read as 5 March 2017.
    QTest::newRow("short date") << tr << "EDT_SATISTARIHI"
                                << "5.3.2017" << false << QVariant(QDate(2017, 3, 5)) << "";
    QTest::newRow("padded date") << tr << "edt_tesciltarihi"
                                 << "05.03.2017" << false << QVariant(QDate(2017, 3, 5)) << "";
    // The error takes the box's title, which for EDT_SATISTARIHI is "Alım Tarihi".
    QTest::newRow("no such day")
        << tr << "EDT_SATISTARIHI"
        << "31.02.2017" << false << QVariant()
        << "Alım Tarihi Alanındaki \"31.02.2017\" Geçerli Bir Tarih Değil.";
    // A two-digit year is refused instead of being given a guessed century.
    QTest::newRow("two-digit year")
        << tr << "edt_tesciltarihi"
        << "5.3.17" << false << QVariant()
        << "Tescil Tarihi Alanındaki \"5.3.17\" Geçerli Bir Tarih Değil.";
    QTest::newRow("empty date") << tr << "EDT_ALISTARIHI"
                                << "" << false << noDate << "";
    QTest::newRow("empty text stays text") << tr << "edt_plakasi"
                                           << "" << false << QVariant("") << "";
    // Width counts characters, not bytes: 20 'Ş' fit a 20-wide column although each is two bytes
    // in UTF-8.
    QTest::newRow("text at its width")
        << tr << "edt_plakasi" << QString(20, u'Ş') << false << QVariant(QString(20, u'Ş')) << "";
    QTest::newRow("text too long") << tr << "edt_plakasi" << QString(21, u'A') << false
                                   << QVariant() << "Plakası Alanı En Fazla 20 Karakter Olabilir.";
    // The memo's error names "Ekspertiz", its group, and refuses 256 characters against a limit of
    // 255.
    QTest::newRow("memo named by group")
        << tr << "edt_aciklama" << QString(256, u'a') << false << QVariant()
        << "Ekspertiz Alanı En Fazla 255 Karakter Olabilir.";
    // With documentedWidths the column is one character wide, so "VAR" fails; the next row passes
    // it with schemaWidths, which shows the limit comes from the widths passed in, not from the
    // box.
    QTest::newRow("documented sunroof")
        << tr << "EDT_SUNROOF"
        << "VAR" << false << QVariant() << "Sunroof Alanı En Fazla 1 Karakter Olabilir.";
    QTest::newRow("widened sunroof") << tr << "EDT_SUNROOF"
                                     << "VAR" << true << QVariant("VAR") << "";
    // The server's DATE range begins with the year 1000.
    QTest::newRow("year before 1000")
        << tr << "edt_tesciltarihi"
        << "1.01.0999" << false << QVariant() << tescil.arg("1.01.0999");
    // Years below 1000 fail whatever the digit count (0999, 999, 0000); 1000 and 9999 are the
    // bounds that pass.
    QTest::newRow("three-digit year") << tr << "edt_tesciltarihi"
                                      << "1.1.999" << false << QVariant() << tescil.arg("1.1.999");
    QTest::newRow("year 0") << tr << "edt_tesciltarihi"
                            << "1.1.0000" << false << QVariant() << tescil.arg("1.1.0000");
    QTest::newRow("year 1000") << tr << "edt_tesciltarihi"
                               << "1.01.1000" << false << QVariant(QDate(1000, 1, 1)) << "";
    QTest::newRow("year 9999") << tr << "edt_tesciltarihi"
                               << "31.12.9999" << false << QVariant(QDate(9999, 12, 31)) << "";
    // US settings: decimal point, comma as thousands separator, "M/d/yy" read with four digits.
    QTest::newRow("us: decimal point") << us << "edt_kilometre"
                                       << "1250.5" << false << QVariant(1250.5) << "";
    // Under US settings the exponent form uses the point: "1.5e3" is 1500.
    QTest::newRow("us: exponent") << us << "edt_kilometre"
                                  << "1.5e3" << false << QVariant(1500.0) << "";
    QTest::newRow("us: negative") << us << "EDT_SATISTUTARI"
                                  << "-2500.25" << false << QVariant(-2500.25) << "";
    // The US group separator is refused just as the Turkish one is.
    QTest::newRow("us: thousands separator")
        << us << "edt_kilometre"
        << "1,250.5" << false << QVariant() << km.arg("1,250.5");
    QTest::newRow("us: decimal comma") << us << "edt_kilometre"
                                       << "1250,5" << false << QVariant() << km.arg("1250,5");
    // US order is month first: "3/5/2017" is 5 March 2017.
    QTest::newRow("us: short date") << us << "EDT_SATISTARIHI"
                                    << "3/5/2017" << false << QVariant(QDate(2017, 3, 5)) << "";
    QTest::newRow("us: padded date") << us << "edt_tesciltarihi"
                                     << "03/05/2017" << false << QVariant(QDate(2017, 3, 5)) << "";
    QTest::newRow("us: two-digit year") << us << "edt_tesciltarihi"
                                        << "3/5/17" << false << QVariant() << tescil.arg("3/5/17");
    QTest::newRow("us: no such day")
        << us << "edt_tesciltarihi"
        << "2/31/2017" << false << QVariant() << tescil.arg("2/31/2017");
    // A dotted date fails under US settings, so reading follows only the given locale's format.
    QTest::newRow("us: Turkish date")
        << us << "edt_tesciltarihi"
        << "5.03.2017" << false << QVariant() << tescil.arg("5.03.2017");
    QTest::newRow("us: year before 1000")
        << us << "edt_tesciltarihi"
        << "1/1/0999" << false << QVariant() << tescil.arg("1/1/0999");
    QTest::newRow("us: year 1000") << us << "edt_tesciltarihi"
                                   << "1/1/1000" << false << QVariant(QDate(1000, 1, 1)) << "";
  }
  // boundValue returns both the value and the error text; the row's flag picks the widths the box
  // is checked against.
  void boxTextToValue() {
    QFETCH(QLocale, locale);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(bool, liveWidths);
    QFETCH(QVariant, expected);
    QFETCH(QString, error);
    const BoundValue bound =
        boundValue(*findBox(box), text, liveWidths ? schemaWidths() : documentedWidths(), locale);
    // A typed null double holds 0.0, so == alone would accept QVariant(0.0); the typeId and isNull
    // checks keep NULL, zero and an invalid value apart.
    QCOMPARE(bound.error, error);
    QCOMPARE(bound.value.typeId(), expected.typeId());
    QCOMPARE(bound.value.isNull(), expected.isNull());
    QCOMPARE(bound.value, expected);
  }

  void storedValueToText_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");
    // The column type travels through the table as an int and is cast back in the test.
    const int number = int(ColumnType::Number), date = int(ColumnType::Date);
    const QLocale tr(QLocale::Turkish, QLocale::Turkey);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Whole numbers show no decimals, 1e20 shows as "1E+20", and a null number shows as an empty
    // box.
    QTest::newRow("whole") << tr << number << QVariant(12500.0) << "12500";
    QTest::newRow("fraction") << tr << number << QVariant(12500.5) << "12500,5";
    QTest::newRow("huge") << tr << number << QVariant(1e20) << "1E+20";
    QTest::newRow("null number") << tr << number << QVariant(QMetaType::fromType<double>()) << "";
    QTest::newRow("date") << tr << date << QVariant(QDate(2017, 3, 3)) << "3.03.2017";
    // A date that arrives as ISO text is still shown in the locale's date form, here "3.03.2017".
    QTest::newRow("date as text") << tr << date << QVariant("2017-03-03") << "3.03.2017";
    QTest::newRow("null date") << tr << date << QVariant(QMetaType::fromType<QDate>()) << "";
    QTest::newRow("text") << tr << int(ColumnType::Text) << QVariant("VAR") << "VAR";
    // No group separators are shown, so a shown number reads back through boundValue, which
    // refuses them.
    QTest::newRow("us: fraction") << us << number << QVariant(12500.5) << "12500.5";
    QTest::newRow("us: negative") << us << number << QVariant(-2500.25) << "-2500.25";
    QTest::newRow("us: huge") << us << number << QVariant(1e20) << "1E+20";
    QTest::newRow("us: date") << us << date << QVariant(QDate(2017, 3, 3)) << "3/3/2017";
    // Four-digit years keep 1917 apart from 2017.
    QTest::newRow("us: date of another century")
        << us << date << QVariant(QDate(1917, 3, 3)) << "3/3/1917";
  }
  void storedValueToText() {
    QFETCH(QLocale, locale);
    QFETCH(int, type);
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    QCOMPARE(displayText(ColumnType(type), stored, locale), expected);
  }

  // The history's values, stored by the server (2017-03-05, 1000.5) or in older rows
  // (05.03.2017, 1000,5), shown as the boxes show them; texts and what is none of these as
  // they are.
  void historyValueToText_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    const QLocale tr(QLocale::Turkish, QLocale::Turkey);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Builds one row from plain C strings, keeping each case on one line.
    auto row = [](const char* name, const QLocale& locale, const char* column, const char* stored,
                  const char* expected) {
      QTest::newRow(name) << locale << QString(column) << QString(stored) << QString(expected);
    };
    row("date", tr, "SIGORTABITTARIHI", "1999-12-31", "31.12.1999");
    row("older date", tr, "SIGORTABITTARIHI", "05.03.2017", "5.03.2017");
    row("us: date", us, "SIGORTABITTARIHI", "1999-12-31", "12/31/1999");
    // An older Turkish-style date is recognised under US settings as well and shown as 12/31/1999,
    // so older rows read the same whatever the current locale.
    row("us: older date", us, "SIGORTABITTARIHI", "31.12.1999", "12/31/1999");
    row("number", tr, "KILOMETRE", "1000.5", "1000,5");
    row("older number", tr, "KILOMETRE", "1000,5", "1000,5");
    row("us: number", us, "KILOMETRE", "1000.5", "1000.5");
    // An older comma decimal becomes "1000.5" under US settings.
    row("us: older number", us, "KILOMETRE", "1000,5", "1000.5");
    row("us: exponent", us, "KILOMETRE", "1e20", "1E+20");
    row("negative", tr, "SATISTUTARI", "-2500.25", "-2500,25");
    // A text column is never converted, even when its value looks like a number or a date.
    row("text", us, "TIPI", "1,5", "1,5");
    row("text like a date", us, "TIPI", "1999-12-31", "1999-12-31");
    row("empty", tr, "KILOMETRE", "", "");
    row("no number", tr, "KILOMETRE", "abc", "abc");
    // A value that is no valid date is shown exactly as stored.
    row("no date", tr, "SIGORTABITTARIHI", "0000-00-00", "0000-00-00");
    // For a column the map does not know, date-time texts in either stored shape are still shown
    // in the locale's form, while "1.5" is left as it is.
    row("unknown column: date-time", us, "EKALAN", "2017-03-05 14:30:00", "3/5/2017 14:30:00");
    row("unknown column: older date-time", tr, "EKALAN", "05.03.2017 14:30:00",
        "5.03.2017 14:30:00");
    row("unknown column: text", tr, "EKALAN", "1.5", "1.5");
  }
  void historyValueToText() {
    QFETCH(QLocale, locale);
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QCOMPARE(historyText(column, stored, locale), expected);
  }

  // The history names every column in words: by its box, or by a caption of its own.
  void everyColumnHasACaption() {
    // Every column, boxed or not, must have a non-empty caption.
    for (const TableColumn& column : tableColumns()) {
      const QString caption = columnCaption(column.columnName());
      // A box may be titled like its column ("ABS"); a column without a box has words of its own.
      QVERIFY2(!caption.isEmpty(), column.name);
      // Only unboxed columns must differ from their raw name; a box may share its column's name as
      // title.
      if (!boxForColumn(column.columnName())) QVERIFY2(caption != column.columnName(), column.name);
    }
    QCOMPARE(columnCaption(u"ONAYDURUMU"), "Onay Durumu");
    QCOMPARE(columnCaption(u"PLAKASI"), boxForColumn(u"PLAKASI")->title);
    // An unknown column name comes back unchanged as its caption.
    QCOMPARE(columnCaption(u"EKALAN"), "EKALAN");  // a column the program does not know
  }

  // Sale − purchase − expenses on the exact amounts; the editor's profit table has the common
  // cases, these are the edges of the reading and the showing.
  void exactAmounts_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("amounts");  // sale, purchase, expenses
    QTest::addColumn<QString>("expected");     // empty: one of them is no number
    const QLocale tr(QLocale::Turkish, QLocale::Turkey);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Surrounding blanks, a leading plus and "-0" are accepted: 12.5 − 2.5 − 0 = 10, shown without
    // decimals.
    QTest::newRow("sign and blanks") << tr << QStringList{" +12,5 ", "2,5", "-0"} << "10";
    // The sixteenth digit is exactly 5: rounded up on the digits, not on a binary neighbour.
    QTest::newRow("half up on the exact digits")
        << tr << QStringList{"0,1234567890123455", "0", "0"} << "0,123456789012346";
    // Tiny exponents subtract exactly to 0 instead of leaving a rounding remainder.
    QTest::newRow("tiny exponents") << us << QStringList{"1e-20", "1e-20", "0"} << "0";
    // The largest double minus its negative is twice the largest double, beyond the range, and
    // shows as "inf".
    QTest::newRow("beyond a double")
        << us << QStringList{"1.7976931348623157e308", "-1.7976931348623157e308", "0"} << "inf";
    // Digits of the locale's own script are read and shown in that script: 12 − 2 − 0 = 10.
    QTest::newRow("digits of another script")
        << QLocale(QLocale::Arabic, QLocale::Egypt) << QStringList{"١٢", "٢", "٠"} << "١٠";
    // A group separator makes the sale unreadable; the empty expected text marks that only the
    // first amount fails.
    QTest::newRow("thousands separator") << us << QStringList{"1,250.5", "0", "0"} << "";
  }
  void exactAmounts() {
    QFETCH(QLocale, locale);
    QFETCH(QStringList, amounts);
    QFETCH(QString, expected);
    std::optional<ExactAmount> read[3];
    for (int i = 0; i < 3; ++i) read[i] = ExactAmount::read(amounts[i], locale);
    // For an unreadable sale the test checks only which reads failed and stops, with no text to
    // compare.
    if (expected.isEmpty()) {
      QVERIFY(!read[0] && read[1] && read[2]);
      return;
    }
    QVERIFY(read[0] && read[1] && read[2]);
    // Subtracts left to right, sale − purchase − expenses, and shows the result in the same
    // locale.
    QCOMPARE((*read[0] - *read[1] - *read[2]).text(locale), expected);
  }

  // Short formats with a two-digit year would read a shown 2017 back as 1917.
  void dateTextKeepsTheCentury_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("tr") << QLocale(QLocale::Turkish, QLocale::Turkey);
    QTest::newRow("de") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("en-US") << QLocale(QLocale::English, QLocale::UnitedStates);
  }
  void dateTextKeepsTheCentury() {
    QFETCH(QLocale, locale);
    const QDate date(2017, 3, 5);
    // The shown text must hold the full year, and reading it back must give the same date.
    QVERIFY(dateText(date, locale).contains("2017"));
    QCOMPARE(readDate(dateText(date, locale), locale), date);
  }

  void formLayout() {
    FieldForm form;
    // Eight tabs in this order; only the first four and the last are visible.
    QCOMPARE(form.count(), 8);
    const QStringList titles{"Arac Bilgisi",    "Ruhsat-Hasar-Noter",
                             "Teknik-Aksesuar", "Ek Bilgiler",
                             "Detay",           "Fatura",
                             "İş Ortağı",       "Resim"};
    for (int i = 0; i < form.count(); ++i) {
      QCOMPARE(form.tabText(i), titles[i]);
      QCOMPARE(form.isTabVisible(i), i < 4 || i == 7);
    }
    for (const FieldBox& entry : fieldBoxes()) {
      QWidget* box = form.findChild<QWidget*>(entry.name);
      // Each box is a child named after its map entry, and form.box returns that same widget.
      QVERIFY2(box && box == form.box(entry.name), qPrintable(entry.name));
      QCOMPARE(box->isHidden(), entry.hidden);
      // The date pickers, and the text boxes of dates with the same calendar button.
      const bool calendar = entry.kind == BoxKind::DatePicker ||
                            (entry.kind == BoxKind::Edit && entry.type() == ColumnType::Date);
      // Exactly the date pickers and the Edit boxes of date columns are DateBox widgets.
      QCOMPARE(qobject_cast<DateBox*>(box) != nullptr, calendar);
    }
    // This box and its label are both hidden.
    QVERIFY(form.box(u"EDT_SATICICARIKOD")->isHidden());
    QVERIFY(form.label(u"EDT_SATICICARIKOD")->isHidden());
    // Engine and chassis labels sit crosswise, the engine box first in tab order.
    QCOMPARE(form.label(u"edt_motorno")->text(), "Şase No");
    // The label reading "Şase No" still has the engine box as buddy, so only the texts cross, not
    // the pairing.
    QCOMPARE(form.label(u"edt_motorno")->buddy(), form.box(u"edt_motorno"));
    QCOMPARE(form.label(u"edt_sasino")->text(), "Motor No");
    QCOMPARE(nextTabStop(form.box(u"edt_motorno")), form.box(u"edt_sasino"));
    QCOMPARE(form.findChild<QCheckBox*>("CheckBox1")->text(), "Tutarı Dikkate Al");
  }

  void dropDownKeepsValuesOutsideItsList() {
    FieldForm form;
    auto* makes = form.findChild<QComboBox*>("edt_markasi");
    // Values outside the lists are shown as loaded, not dropped or swapped for a listed item.
    form.load(QVariantMap{{"MARKASI", "LAMBORGHINI"}, {"MODEL", "2014"}});
    QCOMPARE(makes->currentText(), "LAMBORGHINI");
    QCOMPARE(form.text(u"edt_model"), "2014");
    // Typed text is taken as typed and never joins the list.
    makes->lineEdit()->clear();
    QTest::keyClicks(makes->lineEdit(), "TESLA");
    QTest::keyClick(makes->lineEdit(), Qt::Key_Return);
    QCOMPARE(makes->currentText(), "TESLA");
    // Enter accepts the typed text, but the list stays at its 23 makes.
    QCOMPARE(makes->count(), 23);
    // A listed value loads over whatever was typed, also when it is the current item.
    form.setText(u"edt_markasi", "BMW");
    makes->lineEdit()->selectAll();
    QTest::keyClicks(makes->lineEdit(), "X");
    form.load(QVariantMap{{"MARKASI", "BMW"}});
    QCOMPARE(makes->currentText(), "BMW");
  }

  void typingLimitNeverCutsLoadedText() {
    FieldForm form;
    auto* tape = form.findChild<QLineEdit*>("EDT_TEYPDURUMU");
    // Loaded text longer than the typing limit is kept whole, and read returns it unchanged.
    form.load(QVariantMap{{"TEYPDURUMU", "VAR"}});
    QCOMPARE(tape->text(), "VAR");
    tape->end(false);
    // Typing cannot lengthen text already past the limit, while Backspace still shortens it.
    QTest::keyClicks(tape, "X");
    QCOMPARE(tape->text(), "VAR");
    QCOMPARE(form.read(documentedWidths()).values.value("TEYPDURUMU"), QVariant("VAR"));
    QTest::keyClick(tape, Qt::Key_Backspace);
    QCOMPARE(tape->text(), "VA");
    tape->clear();  // not through the form: the limit holds all the same
    // After clearing the line edit directly, the one-character limit still applies: "AB" becomes
    // "A".
    QTest::keyClicks(tape, "AB");
    QCOMPARE(tape->text(), "A");
  }

  void lockAndUnlock() {
    FieldForm form;
    // While locked, text boxes and memos turn read-only, combo boxes are disabled and the date box
    // opens no calendar; CheckBox1 stays enabled.
    form.setLocked(true);
    auto* plate = form.findChild<QLineEdit*>("edt_plakasi");
    QVERIFY(plate->isReadOnly());
    QTest::keyClicks(plate, "34ABC");
    QCOMPARE(plate->text(), "");
    QVERIFY(!form.box(u"edt_markasi")->isEnabled());
    QVERIFY(form.findChild<QPlainTextEdit*>("edt_aciklama")->isReadOnly());
    auto* purchased = form.findChild<DateBox*>("EDT_SATISTARIHI");
    QVERIFY(purchased->isReadOnly());
    purchased->showCalendar();
    // No calendar is created while the box is read-only.
    QVERIFY(!purchased->calendar());
    QVERIFY(form.box(u"CheckBox1")->isEnabled());

    form.setLocked(false);
    QTest::keyClicks(plate, "34ABC");
    QCOMPARE(plate->text(), "34ABC");
    QVERIFY(form.box(u"edt_markasi")->isEnabled());
    QVERIFY(!form.findChild<QPlainTextEdit*>("edt_aciklama")->isReadOnly());
    purchased->showCalendar();
    QVERIFY(purchased->calendar());
    // Clicking a day in the calendar writes that date into the box as text.
    Q_EMIT purchased->calendar()->clicked(QDate(2017, 3, 5));
    QCOMPARE(purchased->text(), "5.03.2017");
  }

  // Every stored value comes back from the boxes as it went in: texts exactly (a memo's line
  // break included), numbers and dates as numbers and dates, NULL as NULL.
  void loadThenReadGivesTheSameValues() {
    FieldForm form;
    QVariantMap row;
    int index = 0;
    // The index grows with each column, so sampleValue cycles its NULLs, empties and values across
    // the whole table.
    for (const TableColumn& column : tableColumns())
      row.insert(column.columnName(), sampleValue(column, index++));
    form.load(row);
    // The memo keeps exactly one CRLF, neither doubled nor turned into a bare line feed.
    QCOMPARE(form.text(u"edt_aciklama").count("\r\n"), 1);
    const FieldForm::Reading reading = form.read(documentedWidths());
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    // Only the 167 boxed columns are read back; columns without a box are not part of a reading.
    QCOMPARE(reading.values.size(), 167);
    for (auto it = reading.values.cbegin(); it != reading.values.cend(); ++it) {
      const QVariant& expected = row.value(it.key());
      // Both == and isNull must agree, so a NULL number cannot pass as 0.0.
      QVERIFY2(it.value() == expected && it.value().isNull() == expected.isNull(),
               qPrintable(it.key()));
    }
  }

  void readStopsAtTheFirstBadBox() {
    FieldForm form;
    form.setText(u"edt_kilometre", "abc");
    form.setText(u"edt_tesciltarihi", "31.02.2017");
    const FieldForm::Reading reading = form.read(documentedWidths());
    // Only the first bad box in the map's order is reported, with failedBox pointing at its
    // widget.
    QCOMPARE(reading.error, "Km Alanındaki \"abc\" Geçerli Bir Sayı Değil.");
    QCOMPARE(reading.failedBox, form.box(u"edt_kilometre"));
    // A failed reading carries no values, not even those read before the bad box.
    QVERIFY(reading.values.isEmpty());
  }

  void clearAndNewVehicleDefaults() {
    FieldForm form;
    auto* check = form.findChild<QCheckBox*>("CheckBox1");
    check->setChecked(true);
    form.setText(u"edt_sigortatutari", "900");
    form.load(QVariantMap{{"PLAKASI", "34ABC"}, {"ALISTARIHI", QDate(2016, 1, 2)}});
    form.clear();
    // Clear empties every box but leaves CheckBox1 as it was.
    for (const FieldBox& entry : fieldBoxes()) QCOMPARE(form.text(entry), "");
    QVERIFY(check->isChecked());

    // Defaults take a date and two texts: the date fills two date boxes, the first text fills
    // edt_kaydialan, and the purchase date stays empty.
    form.applyNewVehicleDefaults({QDate(2017, 3, 5), "GALERİ", ""});
    QCOMPARE(form.text(u"edt_kayittarihi"), "5.03.2017");
    QCOMPARE(form.text(u"EDT_SATISTARIHI"), "5.03.2017");
    QCOMPARE(form.text(u"EDT_ALISTARIHI"), "");
    QCOMPARE(form.text(u"EDT_ARACCINSI"), "OTOMABİL");
    // The vehicle kind defaults to one of its ten listed choices.
    QCOMPARE(form.findChild<QComboBox*>("EDT_ARACCINSI")->count(), 10);
    QCOMPARE(form.text(u"edt_kaydialan"), "GALERİ");
    QCOMPARE(form.text(u"EDT_SUNROOF"), "H");
    QCOMPARE(form.text(u"edt_barkodkodu"), "");
    // The record number appears only when shown explicitly; until then the box stays empty.
    form.showNewRecordNumber("42");
    QCOMPARE(form.text(u"edt_barkodkodu"), "42");
    // A new vehicle as it comes up can be saved as it is.
    QVERIFY(form.read(documentedWidths()).ok());
  }
};

// QTEST_MAIN creates the application object and runs the slots; the moc include supplies the meta
// code that Q_OBJECT needs for a class defined in a .cpp file.
QTEST_MAIN(VehicleFieldsTest)
#include "tst_vehicle_fields.moc"
