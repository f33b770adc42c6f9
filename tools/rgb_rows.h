// RgbRows: rows of a display pixel format as 8-bit red, green, blue, fast.
//
// The same values as PixelToRgb (platform/memory/memory_display.h) gives pixel by pixel,
// with the per-format work (channel shifts, scaling tables) done once at construction.
// A null format means pixels that are RGB already (3 bytes each).
#pragma once

#include <array>
#include <cstdint>

#include "platform/display.h"

namespace kinemor::tool {

class RgbRows {
 public:
  explicit RgbRows(const PixelFormat* format);

  // Bytes of one source pixel (3 for RGB; 1, 2 or 4 for a display format).
  int32_t bytesPerPixel() const { return bytes_; }

  // width pixels of row as 3 bytes each into rgb. paletteRgb (256 red, green, blue
  // triples) is used by 8-bit formats; without one the index shows as grey.
  void Convert(const uint8_t* row, int32_t width, const uint8_t* paletteRgb, uint8_t* rgb) const;

 private:
  enum class Kind { kRgb, kPal8, kYuy2, kMasks };
  struct Channel {
    uint32_t mask = 0;
    int32_t shift = 0;
    int32_t bits = 0;
    std::array<uint8_t, 256> level{};  // for bits <= 8: the field's value scaled to 0..255
  };
  uint8_t Level(const Channel& c, uint32_t value) const;

  Kind kind_ = Kind::kRgb;
  int32_t bytes_ = 3;
  Channel channels_[3];
};

}  // namespace kinemor::tool
