/*
 * Decodes whole frames with BlwDecodeFrame into guarded pixel buffers and compares the pixels with
 * values computed from the context's colour tables or with an unclipped decode. A payload is a
 * header followed by one record for each 16 x 16 macroblock, row by row, and a record is a size
 * byte and that many data bytes. Frame holds the decoder's settings, while GuardedTarget tells
 * drawn pixels, untouched pixels and writes outside the picture apart. Hand-made records cover the
 * record kinds and the placement; encoded pictures and random bytes cover clipping, truncation and
 * damage.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/blw/blw.h"
#include "codecs/blw/blw_encoder.h"
#include "codecs/blw/blw_internal.h"
#include "tests/codecs/blw/blw_test_util.h"

namespace kinemor {
namespace {

using testing::GuardedTarget;

// The decoder is handed only ctx, yet it follows flags that tests set in desc after UseFormat. The
// context therefore refers to this desc, and a Frame should stay where it was built rather than be
// copied.
struct Frame {
  MovieDesc desc{};
  PlayContext ctx;
  Frame(const DisplayFormat& f, int32_t width, int32_t height, int32_t quantiser = 100) {
    UseFormat(f, &desc, &ctx);
    desc.movieWidth = width;
    desc.movieHeight = height;
    ctx.frameQuantiser = quantiser;
  }
  // Decodes from an exact-size copy, so that a read past the payload shows.
  void Decode(const std::vector<uint8_t>& payload, GuardedTarget* t, size_t length = SIZE_MAX) {
    // The default length takes the whole payload; a smaller one cuts it short.
    const size_t n = std::min(length, payload.size());
    std::vector<uint8_t> copy(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(n));
    // An empty payload is passed as a null pointer with length 0, because data() of an empty
    // vector may or may not be null.
    BlwDecodeFrame(&ctx, copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(n),
                   t->target());
  }
};

// The 7-bit index of a flat-fill byte for the quantiser's DC multiplier.
uint32_t FlatIndex(int8_t v, int32_t q) {
  // At quantiser 100 the DC multiplier is 8 * 8192 = 65536, so the product shifted by 16 is v
  // itself and the index is v / 2 rounded down, in 7 bits: 10 gives 5, -20 gives -10 & 127 = 118,
  // and -128 gives 64. Adding 32768 rounds to nearest before the last bit is dropped.
  int32_t table[64];
  BlwBuildQuantTable(q, table);
  return static_cast<uint32_t>(((static_cast<int64_t>(v) * table[0] + 32768) >> 16) >> 1) & 127;
}

// The sum relies on unsigned wrap-around, since chroma entries can stand for negative offsets.
uint32_t SumPixel(const ColourTables& t, uint32_t y, uint32_t cb, uint32_t cr) {
  return t.LumaTable[y] + t.CbTable[cb] + t.CrTable[cr];
}

std::vector<uint8_t> Payload(int32_t width, int32_t height, std::vector<uint8_t> records,
                             int32_t q = 100) {
  // The quantiser also has to be given to Frame; a test that changes it passes the same value to
  // both.
  return BlwMakePayload(width, height, q, records);
}

// Expected pixel of quadrant k of a flat record with luma bytes y[4], cb, cr.
uint32_t FlatPixel(const ColourTables& t, const int8_t* y, int k, int8_t cb, int8_t cr,
                   int32_t q = 100) {
  // Quadrants count left to right, then down, so k = 1 is the top right 8 x 8 pixels. Chroma is
  // shared by all four.
  return SumPixel(t, FlatIndex(y[k], q), FlatIndex(cb, q), FlatIndex(cr, q));
}

TEST(BlwFrame, FlatKinds) {
  const int8_t same[4] = {0, 0, 0, 0};
  const int8_t four[4] = {10, -20, 30, -128};
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
    const int8_t* luma;
    int8_t cb, cr;
  };
  // Size 3 holds one luma byte, Cb and Cr; size 6 holds four luma bytes first. Size 12 is the size
  // 6 layout with an extra byte after each value, and the last row shows that these extra bytes do
  // not affect the picture. Bytes are signed: 0xEC is -20, 0x80 is -128 and 0xFB is -5.
  const std::vector<Case> cases = {
      {"t = 3 of zeros", {3, 0, 0, 0}, same, 0, 0},
      {"t = 6", {6, 10, 0xEC, 30, 0x80, 5, 0xFB}, four, 5, -5},
      {"t = 12, even bytes", {12, 10, 1, 0xEC, 2, 30, 3, 0x80, 4, 5, 6, 0xFB, 7}, four, 5, -5},
      {"t = 12, odd bytes changed",
       {12, 10, 0xFF, 0xEC, 0xFF, 30, 0xFF, 0x80, 0xFF, 5, 0xFF, 0xFB, 0xFF},
       four,
       5,
       -5},
  };
  for (const DisplayFormat* f : {&kRgb888, &kRgb565}) {
    for (const Case& c : cases) {
      Frame frame(*f, 16, 16);
      const bool dword = f->bitsPerPixel > 16;
      GuardedTarget t(16, 16, dword ? 4 : 2);
      frame.Decode(Payload(16, 16, c.record), &t);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          uint32_t expected = FlatPixel(frame.ctx.colour, c.luma, (y / 8) * 2 + x / 8, c.cb, c.cr);
          // A 16-bit target shows the low half of the table sum, so the high half is dropped
          // before comparing.
          if (!dword) expected &= 0xFFFF;
          ASSERT_EQ(t.Pixel(x, y), expected) << f->name << " " << c.what << " " << x << "," << y;
        }
      }
      EXPECT_TRUE(t.GuardsIntact()) << c.what;
    }
  }
  // Bytes 0, 0, 0 use luma index 0 and chroma indexes 0.
  Frame frame(kRgb888, 16, 16);
  GuardedTarget t(16, 16, 4);
  frame.Decode(Payload(16, 16, {3, 0, 0, 0}), &t);
  EXPECT_EQ(t.Pixel(5, 5), SumPixel(frame.ctx.colour, 0, 0, 0));
}

TEST(BlwFrame, SkippedSizesConsumeTheirBytesAndDrawNothing) {
  for (uint8_t size : {0, 1, 2, 4, 5, 7, 8, 9, 10, 11}) {
    std::vector<uint8_t> records = {size};
    records.insert(records.end(), size, 0x3D);  // bytes that would draw if read as a record
    // This record belongs to the second macroblock. It is read correctly only if the skipped one
    // used up exactly its size byte and its data, and still counted as a macroblock.
    records.insert(records.end(), {3, 7, 8, 9});
    Frame frame(kRgb888, 32, 16);
    GuardedTarget t(32, 16, 4);
    frame.Decode(Payload(32, 16, records), &t);
    const int8_t luma[4] = {7, 7, 7, 7};
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        ASSERT_TRUE(t.Untouched(x, y)) << int{size};
        ASSERT_EQ(t.Pixel(16 + x, y), FlatPixel(frame.ctx.colour, luma, 0, 8, 9)) << int{size};
      }
    }
    EXPECT_TRUE(t.GuardsIntact());
  }
}

// 40 rounds up to 48, so there are 48 / 16 = 3 macroblocks in a row and 3 * 2 = 6 records. Walking
// two in a row would put the third record at the start of the second row.
TEST(BlwFrame, WidthOf40IsWalkedAsThreeMacroblocksARow) {
  // Two rows of three flat macroblocks (height 20 rounds up to 32).
  std::vector<uint8_t> records(6 * 4, 0);
  for (uint8_t k = 0; k < 6; ++k) {
    records[4 * k] = 3;
    // Luma 0, 10, ... 50 gives the indexes 0, 5, ... 25, so each macroblock has its own colour and
    // a misplaced one shows.
    records[4 * k + 1] = uint8_t(10 * k);
  }
  auto colour = [](const ColourTables& t, int k) {
    const int8_t luma[4] = {int8_t(10 * k), 0, 0, 0};
    return FlatPixel(t, luma, 0, 0, 0);
  };
  // The 48-wide target shows the third macroblock whole; the 40-wide one cuts it after 8 columns.
  // Rows 20 to 31 are drawn in both.
  for (int32_t targetWidth : {48, 40}) {
    Frame frame(kRgb888, 40, 20);
    GuardedTarget t(targetWidth, 32, 4);
    frame.Decode(Payload(40, 20, records), &t);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < targetWidth; ++x) {
        // Whole macroblocks are written, as far as the destination reaches.
        ASSERT_EQ(t.Pixel(x, y), colour(frame.ctx.colour, 3 * (y / 16) + x / 16))
            << targetWidth << " " << x << "," << y;
      }
    }
    EXPECT_TRUE(t.GuardsIntact()) << targetWidth;
  }
}

TEST(BlwFrame, DcOnlyDctMacroblockUsesBits17To23OfTheProduct) {
  // Four luma blocks in quadrant order, then Cb and Cr.
  const int8_t dc[6] = {100, -100, 3, -1, 40, -77};
  BlwBitWriter w;
  for (int8_t v : dc) {
    int32_t levels[64] = {v};
    BlwPutBlock(&w, levels);
  }
  std::vector<uint8_t> data = w.Finish();  // 12 bytes: one short of a DCT record
  // Each block is an 8-bit DC and an 8-bit run, so six blocks take 96 bits. With 12 bytes the
  // record would count as a flat one; the zero byte brings it to 13.
  data.resize(13, 0);
  std::vector<uint8_t> records = data;
  records.insert(records.begin(), 13);
  for (int32_t q : {100, 60, 0}) {
    Frame frame(kRgb888, 16, 16, q);
    GuardedTarget t(16, 16, 4);
    frame.Decode(Payload(16, 16, records, q), &t);
    int32_t table[64];
    BlwBuildQuantTable(q, table);
    // Unlike in FlatIndex nothing is added before the shift. At quantiser 0 the multiplier is 30 *
    // 8192 = 245760, so a DC of 1 gives 1 here but 2 in a flat record. The cast makes the shift of
    // a negative product a plain bit shift, and the mask drops what lies above the 7 bits.
    auto index = [&](int8_t v) { return (static_cast<uint32_t>(v * table[0]) >> 17) & 127; };
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint32_t expected =
            SumPixel(frame.ctx.colour, index(dc[(y / 8) * 2 + x / 8]), index(dc[4]), index(dc[5]));
        ASSERT_EQ(t.Pixel(x, y), expected) << q << " " << x << "," << y;
      }
    }
    EXPECT_TRUE(t.GuardsIntact());
  }
}

TEST(BlwFrame, PositionLineDoublingAndPixelWidth) {
  const std::vector<uint8_t> record = {6, 10, 0xEC, 30, 0x80, 5, 0xFB};
  const int8_t luma[4] = {10, -20, 30, -128};
  struct Case {
    const char* what;
    const DisplayFormat* format;
    uint32_t flags;
    int32_t outputX, outputY;
  } cases[] = {
      {"word", &kRgb565, 0, 3, 2},
      {"word, 555", &kRgb555, 0, 0, 5},
      {"line doubling", &kRgb565, MOVIE_LINE_DOUBLE, 3, 2},
      {"line skipping", &kRgb565, MOVIE_LINE_SKIP, 1, 3},
      {"dword on a 16-bit display", &kRgb565, MOVIE_DOUBLE_X, 3, 2},
      {"dword on a 24-bit display", &kRgb888, 0, 5, 1},
      {"dword, doubled both ways", &kRgb565, MOVIE_DOUBLE_X | MOVIE_LINE_DOUBLE, 2, 0},
  };
  for (const Case& c : cases) {
    Frame frame(*c.format, 16, 16);
    frame.desc.flags = c.flags;
    frame.ctx.outputX = c.outputX;
    frame.ctx.outputY = c.outputY;
    const int32_t bpp = c.format->bitsPerPixel > 16 ? 4 : 2;
    // MOVIE_DOUBLE_X makes the decoder write the full 32-bit sum for each picture pixel even on a
    // 16-bit display, where it covers two target pixels.
    const bool dword = bpp == 4 || (c.flags & MOVIE_DOUBLE_X);
    // Both flags put picture lines on every second target line. The lines between must stay
    // untouched, so doubling is not filled in by this decoder.
    const int32_t lineStep = (c.flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) ? 2 : 1;
    GuardedTarget t(48, 40, bpp);
    frame.Decode(Payload(16, 16, record), &t);
    // Per target pixel: which picture pixel (if any) it shows, and which half.
    const int32_t perPixel = dword && bpp == 2 ? 2 : 1;  // target pixels per picture pixel
    for (int ty = 0; ty < 40; ++ty) {
      for (int tx = 0; tx < 48; ++tx) {
        // outputX counts picture pixels, not target pixels: with outputX 3 and two target pixels
        // for each, the picture starts at tx = 6. Negative results are ruled out below before any
        // table is read.
        const int32_t px = tx / perPixel - c.outputX, py = ty - c.outputY;
        const bool shown =
            px >= 0 && px < 16 && py >= 0 && py % lineStep == 0 && py / lineStep < 16;
        if (!shown) {
          ASSERT_TRUE(t.Untouched(tx, ty)) << c.what << " " << tx << "," << ty;
          continue;
        }
        const uint32_t pixel =
            FlatPixel(frame.ctx.colour, luma, (py / lineStep / 8) * 2 + px / 8, 5, -5);
        // On a 16-bit target with doubled width, the even column shows the low half of the sum and
        // the odd column the high half. The two may differ slightly, as the tables round one and
        // truncate the other.
        const uint32_t expected = bpp == 4                  ? pixel
                                  : perPixel == 2 && tx % 2 ? pixel >> 16
                                                            : pixel & 0xFFFF;
        ASSERT_EQ(t.Pixel(tx, ty), expected) << c.what << " " << tx << "," << ty;
      }
    }
    EXPECT_TRUE(t.GuardsIntact()) << c.what;
  }
}

// A 48 x 48 picture of smooth, flat and noisy parts, so that it codes as a
// mixture of DCT and flat macroblocks.
std::vector<uint8_t> TestPicture(int32_t width, int32_t height, uint32_t seed) {
  // A fixed seed gives the same picture, and so the same payload, on each run.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-40, 40);
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
      // This area is exactly the first two macroblocks of the top row, so no flat macroblock has a
      // noisy edge.
      if (y < 16 && x < 32) {
        p[0] = 200, p[1] = 40, p[2] = 90;  // flat
      } else {
        const int n = (x + y) % 3 == 0 ? noise(rng) : 0;
        // Clamped before the cast, which would otherwise wrap: at x = 47 with n = 40 the value 228
        // becomes 255 by clamping 228 + 40 = 268 rather than a wrapped 12.
        p[0] = static_cast<uint8_t>(std::clamp(4 * x + n, 0, 255));
        p[1] = static_cast<uint8_t>(std::clamp(5 * y - n, 0, 255));
        p[2] = static_cast<uint8_t>(std::clamp(128 + 2 * (x - y) + n, 0, 255));
      }
    }
  }
  return rgb;
}

TEST(BlwFrame, ClipsToTheDestination) {
  const std::vector<uint8_t> rgb = TestPicture(48, 48, 1);
  BlwEncodeOptions options;
  options.quantiser = 80;
  const std::vector<uint8_t> payload = BlwEncodeFrame(rgb.data(), 48, 48, 144, nullptr, options);
  for (uint32_t flags : {0u, MOVIE_LINE_DOUBLE}) {
    const int32_t lineStep = flags ? 2 : 1;
    Frame whole(kRgb565, 48, 48, 80);
    whole.desc.flags = flags;
    // Large enough for the whole picture at position 0,0, so nothing is clipped and each pixel can
    // serve as the expected value.
    GuardedTarget reference(48, 48 * lineStep, 2);
    whole.Decode(payload, &reference);
    // The target is 20 x 13, smaller than the picture. At -21 both sides are cut, since 48 - 21 =
    // 27 is past 20; at 19 a single column is left, as is a single row at oy = 12. Most offsets
    // cut through the middle of a macroblock.
    for (int32_t ox : {-21, -5, 0, 7, 19}) {
      for (int32_t oy : {-30, -3, 0, 9, 12}) {
        Frame frame(kRgb565, 48, 48, 80);
        frame.desc.flags = flags;
        frame.ctx.outputX = ox;
        frame.ctx.outputY = oy;
        GuardedTarget t(20, 13, 2, 6);
        frame.Decode(payload, &t);
        ASSERT_TRUE(t.GuardsIntact()) << ox << "," << oy;
        for (int ty = 0; ty < 13; ++ty) {
          for (int tx = 0; tx < 20; ++tx) {
            const int32_t px = tx - ox, ry = ty - oy;
            // The row parity counts from the top of the picture, not of the target: with oy = -3
            // and doubled lines, the drawn target lines are the odd ones.
            if (px >= 0 && px < 48 && ry >= 0 && ry < 48 * lineStep && ry % lineStep == 0) {
              ASSERT_EQ(t.Pixel(tx, ty), reference.Pixel(px, ry)) << ox << "," << oy;
            } else {
              ASSERT_TRUE(t.Untouched(tx, ty)) << ox << "," << oy << " " << tx << "," << ty;
            }
          }
        }
      }
    }
  }
}

// Offsets of the records of a payload, in walk order, and where each ends.
std::vector<std::pair<size_t, size_t>> Records(const std::vector<uint8_t>& payload) {
  std::vector<std::pair<size_t, size_t>> out;
  // The next record starts 1 + size bytes further on. The walk trusts the size bytes, so it suits
  // only complete payloads such as the encoder's.
  for (size_t p = kBlwHeaderBytes; p < payload.size(); p += 1 + payload[p]) {
    out.emplace_back(p, p + 1 + payload[p]);
  }
  return out;
}

TEST(BlwFrame, TruncatedPayloadsStopAtTheFirstIncompleteRecord) {
  const std::vector<uint8_t> rgb = TestPicture(48, 32, 2);
  BlwEncodeOptions options;
  options.quantiser = 100;
  const std::vector<uint8_t> payload = BlwEncodeFrame(rgb.data(), 48, 32, 144, nullptr, options);
  const auto records = Records(payload);
  // 48 x 32 has 3 * 2 macroblocks. The loop below turns a record number into a position and
  // depends on this.
  ASSERT_EQ(records.size(), 6u);
  Frame full(kRgb888, 48, 32);
  GuardedTarget reference(48, 32, 4);
  full.Decode(payload, &reference);
  // Every cut is tried, from an empty payload through a partial header to the complete one.
  for (size_t length = 0; length <= payload.size(); ++length) {
    Frame frame(kRgb888, 48, 32);
    GuardedTarget t(48, 32, 4);
    frame.Decode(payload, &t, length);
    ASSERT_TRUE(t.GuardsIntact()) << length;
    for (size_t m = 0; m < records.size(); ++m) {
      // A record counts only when its last byte is there. One of size 6 at offset p ends at p + 7,
      // so a length of p + 6 must leave its macroblock wholly untouched, while those before it
      // stay drawn.
      const bool complete = records[m].second <= length;
      // Record 4, for example, lies in column 1 of row 1, at 16,16.
      const int x0 = 16 * static_cast<int>(m % 3), y0 = 16 * static_cast<int>(m / 3);
      for (int y = y0; y < y0 + 16; ++y) {
        for (int x = x0; x < x0 + 16; ++x) {
          if (complete) {
            ASSERT_EQ(t.Pixel(x, y), reference.Pixel(x, y)) << length << " mb " << m;
          } else {
            ASSERT_TRUE(t.Untouched(x, y)) << length << " mb " << m;
          }
        }
      }
    }
  }
}

TEST(BlwFrame, DamagedPayloadsStayInsideTheDestination) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> byte(0, 255);
  // The two indexes below run through all 81 pairs of width and height in 81 trials, including
  // zero, negative and very large sizes.
  const int32_t sizes[] = {0, 1, 16, 40, 100, -1, -16, 32767, -32768};
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> payload(static_cast<size_t>(byte(rng)) * 4 + 8);
    for (uint8_t& b : payload) b = static_cast<uint8_t>(byte(rng));
    // The quantiser goes up to 255, and values such as 150 already give negative weights.
    Frame frame(trial % 2 ? kRgb565 : kRgb888, sizes[trial % 9], sizes[(trial / 9) % 9], byte(rng));
    frame.desc.flags =
        (trial % 3 == 0 ? MOVIE_LINE_DOUBLE : 0) | (trial % 5 == 0 ? MOVIE_DOUBLE_X : 0);
    // Offsets run from -3 to 3 across and -5 to 5 down, so clipping at the top and left is mixed
    // with the damage.
    frame.ctx.outputX = trial % 7 - 3;
    frame.ctx.outputY = trial % 11 - 5;
    GuardedTarget t(37, 29, trial % 2 ? 2 : 4, 3);
    frame.Decode(payload, &t);
    // What is drawn from random bytes is not checked; only writes outside the target count as a
    // failure.
    ASSERT_TRUE(t.GuardsIntact()) << trial;
  }
}

TEST(BlwFrame, UnusableDestinationsAreLeftAlone) {
  const std::vector<uint8_t> payload = Payload(16, 16, {3, 1, 2, 3});
  Frame frame(kRgb888, 16, 16);
  GuardedTarget t(16, 16, 4);
  struct Case {
    const char* what;
    int32_t pitch, width, height;
  } cases[] = {{"zero pitch", 0, 16, 16},
               {"negative pitch", -64, 16, 16},
               {"no width", 76, 0, 16},
               {"no height", 76, 16, 0}};
  for (const Case& c : cases) {
    // The copy still points at the memory of t, so an unwanted write at the start of the picture
    // would show there. As nothing may be drawn, one target serves all the cases.
    OutputTarget target = t.target();
    target.pitch = c.pitch;
    target.width = c.width;
    target.height = c.height;
    BlwDecodeFrame(&frame.ctx, payload.data(), static_cast<int32_t>(payload.size()), target);
    EXPECT_TRUE(t.Untouched(0, 0)) << c.what;
  }
  BlwDecodeFrame(&frame.ctx, payload.data(), 7, t.target());  // header incomplete
  EXPECT_TRUE(t.Untouched(0, 0));
}

}  // namespace
}  // namespace kinemor
