// RgbRows gives, row by row, exactly what PixelToRgb gives pixel by pixel.
#include "tools/rgb_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/memory/memory_display.h"

namespace kinemor::tool {
namespace {

TEST(RgbRows, SameAsPixelToRgbForEveryFormat) {
  struct Case {
    const char* name;
    PixelFormat format;
  };
  const Case cases[] = {
      {"pal8", PixelFormatPal8()}, {"555", PixelFormat555()},   {"565", PixelFormat565()},
      {"888", PixelFormat888()},   {"yuy2", PixelFormatYuy2()},
  };
  // A fixed seed gives the same palette and rows on each run, so a mismatch can be reproduced.
  std::mt19937 random(7);
  std::vector<uint8_t> palette(768);
  for (uint8_t& b : palette) b = static_cast<uint8_t>(random());
  for (const Case& c : cases) {
    const RgbRows rows(&c.format);
    for (const int32_t width : {1, 2, 7, 64}) {  // odd widths: YUY2's last pair is half used
      // Four bytes per pixel cover the widest format, and the spare pixel leaves room for the
      // whole last YUY2 pair: width 7 reads four pairs, 16 bytes, from a row of 32.
      std::vector<uint8_t> row(static_cast<size_t>(width + 1) * 4);
      for (uint8_t& b : row) b = static_cast<uint8_t>(random());
      // Each format runs with and without a palette, so both functions must also agree on what a
      // missing palette gives for pal8.
      for (const uint8_t* pal :
           {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(palette.data())}) {
        std::vector<uint8_t> got(static_cast<size_t>(width) * 3), want(got.size());
        rows.Convert(row.data(), width, pal, got.data());
        for (int32_t x = 0; x < width; ++x) {
          PixelToRgb(c.format, row.data(), static_cast<uint32_t>(x), pal, &want[x * 3]);
        }
        EXPECT_EQ(got, want) << c.name << " width " << width << (pal ? " palette" : "");
      }
    }
  }
  // With a null format two pixels are six bytes in and the same six out.
  const RgbRows rgb(nullptr);  // already RGB: copied
  const uint8_t in[6] = {1, 2, 3, 4, 5, 6};
  uint8_t out[6] = {};
  rgb.Convert(in, 2, nullptr, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(in, in + 6));
}

}  // namespace
}  // namespace kinemor::tool
