#pragma once

// Reads and writes of the picture table RESIMLER over the program's one connection, and the
// rules that turn the editor's boxes into a picture row.

#include "database.h"
#include "resize_image.h"

#include <QDate>
#include <QVariant>
#include <functional>

namespace pictures {

// Text of one of the editor's boxes, by the box's control name.
using BoxText = std::function<QString(const QString& boxName)>;

// The boxes whose texts make a picture's description, in order: the first six joined by
// blanks, then "-", the list price, a blank and the seller's currency.
inline const QStringList kDescriptionBoxes{QStringLiteral("edt_markasi"),
                                           QStringLiteral("edt_model"),
                                           QStringLiteral("edt_tipi"),
                                           QStringLiteral("edt_yakitturu"),
                                           QStringLiteral("edt_vitesturu"),
                                           QStringLiteral("edt_kilometre"),
                                           QStringLiteral("EDT_ONERILENSATISTUTARI"),
                                           QStringLiteral("EDT_SATICIPARABIRIMI")};

// The description of a new picture (ACIKLAMA), cut to its column's width.
QString pictureDescription(const BoxText& boxText);

// The encoder for a picked file: its last three characters exactly as typed ("bmp", "gif",
// "png", "jpg"); anything else, such as PHOTO.JPG or .jpeg, gives JPEG, which every camera file
// can become.
TEncoderType encoderForFileName(const QString& fileName);

// At most `width` characters, never splitting a character made of two UTF-16 units.
QString cutTo(const QString& text, int width);

// A picture row as the add command writes it.
struct NewPicture {
  QString companyCode;     // SIRKETKODU
  QString place;           // RESIMYERI
  QVariant vehicleNumber;  // RESIMKAYITNO: a double, or null
  QString plate;           // RESIMKODU
  QString description;     // ACIKLAMA
  QString user;            // KULLANICI
  QDate date;              // KAYITTARIHI and DEGISTIRMETARIHI
  QByteArray bytes;        // RESIM
};

// The vehicle's pictures (qry_resimler): every column of the rows with this picture code, place
// and company code, newest first.
DbResult<Rows> readPictures(Database& db, const QString& plate, const QString& companyCode);

// Deletes the earlier copies of the picture (rows of the same vehicle, place, company and code
// whose description is the plate followed by "_1") and inserts the new row, in one transaction:
// a failed insert keeps the earlier copy. A failure is reported through the error handler.
// The outcome's writtenKeys hold the new row's KAYITNO (also when the commit's outcome is
// unknown, in its failure).
TransactionOutcome addPicture(Database& db, const NewPicture& picture);

// Deletes the member's vehicle picture with this key, in a transaction of its own. NotFound: it
// was gone already (or is no longer the member's) and nothing was deleted; Failed: reported.
enum class PictureRemoval { Removed, NotFound, Failed };
PictureRemoval deletePicture(Database& db, qulonglong key, const QString& companyCode);

// Gives the pictures with these keys (of the member with this company code, place "ARAC") the
// record number the database assigned to their vehicle. Runs inside the transaction that inserts
// the vehicle, so the pictures move only if the vehicle is stored. No keys: nothing is sent.
bool movePicturesToVehicle(Transaction& t, const QList<qulonglong>& pictureKeys,
                           qulonglong vehicleNumber, const QString& companyCode);

}  // namespace pictures
