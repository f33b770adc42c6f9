#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "codecs/dxr/dxr_encoder.h"
#include "tests/codecs/dxr/dxr_test_support.h"

namespace kinemor {
namespace {

using namespace dxr_test;

// Pixel bytes of (x, y) in a destination with `pixelBytes` bytes a pixel.
std::vector<uint8_t> PixelBytes(const GuardedTarget& b, int32_t x, int32_t y, int pixelBytes) {
  const uint8_t* p = b.Row(y) + x * pixelBytes;
  return std::vector<uint8_t>(p, p + pixelBytes);
}

std::vector<uint8_t> Encode(const DxrPicture& pic, int32_t q = 99, bool clamp = true) {
  return DxrEncodeFrame(pic, {q, clamp});
}

// Levels of each 8×8 luma block and each macroblock's chroma, coded as DC
// differentials only, in a 32×32 picture (2 × 2 macroblocks): the decoded
// levels show whether the predictors run Y0 Y1 Y2 Y3 within a macroblock,
// from the last luma block into the next macroblock and on into the next row.
TEST(DxrFrame, DcPredictorsCarryAcrossBlocksMacroblocksAndRows) {
  int32_t luma[4][4], cb[4], cr[4];
  for (int mb = 0; mb < 4; ++mb) {
    for (int b = 0; b < 4; ++b) luma[mb][b] = 20 + 12 * (4 * mb + b) + (b == 2 ? 40 : 0);
    cb[mb] = 100 + 20 * mb;
    cr[mb] = 200 - 30 * mb;
  }
  DxrBitWriter w;
  int32_t pred[3] = {0, 0, 0};
  auto put = [&](bool isLuma, int component, int32_t level) {
    DxrPutDcDifferential(&w, isLuma, level - pred[component]);
    pred[component] = level;
    DxrPutEob(&w);
  };
  for (int mb = 0; mb < 4; ++mb) {
    for (int b = 0; b < 4; ++b) put(true, 0, luma[mb][b]);
    put(false, 1, cb[mb]);
    put(false, 2, cr[mb]);
  }
  const std::vector<uint8_t> payload = DxrMakePayload(32, 32, 99, 0x02, w.Finish());
  Harness h(kYuy2Overlay);
  GuardedTarget out(32, 32, 2);
  h.Decode(payload, out.target());
  ASSERT_TRUE(out.GuardsIntact());
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      const int mb = (y / 16) * 2 + x / 16;
      const int b = ((y % 16) / 8) * 2 + (x % 16) / 8;
      const Rgb v = ReadYuv(out, x, y);
      // Samples are levels halved: YUY2 shows the level rounded down to even.
      ASSERT_EQ(v.r, luma[mb][b] & ~1) << x << "," << y;
      ASSERT_EQ(v.g, cb[mb]) << x << "," << y;
      ASSERT_EQ(v.b, cr[mb]) << x << "," << y;
    }
  }
}

// Bit 0 of the flags byte has no effect; bit 1 (clamping output) selects
// the clamping writers, which every frame uses: all four give one picture.
TEST(DxrFrame, FlagsByteGivesTheSamePictureWithAndWithoutClamping) {
  const DxrPicture pic = MakePicture(48, 32);
  std::vector<uint8_t> payload = Encode(pic);
  for (const Format& f : kAllFormats) {
    Harness h(f);
    GuardedTarget reference(48, 32, f.bytesPerPixel);
    payload[7] = 0x02;
    h.Decode(payload, reference.target());
    for (uint8_t flags : {0x00, 0x01, 0x03, 0xFD}) {
      payload[7] = flags;
      GuardedTarget out(48, 32, f.bytesPerPixel);
      h.Decode(payload, out.target());
      EXPECT_TRUE(out.RowsEqual(reference)) << f.name << " flags " << int{flags};
      EXPECT_TRUE(out.GuardsIntact()) << f.name;
    }
  }
}

TEST(DxrFrame, QuantiserOneHundredSevenShowsOnlyDcLevels) {
  std::vector<uint8_t> payload = Encode(MakePicture(32, 32));
  payload[4] = 107;
  Harness h(kYuy2Blit);
  GuardedTarget out(32, 32, 2);
  h.Decode(payload, out.target());
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      const Rgb corner = ReadYuv(out, x & ~7, y & ~7);
      ASSERT_EQ(ReadYuv(out, x, y).r, corner.r) << x << "," << y;
      const Rgb mbCorner = ReadYuv(out, x & ~15, y & ~15);
      ASSERT_EQ(ReadYuv(out, x, y).g, mbCorner.g) << x << "," << y;
    }
  }
}

// Output position and doubled pitch: picture row y goes to target row
// outputY + 2y with line skipping or doubling, column outputX; the rows in
// between are not written. YUY2 output ignores both.
TEST(DxrFrame, OutputRectanglePositionAndDoubledPitch) {
  const DxrPicture pic = MakePicture(32, 32);
  const std::vector<uint8_t> payload = Encode(pic);
  struct Case {
    const Format* format;
    uint32_t flags;
    int rowStep;
  };
  const Case cases[] = {{&kOutRgb565, MOVIE_LINE_SKIP, 2},
                        {&kOutRgb888, MOVIE_LINE_DOUBLE, 2},
                        {&kOutRgb555, 0, 1},
                        {&kYuy2Overlay, MOVIE_LINE_SKIP, 1}};
  for (const Case& c : cases) {
    const Format& f = *c.format;
    Harness h(f);
    GuardedTarget plain(32, 32, f.bytesPerPixel);
    h.Decode(payload, plain.target());
    h.desc.flags = c.flags;
    const bool yuy2 = IsYuy2(f);
    h.ctx.outputX = 5;
    h.ctx.outputY = 3;
    GuardedTarget placed(48, 80, f.bytesPerPixel);
    h.Decode(payload, placed.target());
    EXPECT_TRUE(placed.GuardsIntact()) << f.name;
    const int32_t dx = yuy2 ? 0 : 5, dy = yuy2 ? 0 : 3;
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        ASSERT_EQ(PixelBytes(placed, dx + x, dy + c.rowStep * y, f.bytesPerPixel),
                  PixelBytes(plain, x, y, f.bytesPerPixel))
            << f.name << " " << x << "," << y;
      }
    }
    if (c.rowStep == 2) {
      const std::vector<uint8_t> untouched(f.bytesPerPixel, GuardedTarget::kFill);
      for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
          ASSERT_EQ(PixelBytes(placed, x, dy + 2 * y + 1, f.bytesPerPixel), untouched);
        }
      }
    }
  }
}

// With horizontal doubling a 16-bit display gets the 32-bit writer: each
// picture pixel becomes the pair (rounded, truncated) of its lookup.
TEST(DxrFrame, DoubledWidthUsesTheThirtyTwoBitWriterOnSixteenBitDisplays) {
  const std::vector<uint8_t> payload = Encode(MakePicture(32, 16));
  Harness h(kOutRgb565);
  GuardedTarget plain(32, 16, 2);
  h.Decode(payload, plain.target());
  h.desc.flags = MOVIE_DOUBLE_X;
  GuardedTarget doubled(64, 16, 2);
  h.Decode(payload, doubled.target());
  EXPECT_TRUE(doubled.GuardsIntact());
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      // The 16-bit writer's dither takes the rounded half for even pixels
      // and the truncated half for odd ones.
      ASSERT_EQ(PixelBytes(doubled, 2 * x + (x & 1), y, 2), PixelBytes(plain, x, y, 2));
    }
  }
}

// A pitch that is not a multiple of the pixel size: each macroblock row
// steps down by 16 times the pitch rounded down to it, so the second row of
// macroblocks starts 16 × 2 bytes further left.
TEST(DxrFrame, MacroblockRowStepRoundsThePitchDown) {
  const std::vector<uint8_t> payload = Encode(MakePicture(16, 32));
  Harness h(kOutRgb888);
  GuardedTarget plain(16, 32, 4);
  h.Decode(payload, plain.target());
  GuardedTarget odd(24, 32, 4, /*padding=*/2);
  h.ctx.outputX = 8;
  h.Decode(payload, odd.target());
  EXPECT_TRUE(odd.GuardsIntact());
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      ASSERT_EQ(PixelBytes(odd, (y < 16 ? 8 : 0) + x, y, 4), PixelBytes(plain, x, y, 4)) << y;
    }
  }
}

// Pictures that overhang the destination (sizes that are not multiples of
// 16, positions near or past the edges): only the part inside is written,
// and it is the same as in a full decode.
TEST(DxrFrame, WritesStayInsideTheTarget) {
  const DxrPicture pic = MakePicture(40, 36);
  const std::vector<uint8_t> payload = Encode(pic);
  struct Case {
    int32_t width, height, x, y;
  };
  const Case cases[] = {{40, 36, 0, 0},  {20, 10, 0, 0},  {40, 36, 30, 30}, {40, 36, -7, -5},
                        {50, 40, 45, 0}, {50, 40, 0, 39}, {8, 8, -20, 2},   {1, 1, 0, 0}};
  for (const Format& f : kAllFormats) {
    Harness h(f);
    GuardedTarget full(48, 48, f.bytesPerPixel);
    h.Decode(payload, full.target());
    for (const Case& c : cases) {
      h.ctx.outputX = c.x;
      h.ctx.outputY = c.y;
      GuardedTarget out(c.width, c.height, f.bytesPerPixel);
      h.Decode(payload, out.target());
      ASSERT_TRUE(out.GuardsIntact()) << f.name << " " << c.width << "x" << c.height;
      const int32_t ox = IsYuy2(f) ? 0 : c.x, oy = IsYuy2(f) ? 0 : c.y;
      for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
          const int32_t px = x - ox, py = y - oy;
          if (px < 0 || py < 0 || px >= 48 || py >= 48) continue;
          ASSERT_EQ(PixelBytes(out, x, y, f.bytesPerPixel),
                    PixelBytes(full, px, py, f.bytesPerPixel))
              << f.name << " case " << c.width << "x" << c.height << " at " << x << "," << y;
        }
      }
      h.ctx.outputX = h.ctx.outputY = 0;
    }
  }
}

// A payload cut at any length decodes as if the missing bytes were zero, and
// reads nothing past its end (exact-size heap copies for the sanitizers).
TEST(DxrFrame, TruncatedPayloadsDecodeTheRestFromZeroBits) {
  const std::vector<uint8_t> payload = Encode(MakePicture(48, 32));
  for (const Format* f : {&kOutRgb565, &kYuy2Blit}) {
    Harness h(*f);
    for (size_t length = 0; length <= payload.size(); ++length) {
      std::unique_ptr<uint8_t[]> cut(new uint8_t[length == 0 ? 1 : length]);
      std::copy(payload.begin(), payload.begin() + length, cut.get());
      GuardedTarget out(48, 32, f->bytesPerPixel);
      h.Decode(cut.get(), static_cast<int32_t>(length), out.target());
      ASSERT_TRUE(out.GuardsIntact()) << length;
      if (length < 8) continue;  // no header: the sizes stay from the last frame
      std::vector<uint8_t> zeroed = payload;
      std::fill(zeroed.begin() + length, zeroed.end(), 0);
      GuardedTarget expected(48, 32, f->bytesPerPixel);
      h.Decode(zeroed, expected.target());
      ASSERT_TRUE(out.RowsEqual(expected)) << f->name << " length " << length;
    }
  }
}

// Random bytes after a random header, and headers with negative sizes: the
// decode ends, and stays inside the destination.
TEST(DxrFrame, DamagedPayloadsStayInsideTheTarget) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const Format& f = kAllFormats[round % 5];
    Harness h(f);
    const size_t length = 8 + random() % 700;
    std::unique_ptr<uint8_t[]> payload(new uint8_t[length]);
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(random());
    payload[1] = static_cast<uint8_t>(round % 3 == 0 ? payload[1] : 0);  // often a small width
    payload[3] = static_cast<uint8_t>(round % 4 == 0 ? payload[3] : 0);
    h.desc.flags = (round & 8) ? MOVIE_LINE_SKIP : 0;
    h.ctx.outputX = static_cast<int32_t>(random() % 40) - 8;
    h.ctx.outputY = static_cast<int32_t>(random() % 40) - 8;
    GuardedTarget out(40, 30, f.bytesPerPixel);
    h.Decode(payload.get(), static_cast<int32_t>(length), out.target());
    ASSERT_TRUE(out.GuardsIntact()) << "round " << round;
  }
}

// Near-black pictures with strong colour drive the packed channel sums below
// zero; no channel may come out at full intensity where the colour has none.
TEST(DxrFrame, NearBlackStrongColourHasNoSpeckles) {
  DxrPicture pic = FlatPicture(64, 32, 0, 0, 0);
  const uint8_t chroma[4][2] = {{0, 0}, {0, 255}, {255, 0}, {255, 255}};  // Cb, Cr per macroblock
  for (int32_t y = 0; y < pic.height; ++y) {
    for (int32_t x = 0; x < pic.width; ++x) pic.y[y * pic.width + x] = (x + 3 * y) % 20;
  }
  for (int32_t y = 0; y < pic.chromaHeight(); ++y) {
    for (int32_t x = 0; x < pic.chromaWidth(); ++x) {
      const uint8_t* c = chroma[(x / 8 + y / 8) % 4];
      pic.cb[y * pic.chromaWidth() + x] = c[0];
      pic.cr[y * pic.chromaWidth() + x] = c[1];
    }
  }
  const std::vector<uint8_t> payload = Encode(pic);
  for (const Format* f : {&kOutRgb888, &kOutRgb565, &kOutRgb555}) {
    Harness h(*f);
    GuardedTarget out(64, 32, f->bytesPerPixel);
    h.Decode(payload, out.target());
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        const double yl = pic.y[y * 64 + x];
        const double u = pic.cb[(y / 2) * 32 + x / 2] - 128.0;
        const double v = pic.cr[(y / 2) * 32 + x / 2] - 128.0;
        const double expected[3] = {yl + 1.402 * v, yl - 0.3441 * u - 0.7141 * v, yl + 1.772 * u};
        const Rgb p = ReadRgb(out, *f, x, y);
        const int got[3] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c) {
          ASSERT_LE(got[c], std::max(expected[c], 0.0) + 24)
              << f->name << " channel " << c << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kinemor
