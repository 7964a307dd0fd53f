#pragma once

#include <QString>

namespace vips {
class VError;
}

// Starts libvips once per program: loaders and savers that libvips marks untrusted are blocked
// and the operation cache is off. Throws ResizeImageError when libvips cannot start.
void startVips();

// libvips' message for a failure, one line, and clears libvips' error buffer.
QString vipsErrorText(const vips::VError& error);
