/*
 * Turns a decoded libvips picture into the bytes of a BMP, GIF, PNG or JPEG file. encodePicture
 * first brings the picture to eight-bit sRGB. For BMP and JPEG it then flattens any alpha onto
 * white. It hands the result to libvips's buffer saver, or for BMP to Qt's image writer. A libvips
 * error is rethrown as ResizeImageError with the format's name and the libvips message.
 */
#include "picture_encoder.h"

#include "vips_runtime.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <memory>

using vips::VError;
using vips::VImage;

namespace {

const QString kNotEncoded = QStringLiteral("Resim %1 olarak kodlanamadı.\n%2");

VImage eightBitSrgb(VImage picture) {
  if (picture.interpretation() != VIPS_INTERPRETATION_sRGB)
    picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
  // Checked after the conversion, so a picture already in sRGB but with wider samples is still
  // cast.
  if (picture.format() != VIPS_FORMAT_UCHAR) picture = picture.cast(VIPS_FORMAT_UCHAR);
  return picture;
}

// On white: transparent areas would turn black in formats without alpha.
VImage withoutAlpha(VImage picture) {
  if (!picture.has_alpha()) return picture;
  // Cast again so the savers get eight-bit samples, as eightBitSrgb left them.
  return picture.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}))
      .cast(VIPS_FORMAT_UCHAR);
}

QByteArray savedByVips(const VImage& picture, const char* suffix) {
  void* data = nullptr;
  size_t size = 0;
  // Camera pictures carry the place they were taken among their metadata: none is kept.
  picture.write_to_buffer(suffix, &data, &size, VImage::option()->set("strip", true));
  // Owns the buffer libvips allocated and frees it with g_free once the QByteArray has copied it,
  // even if the copy throws.
  const std::unique_ptr<void, void (*)(gpointer)> owner(data, g_free);
  return QByteArray(static_cast<const char*>(data), qsizetype(size));
}

// libvips writes BMP only through its untrusted ImageMagick saver.
QByteArray savedByQt(const VImage& picture) {
  size_t size = 0;
  // The packed pixel rows, band after band per pixel, freed with g_free like the saver's buffer.
  const std::unique_ptr<void, void (*)(gpointer)> rows(picture.write_to_memory(&size), g_free);
  const qsizetype rowBytes = qsizetype(picture.width()) * 3;
  // Format_RGB888 reads exactly three bytes per pixel with no row padding, so any other band count
  // or size is refused. For example, a 10×4 picture must give 10 × 3 × 4 = 120 bytes.
  if (picture.bands() != 3 || qsizetype(size) != rowBytes * picture.height())
    throw ResizeImageError(kNotEncoded.arg("BMP", QStringLiteral("RGB")));
  // The QImage wraps `rows` without copying, and `rows` lives until the function returns.
  const QImage image(static_cast<const uchar*>(rows.get()), picture.width(), picture.height(),
                     rowBytes, QImage::Format_RGB888);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image)) throw ResizeImageError(kNotEncoded.arg("BMP", writer.errorString()));
  return bytes;
}

}  // namespace

QByteArray encodePicture(VImage picture, TEncoderType type) {
  try {
    picture = eightBitSrgb(picture);
    switch (type) {
      case TEncoderType::BMP:
        return savedByQt(withoutAlpha(picture));
      case TEncoderType::GIF:
        return savedByVips(picture, ".gif");
      case TEncoderType::PNG:
        return savedByVips(picture, ".png");
      case TEncoderType::JPEG:
        return savedByVips(withoutAlpha(picture), ".jpg");
    }
  } catch (const VError& error) {
    // The format's name is looked up in EncoderFormat by the enum's value.
    throw ResizeImageError(
        kNotEncoded.arg(QLatin1String(EncoderFormat.at(size_t(type)).name), vipsErrorText(error)));
  }
  // Reached only for a type outside the four handled cases.
  throw ResizeImageError(QStringLiteral("Bilinmeyen kodlayıcı türü."));
}
