#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <stdexcept>

// Output formats; the ordinal is the item index of the encoder choice box.
enum class TEncoderType { BMP, GIF, PNG, JPEG };

// Scaling modes; the ordinal is the item index of the interpolation choice box.
enum class TInterpolationMode { NearestNeighbor, Linear, Cubic, Fant };

// How a picture of other proportions takes the target size: stretched to it, or cut to the
// target's proportions around its centre first, so that nothing looks squeezed.
enum class PictureFit { Stretch, CentreCrop };

struct EncoderInfo {
  const char* name;       // the choice box's item
  const char* extension;  // given to the output file when the user picks the format
};

// Indexed by TEncoderType.
inline constexpr std::array<EncoderInfo, 4> EncoderFormat{{
    {"BMP", ".bmp"},
    {"GIF", ".gif"},
    {"PNG", ".png"},
    {"JPEG", ".jpg"},
}};

// Largest source or result picture (width × height) and longest side of a result (the limit of
// JPEG and GIF files). Pictures come from anywhere: these keep a decompression bomb or a mistyped
// size from exhausting the memory.
inline constexpr qint64 kMaxPicturePixels = 200'000'000;
inline constexpr qint64 kMaxPictureSide = 65'500;
// BMP and ICO are decoded whole by Qt, then converted once: a few copies of every pixel at four
// bytes each. This many pixels keep such a picture within 100 MB of memory.
inline constexpr qint64 kMaxWholeDecodePixels = 6'000'000;
// QImageReader's allocation limit (MB) that lets the largest such picture be decoded.
inline constexpr int kMaxWholeDecodeAllocationMb =
    int(kMaxWholeDecodePixels * 4 / (1024 * 1024)) + 1;
// Largest source file read.
inline constexpr qint64 kMaxSourceBytes = 256LL * 1024 * 1024;

// Every failure of the conversion, with a text for the user.
class ResizeImageError : public std::runtime_error {
 public:
  explicit ResizeImageError(const QString& message);
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// The choice boxes' item indexes; nothing selected (or any index outside the four) gives JPEG
// and the default scaling (no mode).
TEncoderType encoderTypeFromIndex(int index);
std::optional<TInterpolationMode> interpolationModeFromIndex(int index);

// Throws unless the size is one a result may have.
void checkTargetSize(qint64 Width, qint64 Height);

// Scales the first frame or page of Source to exactly Width × Height and encodes it; stretched
// (the aspect ratio is not kept) unless Fit says otherwise. Without a mode a sharp default kernel
// is used.
QByteArray ResizeImageToBytes(const QString& Source, quint32 Width, quint32 Height,
                              TEncoderType EncoderType,
                              std::optional<TInterpolationMode> InterpolationMode = {},
                              PictureFit Fit = PictureFit::Stretch);

// As above, writing the result to Target; Target is replaced only by a complete file.
void ResizeImage(const QString& Source, const QString& Target, quint32 Width, quint32 Height,
                 TEncoderType EncoderType,
                 std::optional<TInterpolationMode> InterpolationMode = {});

// Writes bytes to a temporary file beside Target and renames it over Target when complete.
void writeFileAtomically(const QString& Target, const QByteArray& bytes);
