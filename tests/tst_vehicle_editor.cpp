// The vehicle record editor against a real database: states and commands, load and save
// through the field map, the member's rows only, the numbers the database gives, checks that
// keep bad texts out, and saves whose link is lost.
#include "changed_meanwhile.h"
#include "clock.h"
#include "database.h"
#include "editor_texts.h"
#include "failure_presenter.h"
#include "field_widgets.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "socket_proxy.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_arackayit.h"
#include "tfrm_farkliolan.h"
#include "vehicle_fields.h"
#include "vehicle_history_window.h"
#include "vehicle_pictures_tab.h"
#include "window_ticker.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <thread>

using namespace arackayit;
using vehicle::BoxKind;
using vehicle::ColumnType;
using vehicle::FieldBox;

namespace {

const QString kUser = "satis.muduru@galeri-ornek.com.tr";  // longer than the documented 10
const QDate kToday(2017, 3, 5);
const QString kStoredPlate = "34 ABC 34";
const QString kTypedPlate = "06 ŞĞÜ 06";
const QStringList kBookkeeping{"KULLANICI",   "DEGISTIRMETARIHI", "ONAYTARIHI",
                               "SONAYTARIHI", "GIRISTARIHI",      "CIKISTARIHI"};

// Stands in for the vehicle list: counts the refreshes the editor asks for.
class ListWindow : public QWidget {
  Q_OBJECT
 public:
  int refreshes = 0;
 public Q_SLOTS:
  void refreshCurrentQuery() { ++refreshes; }
};

const QLocale kTurkish(QLocale::Turkish, QLocale::Turkey);
const QLocale kEnglishUs(QLocale::English, QLocale::UnitedStates);

// Numbers as the regional settings write them: the test's texts are Turkish; under US
// settings the decimal and the thousands separators change places.
QString regionalNumber(const QString& turkish, const QLocale& locale) {
  if (locale != kEnglishUs) return turkish;
  QString text = turkish;
  for (QChar& c : text) c = c == u',' ? u'.' : c == u'.' ? u',' : c;
  return text;
}

// The date tests run under Turkish settings and under US settings ("M/d/yy": a two-digit year).
void addLocaleColumn() { QTest::addColumn<QLocale>("locale"); }
const char* localeName(const QLocale& locale) { return locale == kEnglishUs ? "en-US" : "tr"; }

// A text for every box that has a column: Turkish letters, quotes, two-line memos, decimals,
// exponents, dates without leading zeros, and empty numbers and dates.
QString sampleText(const FieldBox& box, int index, const QLocale& locale) {
  switch (box.type()) {
    case ColumnType::Number:
      return regionalNumber(QStringList{"1250,5", "-2500", "", "1,5e3", "12500"}[index % 5],
                            locale);
    case ColumnType::Date:
      if (locale == kEnglishUs) return QStringList{"3/5/2017", "", "12/31/2016"}[index % 3];
      return QStringList{"5.3.2017", "", "31.12.2016"}[index % 3];
    case ColumnType::Text:
    case ColumnType::Integer:
      break;
  }
  const int width = box.column->width;
  if (box.kind == BoxKind::Memo) return QString("Satır 'bir'\r\nSatır \"iki\" ĞÜŞ").left(width);
  if (width == 1) return "Ş";
  return QString("İ'\"\\ğüşıöç %1").arg(index).left(width);
}

// The value the database keeps for a box's text.
QVariant storedValue(const FieldBox& box, const QString& text) {
  if (box.type() == ColumnType::Text) return text;
  if (text.isEmpty()) return {};
  if (box.type() == ColumnType::Date) return vehicle::readDate(text);
  return *vehicle::readNumber(text);
}

bool sameValue(const QVariant& stored, const QVariant& expected) {
  if (stored.isNull() || expected.isNull()) return stored.isNull() == expected.isNull();
  if (expected.typeId() == QMetaType::Double) return stored.toDouble() == expected.toDouble();
  if (expected.typeId() == QMetaType::QDate) return stored.toDate() == expected.toDate();
  return stored.toString() == expected.toString();
}

// Runs `handle` on the next modal window without closing it afterwards.
void whenModalOpens(const std::function<void(QWidget*)>& handle) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      handle(modal);
    }
  });
  timer->start(10);
}

}  // namespace

class VehicleEditorTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  std::unique_ptr<Database> db;
  std::unique_ptr<Database> memberDb;  // the member's own account on its member schema
  ListWindow list;
  int member = 0, otherMember = 0;

  TestServer& server() { return TestServer::instance(); }

  int addVehicle(int company, const QString& plate, const QString& brand = "FORD") {
    return int(server()
                   .exec("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, MARKASI, BARKODKODU) "
                         "VALUES (:S, :P, :M, 'B')",
                         {{":S", QString::number(company)}, {":P", plate}, {":M", brand}})
                   .lastInsertId);
  }
  QVariantMap storedRow(int kayitno) {
    Rows rows = server().query("SELECT * FROM ARACLAR WHERE KAYITNO = :K", {{":K", kayitno}});
    QVariantMap row;
    if (rows.next())
      for (int c = 0; c < rows.columns().size(); ++c) row.insert(rows.columns()[c], rows.value(c));
    return row;
  }
  int vehicles() { return server().scalar("SELECT COUNT(*) FROM ARACLAR").toInt(); }
  // The vehicle's history rows, oldest first: "ISLEM|ALAN|ESKIDEGER|YENIDEGER|KULLANICI".
  // Who the history names for this program's saves: the member's address on its own link, the
  // program's account with its user beside it otherwise.
  QString author(bool ownAccount) {
    return ownAccount ? QStringLiteral("bayi@ornek.com.tr")
                      : server().settings().userName + " (" + kUser + ")";
  }
  QStringList historyOf(int kayitno) {
    Rows rows = server().query(
        "SELECT ISLEM, ALAN, ESKIDEGER, YENIDEGER, KULLANICI FROM ARACGECMISI "
        "WHERE ARACKAYITNO = :K ORDER BY KAYITNO",
        {{":K", kayitno}});
    QStringList found;
    while (rows.next()) {
      QStringList fields;
      for (int c = 0; c < 5; ++c) fields << rows.value(c).toString();
      found << fields.join(u'|');
    }
    return found;
  }
  // The program's account on the base tables, or the member's own on its member schema.
  Database* link(bool ownAccount) {
    if (!ownAccount) return db.get();
    if (!memberDb) {
      server().giveAccount(member, "Gizli.123");
      memberDb = std::make_unique<Database>(
          server().memberSchemaSettings().asMember(QString("u%1").arg(member), "Gizli.123"));
      FailurePresenter::attach(*memberDb);
      if (!memberDb->open()) qFatal("the member's own account does not sign in");
    }
    return memberDb.get();
  }

  std::unique_ptr<Tfrm_arackayit> openEditor(const QString& kayitno, Database* on = nullptr) {
    shared().arac_kayitno = kayitno;
    auto editor = std::make_unique<Tfrm_arackayit>(on ? *on : *db);
    QObject::connect(editor.get(), &Tfrm_arackayit::closedForRefresh, &list,
                     &ListWindow::refreshCurrentQuery);
    editor->show();
    return editor;
  }
  void save(Tfrm_arackayit& editor) {
    dialogs.answers << true;
    editor.btn_kaydetClick();
  }
  QString text(Tfrm_arackayit& editor, QStringView box) { return editor.form().text(box); }
  bool editable(Tfrm_arackayit& editor) {
    return !editor.form().findChild<QLineEdit*>("edt_plakasi")->isReadOnly() &&
           editor.form().box(u"edt_markasi")->isEnabled();
  }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    server().reset();
    member = server().addMember("bayi@ornek.com.tr", "Gizli.123", "A", "ORNEK");
    otherMember = server().addMember("rakip@ornek.com.tr", "Gizli.456", "A", "RAKIP");
    db = std::make_unique<Database>(server().settings());
    FailurePresenter::attach(*db);
    QVERIFY(db->open());
  }
  void init() {
    server().exec("TRUNCATE TABLE ARACLAR");
    server().exec("TRUNCATE TABLE RESIMLER");
    server().exec("TRUNCATE TABLE ARACGECMISI");
    dialogs.clear();
    resetSharedValues();
    shared().SIRKET = QString::number(member);
    shared().user = kUser;
    shared().kullanici1 = "ORNEK";
    shared().mydata = db->databaseName();
    shared().frm_arac2 = &list;
    list.refreshes = 0;
    setTodayForTesting(kToday);
  }
  void cleanup() { QLocale::setDefault(kTurkish); }
  void cleanupTestCase() {
    memberDb.reset();
    db.reset();
  }

  void windowFrame() {
    auto editor = openEditor("");
    QCOMPARE(editor->windowTitle(), "Arac Kaydı");
    QCOMPARE(editor->size(), editor->openingSize(editor->screen()->availableGeometry()));
    QVERIFY(editor->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(!(editor->windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(editor->findChild<QLabel*>("Label20")->toolTip(), kHeaderHint);
    QVERIFY(!editor->edt_kayitno().isEnabled() && editor->edt_kayitno().isReadOnly());
    const QList<std::pair<QString, QString>> buttons{
        {"btn_kaydet", "Kaydet"}, {"btn_yeni", "Yeni Kayit"}, {"btn_sil", "Kayit Sil"},
        {"btn_iptal", "İptal"},   {"btn_degistir", ""},       {"btn_kapat", "Kapat"}};
    for (const auto& [name, hint] : buttons) {
      auto* button = editor->findChild<QPushButton*>(name);
      QVERIFY2(button && button->text().isEmpty() && !button->icon().isNull(), qPrintable(name));
      QCOMPARE(button->toolTip(), hint);
      QVERIFY(!button->isDefault() && !button->autoDefault());
    }
    QCOMPARE(editor->findChild<QPushButton*>("BitBtn5")->text(), "Satış Sözleşmesi");
    QCOMPARE(editor->resimPage(), editor->form().page(7));
  }

  // On a 1366 × 768 screen (under a panel) the editor opens large enough to show every tab
  // whole, without scroll bars, and small enough for the screen with its title bar.
  void opensShowingAWholeTab() {
    auto editor = openEditor("");
    const QRect laptop(0, 0, 1366, 768 - 32);
    editor->resize(editor->openingSize(laptop));
    QVERIFY2(editor->width() <= laptop.width() && editor->height() + 30 <= laptop.height(),
             qPrintable(QString("%1 × %2").arg(editor->width()).arg(editor->height())));
    for (int tab = 0; tab < editor->form().count(); ++tab) {
      if (!editor->form().isTabVisible(tab)) continue;
      editor->form().setCurrentIndex(tab);
      auto* scroll = qobject_cast<QScrollArea*>(editor->form().currentWidget());
      QVERIFY(scroll);
      QCoreApplication::sendPostedEvents();
      QTest::qWait(20);
      QVERIFY2(!scroll->verticalScrollBar()->isVisible(), qPrintable(editor->form().tabText(tab)));
      QVERIFY2(!scroll->horizontalScrollBar()->isVisible(),
               qPrintable(editor->form().tabText(tab)));
    }
  }

  void newVehicleStartsWithDefaultsAndThePredictedNumber() {
    addVehicle(member, "01 A 01");
    addVehicle(otherMember, "02 B 02");
    auto editor = openEditor("");
    QCOMPARE(editor->headerText(), kNewVehicle);
    QCOMPARE(editor->headerColour(), kOpenedColour);
    QCOMPARE(editor->KAYITISLEMTURU(), kModeNew);
    QVERIFY(editable(*editor));
    QVERIFY(!editor->findChild<QPushButton*>("btn_yeni")->isEnabled());
    QVERIFY(!editor->findChild<QPushButton*>("btn_sil")->isEnabled());
    QCOMPARE(editor->edt_kayitno().text(), "3");
    QCOMPARE(shared().arac_kayitno, "3");
    QCOMPARE(shared().KAYITNO_ID, 3.0);
    QCOMPARE(text(*editor, u"edt_barkodkodu"), "3");
    QCOMPARE(text(*editor, u"EDT_SATISTARIHI"), "5.03.2017");
    QCOMPARE(text(*editor, u"edt_kayittarihi"), "5.03.2017");
    QCOMPARE(text(*editor, u"EDT_ALISTARIHI"), "");
    QCOMPARE(text(*editor, u"EDT_ARACCINSI"), "OTOMABİL");
    QCOMPARE(text(*editor, u"edt_kaydialan"), "ORNEK");
    QCOMPARE(text(*editor, u"edt_plakasi"), "");
    QVERIFY(dialogs.shown.isEmpty());
  }

  // (state, command, answers) -> (state, save mode, editable, rows, messages, closed, refreshes).
  void stateMachine_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("isEditable");
    QTest::addColumn<int>("rowsAdded");
    QTest::addColumn<QString>("storedPlate");  // of the opened vehicle afterwards; "-": gone
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("closed");
    const QList<bool> yes{true}, no{false}, none;
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    row("locked save") << "locked"
                       << "save" << none << kLocked << kModeExisting << false << 0 << kStoredPlate
                       << QStringList{kSaveLocked} << false;
    row("locked change") << "locked"
                         << "change" << none << kEditing << kModeExisting << true << 0
                         << kStoredPlate << QStringList{} << false;
    row("locked cancel") << "locked"
                         << "cancel" << none << kLocked << "" << false << 0 << kStoredPlate
                         << QStringList{} << false;
    row("locked delete yes") << "locked"
                             << "delete" << yes << kLocked << "" << false << -1 << "-"
                             << QStringList{} << false;
    row("locked delete no") << "locked"
                            << "delete" << no << kLocked << kModeExisting << false << 0
                            << kStoredPlate << QStringList{} << false;
    row("locked new") << "locked"
                      << "new" << none << kNewVehicle << kModeNew << true << 0 << kStoredPlate
                      << QStringList{} << false;
    row("locked close") << "locked"
                        << "close" << none << kLocked << kModeExisting << false << 0 << kStoredPlate
                        << QStringList{} << true;
    row("new save yes") << "new"
                        << "save" << yes << kLocked << "" << false << 1 << kStoredPlate
                        << QStringList{} << false;
    row("new save no") << "new"
                       << "save" << no << kNewVehicle << kModeNew << true << 0 << kStoredPlate
                       << QStringList{} << false;
    row("new save no plate") << "new plateless"
                             << "save" << yes << kNewVehicle << kModeNew << true << 0
                             << kStoredPlate << QStringList{kEmptyPlate} << false;
    row("new cancel") << "new"
                      << "cancel" << none << kLocked << "" << false << 0 << kStoredPlate
                      << QStringList{} << false;
    row("new change") << "new"
                      << "change" << none << kNewVehicle << kModeNew << true << 0 << kStoredPlate
                      << QStringList{} << false;
    row("new close yes") << "new"
                         << "close" << yes << kNewVehicle << kModeNew << true << 0 << kStoredPlate
                         << QStringList{} << true;
    row("new close no") << "new"
                        << "close" << no << kNewVehicle << kModeNew << true << 0 << kStoredPlate
                        << QStringList{} << false;
    row("editing save yes") << "editing"
                            << "save" << yes << kLocked << "" << false << 0 << kTypedPlate
                            << QStringList{} << false;
    row("editing save no") << "editing"
                           << "save" << no << kEditing << kModeExisting << true << 0 << kStoredPlate
                           << QStringList{} << false;
    row("editing cancel") << "editing"
                          << "cancel" << none << kLocked << "" << false << 0 << kStoredPlate
                          << QStringList{} << false;
    row("editing change") << "editing"
                          << "change" << none << kEditing << kModeExisting << true << 0
                          << kStoredPlate << QStringList{} << false;
    row("editing close yes") << "editing"
                             << "close" << yes << kEditing << kModeExisting << true << 0
                             << kStoredPlate << QStringList{} << true;
    row("editing close no") << "editing"
                            << "close" << no << kEditing << kModeExisting << true << 0
                            << kStoredPlate << QStringList{} << false;
  }
  void stateMachine() {
    QFETCH(QString, start);
    QFETCH(QString, command);
    QFETCH(QList<bool>, answers);
    QFETCH(QString, header);
    QFETCH(QString, mode);
    QFETCH(bool, isEditable);
    QFETCH(int, rowsAdded);
    QFETCH(QString, storedPlate);
    QFETCH(QStringList, shown);
    QFETCH(bool, closed);
    const int id = addVehicle(member, kStoredPlate);
    auto editor = openEditor(start == "locked" || start == "editing" ? QString::number(id) : "");
    if (start == "editing") editor->btn_degistirClick();
    if (start != "locked" && start != "new plateless")
      editor->form().setText(u"edt_plakasi", kTypedPlate);
    const int before = vehicles();
    dialogs.answers = answers;
    const QHash<QString, void (Tfrm_arackayit::*)()> commands{
        {"save", &Tfrm_arackayit::btn_kaydetClick},     {"new", &Tfrm_arackayit::btn_yeniClick},
        {"change", &Tfrm_arackayit::btn_degistirClick}, {"cancel", &Tfrm_arackayit::btn_iptalClick},
        {"delete", &Tfrm_arackayit::btn_silClick},      {"close", &Tfrm_arackayit::btn_kapatClick}};
    (editor.get()->*commands.value(command))();

    QCOMPARE(editor->isVisible(), !closed);
    QCOMPARE(list.refreshes, closed ? 1 : 0);
    QCOMPARE(dialogs.messages, shown);
    QCOMPARE(dialogs.unscriptedQuestions, 0);
    QVERIFY(dialogs.answers.isEmpty());
    QCOMPARE(vehicles() - before, rowsAdded);
    const QVariantMap row = storedRow(id);
    QCOMPARE(row.isEmpty() ? "-" : row.value("PLAKASI").toString(), storedPlate);
    if (closed) {
      // A confirmed question empties the handed number; a locked editor closes without one.
      QCOMPARE(shared().arac_kayitno.isEmpty(), !answers.isEmpty());
      return;
    }
    QCOMPARE(editor->headerText(), header);
    QCOMPARE(editor->KAYITISLEMTURU(), mode);
    QCOMPARE(editable(*editor), isEditable);
    QCOMPARE(editor->findChild<QPushButton*>("btn_sil")->isEnabled(), header == kLocked);
    if (command == "change" && start == "locked") QCOMPARE(editor->headerColour(), kEditingColour);
    if (row.isEmpty()) {
      QCOMPARE(editor->headerColour(), kDeletedColour);
      QCOMPARE(editor->edt_kayitno().text(), "");
      QCOMPARE(text(*editor, u"edt_plakasi"), "");
    }
    if (command == "cancel" && start == "editing")
      QCOMPARE(text(*editor, u"edt_plakasi"), kStoredPlate);
    if (command == "cancel" && start == "new") QCOMPARE(text(*editor, u"edt_plakasi"), "");
  }

  // Every box filled, saved, loaded and saved again without edits: the row is the same but
  // for the bookkeeping columns, which take the day of the second save.
  void roundTrip_data() {
    addLocaleColumn();
    for (const QLocale& locale : {kTurkish, kEnglishUs})
      QTest::newRow(localeName(locale)) << locale;
  }
  void roundTrip() {
    QFETCH(QLocale, locale);
    QLocale::setDefault(locale);
    auto editor = openEditor("");
    QHash<QString, QVariant> expected;
    int index = 0;
    for (const FieldBox& box : vehicle::fieldBoxes()) {
      if (!box.stored()) continue;
      const QString typed = sampleText(box, index++, locale);
      editor->form().setText(box, typed);
      expected.insert(box.column->columnName(), storedValue(box, typed));
    }
    editor->form().setText(u"edt_markasi", "LAMBORGHİNİ");  // not in the list
    expected.insert("MARKASI", "LAMBORGHİNİ");
    editor->form().setText(u"EDT_TEYPDURUMU", "VAR");  // longer than the typing limit
    expected.insert("TEYPDURUMU", "VAR");
    editor->form().setText(u"EDT_SUNROOF", "VAR");  // the live schema is wider than documented
    expected.insert("SUNROOF", "VAR");
    save(*editor);
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(editor->headerText(), kLocked);
    const int id = editor->edt_kayitno().text().toInt();
    const QVariantMap first = storedRow(id);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
      QVERIFY2(sameValue(first.value(it.key()), it.value()),
               qPrintable(it.key() + ": " + first.value(it.key()).toString()));
    QCOMPARE(first.value("SIRKETKODU").toString(), shared().SIRKET);
    QCOMPARE(first.value("KULLANICI").toString(), kUser);
    QCOMPARE(first.value("ARACALISTURU").toString(), "A");
    QVERIFY(first.value("KULLANICIKODU").isNull());
    QCOMPARE(first.value("GIRISTARIHI").toDate(), kToday);

    editor->btn_iptalClick();  // reloads from the database
    QCOMPARE(editor->KAYITISLEMTURU(), "");
    QCOMPARE(text(*editor, u"edt_aciklama").count("\r\n"), 1);
    QCOMPARE(text(*editor, u"EDT_TEYPDURUMU"), "VAR");
    setTodayForTesting(kToday.addDays(1));
    editor->btn_degistirClick();
    save(*editor);
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(editor->headerText(), kLocked);
    const QVariantMap second = storedRow(id);
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
      if (kBookkeeping.contains(it.key())) continue;
      QVERIFY2(sameValue(second.value(it.key()), it.value()), qPrintable(it.key()));
    }
    QCOMPARE(second.value("DEGISTIRMETARIHI").toDate(), kToday.addDays(1));
    QCOMPARE(vehicles(), 1);
  }

  // A number, date or text that the column cannot take stops the save before the database is
  // asked, names the box, and keeps the state; in a new vehicle and in a stored one alike.
  void badTextsWriteNothing_data() {
    addLocaleColumn();
    QTest::addColumn<bool>("newVehicle");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    for (const QLocale& locale : {kTurkish, kEnglishUs}) {
      const bool us = locale == kEnglishUs;
      for (bool fresh : {true, false}) {
        const QString row = QString("%1 %2: ").arg(localeName(locale), fresh ? "insert" : "update");
        const QString separator = regionalNumber("1.250,5", locale);
        QTest::newRow(qPrintable(row + "thousands separator"))
            << locale << fresh << "edt_kilometre" << separator
            << QString("Km Alanındaki \"%1\" Geçerli Bir Sayı Değil.").arg(separator);
        QTest::newRow(qPrintable(row + "letters in a price"))
            << locale << fresh << "EDT_SATISTUTARI"
            << "bin"
            << "Alım Tutarı Alanındaki \"bin\" Geçerli Bir Sayı Değil.";
        const QString noSuchDay = us ? "2/31/2017" : "31.02.2017";
        QTest::newRow(qPrintable(row + "no such day"))
            << locale << fresh << "edt_tesciltarihi" << noSuchDay
            << QString("Tescil Tarihi Alanındaki \"%1\" Geçerli Bir Tarih Değil.").arg(noSuchDay);
        // Outside the server's DATE range, which begins with the year 1000.
        const QString year999 = us ? "1/1/0999" : "1.01.0999";
        QTest::newRow(qPrintable(row + "year before 1000"))
            << locale << fresh << "EDT_ALISTARIHI" << year999
            << QString("Satış Tarihi Alanındaki \"%1\" Geçerli Bir Tarih Değil.").arg(year999);
        QTest::newRow(qPrintable(row + "too long"))
            << locale << fresh << "edt_plakasi" << QString(21, u'Ş')
            << "Plakası Alanı En Fazla 20 Karakter Olabilir.";
      }
    }
  }
  void badTextsWriteNothing() {
    QFETCH(QLocale, locale);
    QFETCH(bool, newVehicle);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QLocale::setDefault(locale);
    const int id = addVehicle(member, kStoredPlate);
    const QVariantMap before = storedRow(id);
    auto editor = openEditor(newVehicle ? "" : QString::number(id));
    if (!newVehicle) editor->btn_degistirClick();
    editor->form().setText(u"edt_plakasi", kTypedPlate);
    editor->form().setText(box, text);
    save(*editor);
    QCOMPARE(dialogs.messages, QStringList{message});
    QCOMPARE(editor->headerText(), newVehicle ? kNewVehicle : kEditing);
    QCOMPARE(editor->KAYITISLEMTURU(), newVehicle ? kModeNew : kModeExisting);
    QCOMPARE(editor->form().currentIndex(), vehicle::findBox(box)->tab);
    QCOMPARE(vehicles(), 1);
    QCOMPARE(storedRow(id), before);
  }

  // Another member's vehicle cannot be loaded, updated or deleted by its number.
  void otherMembersVehicleIsOutOfReach() {
    const int theirs = addVehicle(otherMember, "35 RAKİP 35");
    const QVariantMap before = storedRow(theirs);
    auto editor = openEditor(QString::number(theirs));
    QCOMPARE(editor->headerText(), kLocked);
    QCOMPARE(editor->edt_kayitno().text(), QString::number(theirs));
    QCOMPARE(text(*editor, u"edt_plakasi"), "");
    QVERIFY(editor->qry_arac().isEmpty());

    // Nothing was loaded: nothing to change.
    editor->btn_degistirClick();
    editor->form().setText(u"edt_plakasi", "ELE GEÇİRİLDİ");
    save(*editor);
    QCOMPARE(dialogs.messages, (QStringList{kVehicleMissing, kSaveLocked}));
    QCOMPARE(editor->headerText(), kLocked);
    editor->btn_iptalClick();
    dialogs.answers << true;
    editor->btn_silClick();
    QCOMPARE(storedRow(theirs), before);
  }

  // Two editors predict the same number; each ends on the row the database gave it, and the
  // barcode follows unless the user typed one.
  void twoEditorsInsertingAtOnce() {
    auto first = openEditor("");
    auto second = openEditor("");
    QCOMPARE(first->edt_kayitno().text(), "1");
    QCOMPARE(second->edt_kayitno().text(), "1");
    first->form().setText(u"edt_plakasi", "01 BİR 01");
    second->form().setText(u"edt_plakasi", "02 İKİ 02");
    second->form().setText(u"edt_barkodkodu", "ÖZEL-7");
    save(*first);
    save(*second);
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(first->edt_kayitno().text(), "1");
    QCOMPARE(second->edt_kayitno().text(), "2");
    QCOMPARE(shared().arac_kayitno, "2");
    QCOMPARE(storedRow(1).value("BARKODKODU").toString(), "1");
    QCOMPARE(storedRow(2).value("BARKODKODU").toString(), "ÖZEL-7");
    QCOMPARE(second->qry_arac().value(0, "PLAKASI").toString(), "02 İKİ 02");

    // Later commands address the editor's own row.
    second->btn_degistirClick();
    second->form().setText(u"edt_tipi", "İKİNCİ");
    save(*second);
    QCOMPARE(storedRow(1).value("TIPI").toString(), "");
    QCOMPARE(storedRow(2).value("TIPI").toString(), "İKİNCİ");
    dialogs.answers << true;
    second->btn_silClick();
    QCOMPARE(vehicles(), 1);
    QCOMPARE(storedRow(1).value("PLAKASI").toString(), "01 BİR 01");
  }

  // A second editor predicted number 2 while the first took it: the barcode of the first is
  // its own row's number, not the one it showed.
  void barcodeTakesTheAssignedNumber() {
    auto editor = openEditor("");
    QCOMPARE(text(*editor, u"edt_barkodkodu"), "1");
    addVehicle(otherMember, "99 X 99");  // another client's insert in between
    editor->form().setText(u"edt_plakasi", kTypedPlate);
    save(*editor);
    QCOMPARE(editor->edt_kayitno().text(), "2");
    QCOMPARE(text(*editor, u"edt_barkodkodu"), "2");
    QCOMPARE(storedRow(2).value("BARKODKODU").toString(), "2");
    QCOMPARE(storedRow(1).value("SIRKETKODU").toString(), QString::number(otherMember));
  }

  // An unchanged re-save is a success (found rows, not changed rows); a vehicle deleted
  // meanwhile is not.
  void updateCountsFoundRows() {
    const int id = addVehicle(member, kStoredPlate);
    auto editor = openEditor(QString::number(id));
    editor->btn_degistirClick();
    save(*editor);
    QCOMPARE(editor->headerText(), kLocked);
    editor->btn_degistirClick();
    save(*editor);
    QCOMPARE(editor->headerText(), kLocked);
    QCOMPARE(dialogs.shown, QStringList{});

    editor->btn_degistirClick();
    editor->form().setText(u"edt_tipi", "KAYBOLMASIN");
    server().exec("DELETE FROM ARACLAR WHERE KAYITNO = :K", {{":K", id}});
    save(*editor);
    QCOMPARE(dialogs.messages, QStringList{kUpdateFoundNothing});
    QCOMPARE(editor->headerText(), kEditing);
    QCOMPARE(editor->KAYITISLEMTURU(), kModeExisting);
    QCOMPARE(text(*editor, u"edt_tipi"), "KAYBOLMASIN");
  }

  // A plate that another of the member's vehicles has asks, after the save question and the
  // boxes' checks; No saves nothing and keeps the state. Another member's plate, or the
  // vehicle's own, asks nothing.
  void plateQuestion_data() {
    QTest::addColumn<QString>("start");   // "new" or "edit"
    QTest::addColumn<QString>("holder");  // who has the plate already
    QTest::addColumn<bool>("badPrice");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::newRow("new, No") << "new"
                             << "mine" << false << false << true << false;
    QTest::newRow("new, Yes") << "new"
                              << "mine" << false << true << true << true;
    QTest::newRow("edit, No") << "edit"
                              << "mine" << false << false << true << false;
    QTest::newRow("edit, Yes") << "edit"
                               << "mine" << false << true << true << true;
    QTest::newRow("edit, its own plate") << "edit"
                                         << "itself" << false << false << false << true;
    QTest::newRow("another member's plate") << "new"
                                            << "other member" << false << false << false << true;
    QTest::newRow("checks come first") << "new"
                                       << "mine" << true << true << false << false;
  }
  void plateQuestion() {
    QFETCH(QString, start);
    QFETCH(QString, holder);
    QFETCH(bool, badPrice);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    addVehicle(member, "01 A 01");
    const int held = addVehicle(holder == "other member" ? otherMember : member, kStoredPlate);
    int own = 0;
    std::unique_ptr<Tfrm_arackayit> editor;
    if (start == "new") {
      editor = openEditor("");
    } else {
      own = holder == "itself" ? held : addVehicle(member, "35 IZM 35");
      editor = openEditor(QString::number(own));
      editor->btn_degistirClick();
    }
    const QString typeColumn = vehicle::findBox(u"edt_tipi")->column->columnName();
    editor->form().setText(u"edt_plakasi", kStoredPlate);
    editor->form().setText(u"edt_tipi", "KAYDEDİLDİ");
    if (badPrice) editor->form().setText(u"EDT_SATISTUTARI", "12a");
    dialogs.answers = {true, answer};
    editor->btn_kaydetClick();
    QStringList questions{kAskSave};
    if (asked) questions << kAskSamePlate.arg(held);
    QCOMPARE(dialogs.questions, questions);
    QCOMPARE(dialogs.messages.isEmpty(), !badPrice);
    const int stored =
        server()
            .scalar(QString("SELECT COUNT(*) FROM ARACLAR WHERE %1 = 'KAYDEDİLDİ'").arg(typeColumn))
            .toInt();
    QCOMPARE(stored, saved ? 1 : 0);
    QCOMPARE(editor->headerText(), saved ? kLocked : start == "new" ? kNewVehicle : kEditing);
    QCOMPARE(text(*editor, u"edt_plakasi"), kStoredPlate);
    if (!saved) QCOMPARE(editor->KAYITISLEMTURU(), start == "new" ? kModeNew : kModeExisting);
  }

  // A save writes one history row per column whose value it changed, with the texts before
  // and after and the user; the time is the server's. Nothing for a save that changes nothing.
  void saveWritesOneHistoryRowPerChangedColumn_data() {
    QTest::addColumn<bool>("ownAccount");
    QTest::addColumn<QStringList>("edits");  // "box=text"
    QTest::addColumn<QStringList>("expected");
    const QStringList three{"edt_tipi=YENİ TİP", "edt_kilometre=125000,5",
                            "edt_sigortabittarihi=01.04.2017"};
    // {WHO}: who the history names (see author()).
    const QStringList threeRows{"DEGISIKLIK|TIPI|ESKİ TİP|YENİ TİP|{WHO}",
                                "DEGISIKLIK|KILOMETRE|1000|125000.5|{WHO}",
                                "DEGISIKLIK|SIGORTABITTARIHI|2017-03-01|2017-04-01|{WHO}"};
    QTest::newRow("three columns") << false << three << threeRows;
    QTest::newRow("three columns, own account") << true << three << threeRows;
    QTest::newRow("a box emptied")
        << false << QStringList{"edt_tipi="} << QStringList{"DEGISIKLIK|TIPI|ESKİ TİP||{WHO}"};
    QTest::newRow("unchanged") << false << QStringList{} << QStringList{};
    QTest::newRow("unchanged, own account") << true << QStringList{} << QStringList{};
  }
  void saveWritesOneHistoryRowPerChangedColumn() {
    QFETCH(bool, ownAccount);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, expected);
    const int id = addVehicle(member, kStoredPlate);
    server().exec(
        "UPDATE ARACLAR SET TIPI = 'ESKİ TİP', KILOMETRE = 1000, SIGORTABITTARIHI = '2017-03-01' "
        "WHERE KAYITNO = :K",
        {{":K", id}});
    auto editor = openEditor(QString::number(id), link(ownAccount));
    editor->btn_degistirClick();
    save(*editor);  // the boxes' first save stores every column as the editor writes it
    server().exec("TRUNCATE TABLE ARACGECMISI");
    editor->btn_degistirClick();
    for (const QString& edit : edits)
      editor->form().setText(edit.section(u'=', 0, 0), edit.section(u'=', 1));
    save(*editor);
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(editor->headerText(), kLocked);
    expected.replaceInStrings(QStringLiteral("{WHO}"), author(ownAccount));
    QCOMPARE(historyOf(id), expected);
    QCOMPARE(server().scalar("SELECT COUNT(*) FROM ARACGECMISI WHERE ZAMAN IS NULL").toInt(), 0);
  }

  // A new vehicle and a deletion write one row each; "Geçmiş" shows the rows newest first.
  void historyOfANewVehicleAndItsDeletion() {
    auto editor = openEditor("");
    editor->form().setText(u"edt_plakasi", kTypedPlate);
    save(*editor);
    const int id = editor->edt_kayitno().text().toInt();
    editor->btn_degistirClick();
    editor->form().setText(u"edt_tipi", "İKİNCİ");
    save(*editor);
    QCOMPARE(historyOf(id), (QStringList{"EKLEME||||" + author(false),
                                         "DEGISIKLIK|TIPI||İKİNCİ|" + author(false)}));

    editor->btn_gecmisClick();
    auto* window = qobject_cast<VehicleHistoryWindow*>(editor->historyWindow());
    QVERIFY(window);
    QTableWidget* table = window->table();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, VehicleHistoryWindow::Action)->text(), "Değiştirildi");
    QCOMPARE(table->item(0, VehicleHistoryWindow::Box)->text(),
             vehicle::boxForColumn(u"TIPI")->title);
    QCOMPARE(table->item(0, VehicleHistoryWindow::After)->text(), "İKİNCİ");
    QCOMPARE(table->item(0, VehicleHistoryWindow::User)->text(), author(false));
    QCOMPARE(table->item(1, VehicleHistoryWindow::Action)->text(), "Yeni kayıt");
    window->close();

    dialogs.answers << true;
    editor->btn_silClick();
    QCOMPARE(vehicles(), 0);
    QCOMPARE(historyOf(id).size(), 3);
    QCOMPARE(historyOf(id).last(), "SILME|PLAKASI|" + kTypedPlate + "||" + author(false));
    QCOMPARE(dialogs.shown, QStringList{});
  }

  // The history does not depend on this program: another program's update and deletion are
  // recorded too (a change of case counts, NULL and the empty text are alike).
  void anotherProgramsWritesAreInTheHistory() {
    const int id = addVehicle(member, kStoredPlate);
    server().exec(
        "UPDATE ARACLAR SET TIPI = 'eski tip', MOTORNO = '', KULLANICI = 'diger@ornek.com' "
        "WHERE KAYITNO = :K",
        {{":K", id}});
    server().exec(
        "UPDATE ARACLAR SET TIPI = 'ESKİ TİP', MOTORNO = NULL, KILOMETRE = 2.5, "
        "SIGORTABITTARIHI = '2027-01-31' WHERE KAYITNO = :K",
        {{":K", id}});
    server().exec("DELETE FROM ARACLAR WHERE KAYITNO = :K", {{":K", id}});
    const QString account = server().scalar("SELECT SUBSTRING_INDEX(USER(), '@', 1)").toString();
    // Named by the account that wrote, never by the user the row last carried.
    QCOMPARE(historyOf(id),
             (QStringList{"EKLEME||||" + account, "DEGISIKLIK|TIPI||eski tip|" + account,
                          "DEGISIKLIK|TIPI|eski tip|ESKİ TİP|" + account,
                          "DEGISIKLIK|KILOMETRE||2.5|" + account,
                          "DEGISIKLIK|SIGORTABITTARIHI||2027-01-31|" + account,
                          "SILME|PLAKASI|" + kStoredPlate + "||" + account}));
  }

  // Somebody saved the vehicle after this editor loaded it: another editor, or another
  // program that knows of no version and sets only its own columns. The save asks, showing
  // what changed; Yes saves the boxes over it, No shows the stored vehicle and saves nothing.
  void changedMeanwhileAsks_data() {
    QTest::addColumn<QString>("writer");  // "editor" or "program"
    QTest::addColumn<bool>("ownAccount");
    QTest::addColumn<bool>("saveAnyway");
    QTest::newRow("another editor, save anyway") << "editor" << false << true;
    QTest::newRow("another editor, reload") << "editor" << false << false;
    QTest::newRow("another program, save anyway") << "program" << false << true;
    QTest::newRow("another program, reload") << "program" << false << false;
    QTest::newRow("another editor, own account, reload") << "editor" << true << false;
  }
  void changedMeanwhileAsks() {
    QFETCH(QString, writer);
    QFETCH(bool, ownAccount);
    QFETCH(bool, saveAnyway);
    const QString theirs = "35 BAŞKA 35";
    const int id = addVehicle(member, kStoredPlate);
    auto first = openEditor(QString::number(id), link(ownAccount));
    first->btn_degistirClick();
    first->form().setText(u"edt_tipi", "BENİM");
    if (writer == "editor") {
      auto second = openEditor(QString::number(id), link(ownAccount));
      second->btn_degistirClick();
      second->form().setText(u"edt_plakasi", theirs);
      save(*second);
    } else {
      server().exec("UPDATE ARACLAR SET PLAKASI = :P WHERE KAYITNO = :K",
                    {{":P", theirs}, {":K", id}});
    }
    QCOMPARE(storedRow(id).value("PLAKASI").toString(), theirs);
    dialogs.clear();
    dialogs.answers << true << saveAnyway;
    first->btn_kaydetClick();
    QCOMPARE(dialogs.questions.size(), 2);
    const QString& asked = dialogs.questions[1];
    QVERIFY2(asked.startsWith(changed_meanwhile::heading(changed_meanwhile::kVehicle)),
             qPrintable(asked));
    QVERIFY2(asked.contains(vehicle::boxForColumn(u"PLAKASI")->title + ": " + kStoredPlate + " → " +
                            theirs),
             qPrintable(asked));
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(first->headerText(), kLocked);
    const QVariantMap stored = storedRow(id);
    QCOMPARE(stored.value("PLAKASI").toString(), saveAnyway ? kStoredPlate : theirs);
    QCOMPARE(stored.value("TIPI").toString(), saveAnyway ? "BENİM" : "");
    QCOMPARE(text(*first, u"edt_plakasi"), saveAnyway ? kStoredPlate : theirs);
    QCOMPARE(text(*first, u"edt_tipi"), saveAnyway ? "BENİM" : "");
    // The editor's next save starts from the row it now shows.
    dialogs.clear();
    first->btn_degistirClick();
    save(*first);
    QCOMPARE(dialogs.questions.size(), 1);
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(first->headerText(), kLocked);
  }

  // A save writes only the boxes the user changed, compared with what they showed after the
  // load: what a box makes of a value that another program stored (memo line ends, digits
  // beyond fifteen, binary noise, empty columns an insert of ours would have filled) is neither
  // written nor recorded in the history.
  void saveWritesOnlyWhatTheUserChanged_data() {
    QTest::addColumn<QStringList>("edits");  // "box=text"
    QTest::addColumn<QStringList>("written");
    QTest::newRow("one box") << QStringList{"edt_tipi=YENİ TİP"} << QStringList{"TIPI"};
    QTest::newRow("typed back as it was")
        << QStringList{"edt_tipi=X", "edt_tipi=ESKİ TİP"} << QStringList{};
    QTest::newRow("the memo") << QStringList{"edt_aciklama=bir\r\niki\r\nüç"}
                              << QStringList{"ACIKLAMA"};
    QTest::newRow("nothing") << QStringList{} << QStringList{};
  }
  void saveWritesOnlyWhatTheUserChanged() {
    QFETCH(QStringList, edits);
    QFETCH(QStringList, written);
    const int id = int(server()
                           .exec("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, TIPI, ACIKLAMA, "
                                 "KILOMETRE, SATISTUTARI) VALUES (:S, :P, 'ESKİ TİP', 'bir\niki', "
                                 "12345678901234567890, 0.1e0 + 0.2e0)",
                                 {{":S", QString::number(member)}, {":P", kStoredPlate}})
                           .lastInsertId);
    const QVariantMap before = storedRow(id);
    auto editor = openEditor(QString::number(id));
    editor->btn_degistirClick();
    for (const QString& edit : edits)
      editor->form().setText(edit.section(u'=', 0, 0), edit.section(u'=', 1));
    save(*editor);
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(editor->headerText(), kLocked);
    QStringList recorded;
    for (const QString& row : historyOf(id))
      if (row.startsWith("DEGISIKLIK|")) recorded << row.section(u'|', 1, 1);
    QCOMPARE(recorded, written);
    const QVariantMap after = storedRow(id);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
      if (written.contains(it.key()) || it.key() == "KULLANICI" || it.key() == "DEGISTIRMETARIHI")
        continue;
      QVERIFY2(it.value().isNull() == after.value(it.key()).isNull() &&
                   it.value().toString() == after.value(it.key()).toString(),
               qPrintable(it.key() + ": " + after.value(it.key()).toString()));
    }
  }

  // The editor never saves a stored vehicle it has not loaded: after a load that failed, ran
  // out of time or was stopped with İptal, "Değiştir" loads the vehicle first, or refuses while
  // it cannot, and the empty boxes never go over the vehicle.
  void changeAfterAFailedLoad_data() {
    QTest::addColumn<QString>("failure");  // "stopped", "timed out" or "İptal"
    QTest::addColumn<bool>("backForChange");
    QTest::newRow("server stopped") << "stopped" << true;
    QTest::newRow("timed out") << "timed out" << true;
    QTest::newRow("İptal") << "İptal" << true;
    QTest::newRow("still stopped at Değiştir") << "stopped" << false;
  }
  void changeAfterAFailedLoad() {
    QFETCH(QString, failure);
    QFETCH(bool, backForChange);
    const int id = addVehicle(member, kStoredPlate, "FORD");
    Settings settings = server().settings();
    settings.timeoutSeconds = 1;
    Database slow(settings);
    FailurePresenter::attach(slow);
    QVERIFY(slow.open());
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
      if (pressCancelWhenShown()) cancel.stop();
    });
    if (failure == "stopped") {
      server().stop();
    } else {
      server().pause();
      if (failure == "İptal") cancel.start(10);
    }
    auto editor = openEditor(QString::number(id), &slow);
    if (failure == "stopped" && backForChange) server().start();
    if (failure != "stopped") server().resume();
    QCOMPARE(editor->headerText(), kLocked);
    QCOMPARE(editor->edt_kayitno().text(), QString::number(id));
    QCOMPARE(text(*editor, u"edt_plakasi"), "");
    dialogs.clear();

    editor->btn_degistirClick();
    if (backForChange) {
      QCOMPARE(dialogs.shown, QStringList{});
      QCOMPARE(editor->headerText(), kEditing);
      QCOMPARE(text(*editor, u"edt_plakasi"), kStoredPlate);
    } else {
      QVERIFY2(dialogs.messages.contains(kVehicleNotLoaded), qPrintable(dialogs.shown.join('\n')));
      QCOMPARE(editor->headerText(), kLocked);
    }
    editor->form().setText(u"edt_kilometre", "125000");
    save(*editor);
    if (!backForChange) {
      QVERIFY(dialogs.messages.contains(kSaveLocked));
      server().start();
    }
    const QVariantMap stored = storedRow(id);
    QCOMPARE(stored.value("PLAKASI").toString(), kStoredPlate);
    QCOMPARE(stored.value("MARKASI").toString(), "FORD");
    QCOMPARE(stored.value("KILOMETRE").toDouble(), backForChange ? 125000.0 : 0.0);
  }

  // The reply of an update is lost after the server stored it (the row was held, the server
  // stopped answering, the editor gave up, then the update went through). The next save learns
  // from the vehicle's version that it landed: it never shows the user's own change as
  // somebody else's, and a later change by another program is asked about alone.
  void lostUpdateReplyIsSettled_data() {
    QTest::addColumn<bool>("otherChange");
    QTest::newRow("alone") << false;
    QTest::newRow("another program after it") << true;
  }
  void lostUpdateReplyIsSettled() {
    QFETCH(bool, otherChange);
    const int id = addVehicle(member, kStoredPlate);
    Settings settings = server().settings();
    settings.timeoutSeconds = 1;
    Database slow(settings);
    FailurePresenter::attach(slow);
    QVERIFY(slow.open());
    auto editor = openEditor(QString::number(id), &slow);
    editor->btn_degistirClick();
    editor->form().setText(u"edt_tipi", "KAYBOLAN CEVAP");
    SqlLink holder(server().server().adminLink(db->databaseName()));
    QVERIFY(!holder.connect());
    QVERIFY(!holder.command("START TRANSACTION"));
    QVERIFY(
        holder.query("SELECT KAYITNO FROM ARACLAR WHERE KAYITNO = :K FOR UPDATE", {{":K", id}}));
    std::thread thaw([&] {
      // Once the update waits for the row, the server stops answering: the editor gives the
      // update up at 1 + 2 s, and its attempt to stop it on the server finds no answer either. The
      // row is let go before the server answers again, so that the update goes through before that
      // attempt can reach it.
      SqlLink watcher(server().server().adminLink());
      if (watcher.connect()) return;
      for (int i = 0; i < 1000; ++i) {
        const auto waiting = watcher.query(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'UPDATE "
            "ARACLAR%'");
        if (waiting && waiting->value(0, 0).toInt() > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      server().pause();
      std::this_thread::sleep_for(std::chrono::seconds(5));
      std::thread letGo([&] { holder.command("COMMIT"); });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      server().resume();
      letGo.join();
    });
    save(*editor);
    thaw.join();
    QVERIFY(dialogs.shown.contains(FailurePresenter::kConnectionProblem));
    QCOMPARE(editor->headerText(), kEditing);
    QTRY_COMPARE(storedRow(id).value("TIPI").toString(), "KAYBOLAN CEVAP");
    const QString theirs = "35 BAŞKA 35";
    if (otherChange)
      server().exec("UPDATE ARACLAR SET PLAKASI = :P WHERE KAYITNO = :K",
                    {{":P", theirs}, {":K", id}});

    dialogs.clear();
    dialogs.answers << true << false;  // save; "Hayır" if asked
    editor->btn_kaydetClick();
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(editor->headerText(), kLocked);
    QCOMPARE(dialogs.questions.size(), otherChange ? 2 : 1);
    if (otherChange) {
      const QString& asked = dialogs.questions[1];
      QVERIFY2(
          asked.contains(vehicle::columnCaption(u"PLAKASI") + ": " + kStoredPlate + " → " + theirs),
          qPrintable(asked));
      QVERIFY2(!asked.contains(vehicle::columnCaption(u"TIPI") + ": "), qPrintable(asked));
      QCOMPARE(text(*editor, u"edt_plakasi"), theirs);
    }
    QCOMPARE(text(*editor, u"edt_tipi"), "KAYBOLAN CEVAP");
    QCOMPARE(storedRow(id).value("TIPI").toString(), "KAYBOLAN CEVAP");
  }

  // The history and the change question show values as the boxes do under the regional
  // settings, whether the server stored them in its own form (2017-03-05, 1000.5) or, in older
  // rows, as 05.03.2017 and 1000,5; every column is named by a caption, also one without a box.
  void valuesInTheRegionalForm_data() {
    addLocaleColumn();
    QTest::addColumn<QStringList>("shown");  // the dates, the numbers, the form of the time
    QTest::newRow("tr") << kTurkish
                        << QStringList{"31.12.1999", "31.01.2000", "1000,5", "2500",
                                       "d.MM.yyyy HH:mm:ss"};
    QTest::newRow("en-US") << kEnglishUs
                           << QStringList{"12/31/1999", "1/31/2000", "1000.5", "2500",
                                          "M/d/yyyy HH:mm:ss"};
  }
  void valuesInTheRegionalForm() {
    QFETCH(QLocale, locale);
    QFETCH(QStringList, shown);
    QLocale::setDefault(locale);
    const int id = addVehicle(member, kStoredPlate);
    server().exec("TRUNCATE TABLE ARACGECMISI");
    const QString row =
        "INSERT INTO ARACGECMISI (ARACKAYITNO, SIRKETKODU, ISLEM, ALAN, ESKIDEGER, YENIDEGER, "
        "KULLANICI) VALUES (:K, :S, 'DEGISIKLIK', :A, :E, :Y, 'x')";
    const QList<QStringList> rows{{"SIGORTABITTARIHI", "1999-12-31", "2000-01-31"},
                                  {"SIGORTABITTARIHI", "31.12.1999", "31.01.2000"},
                                  {"KILOMETRE", "1000.5", "2500"},
                                  {"KILOMETRE", "1000,5", "2500"},
                                  {"ONAYDURUMU", "", "H"},
                                  {"TIPI", "1.5", "2,5"}};
    for (const QStringList& r : rows)
      server().exec(row, {{":K", id},
                          {":S", QString::number(member)},
                          {":A", r[0]},
                          {":E", r[1].isEmpty() ? QVariant(QMetaType::fromType<QString>()) : r[1]},
                          {":Y", r[2]}});
    auto editor = openEditor(QString::number(id));
    editor->btn_gecmisClick();
    auto* window = qobject_cast<VehicleHistoryWindow*>(editor->historyWindow());
    QVERIFY(window);
    QTableWidget* table = window->table();
    QCOMPARE(table->rowCount(), rows.size());
    auto cell = [&](int r, int c) { return table->item(rows.size() - 1 - r, c)->text(); };
    for (int r : {0, 1}) {
      QCOMPARE(cell(r, VehicleHistoryWindow::Before), shown[0]);
      QCOMPARE(cell(r, VehicleHistoryWindow::After), shown[1]);
    }
    for (int r : {2, 3}) {
      QCOMPARE(cell(r, VehicleHistoryWindow::Before), shown[2]);
      QCOMPARE(cell(r, VehicleHistoryWindow::After), shown[3]);
    }
    // The time of a row is the server's.
    const QDateTime written = server().scalar("SELECT MIN(ZAMAN) FROM ARACGECMISI").toDateTime();
    QCOMPARE(cell(0, VehicleHistoryWindow::Time), written.toString(shown[4]));
    QCOMPARE(cell(4, VehicleHistoryWindow::Box), "Onay Durumu");
    QCOMPARE(cell(5, VehicleHistoryWindow::Before), "1.5");  // a text stays as it is
    QCOMPARE(cell(5, VehicleHistoryWindow::After), "2,5");
    for (int r = 0; r < rows.size(); ++r)
      QVERIFY2(cell(r, VehicleHistoryWindow::Box) != rows[r][0], qPrintable(rows[r][0]));
    window->close();

    // The question of a save over another program's change shows its values in the same form.
    editor->btn_degistirClick();
    editor->form().setText(u"edt_tipi", "BENİM");
    server().exec(
        "UPDATE ARACLAR SET KILOMETRE = 1000.5, SIGORTABITTARIHI = '1999-12-31' WHERE KAYITNO = :K",
        {{":K", id}});
    dialogs.answers << true << false;
    editor->btn_kaydetClick();
    QCOMPARE(dialogs.questions.size(), 2);
    const QString& asked = dialogs.questions[1];
    for (const QString& value : {shown[0], shown[2]})
      QVERIFY2(asked.contains(" → " + value), qPrintable(asked));
  }

  // The pictures go with the vehicle, only the member's, and a failed delete keeps both.
  void deleteTakesPicturesInOneTransaction() {
    const int id = addVehicle(member, kStoredPlate);
    const QString picture =
        "INSERT INTO RESIMLER (SIRKETKODU, RESIMYERI, RESIMKAYITNO, RESIMKODU) "
        "VALUES (:S, 'ARAC', :N, :P)";
    server().exec(picture, {{":S", QString::number(member)}, {":N", id}, {":P", kStoredPlate}});
    server().exec(picture, {{":S", QString::number(otherMember)}, {":N", id}, {":P", "X"}});
    auto pictures = [&] { return server().scalar("SELECT COUNT(*) FROM RESIMLER").toInt(); };
    auto editor = openEditor(QString::number(id));

    server().exec(
        "CREATE TRIGGER ARACLAR_KORU BEFORE DELETE ON ARACLAR FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'silinemez'");
    dialogs.answers << true;
    editor->btn_silClick();
    server().exec("DROP TRIGGER ARACLAR_KORU");
    QCOMPARE(dialogs.shown, (QStringList{"Query3", "silinemez"}));
    QCOMPARE(pictures(), 2);
    QCOMPARE(vehicles(), 1);
    QCOMPARE(text(*editor, u"edt_plakasi"), kStoredPlate);
    QCOMPARE(editor->headerColour(), kOpenedColour);

    dialogs.clear();
    dialogs.answers << true;
    editor->btn_silClick();
    QCOMPARE(dialogs.questions, QStringList{kAskDeleteParts[0] + kStoredPlate + kAskDeleteParts[1] +
                                            QString::number(id) + kAskDeleteParts[2]});
    QCOMPARE(vehicles(), 0);
    QCOMPARE(pictures(), 1);  // the other member's
    QCOMPARE(editor->headerColour(), kDeletedColour);
  }

  // The vehicle was deleted or given to another member after the editor loaded it: the delete
  // finds no row of the member, so nothing is deleted, the member's pictures of that number
  // stay, and the editor says so and keeps what it shows.
  void deleteFindingNoVehicleDeletesNothing_data() {
    QTest::addColumn<bool>("deleted");  // else another member's now
    QTest::newRow("deleted meanwhile") << true;
    QTest::newRow("another member's meanwhile") << false;
  }
  void deleteFindingNoVehicleDeletesNothing() {
    QFETCH(bool, deleted);
    const int id = addVehicle(member, kStoredPlate);
    server().exec(
        "INSERT INTO RESIMLER (SIRKETKODU, RESIMYERI, RESIMKAYITNO, RESIMKODU) "
        "VALUES (:S, 'ARAC', :N, :P)",
        {{":S", QString::number(member)}, {":N", id}, {":P", kStoredPlate}});
    auto editor = openEditor(QString::number(id));
    if (deleted)
      server().exec("DELETE FROM ARACLAR WHERE KAYITNO = :K", {{":K", id}});
    else
      server().exec("UPDATE ARACLAR SET SIRKETKODU = :S WHERE KAYITNO = :K",
                    {{":S", QString::number(otherMember)}, {":K", id}});
    dialogs.answers << true;
    editor->btn_silClick();
    QCOMPARE(dialogs.messages, QStringList{kDeleteFoundNothing});
    QCOMPARE(server().scalar("SELECT COUNT(*) FROM RESIMLER").toInt(), 1);
    QCOMPARE(vehicles(), deleted ? 0 : 1);
    QCOMPARE(editor->headerText(), kLocked);
    QCOMPARE(editor->headerColour(), kOpenedColour);
    QCOMPARE(editor->KAYITISLEMTURU(), kModeExisting);
    QCOMPARE(editor->edt_kayitno().text(), QString::number(id));
    QCOMPARE(text(*editor, u"edt_plakasi"), kStoredPlate);
  }

  // A picture added on the "Resim" tab of a new vehicle, while another client takes the
  // predicted number, ends on the vehicle this editor saves; deleting it takes the picture too.
  void newVehiclePictureFollowsTheAssignedNumber() {
    QTemporaryDir folder;
    shared().PROGRAMINCALISMAYERI = folder.path();
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::darkRed);
    QVERIFY(photo.save(folder.filePath("foto.png")));
    auto editor = openEditor("");
    const QString predicted = editor->edt_kayitno().text();
    editor->form().setText(u"edt_plakasi", kTypedPlate);
    dialogs.fileNames = {folder.filePath("foto.png")};
    editor->picturesTab()->BitBtn9()->click();
    const QString pictureNumber = "SELECT RESIMKAYITNO FROM RESIMLER";
    QCOMPARE(server().scalar(pictureNumber).toString(), predicted);

    const int others = addVehicle(otherMember, "99 X 99");
    QCOMPARE(QString::number(others), predicted);
    save(*editor);
    const QString assigned = editor->edt_kayitno().text();
    QVERIFY(assigned != predicted);
    QCOMPARE(server().scalar(pictureNumber).toString(), assigned);

    dialogs.answers << true;
    editor->btn_silClick();
    QCOMPARE(server().scalar("SELECT COUNT(*) FROM RESIMLER").toInt(), 0);
    QCOMPARE(vehicles(), 1);  // the other client's
    QVERIFY(dialogs.shown.isEmpty());
  }

  void openingAMissingVehicle() {
    auto editor = openEditor("999");
    QCOMPARE(editor->headerText(), kLocked);
    QCOMPARE(editor->edt_kayitno().text(), "999");
    QCOMPARE(text(*editor, u"EDT_SATISTARIHI"), "");
    QCOMPARE(dialogs.shown, QStringList{});
    // A new vehicle that was cancelled has no number: change does nothing.
    editor->btn_yeniClick();
    editor->btn_iptalClick();
    editor->btn_degistirClick();
    QCOMPARE(editor->headerText(), kLocked);
  }

  // The profit is exact on the amounts as typed: no floating-point noise, no rounding to cents;
  // only what fifteen significant digits cannot show is rounded, as the box shows numbers.
  void profit_data() {
    addLocaleColumn();
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("sale");
    QTest::addColumn<QString>("purchase");
    QTest::addColumn<QString>("expenses");
    QTest::addColumn<QString>("profit");
    QTest::addColumn<QString>("message");
    struct Case {
      const char* name;
      bool locked;
      const char *sale, *purchase, *expenses, *profit;
      bool refused;  // the sale's text is no number
    };
    // In Turkish notation; the US rows swap the separators.
    const Case cases[] = {
        {"decimal expenses", false, "1500", "1000", "125,5", "374,5", false},
        {"a loss", false, "0", "1000", "0", "-1000", false},
        {"cents cancel out", false, "1000,10", "1000", "0,10", "0", false},
        {"tenths cancel out", false, "0,3", "0,1", "0,2", "0", false},
        {"a loss in cents", false, "1000", "1000,10", "0,20", "-0,3", false},
        {"negative amounts", false, "-100,5", "-50,25", "0,05", "-50,3", false},
        {"many decimals", false, "0,123456789", "0,000000001", "0", "0,123456788", false},
        {"trailing zeros", false, "12,50000", "2,25000", "0", "10,25", false},
        {"exponents", false, "1,5e3", "1E2", "2,5e-1", "1399,75", false},
        {"exponents cancel out", false, "1,0001e3", "1e3", "1E-1", "0", false},
        {"sixteen digits", false, "1234567890,123456", "0", "0", "1234567890,12346", false},
        {"beyond fifteen digits", false, "1E+20", "1", "0", "1E+20", false},
        {"empty sale", false, "", "1000", "0", "7", true},
        {"thousands separator", false, "1.500", "1000", "0", "7", true},
        {"locked", true, "abc", "1000", "0", "7", false},
    };
    for (const QLocale& locale : {kTurkish, kEnglishUs})
      for (const Case& c : cases)
        QTest::addRow("%s: %s", localeName(locale), c.name)
            << locale << c.locked << regionalNumber(c.sale, locale)
            << regionalNumber(c.purchase, locale) << regionalNumber(c.expenses, locale)
            << regionalNumber(c.profit, locale)
            << (c.refused ? QString("Satış Tutarı Alanındaki \"%1\" Geçerli Bir Sayı Değil.")
                                .arg(regionalNumber(c.sale, locale))
                          : QString());
  }
  void profit() {
    QFETCH(QLocale, locale);
    QFETCH(bool, locked);
    QFETCH(QString, sale);
    QFETCH(QString, purchase);
    QFETCH(QString, expenses);
    QFETCH(QString, profit);
    QFETCH(QString, message);
    QLocale::setDefault(locale);
    auto editor = openEditor("");
    if (locked) editor->btn_iptalClick();
    FieldForm& form = editor->form();
    form.setText(u"edt_ALISTUTARI", sale);
    form.setText(u"EDT_SATISTUTARI", purchase);
    form.setText(u"edt_masraftoplami", expenses);
    form.setText(u"EDT_KOMISYONTUTARI", "7");
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(form.box(u"edt_ALISTUTARI"), &leave);
    QCOMPARE(text(*editor, u"EDT_KOMISYONTUTARI"), profit);
    QCOMPARE(dialogs.messages, message.isEmpty() ? QStringList{} : QStringList{message});
    if (locked || !message.isEmpty()) return;
    // What the box shows is what is stored.
    form.setText(u"edt_plakasi", kTypedPlate);
    save(*editor);
    QCOMPARE(dialogs.shown, QStringList{});
    const QVariant stored = storedRow(editor->edt_kayitno().text().toInt()).value("KOMISYONTUTARI");
    QCOMPARE(stored.toDouble(), *vehicle::readNumber(profit));
  }

  // Esc has no role in the editor: it neither closes the window nor asks anything, in any
  // state. The title bar's close button still asks as the close command does, and neither
  // refreshes the list.
  void escapeDoesNothing_data() {
    QTest::addColumn<QString>("start");
    QTest::newRow("locked") << "locked";
    QTest::newRow("editing") << "editing";
    QTest::newRow("new vehicle") << "new";
  }
  void escapeDoesNothing() {
    QFETCH(QString, start);
    const int id = addVehicle(member, kStoredPlate);
    auto editor = openEditor(start == "new" ? "" : QString::number(id));
    if (start == "editing") editor->btn_degistirClick();
    const QString header = editor->headerText();
    const QString kayitno = shared().arac_kayitno;
    for (QWidget* target :
         {editor->form().box(u"edt_plakasi"), editor->form().box(u"edt_markasi"),
          editor->form().box(u"edt_aciklama"), editor->form().box(u"EDT_SATISTARIHI"),
          static_cast<QWidget*>(editor.get())})
      QTest::keyClick(target, Qt::Key_Escape);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->headerText(), header);
    QCOMPARE(dialogs.questions, QStringList{});
    QCOMPARE(shared().arac_kayitno, kayitno);

    const QString question = start == "locked"    ? QString()
                             : start == "editing" ? kLeaveEditing
                                                  : kLeaveNew;
    if (!question.isEmpty()) {
      dialogs.answers << false;
      editor->close();
      QCOMPARE(dialogs.questions, QStringList{question});
      QVERIFY(editor->isVisible());
      dialogs.answers << true;
    }
    editor->close();
    QVERIFY(!editor->isVisible());
    QCOMPARE(shared().arac_kayitno.isEmpty(), !question.isEmpty());
    QCOMPARE(dialogs.unscriptedQuestions, 0);
    QCOMPARE(list.refreshes, 0);
  }

  // Enter moves to the next box and presses no button; the focused box is aqua, and a date
  // picker leaves the highlight where it was.
  void enterAndFocusHighlight() {
    auto editor = openEditor("");
    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor.get()));
    FieldForm& form = editor->form();
    QWidget* plate = form.box(u"edt_plakasi");
    auto base = [](QWidget* w) { return w->palette().color(QPalette::Base); };
    plate->setFocus();
    QTRY_COMPARE(base(plate), kFocusColour);
    QTest::keyClick(plate, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), form.box(u"EDT_ARACCINSI"));
    QTest::keyClick(form.box(u"EDT_ARACCINSI"), Qt::Key_Enter);
    QCOMPARE(QApplication::focusWidget(), form.box(u"edt_markasi"));
    QCOMPARE(base(plate), kBoxColour);
    QCOMPARE(base(form.box(u"edt_markasi")), kFocusColour);
    form.box(u"EDT_SATISTARIHI")->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form.box(u"EDT_SATISTARIHI"));
    QCOMPARE(base(form.box(u"edt_markasi")), kFocusColour);
    QCOMPARE(base(form.box(u"EDT_SATISTARIHI")), kBoxColour);
    QVERIFY(dialogs.questions.isEmpty());
    QVERIFY(editor->isVisible());
  }

  // The thirteen date text boxes have the date pickers' calendar button; they stay text boxes
  // (a typed date is kept as typed and saved) and keep the focus highlight. Locked, the
  // calendar does not open.
  void dateTextBoxesHaveTheCalendar() {
    const int id = addVehicle(member, kStoredPlate);
    auto editor = openEditor(QString::number(id));
    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor.get()));
    FieldForm& form = editor->form();
    QList<const FieldBox*> dates;
    for (const FieldBox& entry : vehicle::fieldBoxes())
      if (entry.kind == BoxKind::Edit && entry.type() == ColumnType::Date) dates << &entry;
    QCOMPARE(dates.size(), 13);
    auto* locked = qobject_cast<DateBox*>(form.box(*dates.first()));
    QVERIFY(locked);
    locked->showCalendar();
    QVERIFY(!locked->calendar());

    editor->btn_degistirClick();
    for (const FieldBox* entry : dates) {
      auto* box = qobject_cast<DateBox*>(form.box(*entry));
      QVERIFY2(box, qPrintable(entry->name));
      if (!entry->hidden && !vehicle::tabs()[size_t(entry->tab)].hidden) {
        form.focusBox(box);
        QTRY_COMPARE(box->palette().color(QPalette::Base), kFocusColour);
      }
      box->showCalendar();
      QVERIFY2(box->calendar(), qPrintable(entry->name));
      Q_EMIT box->calendar()->activated(QDate(2018, 1, 2));
      QCOMPARE(box->text(), "2.01.2018");
      box->clear();
      QTest::keyClicks(box, "5.3.2017");
      QCOMPARE(box->text(), "5.3.2017");
    }
    save(*editor);
    QCOMPARE(dialogs.shown, QStringList{});
    const QVariantMap row = storedRow(id);
    for (const FieldBox* entry : dates) {
      const QString column = entry->column->columnName();
      if (!kBookkeeping.contains(column)) QCOMPARE(row.value(column).toDate(), QDate(2017, 3, 5));
    }
  }

  // Locked boxes look read-only: text, memo and date boxes grey, not white like a box to type in
  // (the drop-downs are disabled). A disabled command button is plainly fainter than enabled.
  void lockedLooksReadOnly() {
    auto editor = openEditor(QString::number(addVehicle(member, kStoredPlate)));
    QTest::qWait(100);
    FieldForm& form = editor->form();
    auto middle = [](QWidget* w) {
      return w->grab().toImage().pixelColor(w->width() / 2, w->height() / 2);
    };
    QList<QWidget*> empty;  // boxes of the first tab with nothing in them
    for (const FieldBox& entry : vehicle::fieldBoxes())
      if (entry.tab == 0 && !entry.hidden && entry.kind != BoxKind::DropDown &&
          entry.kind != BoxKind::CheckBox && form.text(entry).isEmpty())
        empty << form.box(entry);
    QVERIFY(empty.size() > 10);
    for (QWidget* box : empty) QVERIFY2(middle(box) != kBoxColour, qPrintable(box->objectName()));
    // Contrast (spread of the grey levels) of the button's picture.
    auto contrast = [](QWidget* button) {
      const QImage image = button->grab().toImage();
      double sum = 0, squares = 0;
      const int n = image.width() * image.height();
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const double grey = qGray(image.pixel(x, y));
          sum += grey;
          squares += grey * grey;
        }
      return std::sqrt(squares / n - (sum / n) * (sum / n));
    };
    auto* newButton = editor->findChild<QPushButton*>("btn_yeni");
    const double enabled = contrast(newButton);

    editor->btn_degistirClick();
    for (QWidget* box : empty) QCOMPARE(middle(box), kBoxColour);
    QVERIFY(!newButton->isEnabled());
    const double disabled = contrast(newButton);
    qInfo("contrast of btn_yeni: enabled %.1f, disabled %.1f", enabled, disabled);
    QVERIFY(disabled < enabled / 2);
  }

  // A double-click on the brand opens the finder on ARACLAR.MARKASI; its pick goes into the box,
  // a cancel leaves the box alone.
  void brandFinder() {
    addVehicle(member, "01 A 01", "FİAT");
    auto editor = openEditor("");
    auto* brand = editor->form().findChild<QComboBox*>("edt_markasi");
    brand->setEditText("BMW");
    auto pick = [&](const char* button) {
      QString shown;
      whenModalOpens([&, button](QWidget* finder) {
        if (auto* grid = finder->findChild<QTableView*>("DBGrid1"))
          shown = grid->model()->index(0, 0).data().toString();
        finder->findChild<QPushButton*>(button)->click();
      });
      QTest::mouseDClick(brand->lineEdit(), Qt::LeftButton);
      return shown;
    };
    pick("CancelBtn");
    QCOMPARE(farkliolan::tabloadi, "ARACLAR");
    QCOMPARE(farkliolan::alanadi, "MARKASI");
    QCOMPARE(brand->currentText(), "BMW");
    QCOMPARE(pick("OKBtn"), "FİAT");
    QCOMPARE(brand->currentText(), "FİAT");
    QCOMPARE(brand->count(), 23);
  }

  // The server is gone when the user saves: nothing is shown as done, the state is kept, and
  // saving again once it is back stores the vehicle once.
  void serverStoppedDuringSave() {
    auto editor = openEditor("");
    editor->form().setText(u"edt_plakasi", kTypedPlate);
    server().stop();
    save(*editor);
    server().start();
    QVERIFY(dialogs.shown.contains(FailurePresenter::kConnectionProblem));
    QCOMPARE(editor->headerText(), kNewVehicle);
    QCOMPARE(editor->KAYITISLEMTURU(), kModeNew);
    QCOMPARE(vehicles(), 0);
    dialogs.clear();
    save(*editor);
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(editor->headerText(), kLocked);
    QCOMPARE(vehicles(), 1);
  }

  // The link is lost while the commit is on its way: the editor cannot know whether the row
  // was stored. The next save looks it up first and stores the vehicle exactly once.
  void linkLostDuringTheCommit_data() {
    QTest::addColumn<bool>("committed");
    QTest::newRow("rolled back") << false;
    QTest::newRow("committed unseen") << true;
  }
  void linkLostDuringTheCommit() {
    QFETCH(bool, committed);
    Settings settings = server().settings();
    settings.timeoutSeconds = 1;
    Database slow(settings);
    FailurePresenter::attach(slow);
    QVERIFY(slow.open());
    auto editor = openEditor("", &slow);
    editor->form().setText(u"edt_plakasi", kTypedPlate);
    std::thread thaw;
    bool once = true;
    editor->addInsertStep([&](Transaction&, qlonglong) {
      if (!std::exchange(once, false)) return true;
      if (!committed) {
        server().killSession(slow.sessionId());
      } else {
        // The commit reaches a server that stops answering until the client gave up on it.
        server().pause();
        thaw = std::thread([this] {
          std::this_thread::sleep_for(std::chrono::seconds(4));
          server().resume();
        });
      }
      return true;
    });
    save(*editor);
    if (thaw.joinable()) thaw.join();
    QVERIFY(dialogs.shown.contains(FailurePresenter::kConnectionProblem));
    QCOMPARE(editor->headerText(), kNewVehicle);
    QCOMPARE(editor->KAYITISLEMTURU(), kModeNew);
    QTRY_COMPARE(vehicles(), committed ? 1 : 0);

    dialogs.clear();
    editor->form().setText(u"edt_tipi", "SONRADAN");
    save(*editor);
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(editor->headerText(), kLocked);
    QCOMPARE(vehicles(), 1);
    const int id = editor->edt_kayitno().text().toInt();
    QCOMPARE(storedRow(id).value("TIPI").toString(), "SONRADAN");
    QCOMPARE(storedRow(id).value("BARKODKODU").toString(), QString::number(id));
    QCOMPARE(shared().arac_kayitno, QString::number(id));
  }

  // The commit is held on the server (a backup blocks commits) while the link to it is cut on
  // the way, so the server never learns that the editor gave up: that commit could still land
  // after the next save looked the number up. The next save ends the earlier session first,
  // and the vehicle is stored exactly once when the backup is over.
  void commitHeldOnTheServerIsEndedBeforeTheLookup() {
    QTemporaryDir folder;
    SocketProxy proxy(folder.filePath("araci.sock"), server().server().socketPath());
    QVERIFY(proxy.isListening());
    Settings settings = server().settings();
    settings.socket = proxy.path();
    settings.timeoutSeconds = 1;
    Database cut(settings);
    FailurePresenter::attach(cut);
    QVERIFY(cut.open());
    SqlLink backup(server().server().adminLink());
    QVERIFY(!backup.connect());
    int commits = 0;
    cut.setBeforeCommit([&] {
      if (++commits == 1) {
        QVERIFY(!backup.command("BACKUP STAGE START"));
        QVERIFY(!backup.command("BACKUP STAGE BLOCK_COMMIT"));
      } else {
        QVERIFY(!backup.command("BACKUP STAGE END"));  // over before the next save commits
      }
    });
    auto editor = openEditor("", &cut);
    editor->form().setText(u"edt_plakasi", kTypedPlate);
    save(*editor);
    QVERIFY(dialogs.shown.contains(FailurePresenter::kConnectionProblem));
    QCOMPARE(editor->headerText(), kNewVehicle);
    QCOMPARE(vehicles(), 0);
    dialogs.clear();
    save(*editor);
    backup.command("BACKUP STAGE END");
    QCOMPARE(dialogs.shown, QStringList{});
    QCOMPARE(editor->headerText(), kLocked);
    QTest::qWait(500);  // a commit still held would have landed by now
    QCOMPARE(vehicles(), 1);
  }

  // Not a test: with GALVORA_EDITOR_SHOTS set to a folder (scripts/screenshots-editor.sh),
  // saves the screen with the history window of a vehicle saved three times by two users.
  void historyScreenshot() {
    const QString folder = qEnvironmentVariable("GALVORA_EDITOR_SHOTS");
    if (folder.isEmpty()) QSKIP("GALVORA_EDITOR_SHOTS not set");
    auto editor = openEditor("");
    const auto saveWith = [&](const QString& user,
                              const QList<std::pair<const char*, const char*>>& boxes) {
      shared().user = user;
      if (editor->headerText() == kLocked) editor->btn_degistirClick();
      for (const auto& [box, value] : boxes) editor->form().setText(QString(box), value);
      save(*editor);
    };
    saveWith(kUser, {{"edt_plakasi", "34 GLV 734"},
                     {"edt_markasi", "RENAULT"},
                     {"edt_tipi", "MEGANE 1.5 DCI"},
                     {"edt_kilometre", "86500"},
                     {"edt_renk", "GÜMÜŞ"},
                     {"EDT_SATISTUTARI", "415000"}});
    saveWith("muhasebe@galeri-ornek.com.tr",
             {{"edt_kilometre", "87200"}, {"EDT_ONERILENSATISTUTARI", "469900"}});
    saveWith(kUser, {{"edt_tipi", "MEGANE 1.5 DCI ICON"},
                     {"EDT_ONERILENSATISTUTARI", "459900"},
                     {"edt_sigortabittarihi", "01.03.2018"}});
    QCOMPARE(dialogs.shown, QStringList{});
    editor->btn_gecmisClick();
    QWidget* window = editor->historyWindow();
    QVERIFY(window);
    window->move(60, 60);
    window->activateWindow();
    QTest::qWait(800);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/editor-gecmis.png"));
  }

  // Not a test: with GALVORA_EDITOR_SHOTS set to a folder (scripts/screenshots-editor.sh, under
  // a real X display), saves the screen with the editor on a sample vehicle, tab by tab, in
  // the locked, editing and new-vehicle states.
  void screenshots() {
    const QString folder = qEnvironmentVariable("GALVORA_EDITOR_SHOTS");
    if (folder.isEmpty()) QSKIP("GALVORA_EDITOR_SHOTS not set");
    addVehicle(member, "06 ANK 06", "FORD");
    Settings withPages = server().settings();
    withPages.vehiclePageHost = "https://www.galvora.com.tr";
    Database shotDb(withPages);
    FailurePresenter::attach(shotDb);
    QVERIFY(shotDb.open());
    QTemporaryDir programFolder;
    shared().PROGRAMINCALISMAYERI = programFolder.path();
    auto editor = openEditor("", &shotDb);
    const QList<std::pair<const char*, const char*>> sample{
        {"edt_plakasi", "34 GLV 734"},
        {"edt_markasi", "RENAULT"},
        {"edt_model", "2015"},
        {"edt_kilometre", "86500"},
        {"edt_tipi", "MEGANE 1.5 DCI"},
        {"edt_renk", "GÜMÜŞ"},
        {"edt_yakitturu", "DİZEL"},
        {"edt_vitesturu", "MANUEL"},
        {"EDT_SATICICARIUNVAN", "Ayşe Yılmaz"},
        {"EDT_SATICITCKIMLIKNO", "12345678901"},
        {"EDT_SATICIADRESI", "Atatürk Cad. 12\r\nÇankaya / Ankara"},
        {"EDT_SATICICEPNO", "0532 111 22 33"},
        {"EDT_SATISTUTARI", "415000"},
        {"EDT_ODEMESEKLI", "BANKA"},
        {"edt_motorno", "K9KA636R012345"},
        {"edt_sasino", "VF1BZ0B0654321987"},
        {"edt_ALISTUTARI", "462500"},
        {"edt_masraftoplami", "12750,5"},
        {"EDT_ONERILENSATISTUTARI", "469900"},
        {"edt_aciklama", "Sol ön çamurluk boyalı.\r\nTramer kaydı yok."},
        {"edt_tescilsirano", "A-123456"},
        {"edt_tesciltarihi", "14.05.2015"},
        {"edt_ruhsatserino", "AB 654321"},
        {"edt_ruhsatsahibi", "AYŞE YILMAZ"},
        {"edt_beygirgucu", "110"},
        {"edt_silindirhacmi", "1461"},
        {"edt_lastikebati", "205/55 R16"},
        {"edt_smuayenebittarihi", "14.05.2019"},
        {"EDT_SIGIRTABASTARIHI", "1.03.2017"},
        {"edt_sigortabittarihi", "1.03.2018"}};
    for (const auto& [box, value] : sample) editor->form().setText(QString(box), value);
    editor->karhesapla();
    save(*editor);
    QCOMPARE(dialogs.shown, QStringList{});
    // A picture of the vehicle and the QR code of its page on the "Resim" tab.
    QImage photo(1020, 600, QImage::Format_RGB32);
    {
      QPainter p(&photo);
      QLinearGradient sky(0, 0, 0, 600);
      sky.setColorAt(0, QColor(96, 150, 214));
      sky.setColorAt(1, QColor(214, 226, 240));
      p.fillRect(photo.rect(), sky);
      p.fillRect(0, 420, 1020, 180, QColor(120, 120, 128));
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(QColor(190, 196, 204));
      p.drawRoundedRect(200, 250, 620, 170, 50, 50);
      p.drawRoundedRect(330, 170, 330, 120, 40, 40);
      p.setBrush(QColor(30, 30, 30));
      p.drawEllipse(260, 370, 110, 110);
      p.drawEllipse(650, 370, 110, 110);
    }
    QVERIFY(photo.save(programFolder.filePath("arac.jpg")));
    // Two pictures, so that the tab shows its previous and next buttons at work.
    QVERIFY(photo.mirrored(true, false).save(programFolder.filePath("arac-arka.jpg")));
    dialogs.fileNames = {programFolder.filePath("arac-arka.jpg")};
    editor->picturesTab()->BitBtn9()->click();
    dialogs.fileNames = {programFolder.filePath("arac.jpg")};
    editor->picturesTab()->BitBtn9()->click();
    editor->BitBtn3Click();
    QCOMPARE(dialogs.shown, QStringList{});
    const QStringList tabNames{
        "arac-bilgisi", "ruhsat-hasar-noter", "teknik-aksesuar", "ek-bilgiler", "", "", "",
        "resim"};
    auto shoot = [&](const QString& state) {
      for (int tab = 0; tab < tabNames.size(); ++tab) {
        if (tabNames[tab].isEmpty()) continue;
        editor->form().setCurrentIndex(tab);
        QTest::qWait(300);
        const QString path = QString("%1/editor-%2-%3.png").arg(folder, tabNames[tab], state);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
      }
    };
    editor->activateWindow();
    QTest::qWait(500);
    shoot("kilitli");
    editor->btn_degistirClick();
    editor->form().box(u"edt_tipi")->setFocus();  // the focus highlight
    shoot("duzenle");
    // The calendar of a date text box.
    auto* insuranceEnds = qobject_cast<DateBox*>(editor->form().box(u"edt_sigortabittarihi"));
    QVERIFY(insuranceEnds);
    editor->form().focusBox(insuranceEnds);
    insuranceEnds->showCalendar();
    QTest::qWait(300);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/editor-takvim.png"));
    insuranceEnds->calendar()->close();
    editor->btn_iptalClick();
    editor->btn_yeniClick();
    shoot("yeni");
    auto* brands = editor->form().findChild<QComboBox*>("edt_markasi");
    editor->form().setCurrentIndex(0);
    brands->showPopup();
    QTest::qWait(300);
    QVERIFY(
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/editor-marka-listesi.png"));
    brands->hidePopup();
  }
};

QTEST_MAIN(VehicleEditorTest)
#include "tst_vehicle_editor.moc"
