#pragma once

// The vehicle's public page address, which the QR code carries, and the QR service request
// that asks for its picture.

#include <QByteArray>
#include <QString>
#include <optional>

namespace documents {

// One query value encoded for a URL: ASCII letters, digits and @ ! $ ' ( ) * - . _ stay, a
// blank becomes "+", every other character becomes the percent escapes (upper-case
// hexadecimal) of its UTF-8 bytes.
QByteArray encodeQueryValue(const QString& value);

// A host setting ("https://host[:port][/path]") without trailing slashes; nothing when it is
// empty or not an http(s) address.
std::optional<QString> hostSetting(const QString& value);

// host + "/m/?VTK=kovista&FID=" + company code + "&AID=" + record number.
QString vehiclePageAddress(const QString& pageHost, const QString& companyCode,
                           const QString& recordNumber);

// host + "/v1/create-qr-code/?size=250x250&data=" + the encoded page address.
QByteArray qrRequestAddress(const QString& qrServiceHost, const QString& pageAddress);

}  // namespace documents
