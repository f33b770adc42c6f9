// The SDL display's conversions to RGB agree with the memory display's, which
// the tool and the engine tests take as the reference picture of each format.
#ifdef KINEMOR_HAVE_SDL

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/memory/memory_display.h"
#include "platform/sdl/sdl_pixels.h"

namespace kinemor {
namespace {

TEST(SdlMemoryAgreement, EveryFormatConvertsToTheSameRgb) {
  struct Case {
    const char* name;
    PixelKind kind;
    PixelFormat format;
  };
  const Case cases[] = {
      {"pal8", PixelKind::kPal8, PixelFormatPal8()},
      {"555", PixelKind::kRgb555, PixelFormat555()},
      {"565", PixelKind::kRgb565, PixelFormat565()},
      {"888", PixelKind::kXrgb8888, PixelFormat888()},
      {"yuy2", PixelKind::kYuy2, PixelFormatYuy2()},
  };
  std::mt19937 random(7);
  PaletteEntry palette[256];
  uint8_t paletteRgb[256 * 3];
  for (int i = 0; i < 256; ++i) {
    palette[i] = PaletteEntry{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                              static_cast<uint8_t>(random()), 0};
    paletteRgb[3 * i] = palette[i].red;
    paletteRgb[3 * i + 1] = palette[i].green;
    paletteRgb[3 * i + 2] = palette[i].blue;
  }
  constexpr uint32_t kWidth = 256;
  for (const Case& c : cases) {
    const uint32_t bytes = BytesPerPixel(c.kind);
    std::vector<uint8_t> row(kWidth * bytes);
    for (uint8_t& b : row) b = static_cast<uint8_t>(random());
    // Every 5- and 6-bit field value and every palette index appears.
    for (uint32_t x = 0; x < kWidth && bytes <= 2 && c.kind != PixelKind::kYuy2; ++x) {
      const uint32_t v = x * (bytes == 1 ? 1 : 0x0101);
      std::memcpy(&row[x * bytes], &v, bytes);
    }
    PixelView view{row.data(), static_cast<int32_t>(row.size()), kWidth, 1, c.kind};
    std::vector<uint32_t> argb(kWidth);
    ConvertToArgb(view, palette, ColourKey{}, argb.data());
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t expected[3];
      PixelToRgb(c.format, row.data(), x, paletteRgb, expected);
      const int got[3] = {static_cast<int>((argb[x] >> 16) & 0xFF),
                          static_cast<int>((argb[x] >> 8) & 0xFF),
                          static_cast<int>(argb[x] & 0xFF)};
      for (int ch = 0; ch < 3; ++ch) {
        // Field expansion and the YUV products may round one step apart.
        EXPECT_LE(std::abs(got[ch] - expected[ch]), 1)
            << c.name << " pixel " << x << " channel " << ch;
      }
    }
  }
}

}  // namespace
}  // namespace kinemor

#endif  // KINEMOR_HAVE_SDL
