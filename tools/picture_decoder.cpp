#include "picture_decoder.h"

#include "picture_decode_memory.h"
#include "vips_runtime.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <string_view>

using vips::VError;
using vips::VImage;

namespace {

const QString kMissing = QStringLiteral("Resim dosyası bulunamadı:\n%1");
const QString kUnreadable = QStringLiteral("Resim dosyası okunamadı:\n%1\n%2");
const QString kFileTooLarge = QStringLiteral("Resim dosyası çok büyük (en fazla %2 MB):\n%1");
const QString kNotPicture = QStringLiteral("Dosya tanınan bir resim değil:\n%1");
const QString kMetafile =
    QStringLiteral("Meta dosyası türündeki resimler (EMF, WMF) dönüştürülemiyor:\n%1");
const QString kTooManyPixels =
    QStringLiteral("Resim çok büyük (%2 × %3 piksel, en fazla %4 milyon piksel):\n%1");
const QString kTooManyPixelsForFormat = QStringLiteral(
    "Resim çok büyük (%2 × %3 piksel; %5 dosyalarında en fazla %4 milyon piksel):\n%1");
const QString kDamaged = QStringLiteral("Resim dosyası bozuk ya da eksik:\n%1\n%2");

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

[[noreturn]] void fail(const QString& text) { throw ResizeImageError(text); }

QByteArray readSource(const QString& source) {
  const QFileInfo info(source);
  if (source.isEmpty() || !info.exists()) fail(kMissing.arg(shown(source)));
  const QString tooLarge =
      kFileTooLarge.arg(shown(source), QString::number(kMaxSourceBytes / (1024 * 1024)));
  if (info.size() > kMaxSourceBytes) fail(tooLarge);
  QFile file(source);
  if (!file.open(QIODevice::ReadOnly)) fail(kUnreadable.arg(shown(source), file.errorString()));
  // One byte more than allowed tells a file that grew after the check.
  QByteArray bytes = file.read(kMaxSourceBytes + 1);
  if (file.error() != QFileDevice::NoError)
    fail(kUnreadable.arg(shown(source), file.errorString()));
  if (bytes.size() > kMaxSourceBytes) fail(tooLarge);
  return bytes;
}

// Refuses a picture before it is decoded when its header announces too many pixels.
void checkSourcePixels(const QString& source, qint64 width, qint64 height) {
  if (width * height > kMaxPicturePixels)
    fail(kTooManyPixels.arg(shown(source), QString::number(width), QString::number(height),
                            QString::number(kMaxPicturePixels / 1'000'000)));
}

// The same for a format that is decoded whole, with its own lower limit.
void checkWholeDecodePixels(const QString& source, const QString& format, qint64 maxPixels,
                            qint64 width, qint64 height) {
  if (width * height > maxPixels)
    fail(kTooManyPixelsForFormat.arg(shown(source), QString::number(width), QString::number(height),
                                     QString::number(maxPixels / 1'000'000), format));
}

// The EXIF orientation of a camera picture (1 = upright as stored); 5 to 8 turn it a quarter.
int orientationOf(const VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
  const int orientation = image.get_int(VIPS_META_ORIENTATION);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

bool turnsAQuarter(int orientation) { return orientation >= 5; }

// A picture scaled as stored, turned (and mirrored) as its orientation says. Turning the small
// result costs nothing; turning the source first would hold all of it in memory.
VImage upright(const VImage& scaled, int orientation) {
  if (orientation == 1) return scaled;
  VImage turned = scaled.copy_memory();
  turned.set(VIPS_META_ORIENTATION, orientation);
  return turned.autorot().copy_memory();
}

// Windows metafiles: an EMF header record, or a WMF with or without its placeable header.
bool isMetafile(QByteArrayView b) {
  if (b.size() >= 44 && b.first(4) == QByteArrayView("\x01\x00\x00\x00", 4) &&
      b.sliced(40, 4) == " EMF")
    return true;
  if (b.startsWith(QByteArrayView("\xD7\xCD\xC6\x9A", 4))) return true;
  return b.size() >= 4 && (b[0] == 1 || b[0] == 2) && b[1] == 0 && b[2] == 9 && b[3] == 0;
}

// Whether libvips has a decoder for the content that it has not blocked as untrusted.
bool vipsDecodes(const QByteArray& bytes) {
  const char* loader = vips_foreign_find_load_buffer(bytes.constData(), size_t(bytes.size()));
  vips_error_clear();
  if (!loader) return false;
  auto* loaderClass = static_cast<VipsOperationClass*>(g_type_class_ref(g_type_from_name(loader)));
  const bool blocked = loaderClass->flags & VIPS_OPERATION_BLOCKED;
  g_type_class_unref(loaderClass);
  return !blocked;
}

// libvips kernels for the four modes: nearest neighbour → NEAREST, linear → LINEAR (triangle),
// cubic → CUBIC (Catmull-Rom). Fant is area averaging; it and the default (no mode) take the
// thumbnail path instead: shrink-on-load (JPEG), a box-filter shrink by the whole factor, then a
// lanczos3 reduce of the rest (see areaAveraged).
std::optional<VipsKernel> kernelFor(std::optional<TInterpolationMode> mode) {
  if (!mode) return std::nullopt;
  switch (*mode) {
    case TInterpolationMode::NearestNeighbor:
      return VIPS_KERNEL_NEAREST;
    case TInterpolationMode::Linear:
      return VIPS_KERNEL_LINEAR;
    case TInterpolationMode::Cubic:
      return VIPS_KERNEL_CUBIC;
    case TInterpolationMode::Fant:
      break;
  }
  return std::nullopt;
}

// The middle of the picture with the proportions of width × height: the longer way is cut
// equally on both sides. A picture of those proportions already is returned as it is.
VImage centreCropped(const VImage& image, int width, int height, PictureFit fit) {
  if (fit != PictureFit::CentreCrop) return image;
  const qint64 across = image.width(), down = image.height();
  // across / down against width / height, in whole numbers.
  if (across * height > down * width) {
    const int kept = int(std::max<qint64>(1, (down * width + height / 2) / height));
    return image.extract_area(int((across - kept) / 2), 0, kept, int(down));
  }
  if (across * height < down * width) {
    const int kept = int(std::max<qint64>(1, (across * height + width / 2) / width));
    return image.extract_area(0, int((down - kept) / 2), int(across), kept);
  }
  return image;
}

VImage resizedExactly(const VImage& image, int width, int height, VipsKernel kernel) {
  return image.resize(
      double(width) / image.width(),
      VImage::option()->set("vscale", double(height) / image.height())->set("kernel", kernel));
}

// Exactly width × height by area averaging. thumbnail's own reduce (libvips 8.13 on) takes the
// whole factor with one wide lanczos3 kernel, ten times slower on a big picture: a box-filter
// shrink by the whole factor comes first, leaving at least two for the lanczos3 reduce.
VImage areaAveraged(const VImage& image, int width, int height) {
  const int across = std::max(1, image.width() / (2 * width));
  const int down = std::max(1, image.height() / (2 * height));
  VImage shrunk = image;
  if (across > 1 || down > 1)  // averaged premultiplied, so see-through pixels give no colour
    shrunk = image.has_alpha()
                 ? image.premultiply().shrink(across, down).unpremultiply().cast(image.format())
                 : image.shrink(across, down);
  return shrunk.thumbnail_image(width, VImage::option()
                                           ->set("height", height)
                                           ->set("size", VIPS_SIZE_FORCE)
                                           ->set("no_rotate", true));
}

// The largest factor (8, 4 or 2) by which libjpeg may shrink a JPEG while decoding it and still
// leave at least width × height; 1 for any other picture.
int jpegShrink(const VImage& header, int width, int height) {
  if (header.get_typeof("vips-loader") == 0 ||
      std::string_view(header.get_string("vips-loader")) != "jpegload_buffer")
    return 1;
  for (int shrink : {8, 4, 2})
    if ((header.width() + shrink - 1) / shrink >= width &&
        (header.height() + shrink - 1) / shrink >= height)
      return shrink;
  return 1;
}

// Reads the header only; the pixels follow in one sequential pass. A JPEG `shrink` above 1 is
// applied by libjpeg while decoding.
VImage openBuffer(const QByteArray& bytes, int shrink = 1) {
  auto* options = VImage::option()
                      ->set("access", VIPS_ACCESS_SEQUENTIAL)
                      ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
  if (shrink > 1) options->set("shrink", shrink);
  return VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "", options);
}

VImage scaledAsStored(const QByteArray& bytes, const VImage& header, int width, int height,
                      std::optional<TInterpolationMode> mode, PictureFit fit) {
  if (const auto kernel = kernelFor(mode))
    return resizedExactly(centreCropped(header, width, height, fit), width, height, *kernel)
        .copy_memory();
  const int shrink = jpegShrink(header, width, height);
  if (shrink == 1)
    return areaAveraged(centreCropped(header, width, height, fit), width, height).copy_memory();
  // libjpeg scales while decoding: most of the work of a big camera picture saved.
  return areaAveraged(centreCropped(openBuffer(bytes, shrink), width, height, fit), width, height)
      .copy_memory();
}

VImage scaleWithVips(const QString& source, const QByteArray& bytes, int width, int height,
                     std::optional<TInterpolationMode> mode, PictureFit fit) {
  try {
    const VImage header = openBuffer(bytes);
    checkSourcePixels(source, header.width(), header.height());
    if (const auto whole = wholeDecodeOf(header))
      checkWholeDecodePixels(source, whole->format, whole->maxPixels(), header.width(),
                             header.height());
    // A portrait photo is stored lying on its side: the wanted size is that of the upright one.
    const int orientation = orientationOf(header);
    if (turnsAQuarter(orientation)) std::swap(width, height);
    // The crop is taken before turning: the middle of a picture stays its middle when turned.
    return upright(scaledAsStored(bytes, header, width, height, mode, fit), orientation);
  } catch (const VError& error) {
    fail(kDamaged.arg(shown(source), vipsErrorText(error)));
  }
}

// A decoded picture as 8-bit sRGB, with alpha when it has one. The picture is converted in
// place where Qt can, so that no more copies of it are held than needed.
VImage fromQImage(QImage picture) {
  const bool alpha = picture.hasAlphaChannel();
  const QImage rgba = std::move(picture).convertToFormat(QImage::Format_RGBA8888);
  VImage image =
      VImage::new_from_memory(const_cast<uchar*>(rgba.constBits()), size_t(rgba.sizeInBytes()),
                              rgba.width(), rgba.height(), 4, VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  if (!alpha) image = image.extract_band(0, VImage::option()->set("n", 3));
  return image.copy_memory();  // before rgba goes
}

// BMP and ICO, which libvips reads only through its untrusted ImageMagick loader.
VImage scaleWithQt(const QString& source, QByteArray& bytes, const QByteArray& format, int width,
                   int height, std::optional<TInterpolationMode> mode, PictureFit fit) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  // Also when the header gives no size: never more than the largest picture allowed.
  reader.setAllocationLimit(kMaxWholeDecodeAllocationMb);
  const QSize size = reader.size();
  if (size.isValid())
    checkWholeDecodePixels(source, QString::fromLatin1(format.toUpper()), kMaxWholeDecodePixels,
                           size.width(), size.height());
  QImage picture;
  if (!reader.read(&picture)) fail(kDamaged.arg(shown(source), reader.errorString()));
  try {
    const VImage image = centreCropped(fromQImage(std::move(picture)), width, height, fit);
    if (const auto kernel = kernelFor(mode))
      return resizedExactly(image, width, height, *kernel).copy_memory();
    return areaAveraged(image, width, height).copy_memory();
  } catch (const VError& error) {
    fail(kDamaged.arg(shown(source), vipsErrorText(error)));
  }
}

}  // namespace

VImage decodeScaled(const QString& source, int width, int height,
                    std::optional<TInterpolationMode> mode, PictureFit fit) {
  startVips();
  QByteArray bytes = readSource(source);
  if (bytes.isEmpty()) fail(kNotPicture.arg(shown(source)));
  if (vipsDecodes(bytes)) return scaleWithVips(source, bytes, width, height, mode, fit);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader(&buffer).format();
  buffer.close();
  if (format == "bmp" || format == "ico")
    return scaleWithQt(source, bytes, format, width, height, mode, fit);
  if (isMetafile(bytes)) fail(kMetafile.arg(shown(source)));
  fail(kNotPicture.arg(shown(source)));
}
