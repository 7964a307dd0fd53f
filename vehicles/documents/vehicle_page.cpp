/*
 * Builds the vehicle page address and the QR service request from host settings, which hostSetting
 * checks first. The page address is percent-encoded so it travels as one query value of the
 * request.
 */
#include "vehicle_page.h"

#include <QUrl>

namespace documents {

QByteArray encodeQueryValue(const QString& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr QByteArrayView kKept = "@!$'()*-._";
  QByteArray encoded;
  // Works byte by byte on UTF-8, so a non-ASCII character becomes several escapes. For example "a
  // b&" becomes "a+b%26": an unescaped & would end the data value early.
  for (const char c : value.toUtf8()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letterOrDigit = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                               (byte >= '0' && byte <= '9');
    if (letterOrDigit || kKept.contains(c)) {
      encoded += c;
    } else if (byte == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::optional<QString> hostSetting(const QString& value) {
  QString text = value.trimmed();
  while (text.endsWith(u'/')) text.chop(1);
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A query or fragment is refused because the appended path would otherwise land inside it.
  if (text.isEmpty() || !url.isValid() || url.host().isEmpty() || url.hasQuery() ||
      url.hasFragment() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return std::nullopt;
  return text;
}

QString vehiclePageAddress(const QString& pageHost, const QString& companyCode,
                           const QString& recordNumber) {
  return pageHost + QStringLiteral("/m/?VTK=kovista&FID=") + companyCode + QStringLiteral("&AID=") +
         recordNumber;
}

QByteArray qrRequestAddress(const QString& qrServiceHost, const QString& pageAddress) {
  // The host text is encoded by QUrl, while the page address goes through encodeQueryValue so its
  // own ? and & cannot split the request's query.
  return QUrl(qrServiceHost).toEncoded() +
         "/v1/create-qr-code/?size=250x250&data=" + encodeQueryValue(pageAddress);
}

}  // namespace documents
