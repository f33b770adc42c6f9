// KRN pixel output: pixel tables, every display form, position and clipping.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/krn/krn.h"
#include "codecs/krn/krn_encoder.h"
#include "codecs/krn/krn_internal.h"
#include "tests/codecs/krn/krn_test_util.h"

namespace kinemor {
namespace {

using Bytes = std::vector<uint8_t>;
using krn_test::Format;
using krn_test::GuardedTarget;
using krn_test::Player;

// Slot 200 alone is filled, so slot 0 stands for palette entries left black. Each channel loses
// its low bits and is shifted into place: for 5-6-5 and (8, 4, 8), 8 >> 3 = 1 goes to bit 11, 4 >>
// 2 = 1 to bit 5 and 8 >> 3 = 1 to bit 0, which gives 0x0821.
TEST(KrnBuildPixelTable, EntriesForEachDisplayFormat) {
  struct Case {
    Format format;
    // At 16 bits a doubled entry holds the pixel in both halves, so one 32-bit store writes both
    // copies.
    bool doubleX;
    uint8_t r, g, b;
    uint32_t expected;
  } cases[] = {
      {kRgb565, false, 255, 255, 255, 0xFFFF},
      {kRgb565, false, 255, 0, 0, 0xF800},
      {kRgb565, false, 8, 4, 8, 0x0821},
      {kRgb565, false, 7, 3, 7, 0x0000},  // low bits dropped
      {kRgb555, false, 255, 0, 0, 0x7C00},
      {kRgb555, false, 0, 255, 8, 0x03E1},
      {kRgb565, true, 255, 0, 0, 0xF800F800},
      {kRgb555, true, 0, 0, 255, 0x001F001F},
      {kRgb888, false, 1, 2, 3, 0x010203},
      {kRgb888, true, 1, 2, 3, 0x010203},  // never doubled above 16 bits
  };
  for (const Case& c : cases) {
    Player player;
    player.SetFormat(c.format);
    // The flag has to be set before the table is built, because it decides the form of the
    // entries.
    if (c.doubleX) player.desc.flags |= MOVIE_DOUBLE_X;
    player.desc.paletteRgb[200][0] = c.r;
    player.desc.paletteRgb[200][1] = c.g;
    player.desc.paletteRgb[200][2] = c.b;
    KrnBuildPixelTable(&player.ctx);
    EXPECT_EQ(player.desc.pixelTable[200], c.expected)
        << c.format.name << (c.doubleX ? " doubled " : " ") << int{c.r} << "," << int{c.g} << ","
        << int{c.b};
    EXPECT_EQ(player.desc.pixelTable[0], 0u);  // a black slot
  }
}

TEST(KrnBuildPixelTable, OddChannelDescriptionsStayDefined) {
  // Caller-supplied formats (user buffers) are not trusted to be sensible.
  Player player;
  // A red width above 8 scales up: 0xFF << 2 = 0x3FC, then << 20. Zero or negative widths must add
  // nothing, and the shifts of 40 and -1 must never reach a C++ shift operator, where they would
  // be undefined on a 32-bit value.
  player.desc.bitsPerPixel = 32;
  player.desc.redBits = 10;
  player.desc.redShift = 20;
  player.desc.greenBits = 0;
  player.desc.greenShift = 40;
  player.desc.blueBits = -3;
  player.desc.blueShift = -1;
  player.desc.paletteRgb[1][0] = 0xFF;
  player.desc.paletteRgb[1][1] = 0xFF;
  player.desc.paletteRgb[1][2] = 0xFF;
  KrnBuildPixelTable(&player.ctx);
  EXPECT_EQ(player.desc.pixelTable[1], 0x3FCu << 20);
}

TEST(KrnDoublePixels, EachByteTwice) {
  const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8};
  // 18 bytes are one guard, 16 of output and one guard. Starting at offset 1 also gives the
  // routine an unaligned destination.
  Bytes dst(18, 0xEE);
  KrnDoublePixels(src.data(), dst.data() + 1, 8);
  EXPECT_EQ(dst, (Bytes{0xEE, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 0xEE}));
}

// What one source pixel of the given index becomes at the destination, as
// bytes: the definition the writer must meet.
Bytes Representation(const Player& player, uint8_t index) {
  // Works from the palette and channel layout, not from pixelTable, so a wrong table shows up as
  // wrong output instead of being copied into the expectation. Channel widths must be at most 8
  // here, since 8 - bits is used as a shift count.
  const MovieDesc& d = player.desc;
  const bool doubleX = (d.flags & MOVIE_DOUBLE_X) != 0;
  if (d.bitsPerPixel == 8) return doubleX ? Bytes{index, index} : Bytes{index};
  const uint8_t* rgb = d.paletteRgb[index];
  const uint32_t p = ((rgb[0] >> (8 - d.redBits)) << d.redShift) |
                     ((rgb[1] >> (8 - d.greenBits)) << d.greenShift) |
                     ((rgb[2] >> (8 - d.blueBits)) << d.blueShift);
  // Above 16 bits a pixel is four bytes, low byte first, and MOVIE_DOUBLE_X has no effect,
  // matching the undoubled table entry.
  if (d.bitsPerPixel > 16) {
    return {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
            static_cast<uint8_t>(p >> 24)};
  }
  const Bytes one = {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8)};
  return doubleX ? Bytes{one[0], one[1], one[0], one[1]} : one;
}

struct Layout {
  const Format* format;
  bool doubleX;
};

const Layout kLayouts[] = {
    {&kPal8, false},   {&kPal8, true},    {&kRgb565, false},
    {&kRgb565, true},  {&kRgb555, false}, {&kRgb555, true},
    {&kRgb888, false}, {&kRgb888, true},
};

std::string Name(const Layout& l, int32_t w) {
  return std::string(l.format->name) + (l.doubleX ? " doubled" : "") + " width " +
         std::to_string(w);
}

// A player with a decoded w x h noise picture and its pixel table.
void Prepare(Player* player, const Layout& l, int32_t w, int32_t h, uint32_t seed) {
  // Order matters: the key frame loads the palette, and the table is then built from that palette,
  // the format and the doubling flag. The flag is OR-ed in, so flags a test sets beforehand
  // survive. A failed ASSERT_TRUE leaves only this helper; the calling test carries on.
  player->SetFormat(*l.format);
  if (l.doubleX) player->desc.flags |= MOVIE_DOUBLE_X;
  const Bytes palette = krn_test::Palette(256);
  const Bytes picture = krn_test::NoisePicture(w, h, seed);
  ASSERT_TRUE(player->Key(KrnEncodeKeyFrame(w, h, picture.data(), palette.data(), 256)));
  if (l.format->bitsPerPixel != 8) KrnBuildPixelTable(&player->ctx);
}

// Checks the target against the picture placed with its top-left byte at
// (x0 bytes, y0 rows), clipped to the target, and that nothing else changed.
void ExpectPlaced(const Player& player, const GuardedTarget& target, int32_t targetWidthBytes,
                  int32_t targetHeight, int64_t x0, int64_t y0, const std::string& what) {
  const int32_t w = player.ctx.krnWidth;
  const int32_t h = player.ctx.krnHeight;
  const Bytes picture = player.Picture();
  // u is the number of target bytes per source pixel: 1 or 2 at 8 bits, 2 or 4 at 16 bits, 4 above
  // that.
  const int64_t u = static_cast<int64_t>(Representation(player, 0).size());
  for (int32_t y = 0; y < h; ++y) {
    const int64_t ty = y0 + y;
    if (ty < 0 || ty >= targetHeight) continue;
    for (int32_t x = 0; x < w; ++x) {
      const Bytes rep = Representation(player, picture[y * w + x]);
      // Clipping is judged byte by byte, so a doubled pixel may be cut in half. With doubled 5-6-5
      // and x0 = -2, bytes 0 and 1 of pixel 0 fall outside, and bytes 2 and 3 land at target bytes
      // 0 and 1.
      for (int64_t k = 0; k < u; ++k) {
        const int64_t tx = x0 + x * u + k;
        if (tx < 0 || tx >= targetWidthBytes) continue;
        ASSERT_EQ(target.Row(static_cast<int32_t>(ty))[tx], rep[k])
            << what << ": pixel " << x << "," << y << " byte " << k;
      }
    }
  }
  // The same placement as a clipped rectangle, for the guard check. For a picture wholly outside,
  // right can be less than left (x0 = -100, 16 bytes wide: left 0, right -84); that must count as
  // an empty rectangle, so the whole target has to be untouched.
  const int64_t left = std::max<int64_t>(x0, 0);
  const int64_t right = std::min<int64_t>(x0 + w * u, targetWidthBytes);
  const int64_t top = std::max<int64_t>(y0, 0);
  const int64_t bottom = std::min<int64_t>(y0 + h, targetHeight);
  EXPECT_TRUE(
      target.UntouchedOutside(left, right, static_cast<int32_t>(top), static_cast<int32_t>(bottom)))
      << what;
}

TEST(KrnWriteFrame, EveryDisplayFormIntoAWiderPitch) {
  for (const Layout& l : kLayouts) {
    for (int32_t w : {16, 24, 12, 5, 1}) {  // tails of 4 and of 1-7 pixels too
      Player player;
      Prepare(&player, l, w, 3, static_cast<uint32_t>(w));
      const int32_t bpp = l.format->bytesPerPixel;
      // The target is exactly as wide as the output, so nothing is clipped and any byte written
      // past a row counts as an error.
      const int32_t pixelsPerSource = (l.doubleX && bpp < 4) ? 2 : 1;
      GuardedTarget target(w * pixelsPerSource, 3, bpp);
      KrnWriteFrame(&player.ctx, target.target());
      ExpectPlaced(player, target, w * pixelsPerSource * bpp, 3, 0, 0, Name(l, w));
    }
  }
}

// 15/16-bit output must follow the pixel table as it is at each frame,
// whether KrnBuildPixelTable or anything else changed it.
TEST(KrnWriteFrame, SixteenBitPixelsFollowEveryChangeOfThePixelTable) {
  constexpr int32_t kW = 40, kH = 4;  // whole groups of 8 and a tail of 8
  Player player;
  Prepare(&player, {&kRgb565, false}, kW, kH, 11);
  GuardedTarget target(kW, kH, 2);
  // Expected bytes come from pixelTable itself, since the entries written below no longer
  // correspond to the palette and Representation would not apply.
  auto expectTable = [&](const char* what) {
    const Bytes picture = player.Picture();
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const uint32_t p = player.desc.pixelTable[picture[y * kW + x]];
        ASSERT_EQ(target.Row(y)[2 * x], static_cast<uint8_t>(p)) << what << " " << x << "," << y;
        ASSERT_EQ(target.Row(y)[2 * x + 1], static_cast<uint8_t>(p >> 8)) << what;
      }
    }
    EXPECT_TRUE(target.UntouchedOutside(0, 2 * kW, 0, kH)) << what;
  };
  KrnWriteFrame(&player.ctx, target.target());
  expectTable("built table");
  // The upper halves are deliberately nonzero: undoubled output may use only the low 16 bits of an
  // entry.
  for (uint32_t i = 0; i < 256; ++i) player.desc.pixelTable[i] = (i * 0x9E37u) ^ 0xABCD0000u;
  KrnWriteFrame(&player.ctx, target.target());
  expectTable("table written directly");
  // The index is taken from the picture, at row 1, column 3, so the changed entry is certain to be
  // visible. Only bit 8 flips, which alters just the high byte of the pixel.
  player.desc.pixelTable[player.Picture()[kW + 3]] ^= 0x0100;  // one entry
  KrnWriteFrame(&player.ctx, target.target());
  expectTable("one entry changed");
  for (uint32_t& p : player.desc.pixelTable) p = 0;
  KrnWriteFrame(&player.ctx, target.target());
  expectTable("all black");

  // A player that never built its table writes its all-black table.
  Player fresh;
  // This key frame brings a palette, but KrnBuildPixelTable is not called, so zero output shows
  // that the writer reads the table and not the palette.
  fresh.SetFormat(kRgb565);
  const Bytes picture = krn_test::NoisePicture(kW, kH, 3);
  const Bytes palette = krn_test::Palette(256);
  ASSERT_TRUE(fresh.Key(KrnEncodeKeyFrame(kW, kH, picture.data(), palette.data(), 256)));
  GuardedTarget black(kW, kH, 2);
  KrnWriteFrame(&fresh.ctx, black.target());
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < 2 * kW; ++x) ASSERT_EQ(black.Row(y)[x], 0) << x << "," << y;
  }
}

// The SIMD pair writer gives the scalar one's bytes at every row length.
TEST(KrnWritePairs, SimdMatchesScalar) {
  std::mt19937 rng(21);
  std::vector<uint32_t> table(256), pairs(65536);
  for (auto& t : table) t = static_cast<uint32_t>(rng());
  // A pair index is two source bytes read low byte first, and the entry holds the first pixel in
  // its low half. Source bytes 0x12, 0x34 give index 0x3412, with table[0x12] in the low 16 bits
  // and table[0x34] in the high 16.
  for (uint32_t i = 0; i < 65536; ++i) pairs[i] = (table[i & 0xFF] & 0xFFFF) | (table[i >> 8] << 16);
  for (int32_t w = 1; w <= 70; ++w) {
    Bytes src(w);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    // The 16 spare bytes are part of the comparison, so a vector store running past the row shows
    // up as a difference from the scalar result.
    Bytes scalar(2 * w + 16, 0xEE), simd(2 * w + 16, 0xEE);
    KrnWritePairsScalar(src.data(), scalar.data(), w, pairs.data(), table.data());
    simd::KrnWritePairs(src.data(), simd.data(), w, pairs.data(), table.data());
    ASSERT_EQ(simd, scalar) << "width " << w;
    // Checking the scalar output against the table as well catches an error that both writers
    // share.
    for (int32_t x = 0; x < w; ++x) {
      ASSERT_EQ(scalar[2 * x] | (scalar[2 * x + 1] << 8), table[src[x]] & 0xFFFF) << w << " " << x;
    }
  }
}

TEST(KrnWriteFrame, EightBitDoubledRow) {
  Player player;
  player.SetFormat(kPal8);
  player.desc.flags |= MOVIE_DOUBLE_X;
  const Bytes row = {1, 2, 3, 4, 5, 6, 7, 8};
  // A null palette with a count of 0 is enough here, because 8-bit output writes the indices
  // themselves.
  ASSERT_TRUE(player.Key(KrnEncodeKeyFrame(8, 1, row.data(), nullptr, 0)));
  GuardedTarget target(16, 1, 1);
  KrnWriteFrame(&player.ctx, target.target());
  EXPECT_EQ(Bytes(target.Row(0), target.Row(0) + 16),
            (Bytes{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}));
  EXPECT_TRUE(target.UntouchedOutside(0, 16, 0, 1));
}

TEST(KrnWriteFrame, DirectOutputFollowsTheOutputRectangle) {
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t outputMode;
    bool placed;
  } cases[] = {
      {"direct", MOVIE_DIRECT, OUTPUT_RGB, true},
      {"off-screen surface", 0, OUTPUT_RGB, false},
      {"user buffers", MOVIE_DIRECT | MOVIE_USER_BUFFERS, OUTPUT_RGB, false},
      {"overlay buffer", MOVIE_DIRECT, OUTPUT_OVERLAY, false},
      {"YUY2 surface", MOVIE_DIRECT, OUTPUT_YUY2_BLIT, false},
  };
  for (const Layout& l : kLayouts) {
    for (const Case& c : cases) {
      Player player;
      // Assigned before Prepare, which adds MOVIE_DOUBLE_X; assigning afterwards would clear it.
      player.desc.flags = c.flags;
      Prepare(&player, l, 16, 4, 21);
      player.ctx.outputMode = c.outputMode;
      player.ctx.outputX = 3;
      player.ctx.outputY = 2;
      const int32_t bpp = l.format->bytesPerPixel;
      // Large enough that nothing is clipped: a doubled row ends at display pixel 3 + 32 = 35 of
      // 60, and the last row is 5 of 0 to 8.
      GuardedTarget target(60, 9, bpp);
      KrnWriteFrame(&player.ctx, target.target());
      // The rectangle position counts display pixels, so doubling does not scale it: x = 3 in
      // 5-6-5 is byte 6 whether or not the picture is doubled.
      const int64_t x0 = c.placed ? 3 * bpp : 0;
      const int64_t y0 = c.placed ? 2 : 0;
      ExpectPlaced(player, target, 60 * bpp, 9, x0, y0, Name(l, 16) + " " + c.what);
    }
  }
}

TEST(KrnWriteFrame, ClipsToTheTarget) {
  struct Case {
    int32_t x, y;    // output rectangle position, display pixels
    int32_t tw, th;  // target size, display pixels
  } cases[] = {
      {-3, -2, 40, 6},   // cut on the left and the top
      {30, 4, 40, 6},    // cut on the right and the bottom
      {-1, 0, 40, 6},    // one display pixel: half of a doubled pixel
      {0, 0, 7, 2},      // picture larger than the target
      {-100, 0, 40, 6},  // wholly outside
      {0, 6, 40, 6},    {-5, -5, 3, 3},
  };
  // Each position runs in every layout because doubling moves the cut: a target 7 pixels wide
  // shows 7 source pixels undoubled, but three and a half when doubled.
  for (const Layout& l : kLayouts) {
    for (const Case& c : cases) {
      Player player;
      player.desc.flags = MOVIE_DIRECT;
      Prepare(&player, l, 16, 4, 5);
      player.ctx.outputX = c.x;
      player.ctx.outputY = c.y;
      const int32_t bpp = l.format->bytesPerPixel;
      GuardedTarget target(c.tw, c.th, bpp);
      KrnWriteFrame(&player.ctx, target.target());
      ExpectPlaced(player, target, c.tw * bpp, c.th, static_cast<int64_t>(c.x) * bpp, c.y,
                   Name(l, 16) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    }
  }
}

TEST(KrnWriteFrame, WritesNothingWithoutAPictureOrATarget) {
  Player player;
  player.SetFormat(kRgb565);
  GuardedTarget target(16, 4, 2);
  KrnWriteFrame(&player.ctx, target.target());  // no key frame yet
  // An empty rectangle makes the whole target count as outside, so a single written byte fails the
  // check.
  EXPECT_TRUE(target.UntouchedOutside(0, 0, 0, 0));
  // With a valid picture in place, only the broken target can be what stops the writes below.
  Prepare(&player, {&kRgb565, false}, 16, 4, 1);
  OutputTarget t = target.target();
  t.bytesPerPixel = 0;
  KrnWriteFrame(&player.ctx, t);
  // Starts again from the good target, so the null base is tested with a valid bytesPerPixel.
  t = target.target();
  t.base = nullptr;
  KrnWriteFrame(&player.ctx, t);
  EXPECT_TRUE(target.UntouchedOutside(0, 0, 0, 0));
}

}  // namespace
}  // namespace kinemor
