#pragma once

#include <vips/vips8>

#include "resize_image.h"

// The first frame or page of the picture in the file `source`, scaled to exactly
// width × height (after a centre crop to those proportions when `fit` asks for it) and decoded
// into memory. Throws ResizeImageError.
vips::VImage decodeScaled(const QString& source, int width, int height,
                          std::optional<TInterpolationMode> mode,
                          PictureFit fit = PictureFit::Stretch);
