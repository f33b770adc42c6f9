// A memory display's configuration for tests: its size, pixel format and hardware caps.
#pragma once

#include <cstdint>

#include "platform/memory/memory_display.h"

namespace kinemor::test {

inline MemoryDisplayConfig DisplayConfig(uint32_t w, uint32_t h, PixelFormat format,
                                         uint32_t caps = 0) {
  MemoryDisplayConfig c;
  c.width = w;
  c.height = h;
  c.format = format;
  c.hardwareCaps = caps;
  return c;
}

}  // namespace kinemor::test
