// Display formats and table set-up shared by the BLW and transform tests.
#pragma once

#include <cstdint>

#include "engine/play_context.h"
#include "video/colour_tables.h"

namespace kinemor::testing {

struct PixelFormat {
  const char* name;
  int32_t bits[3];    // red, green, blue
  int32_t shifts[3];  // red, green, blue
  int32_t bitsPerPixel;
};

inline constexpr PixelFormat k565{"565", {5, 6, 5}, {11, 5, 0}, 16};
inline constexpr PixelFormat k555{"555", {5, 5, 5}, {10, 5, 0}, 15};
inline constexpr PixelFormat k888{"888", {8, 8, 8}, {16, 8, 0}, 24};

// Sets desc's pixel fields for the format and builds every colour table.
inline void UseFormat(const PixelFormat& f, MovieDesc* desc, PlayContext* ctx) {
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
inline int32_t Channel(const PixelFormat& f, uint32_t pixel, int c) {
  const uint32_t mask = (1u << f.bits[c]) - 1;
  const uint32_t v = (pixel >> f.shifts[c]) & mask;
  return static_cast<int32_t>((v * 255 + mask / 2) / mask);
}

}  // namespace kinemor::testing
