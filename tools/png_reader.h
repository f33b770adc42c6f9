// Reads PNG files as 8-bit RGB (through libpng), for the encoding tools.
#pragma once

#include <string>

#include "tools/rgb_image.h"

namespace kinemor::tool {

// Any PNG colour type and depth becomes 8-bit RGB (alpha dropped, 16-bit
// samples cut to their high byte). False with a one-line reason in *error
// for a missing, damaged or oversized file (no side above kMaxImageSide, no
// more than kMaxImagePixels).
bool ReadPngRgb(const std::string& path, RgbImage* image, std::string* error);

}  // namespace kinemor::tool
