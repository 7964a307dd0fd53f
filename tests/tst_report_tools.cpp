// The report template format (parse, page setup, filling and escaping), the preview, the
// designer and the report file browser, without a database.
#include "background_work.h"
#include "report_preview.h"
#include "report_renderer.h"
#include "report_template.h"
#include "scripted_dialogs.h"
#include "template_designer.h"
#include "test_environment.h"
#include "tfrm_freemainform.h"
#include "window_ticker.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

namespace {

QString htmlPage(const QString& head, const QString& body) {
  return QStringLiteral(
             "<!DOCTYPE html>\n<html>\n<head>\n%1\n</head>\n<body>\n%2\n</body>\n</html>\n")
      .arg(head, body);
}

// A failed QVERIFY or QCOMPARE here returns only from this helper. The failure is still recorded,
// but the calling test goes on to its next step.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Gives an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs pdftotext with "-layout", writing the text to standard output ("-"), and waits at most 30
// s. If the tool is absent or slow, whatever was read so far (possibly nothing) is returned, and
// the caller's contains() check fails instead of the test stopping.
QString pdfText(const QString& path) {
  QProcess process;
  process.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), path, QStringLiteral("-")});
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// One row of five columns with a value of each kind the formatter handles: integer, text with
// Turkish letters, double and date. The designer test counts these five columns as its field list.
report::DataSet sampleData() {
  report::DataSet data;
  data.columns = QStringList{"KAYITNO", "PLAKASI", "MARKASI", "KILOMETRE", "ALISTARIHI"};
  data.row = {{"KAYITNO", qlonglong(1234)},
              {"PLAKASI", QStringLiteral("06 ÇĞŞ 42")},
              {"MARKASI", QStringLiteral("TOFAŞ")},
              {"KILOMETRE", 125000.0},
              {"ALISTARIHI", QDate(2017, 3, 5)}};
  return data;
}

// About 800 KB of template, starting with a paragraph of `start`: the contract's kind of text,
// tables and fields, many times over.
QString largeTemplate(const QString& start) {
  // One numbered article, with placeholders both in running text and in a table cell. Its %1 makes
  // each copy distinct, so a PDF check can look for a particular article number.
  const QString block = QStringLiteral(
      "<h2>Madde %1</h2>\n<p>Satıcı, {{frxDBDataset1.MARKASI}} marka ve "
      "{{frxDBDataset1.PLAKASI}} plakalı aracı bütün belgeleriyle birlikte alıcıya teslim "
      "etmeyi, alıcı da bedelini sözleşmede yazılı günde ödemeyi kabul ve taahhüt eder.</p>\n"
      "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
      "<td>Plaka</td><td>{{frxDBDataset1.PLAKASI}}</td><td>Kilometre</td>"
      "<td>{{frxDBDataset1.KILOMETRE}}</td></tr></table>\n");
  // The `start` marker opens the body, so a test can place the cursor right after it and see its
  // edits in the rendered view.
  QString body = "<p>" + start + "</p>\n";
  // Appends articles numbered from 1 until the body holds at least 819200 UTF-16 characters, so
  // the result ends slightly past that size.
  for (int i = 1; body.size() < 800 * 1024; ++i) body += block.arg(i);
  return htmlPage("<meta name=\"page-size\" content=\"A4\">", body);
}

// The press and release are posted, not sent: they sit in the event queue until the event loop
// runs next. This lets a test give input while long work holds the window and then check it was
// dropped. Qt takes ownership of the posted events.
void postKey(QWidget* receiver, Qt::Key key, const QString& text) {
  QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, key, {}, text));
  QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyRelease, key, {}, text));
}

}  // namespace

// Each private slot is one test; `_data` slots supply rows to the slot of the same name. Dialogs
// are answered from the queues in `dialogs`, and what they showed is recorded there. All files go
// into `folder`, which is removed with the test object.
class ReportToolsTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  QTemporaryDir folder;

  // Absolute path of a file inside the test's temporary folder.
  QString path(const QString& name) const { return folder.filePath(name); }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    QVERIFY(folder.isValid());
  }
  // Runs before each test function and each data row, so queued answers and recorded messages
  // never leak from one case into the next.
  void init() { dialogs.clear(); }
  // Work given up on ends before the program does.
  void cleanupTestCase() { QVERIFY(BackgroundWork::waitForAll()); }

  // An empty error column means the text must parse; the other columns are then the expected page
  // setup. Otherwise only the error text is checked. Margins are written here in left, top, right,
  // bottom order.
  void parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");  // part of the message; empty: parses
    QTest::addColumn<QString>("size");   // page size as width x height in mm
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("margins");  // left top right bottom
    QTest::addColumn<QString>("font");
    // QTest columns hold the orientations as plain ints, so they are compared after converting the
    // parsed value.
    const int portrait = QPageLayout::Portrait, landscape = QPageLayout::Landscape;
    // With no page <meta> tags the defaults are A4 (210x297 mm), portrait, 10 mm margins and a 13
    // px Arial font.
    QTest::newRow("defaults") << htmlPage("", "{{frxDBDataset1.PLAKASI}}") << ""
                              << "210x297" << portrait << "10 10 10 10"
                              << "Arial 13";
    // Checks an explicit custom size, landscape orientation, and a single margin value that
    // applies to all four sides. It also checks single quotes, upper-case tag and attribute names,
    // and a font size with a "px" suffix.
    QTest::newRow("label page") << htmlPage(
                                       "<meta name=\"page-size\" content=\"100x70\">\n"
                                       "<meta name=\"page-orientation\" content=\"landscape\">\n"
                                       "<meta name='page-margins' content='4'>\n"
                                       "<META NAME=\"font\" CONTENT=\"Liberation Sans 11px\">",
                                       "")
                                << ""
                                << "100x70" << landscape << "4 4 4 4"
                                << "Liberation Sans 11";
    // The meta gives the margins in top, right, bottom, left order. So "1 2 3 4" reads back as
    // left 4, top 1, right 2, bottom 3.
    QTest::newRow("margins top right bottom left")
        << htmlPage("<meta name=\"page-margins\" content=\"1 2 3 4\">", "") << ""
        << "210x297" << portrait << "4 1 2 3"
        << "Arial 13";
    // Leading bytes and an HTML comment before the doctype still parse.
    QTest::newRow("comment before the page")
        << "\xEF\xBB\xBF<!-- şablon -->\n" + htmlPage("", "") << ""
        << "210x297" << portrait << "10 10 10 10"
        << "Arial 13";
    // A non-HTML report file is rejected as a whole, with no line number.
    QTest::newRow("another program's file") << "<?xml version=\"1.0\"?><Report><Page/></Report>"
                                            << "HTML şablonu değil"
                                            << "" << portrait << ""
                                            << "";
    QTest::newRow("unterminated placeholder")
        << htmlPage("", "<p>{{frxDBDataset1.PLAKASI</p>\n}}") << "Satır 7: kapanmayan alan"
        << "" << portrait << ""
        << "";
    // A placeholder needs a data set name before its column; a bare column is an invalid field.
    QTest::newRow("placeholder without its data set")
        << htmlPage("", "{{PLAKASI}}") << "Satır 7: geçersiz alan \"{{PLAKASI}}\""
        << "" << portrait << ""
        << "";
    QTest::newRow("a later fault names its own line")
        << htmlPage("", "{{frxDBDataset1.A}}\n{{frxDBDataset1.B}} {{frxDBDataset1.C}}\n\n{{x}}")
        << "Satır 10: geçersiz alan \"{{x}}\""
        << "" << portrait << ""
        << "";
    QTest::newRow("section that never ends")
        << htmlPage("", "{{#frxDBDataset1.A}}\n{{#frxDBDataset1.B}}{{/frxDBDataset1.B}}")
        << "Satır 7: \"{{#frxDBDataset1.A}}\" bölümü \"{{/frxDBDataset1.A}}\" ile kapanmıyor"
        << "" << portrait << ""
        << "";
    QTest::newRow("section end without its start")
        << htmlPage("", "x\n{{/frxDBDataset1.A}}")
        << "Satır 8: \"{{#frxDBDataset1.A}}\" ile başlayan bir bölüm yok"
        << "" << portrait << ""
        << "";
    QTest::newRow("crossed sections")
        << htmlPage("", "{{#frxDBDataset1.A}}{{#frxDBDataset1.B}}\n{{/frxDBDataset1.A}}")
        << "Satır 8: \"{{/frxDBDataset1.B}}\" bekleniyordu, \"{{/frxDBDataset1.A}}\" geldi"
        << "" << portrait << ""
        << "";
    QTest::newRow("unknown paper") << htmlPage("<meta name=\"page-size\" content=\"B99\">", "")
                                   << "Satır 4: \"page-size\" için geçersiz değer \"B99\""
                                   << "" << portrait << ""
                                   << "";
    QTest::newRow("negative margin") << htmlPage("<meta name=\"page-margins\" content=\"-1\">", "")
                                     << "\"page-margins\" için geçersiz"
                                     << "" << portrait << ""
                                     << "";
    QTest::newRow("font without size")
        << htmlPage("<meta name=\"font\" content=\"Arial\">", "") << "\"font\" için geçersiz"
        << "" << portrait << ""
        << "";
  }
  // A failing parse must leave the placeholder list empty, so a broken template yields no partial
  // result. A succeeding one is compared field by field as formatted strings.
  void parse() {
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(QString, size);
    QFETCH(int, orientation);
    QFETCH(QString, margins);
    QFETCH(QString, font);
    const report::ParsedTemplate parsed = report::parseTemplate(text);
    if (!error.isEmpty()) {
      QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
      QVERIFY(parsed.placeholders.isEmpty());
      return;
    }
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    // The size is compared as stored, rounded to whole millimetres, separately from the
    // orientation. The label row keeps 100x70 while also being landscape.
    const QSizeF mm = parsed.page.size.size(QPageSize::Millimeter);
    QCOMPARE(QStringLiteral("%1x%2").arg(qRound(mm.width())).arg(qRound(mm.height())), size);
    QCOMPARE(int(parsed.page.orientation), orientation);
    const QMarginsF m = parsed.page.marginsMm;
    // QString::arg on a double drops trailing zeros, so 10 mm formats as "10" and 4.5 mm as "4.5".
    QCOMPARE(
        QStringLiteral("%1 %2 %3 %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom()),
        margins);
    QCOMPARE(QStringLiteral("%1 %2").arg(parsed.page.fontFamily).arg(parsed.page.fontPixels), font);
  }

  // The designer rewrites the page <meta> tags in place and adds the missing ones.
  void pageSetupIsWrittenBack() {
    // The setup differs from the defaults in every field, so any field left unwritten shows up
    // when the text is parsed back.
    report::PageSetup page;
    // ExactMatch keeps the custom 80x50 mm size instead of letting QPageSize snap it to a nearby
    // standard size.
    page.size = QPageSize(QSizeF(80, 50), QPageSize::Millimeter, {}, QPageSize::ExactMatch);
    page.orientation = QPageLayout::Landscape;
    // A fractional margin checks that non-integer values survive the text round trip.
    page.marginsMm = QMarginsF(1, 2, 3, 4.5);
    page.fontFamily = "DejaVu Sans";
    page.fontPixels = 9;
    // The starting texts are a new template, a page with an empty head, a text with no head at
    // all, and a head that already holds a page size (A5) and a style.
    for (const QString& text :
         {report::newTemplateText(), htmlPage("", "<p>x</p>"), QString("<html><p>x</p></html>"),
          htmlPage("<meta name=\"page-size\" content=\"A5\"><style>p{}</style>", "<p>x</p>")}) {
      const QString written = report::withPageSetup(text, page);
      const report::ParsedTemplate parsed = report::parseTemplate(written);
      QVERIFY2(parsed.ok(), qPrintable(parsed.error));
      // Parsing the written text must give back exactly the setup that was written.
      QVERIFY(parsed.page == page);
      // The A5 tag is replaced rather than duplicated, so exactly one page-size tag remains.
      QCOMPARE(written.count("<meta name=\"page-size\""), 1);
      // Writing the same setup again must leave the text unchanged, which keeps repeated saves
      // from growing the file.
      QCOMPARE(report::withPageSetup(written, page), written);
    }
    // A new template must parse to the default PageSetup, whose layout uses the standard A4 page
    // id.
    const report::ParsedTemplate fresh = report::parseTemplate(report::newTemplateText());
    QVERIFY(fresh.page == report::PageSetup{});
    QCOMPARE(fresh.page.layout().pageSize().id(), QPageSize::A4);
  }

  // Each body is filled with a single PLAKASI column holding `value`. `html` is the expected
  // result and `unknown` lists the placeholders with no matching column.
  void fill_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QVariant>("value");  // of PLAKASI
    QTest::addColumn<QString>("html");    // what the body becomes
    QTest::addColumn<QStringList>("unknown");
    const QStringList none;
    // All five markup characters are escaped, the single quote as a numeric entity.
    QTest::newRow("markup stays text")
        << "{{frxDBDataset1.PLAKASI}}" << QVariant("<b>x</b> & 'y' \"z\"")
        << "&lt;b&gt;x&lt;/b&gt; &amp; &#39;y&#39; &quot;z&quot;" << none;
    // The escaped double quote keeps a value from closing the attribute it is placed in.
    QTest::newRow("inside an attribute")
        << "<a title=\"{{frxDBDataset1.PLAKASI}}\">" << QVariant("\" onclick=\"x")
        << "<a title=\"&quot; onclick=&quot;x\">" << none;
    // Both "\r\n" and "\n" become a single <br>, so Windows line ends do not double the break.
    QTest::newRow("line breaks") << "{{frxDBDataset1.PLAKASI}}" << QVariant("a\r\nb\nc")
                                 << "a<br>b<br>c" << none;
    // Spaces inside the braces around the names and the dot are allowed. Non-ASCII letters are
    // kept as they are, not turned into entities.
    QTest::newRow("Turkish letters")
        << "{{ frxDBDataset1 . PLAKASI }}" << QVariant("İĞÜŞÖÇığüşöç") << "İĞÜŞÖÇığüşöç" << none;
    // The column name is matched regardless of letter case.
    QTest::newRow("column case") << "{{frxDBDataset1.plakasi}}" << QVariant("34 A 1") << "34 A 1"
                                 << none;
    // A null value fills in as nothing.
    QTest::newRow("null") << "[{{frxDBDataset1.PLAKASI}}]"
                          << QVariant(QMetaType::fromType<QString>()) << "[]" << none;
    // An unknown column fills in as nothing and is listed once, even when it is used twice.
    QTest::newRow("unknown column, twice")
        << "[{{frxDBDataset1.YOK}}][{{frxDBDataset1.YOK}}]" << QVariant("x") << "[][]"
        << QStringList{"frxDBDataset1.YOK"};
    // A placeholder of another data set is unknown too, and is reported with its data set name.
    QTest::newRow("another data set") << "[{{frxDBDataset2.PLAKASI}}]" << QVariant("x") << "[]"
                                      << QStringList{"frxDBDataset2.PLAKASI"};
    // A section prints only when its field has a value: an empty amount leaves no bare unit.
    QTest::newRow("section of a value")
        << "[{{#frxDBDataset1.PLAKASI}}{{frxDBDataset1.PLAKASI}} TL{{/frxDBDataset1.PLAKASI}}]"
        << QVariant(1250.5) << "[1.250,50 TL]" << none;
    // A null number hides the whole section, including its literal " TL".
    QTest::newRow("section of an empty value")
        << "[{{#frxDBDataset1.PLAKASI}}{{frxDBDataset1.PLAKASI}} TL{{/frxDBDataset1.PLAKASI}}]"
        << QVariant(QMetaType::fromType<double>()) << "[]" << none;
    // A value of only blanks counts as empty for a section.
    QTest::newRow("section of blanks") << "[{{#frxDBDataset1.PLAKASI}}x{{/frxDBDataset1.PLAKASI}}]"
                                       << QVariant("  ") << "[]" << none;
    // The inner section over the unknown column is dropped, but the outer section's own text "a"
    // and "c" stays. The unknown column is still reported.
    QTest::newRow("empty section inside a shown one")
        << "[{{#frxDBDataset1.PLAKASI}}a{{#frxDBDataset1.YOK}}b{{/frxDBDataset1.YOK}}c"
           "{{/frxDBDataset1.PLAKASI}}]"
        << QVariant("x") << "[ac]" << QStringList{"frxDBDataset1.YOK"};
    // Nothing inside a hidden section is shown, even a section whose value is present. A
    // placeholder after the section still fills in. Only YOK is reported as unknown.
    QTest::newRow("sections inside a hidden one")
        << "[{{#frxDBDataset1.YOK}}a{{#frxDBDataset1.PLAKASI}}b{{/frxDBDataset1.PLAKASI}}c"
           "{{/frxDBDataset1.YOK}}{{frxDBDataset1.PLAKASI}}]"
        << QVariant("x") << "[x]" << QStringList{"frxDBDataset1.YOK"};
    // Substituted values are not scanned again, so text that looks like a placeholder stays
    // literal and is not reported.
    QTest::newRow("a value that looks like a placeholder")
        << "{{frxDBDataset1.PLAKASI}}" << QVariant("{{frxDBDataset1.YOK}}")
        << "{{frxDBDataset1.YOK}}" << none;
  }
  // The same text is both parsed and filled, and fill is given that parse result. The test wraps
  // the body in "<html>" so each row needs no full page.
  void fill() {
    QFETCH(QString, body);
    QFETCH(QVariant, value);
    QFETCH(QString, html);
    QFETCH(QStringList, unknown);
    report::DataSet data;
    data.columns = QStringList{"PLAKASI"};
    data.row = {{"PLAKASI", value}};
    const report::ParsedTemplate parsed = report::parseTemplate("<html>" + body);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    const report::Filled filled = report::fill("<html>" + body, parsed, data);
    QCOMPARE(filled.html, "<html>" + html);
    QCOMPARE(filled.unknown, unknown);
  }

  // Whole amounts have no decimals, fractional ones get two after a comma, and thousands are
  // grouped with dots. Integers are not grouped. Dates print as day.month.year with a two-digit
  // month and an unpadded day. Null numbers and byte data give empty text.
  void fieldText_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("amount") << QVariant(125000.0) << "125.000";
    QTest::newRow("fraction") << QVariant(1234.5) << "1.234,50";
    QTest::newRow("negative") << QVariant(-2500.0) << "-2.500";
    QTest::newRow("record number") << QVariant(qlonglong(12345)) << "12345";
    QTest::newRow("date") << QVariant(QDate(2017, 3, 5)) << "5.03.2017";
    QTest::newRow("null amount") << QVariant(QMetaType::fromType<double>()) << "";
    QTest::newRow("picture bytes") << QVariant(QByteArray("\x89PNG")) << "";
  }
  void fieldText() {
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(report::fieldText(value), text);
  }

  // The preview is opened modally on an A5 template with the sample row. While it is open, it
  // exports a PDF to a queued file name, and the PDF's text must contain the filled plate.
  void preview() {
    const QString text = htmlPage("<meta name=\"page-size\" content=\"A5\">",
                                  "<p>Plaka: {{frxDBDataset1.PLAKASI}}</p>");
    ReportPreview* shown = nullptr;
    qreal zoom = 0;
    const QString pdf = path("onizleme.pdf");
    // The first function opens the modal dialog and the second is handed the modal widget while it
    // is shown. The returned name is compared with the class of the dialog that opened.
    const QString opened = runWithModal(
        [&] {
          ReportPreview dialog(report::Report(text, sampleData(), folder.path()), "deneme.fr3");
          dialog.exec();
        },
        [&](QWidget* modal) {
          shown = qobject_cast<ReportPreview*>(modal);
          // If another window is modal, nothing is done and the comparison below fails.
          if (!shown) return;
          // The zoom is read before any export, so the check is on how the preview first opens: at
          // 100%.
          zoom = shown->previewWidget()->zoomFactor();
          // The PDF action takes this queued name as the file dialog's answer. No message may be
          // shown along the way.
          dialogs.fileNames << pdf;
          shown->pdfAction()->trigger();
        });
    QCOMPARE(opened, "ReportPreview");
    QCOMPARE(zoom, 1.0);
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY2(pdfText(pdf).contains("Plaka: 06 ÇĞŞ 42"), qPrintable(pdfText(pdf)));
  }

  // A new template is written, opened, edited with two field insertions, saved, then reopened and
  // previewed to a PDF.
  void designerInsertsSavesReopensAndPrints() {
    const QString file = path("tasarim.fr3");
    writeFile(file, report::newTemplateText().toUtf8());
    {
      std::unique_ptr<TemplateDesigner> designer = TemplateDesigner::open(file, sampleData());
      QVERIFY(designer);
      // One list entry for each of the five sample columns.
      QCOMPARE(designer->lst_alanlar->count(), 5);
      QTextCursor cursor = designer->mem_sablon->textCursor();
      // Adding 6, the length of "<body>", puts the cursor right after the tag, so inserted fields
      // land at the start of the body.
      cursor.setPosition(int(designer->text().indexOf("<body>") + 6));
      designer->mem_sablon->setTextCursor(cursor);
      // Row 1 is the second sample column, PLAKASI, which the add button then inserts at the
      // cursor.
      designer->lst_alanlar->setCurrentRow(1);
      QTest::mouseClick(designer->btn_alanekle, Qt::LeftButton);
      // A name that is not a column is still inserted, right after the first field.
      designer->insertField("YOKALAN");
      QVERIFY(
          designer->text().contains("<body>{{frxDBDataset1.PLAKASI}}{{frxDBDataset1.YOKALAN}}"));
      // The unknown-field list is updated after the edit rather than at once, so it is polled.
      QTRY_COMPARE(designer->unknownFields(), QStringList{"frxDBDataset1.YOKALAN"});
      QCOMPARE(designer->lst_bilinmeyen->count(), 1);
      QVERIFY(designer->isModified());
      // Saving returns true on success and clears the modified flag.
      QVERIFY(designer->btn_kaydetClick());
      QVERIFY(!designer->isModified());
    }
    // Saving leaves no extra files with the template's name in the folder: only the template
    // itself.
    QCOMPARE(QDir(folder.path()).entryList({"tasarim*"}, QDir::Files), QStringList{"tasarim.fr3"});

    std::unique_ptr<TemplateDesigner> reopened = TemplateDesigner::open(file, sampleData());
    QVERIFY(reopened);
    QVERIFY(reopened->text().contains("{{frxDBDataset1.PLAKASI}}"));
    const QString pdf = path("tasarim.pdf");
    // The preview button opens the preview modally, and the PDF action exports to the queued name.
    runWithModal([&] { reopened->btn_onizleClick(); },
                 [&](QWidget* modal) {
                   dialogs.fileNames << pdf;
                   qobject_cast<ReportPreview*>(modal)->pdfAction()->trigger();
                 });
    QVERIFY2(pdfText(pdf).contains("06 ÇĞŞ 42"), qPrintable(pdfText(pdf)));
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Typing in the designer never waits for the view of an 800 KB template: the view follows
  // after a pause in typing, a render that newer typing superseded is never shown, and the view
  // ends showing the latest text.
  void designerTypingNeverWaits() {
    // The view of an 800 KB text takes a long time, so each wait below allows up to 120 s.
    const QString text = largeTemplate("BAŞ");
    TemplateDesigner designer(path("buyuk.fr3"), text, sampleData());
    designer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&designer));
    QTRY_VERIFY_WITH_TIMEOUT(designer.mem_gorunum->toPlainText().contains("BAŞ"), 120000);
    QTextCursor cursor = designer.mem_sablon->textCursor();
    // Adding 3, the length of "BAŞ", puts the cursor right after the marker, so typed letters
    // follow it as "BAŞa" and then "BAŞab".
    cursor.setPosition(int(text.indexOf("BAŞ") + 3));
    designer.mem_sablon->setTextCursor(cursor);
    WindowTicker ticker;
    bool secondTyped = false, staleShown = false;
    // Runs on each tick of the window's thread. Once "b" has been typed, a view holding "BAŞa"
    // without "BAŞab" is the older render being shown.
    ticker.onTick = [&](qint64) {
      const QString view = designer.mem_gorunum->toPlainText();
      if (secondTyped && view.contains("BAŞa") && !view.contains("BAŞab")) staleShown = true;
    };
    QTest::keyClick(designer.mem_sablon, Qt::Key_A);
    QTest::qWait(500);  // the pause has passed: the view of "a" is being made
    QTest::keyClick(designer.mem_sablon, Qt::Key_B);
    secondTyped = true;
    // The typed text itself changes at once; only the view lags behind it.
    QVERIFY(designer.text().contains("BAŞab"));
    QTRY_VERIFY_WITH_TIMEOUT(designer.mem_gorunum->toPlainText().contains("BAŞab"), 120000);
    qInfo("typing on an 800 KB template: largest stall of the window's thread %lld ms",
          ticker.gap());
    // Typing itself costs the window some milliseconds on an 800 KB text. Before, each key held
    // the window for seconds; a loaded machine delays a tick by far less than this margin.
    QVERIFY2(ticker.gap() < timeBound(1000), qPrintable(QString::number(ticker.gap())));
    QVERIFY(!staleShown);
    // Leaves the text unmodified, as designerPageControlsEditTheText does at its end.
    designer.mem_sablon->document()->setModified(false);
  }

  // The preview's pages and its PDF file of an 800 KB template are made off the window's
  // thread: the window keeps ticking, input given meanwhile is dropped, and İptal gives the
  // window back at once with no preview opened or no file written.
  void previewAndPdfWaitOffTheWindowsThread_data() {
    // Each of the two jobs, preview pages or PDF file, runs once to completion and once pressing
    // İptal on its progress box.
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("preview") << false << false;
    QTest::newRow("preview, İptal") << false << true;
    QTest::newRow("PDF") << true << false;
    QTest::newRow("PDF, İptal") << true << true;
  }
  // Both jobs run on the same 800 KB report inside a shown window with a line edit. The test
  // checks that ticks keep coming, that input posted meanwhile is dropped, and that a cancel
  // returns within a second.
  void previewAndPdfWaitOffTheWindowsThread() {
    QFETCH(bool, pdf);
    QFETCH(bool, cancel);
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const report::Report report(largeTemplate("BAŞ"), sampleData(), folder.path());
    const QString file = path("buyuk.pdf");
    // The file is removed first, so the existence check below reflects this run only.
    QFile::remove(file);
    // For the PDF job the preview must already be open before timing starts. For the preview job,
    // building it is the timed work itself.
    std::optional<ReportPreview> preview;
    if (pdf) {
      preview.emplace(report, "buyuk.fr3", &window);
      preview->show();
      QVERIFY(QTest::qWaitForWindowExposed(&*preview));
    }
    WindowTicker ticker;
    qint64 cancelledAt = -1;
    // With cancel set, each tick tries the progress box's İptal button and records the time of the
    // first press that lands.
    if (cancel)
      ticker.onTick = [&](qint64 now) {
        if (cancelledAt < 0 && pressCancelWhenShown()) cancelledAt = now;
      };
    QElapsedTimer clock;
    clock.start();
    int pages = 0;
    QString opened;
    if (pdf) {
      // Posted to the open preview, so it is queued while the export runs. The preview must still
      // be visible at the end.
      postKey(&*preview, Qt::Key_Escape, {});  // would close the preview
      dialogs.fileNames << file;
      preview->exportPdf();
    } else {
      // Posted to the line edit while the pages are made. The edit must stay empty at the end.
      postKey(edit, Qt::Key_X, "x");
      preview.emplace(report, "buyuk.fr3", &window);
    }
    // Time at which the job handed the window back, after completion or after the cancel.
    const qint64 returnedAt = clock.elapsed();
    if (!pdf)
      opened = runWithModal([&] { preview->exec(); },
                            [&](QWidget*) { pages = preview->previewWidget()->pageCount(); });
    qInfo("%s: largest stall of the window's thread %lld ms", QTest::currentDataTag(),
          ticker.gap());
    // Before, the window was held for the seconds the pages take; a loaded machine delays a
    // tick by far less than this margin. The stall figures are bench_window_stalls' business.
    QVERIFY2(ticker.gap() < timeBound(1000), qPrintable(QString::number(ticker.gap())));
    // The cancel button must have been found exactly when this row cancels.
    QCOMPARE(cancelledAt >= 0, cancel);
    if (cancel) {
      // Not waiting for the rest of the work, which takes seconds.
      QVERIFY2(returnedAt - cancelledAt < timeBound(1000),
               qPrintable(QString::number(returnedAt - cancelledAt)));
      // The progress box shows a text naming the job.
      QCOMPARE(ticker.boxText, pdf ? "PDF dosyası hazırlanıyor…" : "Önizleme hazırlanıyor…");
    }
    // Lets any posted key events still queued be delivered, so the checks below see whether they
    // were really dropped.
    QTest::qWait(50);
    QVERIFY(dialogs.shown.isEmpty());
    if (pdf) {
      QVERIFY(preview->isVisible());
      QCOMPARE(QFile::exists(file), !cancel);
      // The PDF holds the text at least as far as the hundredth article.
      if (!cancel) QVERIFY(pdfText(file).contains("Madde 100"));
    } else {
      QCOMPARE(edit->text(), QString());
      QCOMPARE(opened, cancel ? QString() : QString("ReportPreview"));
      // The preview was made from the whole template, well over a hundred pages.
      if (!cancel) QVERIFY2(pages > 100, qPrintable(QString::number(pages)));
    }
  }

  void designerPageControlsEditTheText() {
    // The controls first show the new template's defaults; changing a control then rewrites the
    // text's meta tags.
    TemplateDesigner designer(path("yeni.fr3"), report::newTemplateText(), sampleData());
    QCOMPARE(designer.cmb_kagit->currentText(), "A4");
    QCOMPARE(designer.edt_yazitipi->text(), "Arial");
    QCOMPARE(designer.edt_yaziboyu->value(), 13);
    QCOMPARE(designer.edt_ust->value(), 10.0);
    // setCurrentIndex does not emit activated, which is only emitted for user choices, so it is
    // emitted by hand. Index 1 is landscape, as the text check below shows.
    designer.cmb_yon->setCurrentIndex(1);
    Q_EMIT designer.cmb_yon->activated(1);
    // setValue emits valueChanged, so the spin box needs no manual signal. The tag gets left 25 as
    // its last value, following the top, right, bottom, left order.
    designer.edt_sol->setValue(25);
    QVERIFY(designer.text().contains("<meta name=\"page-orientation\" content=\"landscape\">"));
    QVERIFY(designer.text().contains("<meta name=\"page-margins\" content=\"10 10 10 25\">"));
    // The parsed page setup follows the text later, so it is polled.
    QTRY_COMPARE(designer.pageSetup().marginsMm.left(), 25.0);
    // A single undo reverts only the margin change and leaves the orientation edit, because each
    // control change is one undo step.
    designer.mem_sablon->document()->undo();  // one edit per change
    QVERIFY(designer.text().contains("content=\"10 10 10 10\""));
    QVERIFY(designer.text().contains("content=\"landscape\""));
    designer.mem_sablon->document()->setModified(false);
  }

  // A broken text is neither saved nor previewed: the file keeps what it had.
  void designerRefusesABrokenTemplate() {
    // Starts from a valid saved file, makes the text invalid in the designer, and checks that both
    // saving and previewing refuse it.
    const QString file = path("bozuk.fr3");
    const QByteArray before = report::newTemplateText().toUtf8();
    writeFile(file, before);
    TemplateDesigner designer(file, QString::fromUtf8(before), sampleData());
    // An unterminated placeholder, the same fault as parse_data's "unterminated placeholder" row.
    designer.mem_sablon->appendPlainText("{{frxDBDataset1.PLAKASI");
    // The status label shows the parse error after the edit, so it is polled.
    QTRY_VERIFY(designer.lbl_durum->text().contains("kapanmayan alan"));
    QVERIFY(!designer.btn_kaydetClick());
    designer.btn_onizleClick();  // would hang on a modal preview
    // One message comes from the refused save and one from the refused preview.
    QCOMPARE(dialogs.messages.size(), 2);
    QVERIFY(dialogs.messages[0].startsWith("Şablon hatalı, kaydedilmedi:"));
    QCOMPARE(readFile(file), before);
    // The queued answer accepts closing without saving; exactly one question is asked, and the
    // window hides.
    dialogs.answers << true;  // close without saving
    designer.reject();
    QCOMPARE(dialogs.questions.size(), 1);
    QVERIFY(designer.isHidden());
  }

  void browserStartsAtTheCurrentFolderAndFilters() {
    // The mixed case of "A.FR3" checks that the filter ignores case. Other extensions are added to
    // check the other filters, plus a file matching none and one subfolder.
    QTemporaryDir browsed;
    for (const char* name : {"b.fr3", "A.FR3", "c.frf", "d.rav", "e.txt"})
      writeFile(browsed.filePath(name), "x");
    QVERIFY(QDir(browsed.path()).mkdir("alt"));
    const QString previous = QDir::currentPath();
    // The browser starts in the current directory, so that directory is set before construction
    // and restored right after.
    QDir::setCurrent(browsed.path());
    Tfrm_freeMainForm browser(sampleData());
    QDir::setCurrent(previous);

    QCOMPARE(browser.windowTitle(), "Karven Rapor Dizayn");
    QCOMPARE(browser.SpeedButton2->text(), "FR3 Düzenle");
    QCOMPARE(browser.btn_kapat->text(), "Kapat");
    QCOMPARE(browser.btn_kapat->toolTip(), "Kapat");
    QCOMPARE(browser.pages->count(), 1);
    QCOMPARE(browser.pages->tabText(0), "2.DüzenlemeStili");
    QCOMPARE(browser.pages->tabPosition(), QTabWidget::South);
    // The canonical path is used, since the temporary folder may be reached through symbolic
    // links.
    QCOMPARE(browser.directory(), QDir(browsed.path()).canonicalPath());
    QVERIFY(browser.cbDrive->count() > 0);
    QStringList entries;
    // Each filter is listed as its shown name followed by its wildcard, taken from the item's
    // data.
    for (int i = 0; i < browser.FilterComboBox1->count(); ++i)
      entries << browser.FilterComboBox1->itemText(i) + "=" +
                     browser.FilterComboBox1->itemData(i).toString();
    QCOMPARE(entries, (QStringList{"FastReport=*.fr3", "Free Report=*.frf", "Rave Raport=*.rav"}));
    QCOMPARE(browser.FilterComboBox1->currentIndex(), 0);
    // The default filter shows both fr3 files, sorted with case ignored.
    QCOMPARE(browser.fileNames(), (QStringList{"A.FR3", "b.fr3"}));

    browser.FilterComboBox1->setCurrentIndex(1);
    // As with the orientation box, activated is emitted by hand to apply the filter.
    Q_EMIT browser.FilterComboBox1->activated(1);
    QCOMPARE(browser.fileNames(), QStringList{"c.frf"});
    browser.FilterComboBox1->setCurrentIndex(2);
    Q_EMIT browser.FilterComboBox1->activated(2);
    QCOMPARE(browser.fileNames(), QStringList{"d.rav"});

    // The folder list: the chain down to the folder, then its subfolder; activating one opens it.
    QListWidget* folders = browser.lbDirectory;
    // Entries are trimmed because the folder names may be indented in the list.
    QCOMPARE(folders->currentItem()->text().trimmed(), QDir(browsed.path()).dirName());
    QListWidgetItem* sub = folders->item(folders->count() - 1);
    QCOMPARE(sub->text().trimmed(), "alt");
    // Emitting itemActivated stands in for a double click or Enter on the entry.
    Q_EMIT folders->itemActivated(sub);
    QCOMPARE(QFileInfo(browser.directory()).fileName(), "alt");
    QVERIFY(browser.fileNames().isEmpty());

    // Choosing a file system shows its root folder.
    const int root = browser.cbDrive->findText("/");
    QVERIFY(root >= 0);
    browser.cbDrive->setCurrentIndex(root);
    Q_EMIT browser.cbDrive->activated(root);
    QCOMPARE(browser.directory(), "/");
    QCOMPARE(browser.lbDirectory->currentItem()->text(), "/");
  }

  void browserOpensTheDesigner_data() {
    // The path box is filled before the click. SpeedButton4 is the path button, and its file
    // dialog is answered with `picked`. An empty `opened` means no designer may open; an empty
    // `message` means no message may be shown.
    QTest::addColumn<QString>("preset");     // path box
    QTest::addColumn<QString>("picked");     // the dialog's answer; empty: cancelled
    QTest::addColumn<QString>("selected");   // file selected in the list; empty: none
    QTest::addColumn<bool>("byPathButton");  // else "FR3 Düzenle"
    QTest::addColumn<QString>("opened");     // file the designer opens; empty: none
    QTest::addColumn<QString>("message");    // part of the message shown
    // Cancelling the dialog keeps the path already in the box, and the designer opens that path.
    QTest::newRow("cancelled dialog opens the preset path") << "etiket.fr3"
                                                            << ""
                                                            << "" << true << "etiket.fr3"
                                                            << "";
    QTest::newRow("picked file replaces the path") << "etiket.fr3"
                                                   << "sozlesme.fr3"
                                                   << "" << true << "sozlesme.fr3"
                                                   << "";
    // With an empty path and a cancelled dialog, nothing opens.
    QTest::newRow("empty path, cancelled: nothing") << ""
                                                    << ""
                                                    << "" << true << ""
                                                    << "";
    // "FR3 Düzenle" works from the list selection only, so a filled path box alone opens nothing.
    QTest::newRow("nothing selected: nothing") << "etiket.fr3"
                                               << ""
                                               << "" << false << ""
                                               << "";
    QTest::newRow("selected file") << ""
                                   << ""
                                   << "sozlesme.fr3" << false << "sozlesme.fr3"
                                   << "";
    // A path naming no file opens the designer on a new template, without creating the file.
    QTest::newRow("path naming no file opens an empty template") << "yok.fr3"
                                                                 << ""
                                                                 << "" << true << "yok.fr3"
                                                                 << "";
    // A file that is not an HTML template gives a message and no designer.
    QTest::newRow("broken file: message, no designer") << "bozuk.xml.fr3"
                                                       << ""
                                                       << "" << true << ""
                                                       << "Rapor şablonu hatalı, kullanılamıyor";
  }
  void browserOpensTheDesigner() {
    QFETCH(QString, preset);
    QFETCH(QString, picked);
    QFETCH(QString, selected);
    QFETCH(bool, byPathButton);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    QTemporaryDir templates;
    // Empty names stay empty, so the rows' empty expectations compare equal to an unset designer
    // path.
    const auto at = [&](const QString& name) {
      return name.isEmpty() ? name : templates.filePath(name);
    };
    writeFile(at("etiket.fr3"), report::newTemplateText().toUtf8());
    writeFile(at("sozlesme.fr3"), htmlPage("", "sözleşme").toUtf8());
    writeFile(at("bozuk.xml.fr3"), "<?xml version=\"1.0\"?><Report/>");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(templates.path());
    // Built inside the templates folder, so its file list holds the three files there.
    Tfrm_freeMainForm browser(sampleData());
    QDir::setCurrent(previous);
    browser.edt_konum->setText(at(preset));
    if (!picked.isEmpty()) dialogs.fileNames << at(picked);
    if (!selected.isEmpty())
      browser.lbFiles->findItems(selected, Qt::MatchExactly).first()->setSelected(true);

    QString designerPath, designerText;
    const QString modal = runWithModal(
        [&] { byPathButton ? browser.SpeedButton4->click() : browser.SpeedButton2->click(); },
        [&](QWidget* window) {
          auto* designer = qobject_cast<TemplateDesigner*>(window);
          if (!designer) return;
          designerPath = designer->path();
          designerText = designer->text();
        });
    QCOMPARE(modal, opened.isEmpty() ? QString() : QString("TemplateDesigner"));
    QCOMPARE(designerPath, at(opened));
    if (!opened.isEmpty()) {
      // A designer opened on an existing file shows its text. One opened on a missing path shows
      // the new template text.
      const QString expected = QFileInfo::exists(at(opened))
                                   ? QString::fromUtf8(readFile(at(opened)))
                                   : report::newTemplateText();
      QCOMPARE(designerText, expected);
    }
    // A file picked in the dialog replaces the text of the path box.
    if (!picked.isEmpty()) QCOMPARE(browser.edt_konum->text(), at(picked));
    QCOMPARE(dialogs.shown.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) QVERIFY(dialogs.shown.first().contains(message));
    QVERIFY(!QFileInfo::exists(at("yok.fr3")));  // opening creates nothing
  }

  // A template that did not exist is created by saving, with the designer's defaults.
  void savingANewTemplateCreatesIt() {
    // The path names no file, so the designer opens on its defaults without creating anything
    // until the first save.
    const QString file = path("yeni-sablon.fr3");
    std::unique_ptr<TemplateDesigner> designer = TemplateDesigner::open(file, sampleData());
    QVERIFY(designer);
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(designer->btn_kaydetClick());
    // The saved file loads back as a valid template with the default page setup.
    const report::TemplateFile saved = report::TemplateFile::load(file);
    QVERIFY(saved.loaded());
    QVERIFY(saved.parsed.page == report::PageSetup{});
  }

  void loadReportsWhatIsWrong_data() {
    // A null array means no file is written at all, unlike an empty array, which would write an
    // empty file.
    QTest::addColumn<QByteArray>("bytes");  // null: no file
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << "Rapor şablonu bulunamadı:\n";
    QTest::newRow("not UTF-8") << QByteArray("<html>\xFF\xFE") << "UTF-8";
    // One byte over the limit.
    QTest::newRow("too large") << QByteArray(report::kMaxTemplateBytes + 1, ' ') << "1 MB";
    QTest::newRow("not a template") << QByteArray("PK\x03\x04") << "HTML şablonu değil";
  }
  // The file is removed first, so the "missing" row finds nothing left from a previous row. Every
  // message must name the file.
  void loadReportsWhatIsWrong() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString file = path("yukle.fr3");
    QFile::remove(file);
    if (!bytes.isNull()) writeFile(file, bytes);
    const report::TemplateFile loaded = report::TemplateFile::load(file);
    QVERIFY(!loaded.loaded());
    QVERIFY2(loaded.message().contains(message), qPrintable(loaded.message()));
    QVERIFY(loaded.message().contains(file));
  }
};

// Creates the application object the widgets need and runs the private slots in declaration order,
// each once per data row.
QTEST_MAIN(ReportToolsTest)
#include "tst_report_tools.moc"
