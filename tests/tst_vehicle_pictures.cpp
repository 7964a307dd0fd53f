// The record editor's "Resim" tab against a real database: which pictures it shows, the rows and
// files an added picture gives, the encoder rule, the refusals, the earlier copy kept when the
// insert fails, and the pictures of a new vehicle following it to the number the database gives.
// A small fake editor supplies the boxes and the state.
#include <vips/vips8>

#include "background_work.h"
#include "clock.h"
#include "database.h"
#include "failure_presenter.h"
#include "picture_box.h"
#include "picture_texts.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_resizeimage.h"
#include "vehicle_pictures_tab.h"
#include "vips_runtime.h"
#include "window_ticker.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace pictures;

namespace {

const QString kMemberEmail = QStringLiteral("satis@ornekoto.com.tr");
const QString kPlate = QStringLiteral("06 ABC 06");
const QDate kToday(2024, 3, 15);

// Stands in for the record editor: its boxes by control name and its state.
struct FakeEditor {
  QHash<QString, QString> boxes;
  bool newVehicle = false;
  PictureHost host() {
    return {[this](const QString& name) { return boxes.value(name); },
            [this] { return newVehicle; }};
  }
};

// Records what the file dialog was opened with.
class RecordingDialogs : public ScriptedDialogs {
 public:
  QString caption, folder, filter;
  int fileDialogs = 0;
  QString openFileName(QWidget* parent, const QString& c, const QString& d,
                       const QString& f) override {
    ++fileDialogs;
    caption = c;
    folder = d;
    filter = f;
    return ScriptedDialogs::openFileName(parent, c, d, f);
  }
};

QByteArray formatOf(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).format();
}

QSize sizeOf(const QByteArray& bytes) { return QImage::fromData(bytes).size(); }

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Left half red, right half blue.
QImage halves(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  for (int y = 0; y < height; ++y)
    for (int x = width / 2; x < width; ++x) image.setPixelColor(x, y, Qt::blue);
  return image;
}

// Three bands of equal size, green, red and blue, side by side (`across`) or one above another.
QImage bands(int width, int height, bool across) {
  QImage image(width, height, QImage::Format_RGB32);
  const QColor colours[]{Qt::green, Qt::red, Qt::blue};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixelColor(x, y, colours[across ? x * 3 / width : y * 3 / height]);
  return image;
}

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

int pictureCount() {
  return TestServer::instance().scalar("SELECT COUNT(*) FROM RESIMLER").toInt();
}

// A picture row as another client or an older program version left it.
void insertPicture(const QString& company, const QString& place, const QString& plate,
                   const QVariant& vehicle, const QString& description, const QByteArray& bytes) {
  TestServer::instance().exec(
      "INSERT INTO RESIMLER (SIRKETKODU, RESIMYERI, RESIMKODU, RESIMKAYITNO, ACIKLAMA, RESIM) "
      "VALUES (:S, :Y, :K, :N, :A, :R)",
      {{":S", company},
       {":Y", place},
       {":K", plate},
       {":N", vehicle},
       {":A", description},
       {":R", bytes}});
}

}  // namespace

class VehiclePicturesTest : public QObject {
  Q_OBJECT
  RecordingDialogs dialogs;
  QTemporaryDir folder;
  QString company;
  FakeEditor editor;
  std::unique_ptr<Database> db;
  QByteArray smallPng;

  QString fixture(const QString& name) const { return folder.filePath("fixtures/" + name); }
  QString scaledFile() const { return folder.filePath("program/resim.JPG"); }

  // Adds a picture from `file` through the tab's button.
  void add(VehiclePicturesTab& tab, const QString& file) {
    dialogs.fileNames = {file};
    tab.BitBtn9()->click();
  }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    startVips();
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath("fixtures"));
    QVERIFY(QDir(folder.path()).mkpath("program"));
    const QImage camera = halves(1000, 500);
    QVERIFY(camera.save(fixture("photo.jpg"), "JPEG", 90));
    QVERIFY(camera.save(fixture("photo.png")));
    QVERIFY(camera.save(fixture("photo.bmp")));
    for (const char* copy : {"PHOTO.JPG", "photo.jpeg"})
      QVERIFY(QFile::copy(fixture("photo.jpg"), fixture(copy)));
    QVERIFY(QFile::copy(fixture("photo.png"), fixture("png-content.gif")));
    QVERIFY(QFile::copy(fixture("photo.png"), fixture("PHOTO.PNG")));
    const vips::VImage image = vips::VImage::new_from_file(fixture("photo.png").toUtf8());
    image.gifsave(fixture("photo.gif").toUtf8());
    image.tiffsave(fixture("photo.tif").toUtf8());
    image.webpsave(fixture("photo.webp").toUtf8());
    const QByteArray jpeg = readFile(fixture("photo.jpg"));
    QFile truncated(fixture("truncated.jpg"));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write(jpeg.left(jpeg.size() / 2));
    truncated.close();
    QFile notes(fixture("notes.jpg"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("Bu bir resim değil.\n");
    notes.close();
    // Camera-sized noise: nothing in it makes decoding or scaling quick.
    const vips::VImage noise = vips::VImage::gaussnoise(4000, 3000).cast(VIPS_FORMAT_UCHAR);
    const vips::VImage colour = noise.bandjoin({noise.rot180(), noise.fliphor()});
    colour.jpegsave(fixture("large.jpg").toUtf8(), vips::VImage::option()->set("Q", 90));
    colour.pngsave(fixture("large.png").toUtf8(), vips::VImage::option()->set("compression", 1));
    QBuffer buffer(&smallPng);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(halves(40, 30).save(&buffer, "PNG"));
  }

  void init() {
    TestServer::instance().reset();
    resetSharedValues();
    company = QString::number(TestServer::instance().addMember(kMemberEmail, "parola1"));
    shared().SIRKET = company;
    shared().user = kMemberEmail;
    shared().PROGRAMINCALISMAYERI = folder.filePath("program");
    QFile::remove(scaledFile());
    setTodayForTesting(kToday);
    dialogs.clear();
    dialogs.fileDialogs = 0;
    editor = FakeEditor{};
    editor.boxes = {{"edt_plakasi", kPlate},       {"edt_kayitno", "7"},
                    {"EDT_ARACCINSI", "OTOMABİL"}, {"edt_markasi", "MERCEDES"},
                    {"edt_model", "2012"},         {"edt_tipi", "C180"},
                    {"edt_yakitturu", "DİZEL"},    {"edt_vitesturu", "OTOMATİK"},
                    {"edt_kilometre", "85000"},    {"EDT_ONERILENSATISTUTARI", "95000"},
                    {"EDT_SATICIPARABIRIMI", "TL"}};
    db = std::make_unique<Database>(TestServer::instance().settings());
    FailurePresenter::attach(*db);
    QVERIFY(db->open());
  }

  void cleanup() { db.reset(); }
  // A decode given up on ends before the program does.
  void cleanupTestCase() { QVERIFY(BackgroundWork::waitForAll()); }

  void addingTwoPicturesStoresTwoRows() {
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, fixture("photo.png"));
    add(tab, fixture("photo.jpg"));
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join('\n')));

    // The file dialog: its title, the system's default folder, the file types in order.
    QCOMPARE(dialogs.caption, QStringLiteral("Resim dosyası seçiniz..."));
    QVERIFY(dialogs.folder.isEmpty());
    const QStringList types = dialogs.filter.split(";;");
    QCOMPARE(types.mid(1),
             (QStringList{"GIF Image (*.gif)", "JPEG Image File (*.jpg)",
                          "JPEG Image File (*.jpeg)", "Portable Network Graphics (*.png)",
                          "Bitmaps (*.bmp)", "TIFF Images (*.tif)", "TIFF Images (*.tiff)",
                          "Icons (*.ico)", "Enhanced Metafiles (*.emf)", "Metafiles (*.wmf)"}));
    for (const char* pattern : {"*.gif", "*.jpg", "*.jpeg", "*.png", "*.bmp", "*.tif", "*.tiff",
                                "*.ico", "*.emf", "*.wmf"})
      QVERIFY(types.first().contains(QLatin1String(pattern)));

    Rows rows = TestServer::instance().query("SELECT * FROM RESIMLER ORDER BY KAYITNO");
    QCOMPARE(rows.size(), 2);
    const QByteArrayList formats{"png", "jpeg"};
    for (int row = 0; row < 2; ++row) {
      QCOMPARE(rows.value(row, "SIRKETKODU").toString(), company);
      QCOMPARE(rows.value(row, "RESIMYERI").toString(), QStringLiteral("ARAC"));
      QCOMPARE(rows.value(row, "RESIMKODU").toString(), kPlate);
      QCOMPARE(rows.value(row, "RESIMKAYITNO"), QVariant(7.0));
      QCOMPARE(rows.value(row, "KULLANICI").toString(), kMemberEmail.left(10));
      QCOMPARE(rows.value(row, "KAYITTARIHI"), QVariant(kToday));
      QCOMPARE(rows.value(row, "DEGISTIRMETARIHI"), QVariant(kToday));
      for (const char* unset : {"RESIMTURU", "KULLANICIKODU", "USERKOD"})
        QVERIFY(rows.value(row, unset).isNull());
      const QByteArray bytes = rows.value(row, "RESIM").toByteArray();
      QCOMPARE(formatOf(bytes), formats[row]);
      QCOMPARE(sizeOf(bytes), QSize(510, 300));
    }
    // The last scaled picture stays in the program folder; the box shows the one just added.
    const QByteArray last = rows.value(1, "RESIM").toByteArray();
    QCOMPARE(readFile(scaledFile()), last);
    QCOMPARE(tab.qry_resimler().size(), 2);
    QCOMPARE(tab.cxDBImage1()->pictureBytes(), last);
    for (const QString* value : {&R_resimyeri, &R_resimkayitno, &R_resimkodu, &R_aciklama})
      QVERIFY(value->isEmpty());
  }

  // A picture of other proportions is cut to the box's around its centre, not squeezed: of three
  // bands only the middle one is left, at exactly the box's size. The image tool's own window
  // still stretches the whole picture.
  void addedPictureIsCutToTheBoxProportions_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("across");  // the bands side by side
    QTest::addColumn<bool>("tool");    // converted in the image tool's window instead
    QTest::newRow("wide, side by side") << "bands-wide.png" << true << false;
    QTest::newRow("tall, one above another") << "bands-tall.jpg" << false << false;
    QTest::newRow("bitmap") << "bands-wide.bmp" << true << false;
    QTest::newRow("image tool stretches") << "bands-wide.png" << true << true;
  }
  void addedPictureIsCutToTheBoxProportions() {
    QFETCH(QString, file);
    QFETCH(bool, across);
    QFETCH(bool, tool);
    const QImage source = across ? bands(2040, 300, true) : bands(600, 1200, false);
    QVERIFY(source.save(fixture(file)));
    QByteArray bytes;
    if (tool) {
      Tfrm_ResizeImage frm;
      frm.InputFileEdit->setText(fixture(file));
      frm.OutputFileEdit->setText(folder.filePath("program/tool.png"));
      frm.WidthEdit->setText("510");
      frm.HeightEdit->setText("300");
      frm.EncoderTypeComboBox->setCurrentIndex(int(TEncoderType::PNG));
      QVERIFY(frm.ProcessButtonClick());
      bytes = frm.OutputBytes();
    } else {
      VehiclePicturesTab tab(*db, editor.host());
      add(tab, fixture(file));
      QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join('\n')));
      bytes = TestServer::instance().scalar("SELECT RESIM FROM RESIMLER").toByteArray();
    }
    const QImage stored = QImage::fromData(bytes);
    QCOMPARE(stored.size(), QSize(510, 300));
    const QPoint start = across ? QPoint(3, 150) : QPoint(255, 3);
    const QPoint end = across ? QPoint(506, 150) : QPoint(255, 296);
    QVERIFY(near(stored.pixelColor(255, 150), Qt::red));
    QVERIFY2(near(stored.pixelColor(start), tool ? Qt::green : Qt::red),
             qPrintable(stored.pixelColor(start).name()));
    QVERIFY2(near(stored.pixelColor(end), tool ? Qt::blue : Qt::red),
             qPrintable(stored.pixelColor(end).name()));
  }

  // Every picture the tab finds, newest first, with previous and next; the one shown is deleted
  // after a question, in a transaction, and the next takes its place. As the program's account
  // on the base tables and as a member on its own account on the member schema.
  void browseAndDeleteNewestFirst_data() {
    QTest::addColumn<bool>("asMember");
    QTest::newRow("base schema") << false;
    QTest::newRow("member's own account") << true;
  }
  void browseAndDeleteNewestFirst() {
    QFETCH(bool, asMember);
    auto& server = TestServer::instance();
    const QString otherMember = QString::number(server.addMember("diger@galeri.com.tr", "p2"));
    for (const char* description : {"birinci", "ikinci", "üçüncü"})
      insertPicture(company, "ARAC", kPlate, 7.0, description, smallPng);
    insertPicture(otherMember, "ARAC", kPlate, 7.0, "başka üye", smallPng);
    insertPicture(company, "ARAC", "34 XYZ 34", 7.0, "başka plaka", smallPng);
    std::unique_ptr<Database> member;
    if (asMember) {
      server.giveAccount(company.toInt(), "Uye.Sifre1");
      member = std::make_unique<Database>(
          server.memberSchemaSettings().asMember("u" + company, "Uye.Sifre1"));
      FailurePresenter::attach(*member);
      QVERIFY(member->open());
    }
    VehiclePicturesTab tab(asMember ? *member : *db, editor.host());
    tab.TabSheet6Show();
    auto shown = [&] { return tab.qry_resimler().value(tab.currentRow(), "ACIKLAMA").toString(); };
    auto state = [&] {
      return QStringList{shown(), tab.positionLabel()->text(),
                         tab.previousButton()->isEnabled() ? "önceki" : "-",
                         tab.nextButton()->isEnabled() ? "sonraki" : "-"};
    };
    QCOMPARE(state(), (QStringList{"üçüncü", "1 / 3", "-", "sonraki"}));
    tab.nextButton()->click();
    QCOMPARE(state(), (QStringList{"ikinci", "2 / 3", "önceki", "sonraki"}));
    tab.nextButton()->click();
    QCOMPARE(state(), (QStringList{"birinci", "3 / 3", "önceki", "-"}));
    tab.previousButton()->click();
    tab.nextButton()->click();

    dialogs.answers = {false};
    tab.deleteButton()->click();
    QCOMPARE(pictureCount(), 5);
    dialogs.answers = {true};
    tab.deleteButton()->click();
    QCOMPARE(dialogs.questions.size(), 2);
    QCOMPARE(dialogs.questions.last(), kAskDeletePicture.arg(3).arg(3));
    QCOMPARE(pictureCount(), 4);
    QCOMPARE(server.scalar("SELECT COUNT(*) FROM RESIMLER WHERE ACIKLAMA = 'birinci'").toInt(), 0);
    QCOMPARE(state(), (QStringList{"ikinci", "2 / 2", "önceki", "-"}));

    // Deleted meanwhile elsewhere: nothing else goes, and the tab shows what is left.
    server.exec("DELETE FROM RESIMLER WHERE ACIKLAMA = 'ikinci'");
    dialogs.answers = {true};
    tab.deleteButton()->click();
    QCOMPARE(dialogs.messages, QStringList{kPictureGone});
    QCOMPARE(pictureCount(), 3);
    QCOMPARE(state(), (QStringList{"üçüncü", "1 / 1", "-", "-"}));
    dialogs.answers = {true};
    tab.deleteButton()->click();
    QCOMPARE(tab.currentRow(), -1);
    QVERIFY(!tab.deleteButton()->isEnabled());
    QVERIFY(tab.cxDBImage1()->picture().isNull());
    QCOMPARE(pictureCount(), 2);
    QCOMPARE(dialogs.errors, QStringList{});
  }

  void descriptionIsBuiltFromTheBoxes_data() {
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("example") << "MERCEDES"
                             << "C180"
                             << "MERCEDES 2012 C180 DİZEL OTOMATİK 85000-95000 TL";
    QTest::newRow("cut to 50") << "MERCEDES-BENZ"
                               << "C 180 KOMPRESSOR AVANTGARDE ŞIK"
                               << "MERCEDES-BENZ 2012 C 180 KOMPRESSOR AVANTGARDE ŞIK";
  }
  void descriptionIsBuiltFromTheBoxes() {
    QFETCH(QString, brand);
    QFETCH(QString, type);
    QFETCH(QString, expected);
    editor.boxes["edt_markasi"] = brand;
    editor.boxes["edt_tipi"] = type;
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, fixture("photo.png"));
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join('\n')));
    QCOMPARE(TestServer::instance().scalar("SELECT ACIKLAMA FROM RESIMLER").toString(), expected);
  }

  void recordNumberIsStoredAsNumber_data() {
    QTest::addColumn<QString>("recordNumber");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("number") << "1234" << QVariant(1234.0);
    QTest::newRow("empty gives NULL") << "" << QVariant();
  }
  void recordNumberIsStoredAsNumber() {
    QFETCH(QString, recordNumber);
    QFETCH(QVariant, stored);
    editor.boxes["edt_kayitno"] = recordNumber;
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, fixture("photo.png"));
    QCOMPARE(pictureCount(), 1);
    const QVariant value = TestServer::instance().scalar("SELECT RESIMKAYITNO FROM RESIMLER");
    QCOMPARE(value.isNull(), stored.isNull());
    if (!stored.isNull()) QCOMPARE(value, stored);
  }

  // The file's exact last three characters choose the encoder; any other ending gives JPEG. The
  // box shows each stored format by its content.
  void encoderFollowsTheExactEnding_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("bmp") << "photo.bmp" << QByteArray("bmp");
    QTest::newRow("gif") << "photo.gif" << QByteArray("gif");
    QTest::newRow("png") << "photo.png" << QByteArray("png");
    QTest::newRow("jpg") << "photo.jpg" << QByteArray("jpeg");
    QTest::newRow("PNG content named .gif") << "png-content.gif" << QByteArray("gif");
    QTest::newRow("upper-case JPG") << "PHOTO.JPG" << QByteArray("jpeg");
    QTest::newRow("upper-case PNG") << "PHOTO.PNG" << QByteArray("jpeg");
    QTest::newRow("jpeg") << "photo.jpeg" << QByteArray("jpeg");
    QTest::newRow("tif") << "photo.tif" << QByteArray("jpeg");
    QTest::newRow("webp") << "photo.webp" << QByteArray("jpeg");
  }
  void encoderFollowsTheExactEnding() {
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, fixture(file));
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join('\n')));
    const QByteArray stored =
        TestServer::instance().scalar("SELECT RESIM FROM RESIMLER").toByteArray();
    QCOMPARE(formatOf(stored), format);
    QCOMPARE(sizeOf(stored), QSize(510, 300));
    QCOMPARE(tab.cxDBImage1()->pictureFormat(), format);
    QCOMPARE(tab.cxDBImage1()->picture().size(), QSize(510, 300));
  }

  void emptyPlateIsRefusedBeforeTheFileDialog() {
    editor.boxes["edt_plakasi"] = "";
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, fixture("photo.png"));
    QCOMPARE(dialogs.messages, QStringList{kNoPlate});
    QCOMPARE(dialogs.fileDialogs, 0);
    QCOMPARE(pictureCount(), 0);
    QVERIFY(!QFile::exists(scaledFile()));
  }

  void cancelledFileDialogChangesNothing() {
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, QString());
    QCOMPARE(dialogs.fileDialogs, 1);
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(pictureCount(), 0);
  }

  // Nothing is deleted or stored, and the last scaled picture is left alone.
  void unreadableFileChangesNothing_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << "missing.jpg";
    QTest::newRow("truncated JPEG") << "truncated.jpg";
    QTest::newRow("not a picture") << "notes.jpg";
  }
  void unreadableFileChangesNothing() {
    QFETCH(QString, file);
    insertPicture(company, "ARAC", kPlate, 7.0, kPlate + "_1", smallPng);
    QFile earlier(scaledFile());
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("önceki");
    earlier.close();
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, fixture(file));
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY(dialogs.errors.first().contains(file));
    QCOMPARE(pictureCount(), 1);
    QCOMPARE(TestServer::instance().scalar("SELECT ACIKLAMA FROM RESIMLER").toString(),
             kPlate + "_1");
    QCOMPARE(readFile(scaledFile()), QByteArray("önceki"));
  }

  // A large picture is decoded, scaled and encoded off the window's thread: the window keeps
  // ticking, a click given meanwhile is dropped rather than replayed, and İptal stores nothing
  // and leaves the last scaled picture alone, also after the work has ended.
  void largePictureIsPreparedOffTheWindowsThread_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("camera JPEG") << "large.jpg" << false;
    QTest::newRow("large PNG") << "large.png" << false;
    QTest::newRow("İptal") << "large.png" << true;
  }
  void largePictureIsPreparedOffTheWindowsThread() {
    QFETCH(QString, file);
    QFETCH(bool, cancel);
    QFile earlier(scaledFile());
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("önceki");
    earlier.close();
    VehiclePicturesTab tab(*db, editor.host());
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    dialogs.fileNames = {fixture(file)};
    // A click on the button while the picture is prepared would add it a second time.
    const QPointF centre = QRectF(tab.BitBtn9()->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(tab.BitBtn9(),
                                  new QMouseEvent(type, centre, tab.BitBtn9()->mapToGlobal(centre),
                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    WindowTicker ticker;
    bool cancelled = false;
    if (cancel) ticker.onTick = [&](qint64) { cancelled = cancelled || pressCancelWhenShown(); };
    tab.BitBtn9Click();
    const qint64 gap = ticker.gap();
    qInfo("%s: largest stall of the window's thread %lld ms", qPrintable(file), gap);
    QVERIFY2(gap < 100, qPrintable(QString::number(gap)));
    QCOMPARE(cancelled, cancel);
    if (cancel) QCOMPARE(ticker.boxText, QStringLiteral("Resim hazırlanıyor…"));
    if (cancel) QVERIFY(BackgroundWork::waitForAll());  // the work given up on has ended
    QTest::qWait(100);
    QCOMPARE(dialogs.fileDialogs, 1);
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join('\n')));
    QCOMPARE(pictureCount(), cancel ? 0 : 1);
    QCOMPARE(tab.qry_resimler().size(), cancel ? 0 : 1);
    if (cancel) QCOMPARE(readFile(scaledFile()), QByteArray("önceki"));
    for (const QString* value : {&R_resimyeri, &R_resimkayitno, &R_resimkodu, &R_aciklama})
      QVERIFY(value->isEmpty());
  }

  // The earlier copy (description: plate + "_1") goes only together with the new picture's insert.
  void earlierCopyIsReplacedInOneTransaction_data() {
    QTest::addColumn<bool>("insertFails");
    QTest::newRow("insert succeeds") << false;
    QTest::newRow("insert fails") << true;
  }
  void earlierCopyIsReplacedInOneTransaction() {
    QFETCH(bool, insertFails);
    auto& server = TestServer::instance();
    insertPicture(company, "ARAC", kPlate, 7.0, kPlate + "_1", smallPng);
    insertPicture(company, "ARAC", kPlate, 7.0, "başka bir açıklama", smallPng);
    const auto dropTrigger = qScopeGuard([&] { server.exec("DROP TRIGGER IF EXISTS RESIM_RED"); });
    if (insertFails)
      server.exec(
          "CREATE TRIGGER RESIM_RED BEFORE INSERT ON RESIMLER FOR EACH ROW "
          "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'resim reddedildi'");
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, fixture("photo.png"));
    const int copies =
        server.scalar("SELECT COUNT(*) FROM RESIMLER WHERE ACIKLAMA = :A", {{":A", kPlate + "_1"}})
            .toInt();
    if (insertFails) {
      QCOMPARE(dialogs.messages, QStringList{"qry_resimler"});
      QVERIFY(dialogs.errors.value(0).contains("resim reddedildi"));
      QCOMPARE(copies, 1);
      QCOMPARE(pictureCount(), 2);
    } else {
      QVERIFY(dialogs.shown.isEmpty());
      QCOMPARE(copies, 0);
      QCOMPARE(pictureCount(), 2);  // the other description is no earlier copy
    }
  }

  void showsOnlyTheMembersVehiclePictures() {
    const QString otherMember =
        QString::number(TestServer::instance().addMember("diger@galeri.com.tr", "parola2"));
    insertPicture(otherMember, "ARAC", kPlate, 7.0, "başka üye", smallPng);
    insertPicture(company, "MUSTERI", kPlate, 7.0, "başka yer", smallPng);
    insertPicture(company, "ARAC", "34 XYZ 34", 7.0, "başka plaka", smallPng);

    // The tab reads the pictures each time it is shown.
    QTabWidget tabs;
    tabs.addTab(new QWidget, "Arac Bilgisi");
    auto* tab = new VehiclePicturesTab(*db, editor.host());
    tabs.addTab(tab, kTabTitle);
    tabs.show();
    tabs.setCurrentIndex(1);
    QCOMPARE(tab->qry_resimler().size(), 0);
    QVERIFY(tab->cxDBImage1()->picture().isNull());

    insertPicture(company, "ARAC", kPlate, 8.0, "bu araç", smallPng);
    tabs.setCurrentIndex(0);
    tabs.setCurrentIndex(1);
    QCOMPARE(tab->qry_resimler().size(), 1);
    QCOMPARE(tab->qry_resimler().value(0, "ACIKLAMA").toString(), QStringLiteral("bu araç"));
    QCOMPARE(tab->cxDBImage1()->picture().size(), QSize(40, 30));
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A picture added before the new vehicle is saved carries the predicted number; when another
  // client's vehicle takes that number, the picture moves with the save to the number the
  // database gives, and deleting the vehicle removes it.
  void newVehiclePictureEndsOnTheSavedVehicle() {
    auto& server = TestServer::instance();
    const QString predicted =
        server
            .scalar(
                "SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                "DATABASE() AND TABLE_NAME = 'ARACLAR'")
            .toString();
    editor.newVehicle = true;
    editor.boxes["edt_kayitno"] = predicted;
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, fixture("photo.png"));
    QCOMPARE(tab.newVehiclePictureKeys().size(), 1);
    const Bindings picture{{":K", tab.newVehiclePictureKeys().first()}};
    const QString numberOfPicture = "SELECT RESIMKAYITNO FROM RESIMLER WHERE KAYITNO = :K";
    QCOMPARE(server.scalar(numberOfPicture, picture), QVariant(predicted.toDouble()));

    // Another client inserts a vehicle first: it gets the predicted number.
    const qulonglong others =
        server.exec("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('99', '35 ZZ 35')")
            .lastInsertId;
    QCOMPARE(QString::number(others), predicted);

    // The editor's save: the vehicle's insert with the tab's step, rolled back once, then kept.
    qulonglong assigned = 0;
    for (const bool keep : {false, true}) {
      const TransactionOutcome saved = db->transaction("Query1", [&](Transaction& t) {
        auto inserted = t.write("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES (:S, :P)",
                                {{":S", company}, {":P", kPlate}});
        if (!inserted) return false;
        assigned = inserted->lastInsertId;
        return tab.moveNewVehiclePictures(t, qlonglong(assigned)) && keep;
      });
      QCOMPARE(saved.committed, keep);
      const double expected = keep ? double(assigned) : predicted.toDouble();
      QCOMPARE(server.scalar(numberOfPicture, picture), QVariant(expected));
    }
    QVERIFY(assigned != others);
    QVERIFY(dialogs.shown.isEmpty());

    // The editor's delete goes by record number, company code and place.
    const QString deletePictures =
        "DELETE FROM RESIMLER WHERE RESIMKAYITNO = :N AND SIRKETKODU = :S AND RESIMYERI = 'ARAC'";
    server.exec(deletePictures, {{":N", double(others)}, {":S", company}});
    QCOMPARE(pictureCount(), 1);
    server.exec(deletePictures, {{":N", double(assigned)}, {":S", company}});
    QCOMPARE(pictureCount(), 0);
  }

  // Cancelling the new vehicle leaves its pictures under the predicted number: a vehicle saved
  // in a later New-vehicle state does not take them.
  void cancelledNewVehicleLeavesItsPictures() {
    editor.newVehicle = true;
    editor.boxes["edt_kayitno"] = "1";
    VehiclePicturesTab tab(*db, editor.host());
    add(tab, fixture("photo.png"));
    QCOMPARE(tab.newVehiclePictureKeys().size(), 1);

    editor.newVehicle = false;  // cancelled: locked, boxes empty
    editor.boxes["edt_kayitno"] = "";
    tab.TabSheet6Show();
    QVERIFY(tab.newVehiclePictureKeys().isEmpty());

    // Another client's vehicle takes number 1; the next new vehicle shows 1 again and gets 2.
    TestServer::instance().exec(
        "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('99', '35 ZZ 35')");
    editor.newVehicle = true;
    editor.boxes["edt_kayitno"] = "1";
    const TransactionOutcome saved = db->transaction("Query1", [&](Transaction& t) {
      auto inserted = t.write("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES (:S, '34 YY 34')",
                              {{":S", company}});
      return inserted && tab.moveNewVehiclePictures(t, qlonglong(inserted->lastInsertId));
    });
    QVERIFY(saved.committed);
    QCOMPARE(TestServer::instance().scalar("SELECT RESIMKAYITNO FROM RESIMLER"), QVariant(1.0));
  }

  void contextMenuCopiesAndSavesThePicture() {
    VehiclePicturesTab tab(*db, editor.host());
    PictureBox* box = tab.cxDBImage1();
    QVERIFY(!box->copyAction()->isEnabled());
    QVERIFY(!box->saveAsAction()->isEnabled());
    add(tab, fixture("photo.jpg"));
    QVERIFY(box->copyAction()->isEnabled());
    QCOMPARE(box->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList commands;
    for (QAction* action : box->actions())
      if (!action->isSeparator()) commands << action->text();
    QCOMPARE(commands, (QStringList{"Kopyala", "Farklı Kaydet...", "Resim Ekle..."}));

    box->copyAction()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(510, 300));

    const QString saved = folder.filePath("kaydedilen.jpg");
    dialogs.fileNames = {saved};
    box->saveAsAction()->trigger();
    QCOMPARE(readFile(saved), box->pictureBytes());

    // Adding from the menu is the button's command.
    dialogs.fileNames = {fixture("photo.png")};
    box->addPictureAction()->trigger();
    QCOMPARE(pictureCount(), 2);
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Not a test: for scripts/screenshots-pictures.sh, shows the "Resim" tab with a picture in a
  // window like the editor's, then the image tool as a user fills it, each until the script has
  // taken its picture.
  void screenshotHelper() {
    const QString handshake = qEnvironmentVariable("GALVORA_SCREENSHOT");
    if (handshake.isEmpty()) QSKIP("runs only for scripts/screenshots-pictures.sh");
    const auto shownUntil = [&](const char* ready, const char* taken) {
      QTest::qWait(500);
      QFile(handshake + "/" + ready).open(QIODevice::WriteOnly);
      QVERIFY(QTest::qWaitFor([&] { return QFile::exists(handshake + "/" + taken); }, 60000));
    };

    // A showroom photo: sky, floor, a car with its plate.
    QImage photo(1600, 940, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(90, 150, 215));
    sky.setColorAt(1, QColor(225, 235, 245));
    painter.fillRect(photo.rect(), sky);
    painter.fillRect(0, 600, 1600, 340, QColor(120, 120, 125));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(180, 20, 30));
    painter.drawRoundedRect(250, 420, 1100, 260, 80, 80);
    painter.drawRoundedRect(480, 260, 600, 220, 90, 90);
    painter.setBrush(QColor(170, 210, 240));
    painter.drawRoundedRect(540, 300, 220, 150, 30, 30);
    painter.drawRoundedRect(800, 300, 220, 150, 30, 30);
    painter.setBrush(QColor(30, 30, 30));
    painter.drawEllipse(QPoint(480, 690), 110, 110);
    painter.drawEllipse(QPoint(1120, 690), 110, 110);
    painter.setBrush(Qt::white);
    painter.drawRect(710, 600, 180, 50);
    painter.setPen(Qt::black);
    painter.setFont(QFont("DejaVu Sans", 22, QFont::Bold));
    painter.drawText(QRect(710, 600, 180, 50), Qt::AlignCenter, kPlate);
    painter.end();
    const QString photoFile = fixture("MERCEDES C180.jpg");
    QVERIFY(photo.save(photoFile, "JPEG", 92));

    QDialog editorWindow;
    editorWindow.setWindowTitle("Arac Kaydı");
    editorWindow.resize(843, 443);
    auto* layout = new QVBoxLayout(&editorWindow);
    auto* pages = new QTabWidget(&editorWindow);
    for (const char* title :
         {"Arac Bilgisi", "Ruhsat-Hasar-Noter", "Teknik-Aksesuar", "Ek Bilgiler"})
      pages->addTab(new QWidget, QString::fromUtf8(title));
    auto* tab = new VehiclePicturesTab(*db, editor.host());
    pages->addTab(tab, kTabTitle);
    layout->addWidget(pages);
    editorWindow.show();
    pages->setCurrentWidget(tab);
    // An earlier picture too: the tab shows the newest, with the way to the other.
    const QString rearFile = fixture("MERCEDES C180 arka.jpg");
    QVERIFY(photo.mirrored(true, false).save(rearFile, "JPEG", 92));
    add(*tab, rearFile);
    add(*tab, photoFile);
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join('\n')));
    shownUntil("ready-tab", "shot-tab");
    editorWindow.hide();

    Tfrm_ResizeImage tool;
    tool.InputFileEdit->setText(photoFile);
    tool.OutputFileEdit->setText(folder.filePath("program/MERCEDES C180.bmp"));
    tool.WidthEdit->setText("800");
    tool.HeightEdit->setText("470");
    tool.show();
    tool.EncoderTypeComboBox->setCurrentIndex(int(TEncoderType::PNG));
    tool.EncoderTypeComboBoxChange();  // as the user's own choice does
    tool.InterpolationModeComboBox->setCurrentIndex(int(TInterpolationMode::Fant));
    shownUntil("ready-tool", "shot-tool");
  }
};

QTEST_MAIN(VehiclePicturesTest)
#include "tst_vehicle_pictures.moc"
