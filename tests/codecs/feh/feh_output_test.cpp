// FEH pixel output: the row writers' colours and dither halves, wide-pitch
// guarded destinations, the direct path's placement and clipping.
#include <algorithm>

#include "tests/codecs/feh/feh_bits_util.h"
#include "tests/codecs/feh/feh_test_util.h"

namespace kinemor {
namespace {

using feh_test::Decoder;
using feh_test::Format;
using feh_test::GuardedTarget;

// One unit: Cr, Cb, right luma, left luma.
std::vector<uint8_t> Unit(int cr, int cb, int right, int left) {
  return {static_cast<uint8_t>(cr), static_cast<uint8_t>(cb), static_cast<uint8_t>(right),
          static_cast<uint8_t>(left)};
}

// Returns the raw field, not scaled to 8 bits: a 5-bit channel reads as 0 to 31, so expected
// values must be reduced to the same width first.
uint32_t Field(const Format& f, uint32_t pixel, int c) {
  return (pixel >> f.shifts[c]) & ((1u << f.bits[c]) - 1);
}

TEST(FehOutputTest, GreyUnitsFollowTheLumaScaleWithRoundedLeftAndTruncatedRight) {
  // With Cb = Cr = 64 the channel levels are 2Y - 13 (red, blue) and 2Y - 15
  // (green), limited to 0..255.
  for (const Format& f : {kRgb565, kRgb555, kRgb888}) {
    Decoder d(f);
    FehChannelTables t;
    FehBuildChannelTables(&d.ctx.colour, &t);
    for (int y = 0; y <= 127; ++y) {
      SCOPED_TRACE(testing::Message() << f.name << " Y " << y);
      const std::vector<uint8_t> unit = Unit(64, 64, y, y);
      uint32_t px[2] = {};
      if (f.bytesPerPixel == 2) {
        // One unit makes two 16-bit pixels, read back here as one word. Taking the left pixel from
        // the low half relies on a little-endian host.
        uint32_t pair;
        FehWriteRow16(unit.data(), reinterpret_cast<uint8_t*>(&pair), 1, t);
        px[0] = pair & 0xFFFF;
        px[1] = pair >> 16;
      } else {
        FehWriteRow32(unit.data(), reinterpret_cast<uint8_t*>(px), 1, t);
      }
      const int levels[3] = {2 * y - 13, 2 * y - 15, 2 * y - 13};
      for (int c = 0; c < 3; ++c) {
        const int v = std::clamp(levels[c], 0, 255), n = f.bits[c];
        // Rounding adds half a step before the shift. At Y = 10 the red level is 7, so in 5 bits
        // the left pixel gets (7 + 4) >> 3 = 1 and the right one 7 >> 3 = 0. Eight-bit channels
        // skip this, as 7 - n would be a negative shift count.
        const uint32_t rounded =
            n == 8 ? v : std::min((v + (1 << (7 - n))) >> (8 - n), (1 << n) - 1);
        const uint32_t truncated = v >> (8 - n);
        EXPECT_EQ(Field(f, px[0], c), rounded) << c;
        EXPECT_EQ(Field(f, px[1], c), n == 8 ? rounded : truncated) << c;
      }
    }
  }
}

TEST(FehOutputTest, ExtremeChromaLimitsEachChannel) {
  Decoder d(kRgb888);
  FehChannelTables t;
  FehBuildChannelTables(&d.ctx.colour, &t);
  const struct {
    int cr, cb, y;
    int channel;
    uint32_t expected;
  } cases[] = {
      {0, 64, 0, 0, 0},        // red field below zero (wraps to 505): black, not full
      {127, 64, 127, 0, 255},  // red at its top
      {64, 0, 0, 2, 0},        // blue below zero
      {64, 127, 127, 2, 255}, {127, 127, 0, 1, 0},  // green below zero
      {0, 0, 127, 1, 255},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> unit = Unit(c.cr, c.cb, c.y, c.y);
    uint32_t px[2];
    FehWriteRow32(unit.data(), reinterpret_cast<uint8_t*>(px), 1, t);
    EXPECT_EQ(Field(kRgb888, px[0], c.channel), c.expected)
        << c.cr << " " << c.cb << " " << c.y;
  }
}

// A 32 x 16 test picture from the encoder.
std::vector<uint8_t> TestPicture(std::vector<uint8_t>* decoded) {
  // Coding is lossy, so the source scene can't serve for exact comparison. The encoder's own
  // record of the decoded picture can, and it doesn't depend on the decoder under test.
  FehEncoder e;
  std::vector<uint8_t> payload = e.EncodeKey(feh_test::Scene(32, 16, 0));
  *decoded = e.decoded();
  return payload;
}

TEST(FehOutputTest, WidePitchDestinationGetsEveryRowAndNothingElse) {
  std::vector<uint8_t> decoded;
  const std::vector<uint8_t> payload = TestPicture(&decoded);
  for (const Format& f : {kRgb565, kRgb555, kRgb888}) {
    SCOPED_TRACE(f.name);
    Decoder d(f);
    // The padding differs from the default 20 bytes of the second target, so the two pitches
    // differ and pixels are compared by coordinate. Render uses the same row writers, so this
    // checks where rows land, not their colours.
    GuardedTarget out(32, 16, f.bytesPerPixel, 36), expected(32, 16, f.bytesPerPixel);
    d.Decode(payload, FRAME_FEH_KEY, out.target());
    feh_test::Render(f, decoded, 32, 16, expected);
    EXPECT_TRUE(out.GuardsIntact());
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(out.Pixel(x, y), expected.Pixel(x, y));
    }
  }
}

TEST(FehOutputTest, DirectPathPlacesAndClipsThePicture) {
  std::vector<uint8_t> decoded;
  const std::vector<uint8_t> payload = TestPicture(&decoded);
  GuardedTarget ideal(32, 16, 2);
  {
    Decoder d;
    feh_test::Render(d.format, decoded, 32, 16, ideal);
  }
  // A negative origin means the destination starts inside the picture: with (-7, -3) its pixel (0,
  // 0) shows picture pixel (7, 3). With origin x = -1 the first visible column is picture column
  // 1, the right half of a unit, so a unit has to be split.
  const struct {
    const char* name;
    uint32_t flags;
    int32_t outputX, outputY;
    int32_t width, height;              // of the destination
    int32_t originX, originY, rowStep;  // where picture pixel (0, 0) lands
  } cases[] = {
      {"not direct: top-left, offsets ignored", 0, 5, 2, 40, 24, 0, 0, 1},
      {"direct at the output rectangle", MOVIE_DIRECT, 5, 2, 40, 24, 5, 2, 1},
      {"line doubling: every other row", MOVIE_DIRECT | MOVIE_LINE_DOUBLE, 3, 1, 40, 40, 3, 1, 2},
      {"line skipping", MOVIE_DIRECT | MOVIE_LINE_SKIP, 0, 0, 32, 32, 0, 0, 2},
      {"clipped left and top", MOVIE_DIRECT, -7, -3, 20, 10, -7, -3, 1},
      {"clipped right and bottom", MOVIE_DIRECT, 30, 20, 40, 24, 30, 20, 1},
      {"doubled rows clipped at the bottom", MOVIE_DIRECT | MOVIE_LINE_DOUBLE, 0, 4, 32, 20, 0, 4,
       2},
      {"odd clip of a pixel pair", MOVIE_DIRECT, -1, 0, 31, 16, -1, 0, 1},
      {"entirely outside", MOVIE_DIRECT, 50, 0, 40, 24, 50, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    d.desc.flags = c.flags;
    d.ctx.outputX = c.outputX;
    d.ctx.outputY = c.outputY;
    GuardedTarget out(c.width, c.height, 2);
    d.Decode(payload, FRAME_FEH_KEY, out.target());
    EXPECT_TRUE(out.GuardsIntact());
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        const int32_t px = x - c.originX, dy = y - c.originY;
        // The dy >= 0 test is needed besides the remainder: for dy = -2 and rowStep 2 the
        // remainder is 0 and the quotient -1 is below 16, so a row above the picture would count
        // as covered.
        const bool covered =
            px >= 0 && px < 32 && dy >= 0 && dy % c.rowStep == 0 && dy / c.rowStep < 16;
        if (covered) {
          ASSERT_EQ(out.Pixel(x, y), ideal.Pixel(px, dy / c.rowStep)) << x << "," << y;
        } else {
          ASSERT_TRUE(out.Untouched(x, y)) << x << "," << y;
        }
      }
    }
  }
}

TEST(FehOutputTest, NoOutputWithoutAMatchingPixelSize) {
  std::vector<uint8_t> decoded;
  const std::vector<uint8_t> payload = TestPicture(&decoded);
  // In the first case depth and target agree, but the row writers only produce 2-byte and 4-byte
  // pixels. In the others the target's pixel size contradicts the depth set in desc.
  const struct {
    int32_t bitsPerPixel, bytesPerPixel;
  } cases[] = {{8, 1}, {16, 4}, {24, 2}, {16, 1}};
  for (const auto& c : cases) {
    Decoder d;
    d.desc.bitsPerPixel = c.bitsPerPixel;
    GuardedTarget out(32, 16, c.bytesPerPixel);
    d.Decode(payload, FRAME_FEH_KEY, out.target());
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 32; ++x) ASSERT_TRUE(out.Untouched(x, y));
    }
    EXPECT_TRUE(out.GuardsIntact());
    // The picture is still decoded and kept.
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), d.ctx.fehReference));
  }
}

TEST(FehOutputTest, SizeThatIsNotWholeMacroblocksIsDecodedWholeAndShownCropped) {
  // A 20 x 10 header: two macroblocks decoded into 32 x 16 buffers, 20 x 10 shown.
  std::string bits;
  for (int m = 0; m < 2; ++m) bits += feh_test::FlatBlocks({90, 90, 90, 90, 64, 64});
  Decoder d;
  GuardedTarget out(20, 10, 2);
  d.Decode(feh_test::Frame(20, 10, bits), FRAME_FEH_KEY, out.target());
  EXPECT_EQ(d.ctx.fehWidth, 32);
  EXPECT_EQ(d.ctx.fehHeight, 16);
  EXPECT_TRUE(out.GuardsIntact());
  // Pixels are compared by column parity because left and right halves round differently even in a
  // flat picture: luma 90 gives a red level of 167, which is 21 on the left and 20 on the right in
  // 5 bits.
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(out.Pixel(x, y), out.Pixel(x & 1, 0));
  }
  // The loop above compares the target only with itself, so this confirms that the last visible
  // pixel was really written.
  EXPECT_FALSE(out.Untouched(19, 9));
}

}  // namespace
}  // namespace kinemor
