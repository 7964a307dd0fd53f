#pragma once

#include <vips/vips8>

#include "resize_image.h"

// The picture in the file format of `type`, with encoder defaults and no metadata. Throws
// ResizeImageError.
QByteArray encodePicture(vips::VImage picture, TEncoderType type);
