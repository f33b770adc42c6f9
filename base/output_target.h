// OutputTarget: where a decoder writes one frame.
//
// A leaf header (standard headers only). base is the top-left byte of the
// locked surface or buffer; the picture's own position (outputX, outputY of
// the PlayContext) is added by the decoders that honour it. width, height and
// bytesPerPixel describe the whole destination: every writer stays inside
// [0, width) x [0, height) of it, whatever the frame header says.
#pragma once

#include <cstdint>

namespace kinemor {

struct OutputTarget {
  uint8_t* base = nullptr;
  int32_t pitch = 0;          // bytes from one row to the next (may be doubled for line skip)
  int32_t width = 0;          // pixels per row of the destination
  int32_t height = 0;         // rows of the destination
  int32_t bytesPerPixel = 0;  // 1, 2 or 4 (YUY2: 2)
};

// True when the rectangle [x, x + w) x [y, y + h) lies inside the target,
// with rows rowStep pitches apart (2 for line-skipped output).
inline bool TargetHolds(const OutputTarget& t, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (t.base == nullptr || x < 0 || y < 0 || w < 0 || h < 0) return false;
  return static_cast<int64_t>(x) + w <= t.width && static_cast<int64_t>(y) + h <= t.height;
}

}  // namespace kinemor
