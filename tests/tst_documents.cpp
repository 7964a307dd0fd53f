// The editor's documents against a real database: the contract and the label read back from
// PDF, the print-command rules, the designer from the editor, the page address encoding, and the
// QR code from a local stand-in of the QR service or made here when the service fails.
#include "clock.h"
#include "database.h"
#include "failure_presenter.h"
#include "qr_code.h"
#include "report_preview.h"
#include "sample_vehicle.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "template_designer.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_freemainform.h"
#include "vehicle_documents.h"
#include "vehicle_page.h"
#include "waiting.h"
#include "window_ticker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

const QString kPageHost = QStringLiteral("https://arac.ornek.com.tr");

// Runs an external tool and returns its standard output decoded as UTF-8. If the tool does not
// finish within 60 seconds, or never starts, the result is an empty string, so a caller comparing
// text sees a plain mismatch instead of hanging.
QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The -layout option keeps the page's columns in order, and "-" sends the text to standard output,
// where run captures it.
QString pdfText(const QString& pdf) { return run("pdftotext", {"-layout", pdf, "-"}); }

// What a QR code in a picture or on the first page of a PDF says.
QString decodedQr(const QString& file) {
  // A PDF is first rendered to a picture. For example, "label.pdf" becomes "label.pdf-sayfa",
  // which pdftoppm turns into "label.pdf-sayfa.png". The ".png" suffix is added only after the
  // call because -singlefile makes the tool append it to the prefix itself.
  QString picture = file;
  if (file.endsWith(".pdf")) {
    picture = file + "-sayfa";
    run("pdftoppm", {"-r", "300", "-png", "-singlefile", file, picture});
    picture += ".png";
  }
  // The --raw option prints only the decoded data and -q drops status lines. trimmed removes the
  // trailing newline, and a picture without a code gives an empty string, which the tests compare
  // with QString().
  return run("zbarimg", {"--raw", "-q", picture}).trimmed();
}

// Encodes the image as PNG bytes in memory. QrService serves these bytes, and qrCode compares the
// file the program wrote against them.
QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Compares pixels only. Both sides are converted to RGB32, so an image read back from a PNG file
// equals one held in memory even when their stored formats differ.
bool samePicture(const QImage& a, const QImage& b) {
  return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// A stand-in for the QR service on loopback, answering every request in the way it is told.
class QrService : public QObject {
 public:
  // The chosen Answer applies to every later request. Png is a normal reply, ErrorStatus sends
  // status 500 with a valid body, Html sends the wrong content type, and the two Huge answers send
  // a body over 2 MiB with or without Content-Length. Slow drips one byte every 100 ms, and Silent
  // never replies. answer, png and the logs are public so each test can set and inspect them
  // between calls.
  enum class Answer { Png, ErrorStatus, Html, HugeWithLength, HugeWithoutLength, Slow, Silent };
  Answer answer = Answer::Png;
  // The served picture is a code made locally for a different text. Its bytes are a valid PNG, yet
  // they differ from the code the program would make itself for a page address, so qrCode can tell
  // which one was stored.
  QByteArray png = pngBytes(documents::localQrCode("servisin resmi"));
  QList<QByteArray> requests;
  // This list has one entry per request, in the same order as requests, sampled when the request
  // head is complete.
  QList<bool> busyDuringRequest;  // the window waited while the request ran

  // Listens on a port the system picks on loopback, and host() reports that port. Each accepted
  // socket is parented to the service and deleted once it disconnects, so no socket outlives the
  // service.
  QrService() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Request bytes can arrive in several readyRead signals, so read collects them per socket.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
      }
    });
  }
  QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

 private:
  // Bytes gather per socket in pending_ until the blank line that ends an HTTP head. The head
  // alone counts as the whole request, since a GET carries no body here. Only then is the request
  // logged and answered, and the pending entry is removed so the socket's bytes are not reused.
  void read(QTcpSocket* socket) {
    QByteArray& request = pending_[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n")) return;
    requests << request;
    // Sampled while the program's request is still in flight. It shows whether the program had
    // already entered its waiting state before any answer came.
    busyDuringRequest << waiting::active();
    pending_.remove(socket);
    respond(socket);
  }

  void respond(QTcpSocket* socket) {
    // A negative length leaves out Content-Length, so the body ends only when the connection
    // closes. Every answer sets the same cookie and asks to close the connection.
    // serviceCookiesAreAccepted relies on that cookie coming back on the next request.
    const auto head = [](const QByteArray& status, const QByteArray& type, qsizetype length) {
      QByteArray text = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\n";
      if (length >= 0) text += "Content-Length: " + QByteArray::number(length) + "\r\n";
      return text + "Set-Cookie: oturum=abc123; Path=/\r\nConnection: close\r\n\r\n";
    };
    // The PNG followed by 2,097,152 filler bytes, so any PNG size gives a body above the 1 MiB
    // limit that qrCode checks.
    const QByteArray huge = png + QByteArray(2 * 1024 * 1024, 'x');
    switch (answer) {
      case Answer::Png:
        return finish(socket, head("200 OK", "image/png", png.size()) + png);
      case Answer::ErrorStatus:
        return finish(socket, head("500 Internal Server Error", "image/png", png.size()) + png);
      case Answer::Html: {
        const QByteArray html = "<html><body>Hata</body></html>";
        return finish(socket, head("200 OK", "text/html", html.size()) + html);
      }
      case Answer::HugeWithLength:
        return finish(socket, head("200 OK", "image/png", huge.size()) + huge);
      case Answer::HugeWithoutLength:
        // Without Content-Length the client learns the size only while reading, so it has to stop
        // on its running count rather than on the announced length.
        return finish(socket, head("200 OK", "image/png", -1) + huge);
      // The head goes out at once, then one byte every 100 ms, and the shared counter carries the
      // position between timer calls. A 1,000-byte PNG would take 100 s, far past the 1.5 s
      // timeout qrCode sets. The timer is a child of the socket, so it stops when the socket is
      // deleted. The server never closes this connection.
      case Answer::Slow: {
        socket->write(head("200 OK", "image/png", png.size()));
        auto* drip = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(drip, &QTimer::timeout, socket, [this, socket, sent] {
          if (*sent < png.size()) socket->write(png.mid((*sent)++, 1));
        });
        drip->start(100);
        return;
      }
      // The request is logged but nothing is written and the connection stays open, so only a
      // timeout or a cancel ends the client's wait.
      case Answer::Silent:
        return;
    }
  }

  // Writing first and then calling disconnectFromHost lets Qt flush the pending bytes before
  // closing, so the client still receives the whole body.
  static void finish(QTcpSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  // Partial request heads, keyed by socket, held until their blank line arrives.
  QHash<QTcpSocket*, QByteArray> pending_;
};

// Gives an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A port on which nothing listens.
QString closedHost() {
  // Binds a port the system picks, notes it and frees it at once. A connection to it is then
  // refused quickly, which gives the "down" case without waiting for a timeout.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

}  // namespace

// Every test shares one temporary program folder, one QrService and one set of scripted dialogs.
// Tests queue PDF paths in dialogs.fileNames before triggering a preview's PDF action, and read
// dialogs.shown, messages and errors afterwards. init resets all of these between tests.
class DocumentsTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  // Set as PROGRAMINCALISMAYERI in initTestCase, so templates, barkod.png and the printed PDFs all
  // land here. It is removed together with the test object.
  QTemporaryDir programFolder;
  QrService service;
  QString member;
  // Record numbers of the four vehicles inserted by initTestCase, zero until then.
  qlonglong vehicle = 0, withoutAmounts = 0, sample = 0, otherMembersVehicle = 0;

  QString programFile(const QString& name) const { return programFolder.filePath(name); }

  // Starts from the test server's settings and overrides only the two hosts. pageHost defaults to
  // kPageHost, and passing an empty string gives a configuration without a page host.
  Settings settings(const QString& qrHost, const QString& pageHost = kPageHost) const {
    Settings s = TestServer::instance().settings();
    s.qrServiceHost = qrHost;
    s.vehiclePageHost = pageHost;
    return s;
  }

  // The address a code must carry. For example, member 7 and number "42" give kPageHost +
  // "/m/?VTK=kovista&FID=7&AID=42".
  QString pageAddress(const QString& number) const {
    return kPageHost + "/m/?VTK=kovista&FID=" + member + "&AID=" + number;
  }

  // Only the record number is handed over, as the editor does for a row. The documents read every
  // other value from the database.
  static QVariantMap rowOf(qlonglong number) { return {{"KAYITNO", number}}; }

  // Copies the templates that the build placed beside the program into the program folder.
  void installTemplates() {
    // An existing file is removed first because QFile::copy does not overwrite. A failed copy
    // marks the test failed with the template's name.
    const QDir built(QCoreApplication::applicationDirPath());
    for (const QString& name :
         {VehicleDocuments::kContractTemplate, VehicleDocuments::kLabelTemplate}) {
      QFile::remove(programFile(name));
      QVERIFY2(QFile::copy(built.filePath(name), programFile(name)), qPrintable(name));
    }
  }

  // Builds the INSERT from the map's keys, with one named placeholder per column. For example,
  // {PLAKASI, MODEL} gives "INSERT INTO ARACLAR (MODEL, PLAKASI) VALUES (:MODEL, :PLAKASI)", in
  // QVariantMap key order. KAYITNO is skipped because the database assigns it, and lastInsertId
  // returns the new record number.
  qlonglong addVehicle(const QVariantMap& values) {
    QStringList columns, names;
    Bindings bindings;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
      if (it.key() == "KAYITNO") continue;
      columns << it.key();
      names << ":" + it.key();
      bindings.append({":" + it.key(), it.value()});
    }
    return qlonglong(TestServer::instance()
                         .exec(QString("INSERT INTO ARACLAR (%1) VALUES (%2)")
                                   .arg(columns.join(", "), names.join(", ")),
                               bindings)
                         .lastInsertId);
  }

  // Runs a print command; returns the documents the previews showed, each as name and the text
  // of its PDF.
  QList<std::pair<QString, QString>> print(VehicleDocuments& documents, const QStringList& commands,
                                           const QVariantMap& row, const QString& pdfFolder = {}) {
    // Each command runs through runWithModal, and every modal window that is not a ReportPreview
    // is ignored. The PDF is saved to the path queued in dialogs.fileNames, named after the
    // command, such as "contract.pdf". Its text is extracted at once, before the next command
    // runs.
    QList<std::pair<QString, QString>> shown;
    for (const QString& command : commands) {
      runWithModal(
          [&] { command == "contract" ? documents.printContract(row) : documents.printLabel(row); },
          [&](QWidget* modal) {
            auto* preview = qobject_cast<ReportPreview*>(modal);
            if (!preview) return;
            // pdfFolder lets printCommands write the PDFs outside the program folder while the
            // working folder points somewhere else.
            const QString pdf = QDir(pdfFolder.isEmpty() ? programFolder.path() : pdfFolder)
                                    .filePath(command + ".pdf");
            dialogs.fileNames << pdf;
            preview->pdfAction()->trigger();
            shown.append({preview->documentName(), pdfText(pdf)});
          });
    }
    return shown;
  }

 private Q_SLOTS:
  void initTestCase() {
    initTestEnvironment();
    // A fixed today keeps dates stable wherever the documents print them.
    setTodayForTesting(QDate(2024, 3, 5));
    auto& server = TestServer::instance();
    server.reset();
    // Two members: the second owns a vehicle that the first must never be able to print.
    member = QString::number(server.addMember("galeri@ornek.com.tr", "Gizli.123", "A", "ÖRNEK"));
    const QString otherMember =
        QString::number(server.addMember("baska@ornek.com.tr", "Gizli.123", "A", "BAŞKA"));
    // The selling dealership is the member; KAYDIALAN names who took the car in.
    server.exec(
        "UPDATE KULLANICILAR SET FIRMAADI = :AD, ADRES = :ADRES, SEMT = :SEMT, ILCE = :ILCE, "
        "IL = :IL, VDAIRESI = :VD, VNO = :VNO, TEL1 = :TEL WHERE KAYITNO = :K",
        {{":AD", "Örnek Otomotiv Tic. Ltd. Şti."},
         {":ADRES", "Oto Sanayi Sitesi 4. Blok No: 12"},
         {":SEMT", "Yukarı Dudullu"},
         {":ILCE", "Ümraniye"},
         {":IL", "İSTANBUL"},
         {":VD", "Alemdağ"},
         {":VNO", "6470012345"},
         {":TEL", "0216 555 12 34"},
         {":K", member}});
    // The buyer's name holds markup-like "<b>" tags and "&", so the contract test can check they
    // print as literal text. Amounts and kilometres use fractional values to exercise number
    // formatting.
    vehicle = addVehicle({{"SIRKETKODU", member},
                          {"KAYDIALAN", "Mehmet Kaya"},
                          {"PLAKASI", "34 ŞĞÜ 987"},
                          {"MARKASI", "FİAT"},
                          {"TIPI", "EGEA 1.3 MULTİJET"},
                          {"MODEL", "2021"},
                          {"RENK", "GÜMÜŞ"},
                          {"KILOMETRE", 125000.0},
                          {"MOTORNO", "ZFA3560000S123456"},
                          {"SASINO", "MTR-456"},
                          {"ALICICARIUNVAN", "Çağrı <b>Öztürk</b> & Oğulları"},
                          {"ALICITCKIMLIKNO", "12345678950"},
                          {"ALICIADRESI", "İnönü Cad. No: 5"},
                          {"ALISTARIHI", QDate(2024, 3, 5)},
                          {"ALISTUTARI", 1250000.5},
                          {"ALICIPARABIRIMI", "TL"},
                          {"ONERILENSATISTUTARI", 1300000.0}});
    // A vehicle with no amounts, kilometres or dates, used to check that no currency or unit
    // prints beside empty values.
    withoutAmounts = addVehicle({{"SIRKETKODU", member},
                                 {"PLAKASI", "35 BOŞ 35"},
                                 {"ALICICARIUNVAN", "Ayşe Yılmaz"},
                                 {"ALICIPARABIRIMI", "TL"}});
    // The sample vehicle only feeds the screenshots test.
    sample = addVehicle(documents::sampleVehicle(member, "ÖRNEK OTOMOTİV"));
    otherMembersVehicle = addVehicle({{"SIRKETKODU", otherMember}, {"PLAKASI", "06 YOK 1"}});
    // The shared values make the first member the current company and the temporary folder the
    // program's working place. The documents read both from here.
    shared().SIRKET = member;
    shared().kullanici1 = "ÖRNEK";
    shared().PROGRAMINCALISMAYERI = programFolder.path();
  }
  // init runs before every test function and every data row. It reinstalls fresh templates because
  // some tests break or replace them, removes barkod.png, and resets the service to answer PNGs
  // with empty logs.
  void init() {
    dialogs.clear();
    shared().raporbul_raporyolu.clear();
    installTemplates();
    QFile::remove(programFile(VehicleDocuments::kQrFile));
    service.answer = QrService::Answer::Png;
    service.requests.clear();
    service.busyDuringRequest.clear();
  }

  // The document is read from the database by the record number alone, which is also how the
  // editor hands over a vehicle it has just saved.
  void documentsShowTheVehicle_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("amounts");  // the vehicle with amounts, or the one without
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("absent");  // words that must not print
    QTest::addColumn<QString>("pageSize");
    // These page sizes are matched against pdfinfo's "Page size" line. A4 is for the contract, and
    // 283 x 198 pts for the label.
    const QString a4 = "595 x 842 pts (A4)", label = "283 x 198 pts";
    // Expected formatting uses dot grouping and a decimal comma: 125000.0 prints as "125.000",
    // 1250000.5 as "1.250.000,50 TL", and today's date as "5.03.2024". The KAYDIALAN value must
    // not print, because the seller shown is the member's dealership.
    QTest::newRow("contract") << "contract" << true
                              << QStringList{"ARAÇ SATIŞ SÖZLEŞMESİ",
                                             "34 ŞĞÜ 987",
                                             "FİAT",
                                             "EGEA 1.3 MULTİJET",
                                             "Çağrı <b>Öztürk</b> & Oğulları",
                                             "12345678950",
                                             "Örnek Otomotiv Tic. Ltd. Şti.",
                                             "Oto Sanayi Sitesi 4. Blok No: 12",
                                             "Yukarı Dudullu Ümraniye / İSTANBUL",
                                             "Alemdağ",
                                             "6470012345",
                                             "0216 555 12 34",
                                             "ZFA3560000S123456",
                                             "MTR-456",
                                             "125.000",
                                             "1.250.000,50 TL",
                                             "5.03.2024",
                                             "İmza"}
                              << QStringList{"Mehmet Kaya"} << a4;
    // The amount's caption still prints, but "TL" must not appear anywhere as a whole word.
    QTest::newRow("contract without amounts")
        << "contract" << false
        << QStringList{"35 BOŞ 35", "Ayşe Yılmaz", "Örnek Otomotiv Tic. Ltd. Şti.", "Satış Bedeli"}
        << QStringList{"TL"} << a4;
    // The label shows kilometres and the suggested price with their units. "okutunuz" appears only
    // when the label carries a code.
    QTest::newRow("label") << "label" << true
                           << QStringList{"34 ŞĞÜ 987", "FİAT",       "EGEA 1.3 MULTİJET",
                                          "2021",       "125.000 km", "1.300.000 TL",
                                          "GÜMÜŞ",      "okutunuz"}
                           << QStringList{} << label;
    // Without amounts, the "Kilometre:" caption stays while neither unit prints.
    QTest::newRow("label without amounts")
        << "label" << false << QStringList{"35 BOŞ 35", "Kilometre:"} << QStringList{"TL", "km"}
        << label;
  }
  // Each expected text must appear, and each absent word must be missing as a whole word, matched
  // with \b on both sides. The remaining checks require that every "{{" placeholder was replaced
  // and that the page size matches. Printing must also neither raise a dialog nor contact the QR
  // service.
  void documentsShowTheVehicle() {
    QFETCH(QString, command);
    QFETCH(bool, amounts);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, absent);
    QFETCH(QString, pageSize);
    Database db(settings(service.host()));
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    VehicleDocuments documents(db, nullptr);
    const auto shown = print(documents, {command}, rowOf(amounts ? vehicle : withoutAmounts));
    QCOMPARE(shown.size(), 1);
    const QString text = shown.first().second;
    for (const QString& expected : texts)
      QVERIFY2(text.contains(expected), qPrintable(expected + "\n" + text));
    for (const QString& word : absent)
      QVERIFY2(!text.contains(QRegularExpression("\\b" + word + "\\b")),
               qPrintable(word + "\n" + text));
    QVERIFY(!text.contains("{{"));
    QVERIFY2(run("pdfinfo", {programFile(command + ".pdf")}).contains(pageSize),
             qPrintable(run("pdfinfo", {programFile(command + ".pdf")})));
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(service.requests.isEmpty());  // printing never asks the QR service
  }

  // The label carries the code of the vehicle it prints, whatever barkod.png holds.
  void labelCarriesItsOwnVehiclesCode() {
    // barkod.png first holds the code for number 999. The label must still decode to its own
    // vehicle, and the file must keep the 999 code afterwards, so printing neither reads nor
    // rewrites barkod.png.
    QVERIFY(documents::TImageToPNG(documents::localQrCode(pageAddress("999")),
                                   programFile(VehicleDocuments::kQrFile)));
    Database db(settings(service.host()));
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    VehicleDocuments documents(db, nullptr);
    QCOMPARE(print(documents, {"label"}, rowOf(vehicle)).size(), 1);
    QCOMPARE(decodedQr(programFile("label.pdf")), pageAddress(QString::number(vehicle)));
    QCOMPARE(decodedQr(programFile(VehicleDocuments::kQrFile)), pageAddress("999"));
  }

  // Without a valid page address no code of this vehicle can be made: the label prints without
  // one (never barkod.png of another vehicle) and the preview says why.
  void labelWithoutPageAddress_data() {
    // An empty host and a non-http scheme both count as no page address and show the notice. The
    // contract never shows the notice, and a valid host gives the label its code.
    QTest::addColumn<QString>("pageHost");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("notice");
    QTest::newRow("no page host: label") << ""
                                         << "label" << true;
    QTest::newRow("invalid page host: label") << "ftp://arac.ornek.com.tr"
                                              << "label" << true;
    QTest::newRow("no page host: contract names no code") << ""
                                                          << "contract" << false;
    QTest::newRow("page host: label with its code") << kPageHost << "label" << false;
  }
  void labelWithoutPageAddress() {
    QFETCH(QString, pageHost);
    QFETCH(QString, command);
    QFETCH(bool, notice);
    QVERIFY(documents::TImageToPNG(documents::localQrCode(pageAddress("999")),
                                   programFile(VehicleDocuments::kQrFile)));
    Database db(settings(service.host(), pageHost));
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    VehicleDocuments documents(db, nullptr);
    // noticeLabel can be null when there is no notice, so shownNotice stays empty and compares
    // equal to QString().
    QString shownNotice;
    bool previewed = false;
    runWithModal(
        [&] {
          command == "label" ? documents.printLabel(rowOf(vehicle))
                             : documents.printContract(rowOf(vehicle));
        },
        [&](QWidget* modal) {
          auto* preview = qobject_cast<ReportPreview*>(modal);
          if (!preview) return;
          previewed = true;
          if (preview->noticeLabel()) shownNotice = preview->noticeLabel()->text();
          dialogs.fileNames << programFile(command + ".pdf");
          preview->pdfAction()->trigger();
        });
    QVERIFY(previewed);
    QCOMPARE(shownNotice, notice ? VehicleDocuments::kLabelWithoutCode : QString());
    // Only a label with a code asks to scan it.
    QCOMPARE(pdfText(programFile(command + ".pdf")).contains("okutunuz"),
             command == "label" && !notice);
    const QString code = decodedQr(programFile(command + ".pdf"));
    // With an invalid or empty host the PDF must hold no code at all. That rules out the 999 code
    // waiting in barkod.png.
    QCOMPARE(code, pageHost == kPageHost ? pageAddress(QString::number(vehicle)) : QString());
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A contract template of nearly 1 MB is read, parsed and filled off the window's thread, in
  // one pass: the window keeps ticking until the preview shows. Its bulk is a comment and its
  // many fields are empty, so the document itself stays short.
  void largeContractKeepsTheWindowTicking() {
    // Builds a template close to 1 MiB. It adds a comment of at least 380 × 1024 characters of a
    // repeated sentence, whose Turkish letters take more bytes in UTF-8. It then adds 18,000 lines
    // of a 29-character field, 540,000 bytes, all placed before the last "</body>".
    QFile shipped(programFile(VehicleDocuments::kContractTemplate));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(shipped.readAll());
    shipped.close();
    QString bulk = "<!--\n";
    while (bulk.size() < 380 * 1024)
      bulk += "Bu satır, büyük bir şablonun okunuşunu ölçmek için konmuş bir açıklamadır.\n";
    bulk += "-->\n";
    for (int i = 0; i < 18000; ++i) bulk += "{{frxDBDataset1.SATICICEPNO}}\n";
    text.insert(text.lastIndexOf("</body>"), bulk);
    // The check keeps the built template under 1 MiB in UTF-8.
    QVERIFY(text.toUtf8().size() < 1024 * 1024);
    QFile large(programFile(VehicleDocuments::kContractTemplate));
    QVERIFY(large.open(QIODevice::WriteOnly | QIODevice::Truncate));
    large.write(text.toUtf8());
    large.close();
    Database db(settings(service.host()));
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    VehicleDocuments documents(db, nullptr);
    // WindowTicker measures the largest stall of the window's thread while the contract is read
    // and filled.
    WindowTicker ticker;
    QString plate;
    runWithModal([&] { documents.printContract(rowOf(vehicle)); },
                 [&](QWidget* modal) {
                   if (auto* preview = qobject_cast<ReportPreview*>(modal))
                     plate = preview->report().data().row.value("PLAKASI").toString();
                 });
    QCOMPARE(plate, "34 ŞĞÜ 987");
    qInfo("largest stall of the window's thread %lld ms", ticker.gap());
    // Before, the window was held for seconds; a loaded machine delays a tick far less.
    QVERIFY2(ticker.gap() < timeBound(1000), qPrintable(QString::number(ticker.gap())));
    QVERIFY(dialogs.shown.isEmpty());
  }

  void printCommands_data() {
    QTest::addColumn<QStringList>("commands");
    // "none" gives an empty row, that is, no loaded vehicle.
    QTest::addColumn<QString>("vehicleKind");  // "vehicle", "none", "other member's"
    // "working folder" places a broken label template in the current folder. "missing" deletes the
    // real label template, and "broken" overwrites it.
    QTest::addColumn<QString>("setup");        // "", "working folder", "missing", "broken"
    QTest::addColumn<QStringList>("previews");
    QTest::addColumn<QString>("message");  // start of the one message shown
    const QString label = VehicleDocuments::kLabelTemplate;
    const QString contract = VehicleDocuments::kContractTemplate;
    QTest::newRow("first Yazdır prints the label") << QStringList{"label"} << "vehicle"
                                                   << "" << QStringList{label} << "";
    QTest::newRow("Satış Sözleşmesi prints the contract") << QStringList{"contract"} << "vehicle"
                                                          << "" << QStringList{contract} << "";
    QTest::newRow("Yazdır after Satış Sözleşmesi prints the label")
        << QStringList{"contract", "label"} << "vehicle"
        << "" << QStringList{contract, label} << "";
    QTest::newRow("no loaded row: nothing") << QStringList{"contract", "label"} << "none"
                                            << "" << QStringList{} << "";
    QTest::newRow("another member's vehicle: nothing") << QStringList{"label"} << "other member's"
                                                       << "" << QStringList{} << "";
    QTest::newRow("changed working folder") << QStringList{"label"} << "vehicle"
                                            << "working folder" << QStringList{label} << "";
    QTest::newRow("missing template: its name, no preview")
        << QStringList{"label"} << "vehicle"
        << "missing" << QStringList{} << "Rapor şablonu bulunamadı:\n" + programFile(label);
    QTest::newRow("broken template: a message, no preview")
        << QStringList{"label"} << "vehicle"
        << "broken" << QStringList{}
        << "Rapor şablonu hatalı, kullanılamıyor:\n" + programFile(label);
  }
  void printCommands() {
    QFETCH(QStringList, commands);
    QFETCH(QString, vehicleKind);
    QFETCH(QString, setup);
    QFETCH(QStringList, previews);
    QFETCH(QString, message);
    Database db(settings(service.host()));
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    VehicleDocuments documents(db, nullptr);
    const QVariantMap row = vehicleKind == "vehicle"          ? rowOf(vehicle)
                            : vehicleKind == "other member's" ? rowOf(otherMembersVehicle)
                                                              : QVariantMap{};
    const QString labelFile = programFile(VehicleDocuments::kLabelTemplate);
    // A minimal XML report that the documents must refuse as a template.
    const QByteArray broken = "<?xml version=\"1.0\"?><Report/>";
    QTemporaryDir elsewhere;
    const QString previous = QDir::currentPath();
    // A lookup relative to the current folder would find this broken copy. The preview must still
    // come from the program folder, with no message.
    if (setup == "working folder") {
      QFile decoy(elsewhere.filePath(VehicleDocuments::kLabelTemplate));
      QVERIFY(decoy.open(QIODevice::WriteOnly));
      decoy.write(broken);
      decoy.close();
      QDir::setCurrent(elsewhere.path());
    } else if (setup == "missing") {
      QVERIFY(QFile::remove(labelFile));
    } else if (setup == "broken") {
      QFile file(labelFile);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(broken);
    }
    const auto shown = print(documents, commands, row, elsewhere.path());
    // The working folder is restored right after printing, before any check that could end the
    // test.
    QDir::setCurrent(previous);

    QStringList names;
    // Every shown document must carry this vehicle's plate. The "none" and other-member rows
    // therefore expect no previews at all.
    for (const auto& [name, text] : shown) {
      names << name;
      QVERIFY(text.contains("34 ŞĞÜ 987"));
    }
    QCOMPARE(names, previews);
    // raporbul_raporyolu holds the template of the last command even when nothing was shown. For
    // example, the "none" row ends on "label" and expects the label template.
    QCOMPARE(shared().raporbul_raporyolu, commands.last() == "label"
                                              ? VehicleDocuments::kLabelTemplate
                                              : VehicleDocuments::kContractTemplate);
    QCOMPARE(dialogs.shown.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
      QVERIFY2(dialogs.shown.first().startsWith(message), qPrintable(dialogs.shown.first()));
    // The refused template must stay byte for byte as it was written.
    if (setup == "broken") {
      QFile file(labelFile);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), broken);  // nothing was changed
    }
  }

  // "Rapor Dizaynı": the browser on the label template; cancelling its dialog opens that template
  // in the designer, filled with the loaded vehicle, or a sample one without.
  void designerFromTheEditor_data() {
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("plate");
    QTest::newRow("loaded vehicle") << true << "34 ŞĞÜ 987";
    QTest::newRow("no vehicle: a sample") << false << "34 ABC 123";
  }
  // The calls are nested. The outer callback catches the browser, reads edt_konum and clicks
  // SpeedButton4, which opens the designer as a further modal caught by the inner callback. opened
  // is compared with the browser's class name, and the designer must open the same path the
  // browser showed.
  void designerFromTheEditor() {
    QFETCH(bool, loaded);
    QFETCH(QString, plate);
    Database db(settings(service.host()));
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    VehicleDocuments documents(db, nullptr);
    QString path, designerPath, view;
    const QString opened =
        runWithModal([&] { documents.openReportDesigner(loaded ? rowOf(vehicle) : QVariantMap{}); },
                     [&](QWidget* modal) {
                       auto* browser = qobject_cast<Tfrm_freeMainForm*>(modal);
                       if (!browser) return;
                       path = browser->edt_konum->text();
                       runWithModal([&] { browser->SpeedButton4->click(); },
                                    [&](QWidget* window) {
                                      auto* designer = qobject_cast<TemplateDesigner*>(window);
                                      if (!designer) return;
                                      designerPath = designer->path();
                                      // The view follows on a thread of its own.
                                      QTRY_VERIFY(!designer->mem_gorunum->isRendering());
                                      view = designer->mem_gorunum->toPlainText();
                                    });
                     });
    QCOMPARE(opened, "Tfrm_freeMainForm");
    QCOMPARE(path, programFile(VehicleDocuments::kLabelTemplate));
    QCOMPARE(designerPath, path);
    QVERIFY2(view.contains(plate), qPrintable(view));
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Letters, digits, "@" and the marks !$'()*-._ stay as they are, and a blank becomes "+". Tilde,
  // reserved marks and every non-ASCII letter are percent-encoded from their UTF-8 bytes. For
  // example, "ğ" is C4 9F, so it becomes "%C4%9F", while the plain "i" stays.
  void urlEncoding_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("letters and digits") << "AZaz09" << QByteArray("AZaz09");
    QTest::newRow("blank") << "a b" << QByteArray("a+b");
    QTest::newRow("at sign") << "a@b" << QByteArray("a@b");
    QTest::newRow("marks kept") << "!$'()*-._" << QByteArray("!$'()*-._");
    QTest::newRow("tilde") << "~" << QByteArray("%7E");
    QTest::newRow("Turkish letters")
        << "ğüşiöçİı" << QByteArray("%C4%9F%C3%BC%C5%9Fi%C3%B6%C3%A7%C4%B0%C4%B1");
    QTest::newRow("reserved marks")
        << ":/?=&#+%,;[]\"<>" << QByteArray("%3A%2F%3F%3D%26%23%2B%25%2C%3B%5B%5D%22%3C%3E");
    QTest::newRow("page address") << "https://arac.ornek.com.tr:8443/m/?VTK=kovista&FID=7&AID=42"
                                  << QByteArray(
                                         "https%3A%2F%2Farac.ornek.com.tr%3A8443%2Fm%2F%3FVTK%"
                                         "3Dkovista%26FID%3D7%26AID%3D42");
  }
  // qrRequestAddress joins the host, the fixed path with size 250x250, and the encoded value as
  // data.
  void urlEncoding() {
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    QCOMPARE(documents::encodeQueryValue(value), encoded);
    QCOMPARE(documents::qrRequestAddress("https://qr.ornek.com", value),
             "https://qr.ornek.com/v1/create-qr-code/?size=250x250&data=" + encoded);
  }

  void qrCode_data() {
    // "service" uses QrService, "down" uses a closed port, and any other value is used as the
    // setting itself. Only a 200 PNG within the limits counts as served. Every other row expects
    // the code to be made locally.
    QTest::addColumn<QString>("host");  // "service", "down", or the setting itself
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("served");  // else made here
    const int png = int(QrService::Answer::Png);
    QTest::newRow("service answers a PNG") << "service" << png << true;
    QTest::newRow("service down") << "down" << png << false;
    QTest::newRow("error status") << "service" << int(QrService::Answer::ErrorStatus) << false;
    QTest::newRow("HTML body") << "service" << int(QrService::Answer::Html) << false;
    QTest::newRow("huge body, announced")
        << "service" << int(QrService::Answer::HugeWithLength) << false;
    QTest::newRow("huge body, unannounced")
        << "service" << int(QrService::Answer::HugeWithoutLength) << false;
    QTest::newRow("slow body past the timeout")
        << "service" << int(QrService::Answer::Slow) << false;
    QTest::newRow("no service configured") << "" << png << false;
    QTest::newRow("service setting without scheme") << "qr.ornek.com" << png << false;
  }
  void qrCode() {
    QFETCH(QString, host);
    QFETCH(int, answer);
    QFETCH(bool, served);
    service.answer = QrService::Answer(answer);
    const QString qrHost = host == "service" ? service.host()
                           : host == "down"  ? closedHost()
                                             : host;
    Database db(settings(qrHost));
    FailurePresenter::attach(db);
    VehicleDocuments documents(db, nullptr);
    // Checks the default limits of 10 s and 1 MiB before lowering the timeout to 1.5 s. Only the
    // first two fields are checked here.
    QCOMPARE(documents.qrLimits().timeoutMs, 10000);
    QCOMPARE(documents.qrLimits().maxBytes, qint64(1024 * 1024));
    documents.setQrLimits({1500, 1024 * 1024, 2000});  // keeps the slow answer's wait short
    // barkod.png first holds the code for 999, so any result must replace it.
    QVERIFY(documents::TImageToPNG(documents::localQrCode(pageAddress("999")),
                                   programFile(VehicleDocuments::kQrFile)));
    QLabel* Image1 = VehicleDocuments::createImage1(nullptr);
    std::unique_ptr<QLabel> owner(Image1);
    QCOMPARE(Image1->size(), QSize(313, 298));

    QElapsedTimer clock;
    clock.start();
    documents.makeQrCode("42", Image1);
    // Five seconds bounds every row, including Slow, whose full body would take far longer.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(Image1->hasScaledContents());
    // The label must show exactly the picture that was written to barkod.png, scaled to fit its
    // fixed size.
    const QImage shown = Image1->pixmap().toImage();
    const QImage written(programFile(VehicleDocuments::kQrFile));
    QVERIFY(samePicture(shown, written));
    if (served) {
      QVERIFY(samePicture(written, QImage::fromData(service.png)));
      QCOMPARE(service.requests.size(), 1);
      const QByteArray request = service.requests.first();
      QVERIFY2(request.startsWith("GET /v1/create-qr-code/?size=250x250&data=" +
                                  documents::encodeQueryValue(pageAddress("42")) + " HTTP/1.1\r\n"),
               request.constData());
      // The request must carry the program's Accept and User-Agent headers, compared byte for
      // byte.
      QVERIFY(request.contains("\r\nAccept: " + QByteArray(documents::kAccept) + "\r\n"));
      QVERIFY(request.contains("\r\nUser-Agent: " + QByteArray(documents::kUserAgent) + "\r\n"));
      // A single true entry means the program was already waiting when its one request reached the
      // service.
      QCOMPARE(service.busyDuringRequest, QList<bool>{true});
    } else {
      QCOMPARE(decodedQr(programFile(VehicleDocuments::kQrFile)), pageAddress("42"));
    }
    // No override cursor may remain, whichever way the fetch ended.
    QVERIFY(!QGuiApplication::overrideCursor());
    // Listing "barkod*" would show any temporary file left over from writing the code.
    QCOMPARE(QDir(programFolder.path()).entryList({"barkod*"}), QStringList{"barkod.png"});
  }

  // A chunked answer that never ends (up to 2 GB here) is read no further than the cap: the
  // server can push little more than the socket buffers before the program stops reading.
  void endlessAnswerIsCutAtTheCap() {
    // The server runs on its own thread with blocking POSIX sockets, so it keeps sending while
    // fetchQrCode runs on this thread. The zeroed address asks the system for a port, and
    // getsockname reads back the one chosen.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 1), 0);
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Shared with the server thread and read after join.
    std::atomic<qint64> sent{0};
    std::thread server([&] {
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      (void)::recv(client, request, sizeof request, 0);
      const QByteArray head =
          "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n";
      (void)::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
      // Each chunk is "10000" in hex, 65,536 bytes of data plus 9 bytes of framing. The loop runs
      // until 2 GiB have been sent or a send fails, which happens once the client closes the
      // connection.
      const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
      while (sent < 2LL * 1024 * 1024 * 1024) {
        const ssize_t written =
            ::send(client, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
        if (written <= 0) break;
        sent += written;
      }
      ::close(client);
    });
    QNetworkAccessManager network;
    const QImage picture = documents::fetchQrCode(
        network, QUrl(QStringLiteral("http://127.0.0.1:%1/qr").arg(ntohs(address.sin_port))),
        {10'000, 1024 * 1024, 2000});
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    ::close(listener);
    QVERIFY(picture.isNull());
    // The limit of 32 MiB leaves room for socket buffers far above the 1 MiB cap, yet stays far
    // below the 2 GiB the server would push.
    QVERIFY2(sent < 32 * 1024 * 1024, qPrintable(QString::number(sent)));
  }

  // The first answer sets a cookie, and the second request must send it back. The same
  // VehicleDocuments therefore keeps its cookies across calls, and a null label is accepted.
  void serviceCookiesAreAccepted() {
    Database db(settings(service.host()));
    FailurePresenter::attach(db);
    VehicleDocuments documents(db, nullptr);
    documents.makeQrCode("1", nullptr);
    documents.makeQrCode("2", nullptr);
    QCOMPARE(service.requests.size(), 2);
    QVERIFY(!service.requests[0].contains("Cookie:"));
    QVERIFY(service.requests[1].contains("\r\nCookie: oturum=abc123\r\n"));
  }

  // The QR service is reached over verified HTTPS: a certificate nobody vouches for ends the
  // handshake before the request is sent, and the code is made here.
  void untrustedCertificateIsRefused() {
    // Generates a self-signed certificate valid for two days, whose subjectAltName matches
    // 127.0.0.1. The name fits, so only the missing trust can end the handshake.
    QTemporaryDir keys;
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   keys.filePath("key.pem"), "-out", keys.filePath("cert.pem")});
    QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    QFile key(keys.filePath("key.pem"));
    QVERIFY(key.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(keys.filePath("cert.pem")).value(0));
    tls.setPrivateKey(QSslKey(&key, QSsl::Rsa));
    QSslServer server;
    server.setSslConfiguration(tls);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int handshakes = 0;
    QByteArray received;
    // A handshake count of one with no bytes received shows that the connection was tried and the
    // request never left the client.
    connect(&server, &QSslServer::startedEncryptionHandshake, this, [&] { ++handshakes; });
    connect(&server, &QSslServer::pendingConnectionAvailable, this, [&] {
      while (QTcpSocket* socket = server.nextPendingConnection())
        connect(socket, &QTcpSocket::readyRead, this,
                [&, socket] { received += socket->readAll(); });
    });

    Database db(settings(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort())));
    FailurePresenter::attach(db);
    VehicleDocuments documents(db, nullptr);
    QLabel Image1;
    documents.makeQrCode("42", &Image1);
    QCOMPARE(handshakes, 1);
    QVERIFY(received.isEmpty());
    // The refused fetch falls back to a code made locally for number 42.
    QCOMPARE(decodedQr(programFile(VehicleDocuments::kQrFile)), pageAddress("42"));
    QVERIFY(dialogs.shown.isEmpty());
  }

  void qrCodeRefusals_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("pageHost");
    QTest::addColumn<QString>("message");
    // An empty number is refused with "Kod Giriniz". An empty or scheme-less page host is refused
    // with kNoPageHost.
    QTest::newRow("empty number") << "" << kPageHost << "Kod Giriniz";
    QTest::newRow("no vehicle page host") << "42"
                                          << "" << VehicleDocuments::kNoPageHost;
    QTest::newRow("vehicle page host without scheme")
        << "42"
        << "arac.ornek.com.tr" << VehicleDocuments::kNoPageHost;
  }
  void qrCodeRefusals() {
    QFETCH(QString, number);
    QFETCH(QString, pageHost);
    QFETCH(QString, message);
    // The label and barkod.png both start with the 999 code, and a refusal must leave both
    // unchanged without contacting the service.
    const QImage before = documents::localQrCode(pageAddress("999"));
    QVERIFY(documents::TImageToPNG(before, programFile(VehicleDocuments::kQrFile)));
    Database db(settings(service.host(), pageHost));
    FailurePresenter::attach(db);
    VehicleDocuments documents(db, nullptr);
    QLabel Image1;
    Image1.setPixmap(QPixmap::fromImage(before));
    documents.makeQrCode(number, &Image1);
    QCOMPARE(dialogs.messages, QStringList{message});
    // The message names the setting key, so the user knows which value to set.
    QVERIFY(VehicleDocuments::kNoPageHost.contains("web/vehicle_page_host"));
    QVERIFY(samePicture(Image1.pixmap().toImage(), before));
    QVERIFY(samePicture(QImage(programFile(VehicleDocuments::kQrFile)), before));
    QVERIFY(service.requests.isEmpty());
  }

  // While a silent service keeps the window waiting, it paints, drops what the user types and
  // shows the reason with "İptal"; İptal returns at once and changes nothing.
  void qrCancelChangesNothing() {
    // A silent service keeps the request open until it is cancelled.
    service.answer = QrService::Answer::Silent;
    const QImage before = documents::localQrCode(pageAddress("999"));
    QVERIFY(documents::TImageToPNG(before, programFile(VehicleDocuments::kQrFile)));
    const QByteArray fileBefore = readAll(programFile(VehicleDocuments::kQrFile));
    Database db(settings(service.host()));
    FailurePresenter::attach(db);
    QWidget editor;
    auto* edit = new QLineEdit(&editor);
    QLabel* Image1 = VehicleDocuments::createImage1(&editor);
    Image1->setPixmap(QPixmap::fromImage(before));
    editor.show();
    VehicleDocuments documents(db, &editor);
    // A wait that ignored İptal would last the service's whole timeout.
    documents.setQrLimits({30000, 1024 * 1024, 2000});

    // A 10 ms timer tracks the largest gap between ticks, as a measure of how responsive the
    // window is. Around 50 to 70 ms it posts an Escape press to the line edit. The first time the
    // waiting box is visible, the timer records its text and parent and clicks its only button.
    QElapsedTimer clock, sinceCancel;
    qint64 last = 0, maxGap = 0;
    QString reason;
    QWidget* boxParent = nullptr;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
      maxGap = std::max(maxGap, clock.elapsed() - last);
      last = clock.elapsed();
      if (last > 50 && last < 70)
        QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}));
      QProgressDialog* box = waiting::box();
      if (!box || !box->isVisible() || sinceCancel.isValid()) return;
      reason = box->labelText();
      boxParent = box->parentWidget();
      sinceCancel.start();
      box->findChild<QPushButton*>()->click();
    });
    bool escapeReached = false;
    // Records whether any key press reached the line edit. None may reach it, even 50 ms after
    // makeQrCode returns.
    struct EscapeWatch : QObject {
      bool* reached;
      explicit EscapeWatch(bool* r) : reached(r) {}
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) *reached = true;
        return false;
      }
    } watch(&escapeReached);
    edit->installEventFilter(&watch);
    clock.start();
    ticker.start(10);
    documents.makeQrCode("42", Image1);
    ticker.stop();
    // A final gap is taken at return, so a stall at the very end is also counted.
    maxGap = std::max(maxGap, clock.elapsed() - last);
    QVERIFY(sinceCancel.isValid());
    // Margins a loaded machine cannot break, far below the 30 s a blocked window would take.
    QVERIFY2(sinceCancel.elapsed() < timeBound(1000),
             qPrintable(QString::number(sinceCancel.elapsed())));
    QVERIFY2(maxGap < timeBound(1000), qPrintable(QString::number(maxGap)));
    QCOMPARE(reason, documents::kQrWaitReason);
    // The waiting box is parented to the editor that VehicleDocuments was given.
    QCOMPARE(boxParent, &editor);
    // After the cancel, exactly one request was sent, and the label, barkod.png and the modal
    // state are all unchanged.
    QCOMPARE(service.requests.size(), 1);
    QTest::qWait(50);
    QVERIFY(!escapeReached);
    QVERIFY(samePicture(Image1->pixmap().toImage(), before));
    QCOMPARE(readAll(programFile(VehicleDocuments::kQrFile)), fileBefore);
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(!waiting::active() && !QApplication::activeModalWidget());
  }

  // A code made for the predicted number follows the number the save assigned.
  void assignedNumberRemakesTheCode() {
    // With a closed host every code is made locally, so no call waits on the network.
    Database db(settings(closedHost()));
    FailurePresenter::attach(db);
    VehicleDocuments documents(db, nullptr);
    QLabel Image1;
    documents.makeQrCode("41", &Image1);
    QCOMPARE(decodedQr(programFile(VehicleDocuments::kQrFile)), pageAddress("41"));
    // Assigning the number already shown changes nothing. A prediction other than the shown number
    // is ignored too. Only the shown "41" becoming "43" remakes the code and refreshes the label.
    documents.vehicleNumberAssigned("41", "41", &Image1);
    documents.vehicleNumberAssigned("40", "43", &Image1);  // not the code shown
    QCOMPARE(decodedQr(programFile(VehicleDocuments::kQrFile)), pageAddress("41"));
    documents.vehicleNumberAssigned("41", "43", &Image1);
    QCOMPARE(decodedQr(programFile(VehicleDocuments::kQrFile)), pageAddress("43"));
    QVERIFY(samePicture(Image1.pixmap().toImage(), QImage(programFile(VehicleDocuments::kQrFile))));
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A barkod.png that cannot be replaced (here a folder of that name) is reported, and no
  // temporary file is left behind.
  void failedWriteIsReported() {
    const QString file = programFile(VehicleDocuments::kQrFile);
    // A folder named barkod.png makes replacing the file fail.
    QVERIFY(QDir(programFolder.path()).mkdir(VehicleDocuments::kQrFile));
    Database db(settings(closedHost()));
    FailurePresenter::attach(db);
    VehicleDocuments documents(db, nullptr);
    QLabel Image1;
    documents.makeQrCode("42", &Image1);
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY2(dialogs.errors.first().startsWith(file + " yazılamadı:"),
             qPrintable(dialogs.errors.first()));
    QVERIFY(QFileInfo(file).isDir());
    // Hidden entries are listed too, so a leftover hidden temporary file would also show up.
    QCOMPARE(QDir(programFolder.path()).entryList({"barkod*"}, QDir::AllEntries | QDir::Hidden),
             QStringList{"barkod.png"});
    // The folder is removed here because init's QFile::remove does not delete a directory.
    QVERIFY(QDir(file).removeRecursively());
  }

  // Screenshots and sample PDFs for docs/, taken by scripts/screenshots-documents.sh on a
  // virtual display; skipped otherwise.
  void screenshots() {
    // Runs only when the variable names a target folder.
    const QString target = qEnvironmentVariable("GALVORA_SCREENSHOTS");
    if (target.isEmpty()) QSKIP("GALVORA_SCREENSHOTS names no folder");
    // Waits 1.2 s for painting, then captures the whole root window with ImageMagick's import
    // tool.
    const auto shot = [&](QWidget* window, const QString& name) {
      window->activateWindow();
      QTest::qWait(1200);
      run("import", {"-window", "root", QDir(target).filePath(name + ".png")});
    };
    Database db(settings(closedHost()));
    FailurePresenter::attach(db);
    QVERIFY(db.open());
    VehicleDocuments documents(db, nullptr);
    for (const QString& name : {QString("contract"), QString("label")}) {
      runWithModal(
          [&] {
            name == "contract" ? documents.printContract(rowOf(sample))
                               : documents.printLabel(rowOf(sample));
          },
          [&](QWidget* modal) {
            shot(modal, "documents-" + name + "-preview");
            dialogs.fileNames << QDir(target).filePath("sample-" + name + ".pdf");
            qobject_cast<ReportPreview*>(modal)->pdfAction()->trigger();
          });
    }
    // A second connection without a page host produces the label that shows the notice.
    Database withoutPageHost(settings(closedHost(), {}));
    QVERIFY(withoutPageHost.open());
    VehicleDocuments withoutCode(withoutPageHost, nullptr);
    runWithModal([&] { withoutCode.printLabel(rowOf(sample)); },
                 [&](QWidget* modal) { shot(modal, "documents-label-without-page-address"); });
    const QString previous = QDir::currentPath();
    // The designer is opened with the program folder as the current folder, and the previous
    // folder is restored after the capture.
    QDir::setCurrent(programFolder.path());
    runWithModal([&] { documents.openReportDesigner(rowOf(sample)); },
                 [&](QWidget* modal) {
                   auto* browser = qobject_cast<Tfrm_freeMainForm*>(modal);
                   shot(browser, "report-browser");
                   runWithModal([&] { browser->SpeedButton4->click(); },
                                [&](QWidget* designer) { shot(designer, "report-designer"); });
                 });
    QDir::setCurrent(previous);
    QVERIFY(dialogs.shown.isEmpty());
  }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DocumentsTest)
#include "tst_documents.moc"
