/*
 * Reads, adds, deletes and reassigns rows of the RESIMLER picture table, binding every value
 * through named placeholders and reporting failures under one query name. addPicture and
 * deletePicture each run their writes in their own transaction from Database.
 * movePicturesToVehicle instead writes through a Transaction from the caller, so the move commits
 * or rolls back together with the caller's other writes. Text going into sized columns is
 * shortened with cutTo before binding. readPictures and deletePicture always use kVehiclePlace,
 * while addPicture uses the place carried by NewPicture.
 */
#include "picture_store.h"

#include "clock.h"
#include "picture_texts.h"

namespace pictures {
namespace {

// The names under which the connection's error handler reports a failure.
const QString kPictureQuery = QStringLiteral("qry_resimler");

// Newest first, through the (SIRKETKODU, RESIMKODU, RESIMYERI) index, which ends in the key.
const QString kSelectSql = QStringLiteral(
    "SELECT * FROM RESIMLER WHERE RESIMKODU = :RESIMKODU AND RESIMYERI = :RESIMYERI "
    "AND SIRKETKODU = :SIRKETKODU ORDER BY KAYITNO DESC");

// Restricted by company and place as well as key, so a key from another company or place deletes
// nothing.
const QString kDeleteOneSql = QStringLiteral(
    "DELETE FROM RESIMLER WHERE KAYITNO = :KAYITNO AND SIRKETKODU = :SIRKETKODU "
    "AND RESIMYERI = :RESIMYERI");

// Only rows whose description is the plate followed by "_1" count as earlier copies.
const QString kDeleteCopiesSql = QStringLiteral(
    "DELETE FROM RESIMLER WHERE RESIMKAYITNO = :RESIMKAYITNO AND SIRKETKODU = :SIRKETKODU "
    "AND RESIMYERI = :RESIMYERI AND RESIMKODU = :RESIMKODU AND ACIKLAMA = :ACIKLAMA");

// KAYITNO is left to the database; RESIMTURU is never written.
const QString kInsertSql = QStringLiteral(
    "INSERT INTO RESIMLER (SIRKETKODU, ACIKLAMA, KAYITTARIHI, RESIMYERI, RESIMKAYITNO, "
    "KULLANICI, DEGISTIRMETARIHI, RESIM, RESIMKODU, RESIMTURU) VALUES (:SIRKETKODU, :ACIKLAMA, "
    ":KAYITTARIHI, :RESIMYERI, :RESIMKAYITNO, :KULLANICI, :DEGISTIRMETARIHI, :RESIM, "
    ":RESIMKODU, :RESIMTURU)");

// %1 is filled with the generated placeholder names, one per key.
const QString kMoveSql = QStringLiteral(
    "UPDATE RESIMLER SET RESIMKAYITNO = :RESIMKAYITNO, DEGISTIRMETARIHI = :DEGISTIRMETARIHI "
    "WHERE KAYITNO IN (%1) AND SIRKETKODU = :SIRKETKODU AND RESIMYERI = :RESIMYERI");

}  // namespace

// Never splits a surrogate pair: if the last kept character is a high surrogate it is dropped, so
// width 5 over text whose fifth character starts an emoji keeps 4. Needs a width of at least one
// whenever the text is longer.
QString cutTo(const QString& text, int width) {
  if (text.size() <= width) return text;
  const int end = text.at(width - 1).isHighSurrogate() ? width - 1 : width;
  return text.left(end);
}

// Joins the first six boxes with spaces, then adds '-', the seventh, a space and the eighth: boxes
// A…H give "A B C D E F-G H". Empty boxes still leave their separators.
QString pictureDescription(const BoxText& boxText) {
  QStringList vehicle;
  for (qsizetype i = 0; i < 6; ++i) vehicle << boxText(kDescriptionBoxes[i]);
  const QString text = vehicle.join(u' ') + u'-' + boxText(kDescriptionBoxes[6]) + u' ' +
                       boxText(kDescriptionBoxes[7]);
  return cutTo(text, kDescriptionWidth);
}

// Compares the last three characters, case-sensitively, with each extension after its first
// character; a table position is taken as the enum value, and no match gives JPEG.
TEncoderType encoderForFileName(const QString& fileName) {
  const QString ending = fileName.right(3);
  for (size_t i = 0; i < EncoderFormat.size(); ++i)
    if (ending == QLatin1String(EncoderFormat[i].extension).mid(1)) return TEncoderType(i);
  return TEncoderType::JPEG;
}

DbResult<Rows> readPictures(Database& db, const QString& plate, const QString& companyCode) {
  return db.read(kPictureQuery, kSelectSql,
                 {{QStringLiteral(":RESIMKODU"), plate},
                  {QStringLiteral(":RESIMYERI"), kVehiclePlace},
                  {QStringLiteral(":SIRKETKODU"), companyCode}});
}

TransactionOutcome addPicture(Database& db, const NewPicture& p) {
  // The delete and the insert bind the same cut values, so the copies deleted are those stored
  // under the codes the new row gets.
  const QString code = cutTo(p.plate, kCodeWidth);
  const QString company = cutTo(p.companyCode, kCodeWidth);
  const QString place = cutTo(p.place, kCodeWidth);
  const Bindings earlierCopies{{QStringLiteral(":RESIMKAYITNO"), p.vehicleNumber},
                               {QStringLiteral(":SIRKETKODU"), company},
                               {QStringLiteral(":RESIMYERI"), place},
                               {QStringLiteral(":RESIMKODU"), code},
                               {QStringLiteral(":ACIKLAMA"), p.plate + QStringLiteral("_1")}};
  const Bindings row{{QStringLiteral(":SIRKETKODU"), company},
                     {QStringLiteral(":ACIKLAMA"), cutTo(p.description, kDescriptionWidth)},
                     {QStringLiteral(":KAYITTARIHI"), p.date},
                     {QStringLiteral(":RESIMYERI"), place},
                     {QStringLiteral(":RESIMKAYITNO"), p.vehicleNumber},
                     {QStringLiteral(":KULLANICI"), cutTo(p.user, kUserWidth)},
                     {QStringLiteral(":DEGISTIRMETARIHI"), p.date},
                     {QStringLiteral(":RESIM"), p.bytes},
                     {QStringLiteral(":RESIMKODU"), code},
                     {QStringLiteral(":RESIMTURU"), QVariant(QMetaType::fromType<QString>())}};
  return db.transaction(kPictureQuery, [&](Transaction& t) {
    // && stops after a failed delete, so the insert is not tried and the transaction does not
    // commit.
    return t.write(kDeleteCopiesSql, earlierCopies) && t.write(kInsertSql, row);
  });
}

PictureRemoval deletePicture(Database& db, qulonglong key, const QString& companyCode) {
  const Bindings picture{{QStringLiteral(":KAYITNO"), key},
                         {QStringLiteral(":SIRKETKODU"), companyCode},
                         {QStringLiteral(":RESIMYERI"), kVehiclePlace}};
  bool found = false;
  const TransactionOutcome outcome = db.transaction(kPictureQuery, [&](Transaction& t) {
    const auto deleted = t.write(kDeleteOneSql, picture);
    found = deleted && deleted->foundRows == 1;
    return found;  // anything but the one row is rolled back
  });
  if (outcome.committed) return PictureRemoval::Removed;
  // Committed gives Removed. A write that succeeded but matched zero rows, or more than one, rolls
  // back with no failure and gives NotFound. A database failure gives Failed.
  return !outcome.failure && !found ? PictureRemoval::NotFound : PictureRemoval::Failed;
}

bool movePicturesToVehicle(Transaction& t, const QList<qulonglong>& pictureKeys,
                           qulonglong vehicleNumber, const QString& companyCode) {
  // An empty list touches nothing and reports success, which also avoids running the statement
  // with an empty IN list.
  if (pictureKeys.isEmpty()) return true;
  Bindings values{{QStringLiteral(":RESIMKAYITNO"), double(vehicleNumber)},
                  {QStringLiteral(":DEGISTIRMETARIHI"), today()},
                  {QStringLiteral(":SIRKETKODU"), companyCode},
                  {QStringLiteral(":RESIMYERI"), kVehiclePlace}};
  // One placeholder per key; the names are the program's own, the keys are bound.
  QStringList placeholders;
  for (qsizetype i = 0; i < pictureKeys.size(); ++i) {
    // Three keys give ":KEY0, :KEY1, :KEY2" in place of %1, each name bound to its key.
    placeholders << QStringLiteral(":KEY%1").arg(i);
    values.append({placeholders.last(), pictureKeys[i]});
  }
  // Reports only whether the write succeeded; committing or rolling back is left to the caller's
  // transaction.
  return bool(t.write(kMoveSql.arg(placeholders.join(QStringLiteral(", "))), values));
}

}  // namespace pictures
