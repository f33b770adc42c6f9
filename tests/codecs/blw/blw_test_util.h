// Display formats, guarded destinations and pixel channels for the BLW and transform tests.
#pragma once

#include <cstdint>

#include "base/pixel_format.h"
#include "tests/support/guarded_target.h"

namespace kinemor::testing {

using test::GuardedTarget;

// Channel c (0 red, 1 green, 2 blue) of a display pixel, scaled to 0..255.
inline int32_t Channel(const DisplayFormat& f, uint32_t pixel, int c) {
  const uint32_t mask = (1u << f.bits[c]) - 1;
  const uint32_t v = (pixel >> f.shifts[c]) & mask;
  return static_cast<int32_t>((v * 255 + mask / 2) / mask);
}

}  // namespace kinemor::testing
