/*
 * Builds one made-up vehicle row for the report designer, keyed by the vehicle table's column
 * names. Only three values come from outside the fixed text: the company code, the recording
 * member's name and today's date.
 */
#include "sample_vehicle.h"

#include "clock.h"

#include <QDate>

namespace documents {

QVariantMap sampleVehicle(const QString& companyCode, const QString& memberName) {
  // Numbers are given as qlonglong and double rather than text, so a template formats them as it
  // would a stored row. The amounts agree with each other: 685000 price minus 100000 down payment
  // leaves the 585000 remainder. ALISTARIHI follows the clock, so two calls on different days
  // differ.
  return {
      {QStringLiteral("KAYITNO"), qlonglong(1001)},
      {QStringLiteral("SIRKETKODU"), companyCode},
      {QStringLiteral("KAYDIALAN"),
       memberName.isEmpty() ? QStringLiteral("ÖRNEK OTOMOTİV") : memberName},
      {QStringLiteral("PLAKASI"), QStringLiteral("34 ABC 123")},
      {QStringLiteral("ARACCINSI"), QStringLiteral("OTOMOBİL")},
      {QStringLiteral("MARKASI"), QStringLiteral("RENAULT")},
      {QStringLiteral("TIPI"), QStringLiteral("CLIO 1.5 DCI JOY")},
      {QStringLiteral("MODEL"), QStringLiteral("2019")},
      {QStringLiteral("RENK"), QStringLiteral("BEYAZ")},
      {QStringLiteral("YAKITTURU"), QStringLiteral("DİZEL")},
      {QStringLiteral("VITESTURU"), QStringLiteral("MANUEL")},
      {QStringLiteral("KILOMETRE"), 84500.0},
      // The editor's box captioned "Şase No" holds MOTORNO, the one captioned "Motor No" SASINO.
      {QStringLiteral("MOTORNO"), QStringLiteral("VF1RJA00X62345678")},
      {QStringLiteral("SASINO"), QStringLiteral("K9K-B608-123456")},
      {QStringLiteral("ALICICARIUNVAN"), QStringLiteral("Ayşe Yılmaz")},
      {QStringLiteral("ALICITCKIMLIKNO"), QStringLiteral("12345678950")},
      {QStringLiteral("ALICIADRESI"), QStringLiteral("Atatürk Cad. No: 12\nÇankaya / ANKARA")},
      {QStringLiteral("ALICICEPNO"), QStringLiteral("0532 000 00 00")},
      {QStringLiteral("ALISTARIHI"), today()},
      {QStringLiteral("ALISTUTARI"), 685000.0},
      {QStringLiteral("ALICIPESINATI"), 100000.0},
      {QStringLiteral("ALICIKALANTUTAR"), 585000.0},
      {QStringLiteral("ALICIPARABIRIMI"), QStringLiteral("TL")},
      {QStringLiteral("ALICIODEMESEKLI"), QStringLiteral("NAKIT")},
      {QStringLiteral("ONERILENSATISTUTARI"), 699000.0},
  };
}

}  // namespace documents
