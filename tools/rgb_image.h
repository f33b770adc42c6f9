// An 8-bit RGB picture as the encoding tools read and scale it.
#pragma once

#include <cstdint>
#include <vector>

namespace kinemor::tool {

// Pictures larger than this are refused before anything is allocated: no
// codec carries a side beyond 65535 or more than 2^23 pixels (KRN).
constexpr int32_t kMaxImageSide = 65535;
constexpr int64_t kMaxImagePixels = int64_t{1} << 24;

struct RgbImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel (r, g, b), rows packed
};

// Scales src to width x height: an area average where a side shrinks, a
// bilinear blend (pixel centres aligned) where it grows. Deterministic:
// integer arithmetic only.
void ScaleImage(const RgbImage& src, int32_t width, int32_t height, RgbImage* out);

}  // namespace kinemor::tool
