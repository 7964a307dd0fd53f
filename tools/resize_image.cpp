/*
 * Turns a picture file into a resized, encoded copy. Choice-box indexes map to the encoder and
 * scaling enums. ResizeImageToBytes checks those enum values and the target size, then hands the
 * source to decodeScaled and the scaled picture to encodePicture. ResizeImage writes the resulting
 * bytes to the target with writeFileAtomically. Every refusal is thrown as a ResizeImageError
 * carrying the text the user sees.
 */
#include "resize_image.h"

#include "picture_decoder.h"
#include "picture_encoder.h"

#include <QDir>
#include <QSaveFile>

// Keeps the QString next to the std::string copy, so message() returns the text without converting
// it back.
ResizeImageError::ResizeImageError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

TEncoderType encoderTypeFromIndex(int index) {
  // An index of -1 (nothing selected) or any index past the table gives JPEG.
  return index >= 0 && index < int(EncoderFormat.size()) ? TEncoderType(index) : TEncoderType::JPEG;
}

std::optional<TInterpolationMode> interpolationModeFromIndex(int index) {
  // Indexes out of range, -1 included, give no mode, which means the default kernel.
  if (index < 0 || index > int(TInterpolationMode::Fant)) return std::nullopt;
  return TInterpolationMode(index);
}

// The qint64 parameters keep the product exact: 65500 × 65500 is about 4.3 billion, beyond int.
// Example: 20000 × 20000 passes the side check, but its 400 million pixels exceed the 200 million
// limit and it is refused.
void checkTargetSize(qint64 Width, qint64 Height) {
  if (Width < 1 || Height < 1 || Width > kMaxPictureSide || Height > kMaxPictureSide)
    throw ResizeImageError(
        QStringLiteral("Yeni genişlik ve yükseklik 1 ile %1 piksel arasında olmalıdır.")
            .arg(kMaxPictureSide));
  if (Width * Height > kMaxPicturePixels)
    throw ResizeImageError(QStringLiteral("Yeni boyut çok büyük (en fazla %1 milyon piksel).")
                               .arg(kMaxPicturePixels / 1'000'000));
}

QByteArray ResizeImageToBytes(const QString& Source, quint32 Width, quint32 Height,
                              TEncoderType EncoderType,
                              std::optional<TInterpolationMode> InterpolationMode, PictureFit Fit) {
  // Values cast from anything else never index the encoder table or reach the scaler.
  if (size_t(EncoderType) >= EncoderFormat.size())
    throw ResizeImageError(QStringLiteral("Bilinmeyen kodlayıcı türü."));
  if (InterpolationMode &&
      (int(*InterpolationMode) < 0 || int(*InterpolationMode) > int(TInterpolationMode::Fant)))
    throw ResizeImageError(QStringLiteral("Bilinmeyen ölçekleme türü."));
  // Sides above kMaxPictureSide are refused here, so the int casts below cannot wrap a large
  // quint32.
  checkTargetSize(Width, Height);
  return encodePicture(decodeScaled(Source, int(Width), int(Height), InterpolationMode, Fit),
                       EncoderType);
}

void ResizeImage(const QString& Source, const QString& Target, quint32 Width, quint32 Height,
                 TEncoderType EncoderType, std::optional<TInterpolationMode> InterpolationMode) {
  // No Fit is passed, so the picture is stretched to the target size.
  writeFileAtomically(Target,
                      ResizeImageToBytes(Source, Width, Height, EncoderType, InterpolationMode));
}

void writeFileAtomically(const QString& Target, const QByteArray& bytes) {
  // QSaveFile writes beside Target and renames over it on commit; a failure removes its file.
  QSaveFile file(Target);
  // The conditions stop at the first failure, so commit runs only after a full write.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw ResizeImageError(QStringLiteral("Resim dosyası yazılamadı:\n%1\n%2")
                               .arg(QDir::toNativeSeparators(Target), file.errorString()));
}
