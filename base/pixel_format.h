// Display pixel formats (8-bit palette, 5-6-5, 5-5-5, 8-8-8) and the set-up that
// gives a MovieDesc one and builds the colour tables for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/colour_tables.h"
#include "base/play_context.h"

namespace kinemor {

struct DisplayFormat {
  const char* name;
  int32_t bits[3];        // red, green, blue
  int32_t shifts[3];      // red, green, blue
  int32_t bitsPerPixel;   // as the MovieDesc records it: 8, 15, 16 or 24
  int32_t bytesPerPixel;  // storage of one display pixel
};

inline constexpr DisplayFormat kPal8{"pal8", {0, 0, 0}, {0, 0, 0}, 8, 1};
inline constexpr DisplayFormat kRgb565{"rgb565", {5, 6, 5}, {11, 5, 0}, 16, 2};
inline constexpr DisplayFormat kRgb555{"rgb555", {5, 5, 5}, {10, 5, 0}, 15, 2};
inline constexpr DisplayFormat kRgb888{"rgb888", {8, 8, 8}, {16, 8, 0}, 24, 4};

// Sets the fourth byte of each of `count` 4-byte pixels from p (the byte above
// 8-8-8's channels) to value, a word at a time.
inline void SetTopBytes(uint8_t* p, size_t count, uint8_t value) {
  const uint8_t low[4] = {0xFF, 0xFF, 0xFF, 0}, high[4] = {0, 0, 0, value};
  uint32_t keep, top;
  std::memcpy(&keep, low, 4);
  std::memcpy(&top, high, 4);
  for (size_t i = 0; i < count; ++i, p += 4) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    word = (word & keep) | top;
    std::memcpy(p, &word, 4);
  }
}

// Sets desc's pixel fields (channel bits and shifts, bits per pixel) for the format.
inline void SetPixelFormat(const DisplayFormat& f, MovieDesc* desc) {
  desc->redBits = f.bits[0];
  desc->greenBits = f.bits[1];
  desc->blueBits = f.bits[2];
  desc->redShift = f.shifts[0];
  desc->greenShift = f.shifts[1];
  desc->blueShift = f.shifts[2];
  desc->bitsPerPixel = f.bitsPerPixel;
}

// Sets desc's pixel fields for the format, points ctx at desc and builds every
// colour table of ctx (its own: other contexts keep theirs).
inline void UseFormat(const DisplayFormat& f, MovieDesc* desc, PlayContext* ctx) {
  SetPixelFormat(f, desc);
  ctx->desc = desc;
  BuildColourTables(ctx);
  BuildPackedTables(desc, &ctx->colour);
  BuildYuy2ClampTable(&ctx->colour);
}

}  // namespace kinemor
