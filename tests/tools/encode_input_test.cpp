// The encode command's input helpers: file-name patterns, the scaler and palettes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tools/frame_source.h"
#include "tools/palette.h"
#include "tools/rgb_image.h"

namespace kinemor::tool {
namespace {

TEST(ExpandPattern, TakesOneDecimalConversionOnly) {
  struct Case {
    const char* pattern;
    int64_t n;
    const char* name;  // null: the pattern is refused
  } cases[] = {
      {"frame_%05d.png", 42, "frame_00042.png"},
      {"f%d.png", 7, "f7.png"},
      {"f%3d.png", 7, "f  7.png"},
      {"100%%_%02d.png", 3, "100%_03.png"},
      {"f%05d.png", 1234567, "f1234567.png"},  // wider than asked: all digits
      {"f%s.png", 1, nullptr},                 // only d conversions
      {"f%d_%d.png", 1, nullptr},              // one conversion
      {"f%n.png", 1, nullptr},
      {"f%-5d.png", 1, nullptr},
      {"f%999999999d.png", 1, nullptr},  // no absurd widths
      {"plain.png", 1, nullptr},         // no conversion at all
      {"f%", 1, nullptr},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(ExpandPattern(c.pattern, c.n, &name), c.name != nullptr) << c.pattern;
    if (c.name != nullptr) {
      EXPECT_EQ(name, c.name) << c.pattern;
    }
  }
}

RgbImage Image(int32_t w, int32_t h, uint8_t (*pixel)(int32_t x, int32_t y, int c)) {
  RgbImage image{w, h, std::vector<uint8_t>(3 * static_cast<size_t>(w) * h)};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c)
        image.rgb[3 * (static_cast<size_t>(y) * w + x) + c] = pixel(x, y, c);
    }
  }
  return image;
}

TEST(ScaleImage, AveragesDownBlendsUpAndKeepsFlatAreas) {
  // Halving averages each 2 x 2 group exactly.
  const RgbImage checker = Image(8, 6, [](int32_t x, int32_t y, int c) -> uint8_t {
    return static_cast<uint8_t>(((x + y) % 2) * 200 + c);
  });
  RgbImage half;
  ScaleImage(checker, 4, 3, &half);
  for (size_t i = 0; i < half.rgb.size(); ++i) EXPECT_EQ(half.rgb[i], 100 + i % 3) << i;
  // A flat picture stays flat at any size, up or down.
  const RgbImage flat = Image(7, 5, [](int32_t, int32_t, int c) -> uint8_t { return 50 + 60 * c; });
  for (const auto& [w, h] : {std::pair{3, 2}, std::pair{20, 11}, std::pair{7, 13}}) {
    RgbImage out;
    ScaleImage(flat, w, h, &out);
    ASSERT_EQ(out.rgb.size(), 3u * w * h);
    for (size_t i = 0; i < out.rgb.size(); ++i) EXPECT_EQ(out.rgb[i], 50 + 60 * (i % 3));
  }
  // Growing a ramp gives values between its neighbours, in order.
  const RgbImage ramp = Image(4, 1, [](int32_t x, int32_t, int) -> uint8_t { return 60 * x; });
  RgbImage wide;
  ScaleImage(ramp, 16, 1, &wide);
  for (int32_t x = 1; x < 16; ++x) EXPECT_GE(wide.rgb[3 * x], wide.rgb[3 * (x - 1)]);
  EXPECT_EQ(wide.rgb[0], 0);
  EXPECT_EQ(wide.rgb[3 * 15], 180);
}

TEST(Palette, ExactWhereTheColoursFitNearestOtherwise) {
  const RgbImage few = Image(16, 16, [](int32_t x, int32_t y, int c) -> uint8_t {
    return static_cast<uint8_t>(((x / 4) * 4 + y / 4) * 16 + c);
  });
  const std::vector<uint8_t> palette = MakePalette({&few});
  EXPECT_EQ(palette.size(), 3u * 16);
  PaletteMapper exact(palette);
  std::vector<uint8_t> indices(256);
  exact.Map(few, indices.data());
  for (size_t i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(palette[3 * indices[i] + c], few.rgb[3 * i + c]);
  }
  // 4096 colours: 256 entries, every pixel within a few levels of its colour.
  const RgbImage many = Image(64, 64, [](int32_t x, int32_t y, int c) -> uint8_t {
    return static_cast<uint8_t>(c == 0 ? x * 4 : c == 1 ? y * 4 : (x + y) * 2);
  });
  const std::vector<uint8_t> cut = MakePalette({&many});
  EXPECT_EQ(cut.size(), 3u * 256);
  PaletteMapper nearest(cut);
  std::vector<uint8_t> mapped(64 * 64);
  nearest.Map(many, mapped.data());
  double error = 0;
  for (size_t i = 0; i < mapped.size(); ++i) {
    for (int c = 0; c < 3; ++c) error += std::abs(cut[3 * mapped[i] + c] - many.rgb[3 * i + c]);
  }
  EXPECT_LT(error / (3 * 64 * 64), 8.0);
}

}  // namespace
}  // namespace kinemor::tool
