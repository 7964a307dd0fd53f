#include "picture_decode_memory.h"

#include <string_view>

using vips::VImage;

namespace {

int intField(const VImage& header, const char* name) {
  return header.get_typeof(name) == 0 ? 0 : header.get_int(name);
}

std::string_view loaderOf(const VImage& header) {
  if (header.get_typeof("vips-loader") == 0) return {};
  std::string_view loader = header.get_string("vips-loader");
  if (const auto end = loader.find('_'); end != std::string_view::npos)
    loader = loader.substr(0, end);
  return loader;
}

int bytesPerSample(const VImage& header) { return int(vips_format_sizeof(header.format())); }

}  // namespace

std::optional<WholeDecode> wholeDecodeOf(const VImage& header) {
  const std::string_view loader = loaderOf(header);
  const int bands = header.bands();
  // libjpeg keeps every DCT coefficient (two bytes) of every component of a picture in several
  // scans; subsampled chroma would take less, counted as full to stay on the safe side.
  if (loader == "jpegload" && intField(header, "jpeg-multiscan") != 0)
    return WholeDecode{QStringLiteral("aşamalı JPEG"), 2 * bands};
  // An interlaced PNG is expanded into the whole decoded picture before its first row.
  if (loader == "pngload" && intField(header, "interlaced") != 0)
    return WholeDecode{QStringLiteral("geçmeli PNG"), bands * bytesPerSample(header)};
  // Frames are drawn on a canvas of four bytes a pixel.
  if (loader == "gifload") return WholeDecode{QStringLiteral("GIF"), 4};
  // The decoded frame and the canvas it is drawn on, four bytes a pixel each.
  if (loader == "webpload") return WholeDecode{QStringLiteral("WebP"), 8};
  // The decoder's colour planes and the converted picture; twice that above 8 bits a sample.
  if (loader == "heifload")
    return WholeDecode{QStringLiteral("HEIF"), intField(header, "heif-bitdepth") > 8 ? 12 : 6};
  return std::nullopt;
}
