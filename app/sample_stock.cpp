/*
 * Fills a member's stock with the sample vehicles of a fixed table, with dates counted from a
 * given day. addSampleStock walks the table in order: boxValues turns each row into the column
 * values the vehicle store inserts, and for rows with a paint colour drawnPicture renders a JPEG
 * that addPicture stores against the new vehicle's number, described through boxText. A reporter
 * set on the Database for the run keeps the first failure text for the error message and is taken
 * off again on both exits.
 */
#include "sample_stock.h"

#include "database.h"
#include "picture_store.h"
#include "picture_texts.h"
#include "vehicle_store.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// One row of the sample table; texts are UTF-8 and go into the vehicle columns as they are, while
// the numbers become dates and amounts in boxValues.
struct SampleVehicle {
  const char* plate;
  const char* kind;
  const char* make;
  // Model year, saved in the MODEL column.
  const char* year;
  const char* type;
  const char* colour;
  const char* fuel;
  const char* gearbox;
  // Also spreads the default insurance and inspection dates when the row gives none: 86500 % 400 =
  // 100 puts the first row's inspection 300 + 100 = 400 days away.
  int kilometres;
  double purchase;  // SATISTUTARI: what the dealership paid
  // Asking price, saved as ONERILENSATISTUTARI and shown in picture descriptions.
  double listPrice;
  // Days since purchase: KAYITTARIHI and SATISTARIHI lie that many days before today, and an
  // unsold vehicle under 7 days is REZERVE.
  int daysInStock;
  // Days from today to the end of the insurance and of the inspection; 0: months away.
  int insuranceEnds;
  // Negative values lie in the past: -4 gives an inspection that ended four days ago.
  int inspectionEnds;
  int soldDaysAgo;  // 0: still in stock
  // Read only when soldDaysAgo is positive; becomes ALISTUTARI.
  double salePrice;
  // nullptr for vehicles in stock; it is converted only for sold rows, so no null reaches
  // fromUtf8.
  const char* buyer;
  QRgb paint;  // the colour of the drawn picture; 0: none drawn
};

// Plates, prices and kilometres as a small dealership in Istanbul would have them.
constexpr SampleVehicle kVehicles[] = {
    {"34 KLM 482", "OTOMOBİL", "RENAULT", "2019", "CLIO 1.5 DCI JOY", "BEYAZ", "DİZEL", "MANUEL",
     86500, 610000, 689000, 41, 6, 0, 0, 0, nullptr, 0xf2f2f2},
    {"34 FRT 215", "OTOMOBİL", "FORD", "2018", "FOCUS 1.6 TI-VCT TREND X", "GÜMÜŞ", "BENZİN",
     "OTOMATİK", 104200, 655000, 735000, 73, 0, 12, 0, 0, nullptr, 0xb8bcc2},
    {"06 BHC 117", "OTOMOBİL", "TOYOTA", "2021", "COROLLA 1.8 HYBRID DREAM", "METALİK GRİ",
     "HİBRİT", "OTOMATİK", 48900, 1120000, 1245000, 18, 24, 0, 0, 0, nullptr, 0x6e7379},
    {"34 DZN 903", "OTOMOBİL", "HONDA", "2017", "CIVIC 1.6 I-VTEC ECO ELEGANCE", "KIRMIZI",
     "BENZIN LPG", "OTOMATİK", 131000, 720000, 799000, 112, 0, -4, 0, 0, nullptr, 0xb0201f},
    {"16 AYT 640", "OTOMOBİL", "HYUNDAİ", "2020", "I20 1.4 MPI STYLE", "MAVİ", "BENZİN", "OTOMATİK",
     57300, 640000, 712000, 9, 0, 0, 0, 0, nullptr, 0x2456a6},
    {"35 GHK 328", "OTOMOBİL", "OPEL", "2016", "ASTRA 1.6 CDTI ENJOY", "SİYAH", "DİZEL", "MANUEL",
     158700, 495000, 559000, 144, -2, 0, 0, 0, nullptr, 0x1d1f22},
    {"34 MRS 751", "OTOMOBİL", "MERCEDES", "2019", "C 200 D AMG", "BEYAZ", "DİZEL", "OTOMATİK",
     92100, 1680000, 1849000, 27, 0, 0, 0, 0, nullptr, 0},
    {"34 BMW 305", "OTOMOBİL", "BMW", "2018", "320I ED LUXURY LINE", "LACİVERT", "BENZİN",
     "OTOMATİK", 99800, 1540000, 1695000, 55, 0, 19, 0, 0, nullptr, 0},
    {"41 AUD 248", "OTOMOBİL", "AUDİ", "2020", "A3 SEDAN 1.5 TFSI DESIGN", "GÜMÜŞ", "BENZİN",
     "OTOMATİK", 61400, 1390000, 1529000, 33, 0, 0, 0, 0, nullptr, 0},
    {"34 SKD 862", "OTOMOBİL", "SKODA", "2017", "OCTAVIA 1.6 TDI STYLE", "BEJ", "DİZEL", "OTOMATİK",
     167300, 710000, 785000, 87, 0, 0, 0, 0, nullptr, 0},
    {"34 TFS 133", "OTOMOBİL", "TOFAŞ", "2015", "DOĞAN SLX 1.6", "BEYAZ", "BENZIN LPG", "MANUEL",
     189000, 255000, 298000, 130, 0, 0, 0, 0, nullptr, 0},
    {"34 NSN 470", "OTOMOBİL", "NİSSAN", "2019", "QASHQAI 1.5 DCI TEKNA", "KAHVERENGİ", "DİZEL",
     "OTOMATİK", 88600, 1080000, 1189000, 62, 28, 0, 0, 0, nullptr, 0},
    {"06 KMY 509", "KAMYONET", "FORD", "2018", "TRANSIT CONNECT 1.5 TDCI", "BEYAZ", "DİZEL",
     "MANUEL", 176500, 610000, 669000, 95, 0, 7, 0, 0, nullptr, 0},
    {"34 RNT 684", "OTOMOBİL", "RENAULT", "2021", "MEGANE 1.3 TCE ICON", "KIRMIZI", "BENZİN",
     "OTOMATİK", 39700, 985000, 1079000, 12, 0, 0, 0, 0, nullptr, 0},
    {"34 VLV 219", "OTOMOBİL", "VOLVO", "2017", "S60 1.5 T3 PREMIUM", "SİYAH", "BENZİN", "OTOMATİK",
     121400, 1130000, 1249000, 201, 0, 0, 0, 0, nullptr, 0},
    {"34 HND 557", "OTOMOBİL", "HONDA", "2020", "CITY 1.5 EXECUTIVE", "GÜMÜŞ", "BENZİN", "OTOMATİK",
     45200, 820000, 899000, 21, 0, 0, 0, 0, nullptr, 0},
    {"34 OPL 618", "OTOMOBİL", "OPEL", "2019", "CORSA 1.4 ENJOY", "SARI", "BENZİN", "MANUEL", 71900,
     560000, 619000, 47, 0, 0, 0, 0, nullptr, 0},
    {"07 TYT 402", "OTOMOBİL", "TOYOTA", "2016", "AURIS 1.4 D-4D ADVANCE", "BEYAZ", "DİZEL",
     "MANUEL", 171200, 585000, 645000, 166, 0, 0, 0, 0, nullptr, 0},
    {"34 MZD 936", "OTOMOBİL", "MAZDA", "2015", "MAZDA3 1.6 DYNAMIC", "BORDO", "BENZİN", "OTOMATİK",
     148300, 520000, 579000, 76, 0, 0, 0, 0, nullptr, 0},
    {"34 SAT 114", "OTOMOBİL", "FORD", "2019", "FIESTA 1.1 TREND", "BEYAZ", "BENZİN", "MANUEL",
     64200, 540000, 599000, 60, 0, 0, 8, 592000, "Mehmet Kaya", 0},
    {"34 SAT 225", "OTOMOBİL", "RENAULT", "2018", "TALISMAN 1.6 DCI TOUCH", "METALİK GRİ", "DİZEL",
     "OTOMATİK", 126000, 890000, 965000, 120, 0, 0, 37, 955000, "Ayşe Demir", 0},
    {"34 SAT 336", "OTOMOBİL", "HYUNDAİ", "2021", "TUCSON 1.6 CRDI ELITE", "SİYAH", "DİZEL",
     "OTOMATİK", 52800, 1450000, 1590000, 150, 0, 0, 92, 1565000, "Kaya Otomotiv Ltd. Şti.", 0},
    {"34 SAT 447", "OTOMOBİL", "SKODA", "2020", "FABIA 1.0 TSI STYLE", "MAVİ", "BENZİN", "OTOMATİK",
     58100, 650000, 715000, 240, 0, 0, 181, 708000, "Elif Şahin", 0},
    {"34 SAT 558", "KAMYONET", "MERCEDES", "2017", "VITO 114 CDI TOURER", "BEYAZ", "DİZEL",
     "MANUEL", 198400, 1210000, 1320000, 300, 0, 0, 254, 1300000, "Öz Turizm A.Ş.", 0},
    {"34 REZ 669", "OTOMOBİL", "TOYOTA", "2022", "C-HR 1.8 HYBRID PASSION", "BEYAZ", "HİBRİT",
     "OTOMATİK", 22400, 1560000, 1710000, 5, 0, 0, 0, 0, nullptr, 0},
};

// A picture of the vehicle, drawn here at the size the pictures tab stores.
QByteArray drawnPicture(const SampleVehicle& vehicle) {
  // 510 by 300 pixels: a sky gradient down to y=210, a grey road below it with a light stripe from
  // y=252 to 258.
  QImage image(510, 300, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 210);
  sky.setColorAt(0, QColor(126, 175, 222));
  sky.setColorAt(1, QColor(214, 230, 243));
  p.fillRect(0, 0, 510, 210, sky);
  p.fillRect(0, 210, 510, 90, QColor(88, 92, 96));
  p.fillRect(0, 252, 510, 6, QColor(232, 232, 232));

  // The body is filled with the vehicle's colour and outlined in the same colour darkened by
  // darker(160).
  const QColor paint = QColor::fromRgb(vehicle.paint);
  QPainterPath body;
  // Closed outline from the rear over the roof at y=100 to the front, its bottom at y=215 where
  // the wheel centres sit.
  body.moveTo(60, 215);
  body.lineTo(60, 175);
  body.quadTo(64, 160, 100, 155);
  body.lineTo(165, 150);
  body.lineTo(215, 108);
  body.quadTo(225, 101, 245, 100);
  body.lineTo(330, 100);
  body.quadTo(352, 101, 365, 112);
  body.lineTo(405, 150);
  body.lineTo(440, 156);
  body.quadTo(456, 162, 458, 180);
  body.lineTo(458, 215);
  body.closeSubpath();
  p.setPen(QPen(paint.darker(160), 2));
  p.setBrush(paint);
  p.drawPath(body);
  // Two panes, rear and front, parted by a pillar between x=295 and x=305, filled without a pen so
  // they lie flat on the body.
  QPainterPath windows;
  windows.moveTo(180, 150);
  windows.lineTo(222, 114);
  windows.lineTo(295, 112);
  windows.lineTo(295, 150);
  windows.closeSubpath();
  windows.moveTo(305, 150);
  windows.lineTo(305, 112);
  windows.lineTo(345, 113);
  windows.lineTo(384, 150);
  windows.closeSubpath();
  p.setBrush(QColor(52, 70, 88));
  p.setPen(Qt::NoPen);
  p.drawPath(windows);
  // A wheel under the rear and one under the front: tyre radius 33, hub radius 15, both centred on
  // the body's bottom edge.
  for (int x : {140, 380}) {
    p.setBrush(QColor(28, 28, 28));
    p.drawEllipse(QPoint(x, 215), 33, 33);
    p.setBrush(QColor(190, 194, 198));
    p.drawEllipse(QPoint(x, 215), 15, 15);
  }
  // The plate, as on the vehicle's front.
  p.setBrush(Qt::white);
  p.setPen(QPen(Qt::black, 1));
  // The plate box spans x 195 to 315, centred on the 510-pixel width.
  p.drawRect(QRect(195, 262, 120, 26));
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(16);
  p.setFont(font);
  p.drawText(QRect(195, 262, 120, 26), Qt::AlignCenter, QString::fromUtf8(vehicle.plate));
  // Make and type as a larger title across the top of the sky.
  font.setPixelSize(20);
  p.setFont(font);
  p.setPen(QColor(20, 40, 70));
  p.drawText(QRect(16, 12, 478, 30), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("%1 %2").arg(QString::fromUtf8(vehicle.make),
                                         QString::fromUtf8(vehicle.type)));
  // Painting has to end before the image is encoded.
  p.end();

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // JPEG at quality 88; on failure the result is an empty array, which addSampleStock counts as a
  // failed vehicle.
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(88);
  return writer.write(image) ? bytes : QByteArray();
}

// Column values of one vehicle for the given day; columns such as HASARDURUMU, IMALATTURU and
// KAYDIALAN get the same value in every row.
QVariantMap boxValues(const SampleVehicle& v, const QDate& today) {
  const auto text = [](const char* value) { return QString::fromUtf8(value); };
  // Purchase day: with 41 days in stock it is today minus 41.
  const QDate bought = today.addDays(-v.daysInStock);
  QVariantMap values{{QStringLiteral("PLAKASI"), text(v.plate)},
                     {QStringLiteral("ARACCINSI"), text(v.kind)},
                     {QStringLiteral("MARKASI"), text(v.make)},
                     {QStringLiteral("MODEL"), text(v.year)},
                     {QStringLiteral("TIPI"), text(v.type)},
                     {QStringLiteral("RENK"), text(v.colour)},
                     {QStringLiteral("YAKITTURU"), text(v.fuel)},
                     {QStringLiteral("VITESTURU"), text(v.gearbox)},
                     {QStringLiteral("KILOMETRE"), double(v.kilometres)},
                     {QStringLiteral("HASARDURUMU"), QStringLiteral("H")},
                     {QStringLiteral("IMALATTURU"), QStringLiteral("YABANCI")},
                     {QStringLiteral("ARACPORTFOYTURU"), QStringLiteral("2.EL")},
                     {QStringLiteral("ARACNEREDE"), QStringLiteral("GALERİDE")},
                     {QStringLiteral("KAYDIALAN"), QStringLiteral("DENİZ")},
                     {QStringLiteral("KAYITTARIHI"), bought},
                     {QStringLiteral("SATISTARIHI"), bought},
                     {QStringLiteral("SATISTUTARI"), v.purchase},
                     {QStringLiteral("SATICIPARABIRIMI"), QStringLiteral("TL")},
                     {QStringLiteral("SATICICARIUNVAN"), QStringLiteral("Bireysel satıcı")},
                     {QStringLiteral("ONERILENSATISTUTARI"), v.listPrice},
                     {QStringLiteral("ACIKLAMA"),
                      QStringLiteral("Örnek kayıt: Galvora'nın ilk açılışında eklendi.")}};
  // Insurance and inspection a year from their last renewal, some of them due about now.
  const QDate insuranceEnd =
      today.addDays(v.insuranceEnds ? v.insuranceEnds : 120 + v.kilometres % 200);
  // A zero offset falls back to a spread by kilometres: the second row's 104200 % 200 = 0 puts
  // insurance 120 days away, and 35 GHK 328's 158700 % 400 = 300 puts its inspection 600 days
  // away.
  const QDate inspectionEnd =
      today.addDays(v.inspectionEnds ? v.inspectionEnds : 300 + v.kilometres % 400);
  // Insurance began one year before it ends, inspection two years before.
  values.insert(QStringLiteral("SIGIRTABASTARIHI"), insuranceEnd.addYears(-1));
  values.insert(QStringLiteral("SIGORTABITTARIHI"), insuranceEnd);
  values.insert(QStringLiteral("SMUAYENEBASTARIHI"), inspectionEnd.addYears(-2));
  values.insert(QStringLiteral("SMUAYENEBITTARIHI"), inspectionEnd);
  // Sold rows get a sale date, price and buyer; 34 SAT 114, sold 8 days ago for 592000 after
  // 540000 paid, records a profit of 52000.
  if (v.soldDaysAgo > 0) {
    values.insert(QStringLiteral("ARACDURUMU"), QStringLiteral("SATILDI"));
    values.insert(QStringLiteral("ALISTARIHI"), today.addDays(-v.soldDaysAgo));
    values.insert(QStringLiteral("ALISTUTARI"), v.salePrice);
    // The profit the overview adds up per month: the sale less the purchase.
    values.insert(QStringLiteral("KOMISYONTUTARI"), v.salePrice - v.purchase);
    values.insert(QStringLiteral("ALICIPARABIRIMI"), QStringLiteral("TL"));
    values.insert(QStringLiteral("ALICICARIUNVAN"), text(v.buyer));
    values.insert(QStringLiteral("NOTERSATISDURUMU"), QStringLiteral("YAPILDI"));
    values.insert(QStringLiteral("NOTERSATISTARIHI"), today.addDays(-v.soldDaysAgo));
  } else {
    values.insert(QStringLiteral("ARACDURUMU"),
                  QString::fromUtf8(v.daysInStock < 7 ? "REZERVE" : "GALERİDE"));
  }
  return values;
}

// The editor's box names that a picture's description is made of, with this vehicle's texts.
QString boxText(const SampleVehicle& v, const QString& box) {
  // A box name not listed maps to an empty column name, which finds no value and so gives an empty
  // text.
  static const QHash<QString, QString> columns{
      {QStringLiteral("edt_markasi"), QStringLiteral("MARKASI")},
      {QStringLiteral("edt_model"), QStringLiteral("MODEL")},
      {QStringLiteral("edt_tipi"), QStringLiteral("TIPI")},
      {QStringLiteral("edt_yakitturu"), QStringLiteral("YAKITTURU")},
      {QStringLiteral("edt_vitesturu"), QStringLiteral("VITESTURU")},
      {QStringLiteral("edt_kilometre"), QStringLiteral("KILOMETRE")},
      {QStringLiteral("EDT_ONERILENSATISTUTARI"), QStringLiteral("ONERILENSATISTUTARI")},
      {QStringLiteral("EDT_SATICIPARABIRIMI"), QStringLiteral("SATICIPARABIRIMI")}};
  // None of the columns looked up is a date, so a fixed day gives the same values as today would
  // and keeps the description independent of when it is made.
  const QVariantMap values = boxValues(v, QDate(2000, 1, 1));
  const QVariant value = values.value(columns.value(box));
  // Amounts and kilometres are doubles and print without decimals, such as 689000; texts print
  // unchanged.
  return value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'f', 0)
                                             : value.toString();
}

}  // namespace

int sampleStockSize() { return int(std::size(kVehicles)); }

int sampleStockPictures() {
  int drawn = 0;
  // Only rows with a non-zero paint get a drawn picture: the first six of the table.
  for (const SampleVehicle& v : kVehicles) drawn += v.paint != 0;
  return drawn;
}

// Adds every vehicle in table order for companyCode and user; false with a message naming the
// plate that failed. Vehicles saved before a failure are not removed here.
bool addSampleStock(Database& db, const QString& companyCode, const QString& user,
                    const QDate& today, QString* error) {
  QString failure;
  // Keeps only the first failure reported during the run, so later follow-up errors do not hide
  // the one that started it.
  db.setReporter({[&failure](const DbFailure& f, const QString&) {
                    if (failure.isEmpty()) failure = f.text;
                  },
                  {}});
  // Puts the failing plate together with that first text, then removes the reporter before
  // returning false.
  const auto fail = [&](const QString& what) {
    *error = QStringLiteral("Örnek araçlar eklenemedi (%1): %2").arg(what, failure);
    db.setReporter({});
    return false;
  };
  vehicle::VehicleStore store(db);
  const vehicle::SaveContext context{companyCode, user, today};
  for (const SampleVehicle& v : kVehicles) {
    // Stops at the first vehicle whose insert is not committed; later rows are not tried.
    const auto inserted = store.insert(boxValues(v, today), context, true);
    if (!inserted.committed) return fail(QString::fromUtf8(v.plate));
    if (!v.paint) continue;
    const QByteArray bytes = drawnPicture(v);
    // The picture is tied to the new vehicle's number, carries its plate, and its description is
    // built from this row's texts through boxText.
    const pictures::NewPicture picture{
        companyCode,
        pictures::kVehiclePlace,
        double(inserted.number),
        QString::fromUtf8(v.plate),
        pictures::pictureDescription([&v](const QString& box) { return boxText(v, box); }),
        user,
        today,
        bytes};
    // A picture that could not be encoded ends the run just like one that is not stored.
    if (bytes.isEmpty() || !pictures::addPicture(db, picture).committed)
      return fail(QString::fromUtf8(v.plate));
  }
  // The reporter is removed on success as it is on failure, so it does not outlive this run.
  db.setReporter({});
  return true;
}
