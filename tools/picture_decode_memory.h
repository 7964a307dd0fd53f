#pragma once

#include <vips/vips8>

#include <QString>
#include <QtGlobal>
#include <optional>

// Most memory a picture decoded whole (rather than row by row) may take while decoding.
inline constexpr qint64 kMaxWholeDecodeBytes = 300'000'000;

// A picture that its decoder holds whole in memory: progressive JPEG (all coefficients),
// interlaced PNG, GIF, WebP and HEIF. Pixels are limited so that the buffer stays within
// kMaxWholeDecodeBytes.
struct WholeDecode {
  QString format;  // as the refusal names it, e.g. "aşamalı JPEG"
  int bytesPerPixel = 0;
  qint64 maxPixels() const { return kMaxWholeDecodeBytes / bytesPerPixel; }
};

// Read from the header alone; nothing for a picture that is decoded row by row.
std::optional<WholeDecode> wholeDecodeOf(const vips::VImage& header);
