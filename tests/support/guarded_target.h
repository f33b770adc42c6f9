// A decoder destination for tests: rows padded to a pitch wider than the
// pixels, guard bytes before the first row and after the last, and checks that
// nothing outside the pixels was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/output_target.h"

namespace kinemor::test {

// width x height pixels of bytesPerPixel bytes; every byte starts as kFill.
class GuardedTarget {
 public:
  static constexpr uint8_t kFill = 0xA5;

  // padding: bytes past each row's pixels. Before the first row and after the
  // last stand guardRows whole pitches and guardBytes more.
  GuardedTarget(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t padding = 12,
                int32_t guardRows = 0, int32_t guardBytes = 64)
      : width_(width),
        height_(height),
        bpp_(bytesPerPixel),
        pitch_(width * bytesPerPixel + padding),
        lead_(static_cast<size_t>(guardRows) * pitch_ + guardBytes),
        bytes_(2 * lead_ + static_cast<size_t>(pitch_) * height, kFill) {}

  OutputTarget target() {
    OutputTarget t;
    t.base = bytes_.data() + lead_;
    t.pitch = pitch_;
    t.width = width_;
    t.height = height_;
    t.bytesPerPixel = bpp_;
    return t;
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  const uint8_t* Row(int32_t y) const {
    return bytes_.data() + lead_ + static_cast<size_t>(y) * pitch_;
  }
  // Pixel (x, y), its bytesPerPixel bytes read as a little-endian number.
  uint32_t Pixel(int32_t x, int32_t y) const {
    uint32_t v = 0;
    std::memcpy(&v, Row(y) + static_cast<size_t>(x) * bpp_, bpp_);
    return v;
  }
  // True when pixel (x, y) still holds kFill in every byte.
  bool Untouched(int32_t x, int32_t y) const {
    const uint8_t* p = Row(y) + static_cast<size_t>(x) * bpp_;
    for (int32_t i = 0; i < bpp_; ++i) {
      if (p[i] != kFill) return false;
    }
    return true;
  }
  // True when every byte outside bytes [x0, x1) of rows [y0, y1) still holds
  // kFill: the guards, the row padding and the rest of the rows.
  bool UntouchedOutside(int64_t x0, int64_t x1, int32_t y0, int32_t y1) const {
    for (size_t i = 0; i < bytes_.size(); ++i) {
      const int64_t rel = static_cast<int64_t>(i) - static_cast<int64_t>(lead_);
      const bool inside = rel >= 0 && rel / pitch_ >= y0 && rel / pitch_ < y1 &&
                          rel % pitch_ >= x0 && rel % pitch_ < x1;
      if (!inside && bytes_[i] != kFill) return false;
    }
    return true;
  }
  // True when no byte outside the pixels was written.
  bool GuardsIntact() const {
    return UntouchedOutside(0, static_cast<int64_t>(width_) * bpp_, 0, height_);
  }
  // True when the pixels of every row equal other's.
  bool RowsEqual(const GuardedTarget& other) const {
    const size_t rowBytes = static_cast<size_t>(width_) * bpp_;
    for (int32_t y = 0; y < height_; ++y) {
      if (std::memcmp(Row(y), other.Row(y), rowBytes) != 0) return false;
    }
    return true;
  }

 private:
  int32_t width_, height_, bpp_, pitch_;
  size_t lead_;  // bytes before the first row
  std::vector<uint8_t> bytes_;
};

}  // namespace kinemor::test
