// Display formats and table set-up shared by the BLW and transform tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/play_context.h"
#include "video/colour_tables.h"
#include "video/output_target.h"

namespace kinemor::testing {

struct DisplayFormat {
  const char* name;
  int32_t bits[3];    // red, green, blue
  int32_t shifts[3];  // red, green, blue
  int32_t bitsPerPixel;
};

inline constexpr DisplayFormat k565{"565", {5, 6, 5}, {11, 5, 0}, 16};
inline constexpr DisplayFormat k555{"555", {5, 5, 5}, {10, 5, 0}, 15};
inline constexpr DisplayFormat k888{"888", {8, 8, 8}, {16, 8, 0}, 24};

// Sets desc's pixel fields for the format and builds every colour table.
inline void UseFormat(const DisplayFormat& f, MovieDesc* desc, PlayContext* ctx) {
  desc->redBits = f.bits[0];
  desc->greenBits = f.bits[1];
  desc->blueBits = f.bits[2];
  desc->redShift = f.shifts[0];
  desc->greenShift = f.shifts[1];
  desc->blueShift = f.shifts[2];
  desc->bitsPerPixel = f.bitsPerPixel;
  ctx->desc = desc;
  BuildColourTables(ctx);
  BuildPackedTables(desc);
  BuildYuy2ClampTable();
}

// Channel c (0 red, 1 green, 2 blue) of a display pixel, scaled to 0..255.
inline int32_t Channel(const DisplayFormat& f, uint32_t pixel, int c) {
  const uint32_t mask = (1u << f.bits[c]) - 1;
  const uint32_t v = (pixel >> f.shifts[c]) & mask;
  return static_cast<int32_t>((v * 255 + mask / 2) / mask);
}

// A destination of width x height pixels whose rows are padded to a wider
// pitch, with guard bytes before and after; every byte starts as kFill.
class GuardedTarget {
 public:
  static constexpr uint8_t kFill = 0xA5;
  static constexpr int32_t kGuard = 64;

  GuardedTarget(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t padding = 12)
      : width_(width),
        height_(height),
        bpp_(bytesPerPixel),
        pitch_(width * bytesPerPixel + padding),
        bytes_(2 * kGuard + static_cast<size_t>(pitch_) * height, kFill) {}

  OutputTarget target() {
    OutputTarget t;
    t.base = bytes_.data() + kGuard;
    t.pitch = pitch_;
    t.width = width_;
    t.height = height_;
    t.bytesPerPixel = bpp_;
    return t;
  }
  int32_t pitch() const { return pitch_; }
  // Pixel (x, y) of the destination, read as bpp_ bytes.
  uint32_t Pixel(int32_t x, int32_t y) const {
    uint32_t v = 0;
    std::memcpy(&v, bytes_.data() + kGuard + static_cast<size_t>(y) * pitch_ + x * bpp_, bpp_);
    return v;
  }
  // True when the guards, the row padding and every pixel outside rows
  // [0, height) x columns [0, width) still hold kFill: nothing was written
  // outside the destination.
  bool OutsideUntouched() const {
    for (size_t i = 0; i < bytes_.size(); ++i) {
      const int64_t offset = static_cast<int64_t>(i) - kGuard;
      const bool inside = offset >= 0 && offset < static_cast<int64_t>(pitch_) * height_ &&
                          offset % pitch_ < width_ * bpp_;
      if (!inside && bytes_[i] != kFill) return false;
    }
    return true;
  }
  // True when pixel (x, y) still holds kFill in every byte.
  bool Untouched(int32_t x, int32_t y) const {
    const uint8_t* p = bytes_.data() + kGuard + static_cast<size_t>(y) * pitch_ + x * bpp_;
    for (int32_t i = 0; i < bpp_; ++i) {
      if (p[i] != kFill) return false;
    }
    return true;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  int32_t width_, height_, bpp_, pitch_;
  std::vector<uint8_t> bytes_;
};

}  // namespace kinemor::testing
