#pragma once

// The QR code picture: fetched from the QR service, or made here when the service cannot give
// one, and written to barkod.png.

#include <QImage>
#include <QString>

class QNetworkAccessManager;
class QUrl;
class QWidget;

namespace documents {

// Bounds of one request to the QR service.
struct QrLimits {
  int timeoutMs = 10'000;         // the whole request, a slowly trickling answer included
  qint64 maxBytes = 1024 * 1024;  // a longer answer is dropped unread
  int maxSide = 2000;             // a PNG announcing larger pixels is not decoded
};

// The request's headers.
inline constexpr char kAccept[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

// What the waiting box says while the QR service answers.
inline const QString kQrWaitReason = QStringLiteral("QR kodu alınıyor…");

// One GET of `url`; the decoded PNG, or a null image for any failure (no connection, an error
// status, a timeout, a body too large or not a PNG). HTTPS certificates are verified. The window
// keeps painting meanwhile; the waiting box appears over `over` with kQrWaitReason and "İptal",
// which aborts the request: then a null image and `cancelled` set.
QImage fetchQrCode(QNetworkAccessManager& network, const QUrl& url, const QrLimits& limits = {},
                   QWidget* over = nullptr, bool* cancelled = nullptr);

// The QR code of `text` made here: black modules on white with the standard quiet zone, about
// `side` pixels square, each module a whole number of pixels. Null when the text is too long.
QImage localQrCode(const QString& text, int side = 250);

// Writes the picture as PNG through a temporary file renamed over `file`, so a failure never
// leaves a broken file. On failure `error` says why.
bool TImageToPNG(const QImage& picture, const QString& file, QString* error = nullptr);

}  // namespace documents
