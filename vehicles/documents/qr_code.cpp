/*
 * Fetches a QR code image over HTTP within byte, size and time limits while the window waits,
 * draws one locally with libqrencode, and saves images as PNG. The body is gathered chunk by chunk
 * on readyRead and decoded only after an error-free 200 reply. The local drawing scales the
 * modules to whole pixels and adds a white border.
 */
#include "qr_code.h"

#include "waiting.h"

#include <qrencode.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace documents {

namespace {

constexpr qint64 kReadChunk = 64 * 1024;

QImage decodePng(QByteArray body, int maxSide) {
  // Only bodies with the PNG signature are read, and the header's size is checked before read(),
  // so an oversized image is never decoded into memory.
  if (!body.startsWith("\x89PNG\r\n\x1a\n")) return {};
  QBuffer buffer(&body);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > maxSide || size.height() > maxSide) return {};
  return reader.read();
}

}  // namespace

QImage fetchQrCode(QNetworkAccessManager& network, const QUrl& url, const QrLimits& limits,
                   QWidget* over, bool* cancelled) {
  QNetworkRequest request(url);
  request.setRawHeader("Accept", kAccept);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
  request.setTransferTimeout(limits.timeoutMs);
  bool tooLarge = false;
  QByteArray body;
  const std::unique_ptr<QNetworkReply> reply(network.get(request));
  // The reply buffers no more than this: without a Content-Length nothing else would stop the
  // network thread from reading an endless answer into memory.
  reply->setReadBufferSize(kReadChunk);

  const auto refuse = [&] {
    tooLarge = true;
    reply->abort();
  };
  const auto take = [&] {
    if (tooLarge) return;
    // At most one byte past the limit is read, which is enough to tell that the body is too large;
    // for example, with maxBytes 1000 and 990 held, up to 11 bytes are read.
    body += reply->read(limits.maxBytes + 1 - body.size());
    if (body.size() > limits.maxBytes) refuse();
  };
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
    // A declared length over the limit aborts the request before any of the body is read.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limits.maxBytes) refuse();
  });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
  // The handlers refer to locals: none may run once this function returns.
  const auto detach = qScopeGuard([&] { reply->disconnect(); });
  QTimer deadline;
  deadline.setSingleShot(true);
  // This timer bounds the whole request, whereas the transfer timeout only fires after a stretch
  // with no data.
  QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
  // The window keeps painting while the answer comes; what the user does meanwhile is dropped,
  // and İptal ends the request at once.
  const waiting::Outcome outcome = waiting::waitUntil(
      over, kQrWaitReason,
      [&](const waiting::Finish& finish) {
        QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), finish);
        deadline.start(limits.timeoutMs);
        // The reply may have finished before the connection was made; a second finish does
        // nothing.
        if (reply->isFinished()) finish();
      },
      [&] {
        tooLarge = true;  // nothing more is read
        reply->abort();
      });
  if (cancelled) *cancelled = outcome == waiting::Outcome::Cancelled;
  if (outcome == waiting::Outcome::Cancelled) return {};

  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (tooLarge || reply->error() != QNetworkReply::NoError || status != 200) return {};
  // Picks up data still buffered after the last readyRead.
  take();
  if (tooLarge) return {};
  return decodePng(body, limits.maxSide);
}

QImage localQrCode(const QString& text, int side) {
  const QByteArray bytes = text.toUtf8();
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return {};
  constexpr int kQuietModules = 4;
  const int modules = code->width;
  const int total = modules + 2 * kQuietModules;
  // Each module is drawn with whole pixels, at least one. For example, side 200 and a 21-module
  // code give total 29, scale 6, size 200 and origin (200-174)/2+24 = 37.
  const int scale = std::max(1, side / total);
  // When the side is smaller than the code plus its border, the image grows rather than the
  // modules shrinking below one pixel.
  const int size = std::max(side, total * scale);
  const int origin = (size - total * scale) / 2 + kQuietModules * scale;
  QImage image(size, size, QImage::Format_Grayscale8);
  image.fill(255);
  for (int y = 0; y < modules; ++y)
    for (int x = 0; x < modules; ++x) {
      // Bit 0 of each module byte marks a dark module.
      if (!(code->data[y * modules + x] & 1)) continue;
      for (int dy = 0; dy < scale; ++dy) {
        uchar* line = image.scanLine(origin + y * scale + dy);
        std::fill_n(line + origin + x * scale, scale, uchar(0));
      }
    }
  return image;
}

bool TImageToPNG(const QImage& picture, const QString& file, QString* error) {
  QSaveFile output(file);
  // QSaveFile replaces the target only on commit, so a failed write leaves any earlier file
  // untouched.
  if (!picture.isNull() && output.open(QIODevice::WriteOnly)) {
    QImageWriter writer(&output, "png");
    if (writer.write(picture) && output.commit()) return true;
    // The writer's message is used when it has one; otherwise the failure came from opening or
    // committing the file.
    if (error)
      *error = writer.error() != QImageWriter::UnknownError ? writer.errorString()
                                                            : output.errorString();
    return false;
  }
  if (error) *error = picture.isNull() ? QStringLiteral("Resim boş.") : output.errorString();
  return false;
}

}  // namespace documents
