// FEH macroblock layer: key-frame order, DC fills, headers, motion copies,
// corrections, clamping and the reference kept across not-kept frames.
#include <random>
#include <vector>

#include "codecs/feh/feh_internal.h"
#include "tests/codecs/feh/feh_bits_util.h"
#include "tests/codecs/feh/feh_test_util.h"

namespace kinemor {
namespace {

using feh_test::Chroma;
using feh_test::Dc;
using feh_test::DcFor;
using feh_test::Decoder;
using feh_test::FlatBlocks;
using feh_test::Frame;
using feh_test::Luma;
using feh_test::LumaRef;
using feh_test::Vec;

// Every sample of block b equals value.
void ExpectFlatBlock(const uint8_t* buffer, int32_t width, int32_t mx, int32_t my, int b,
                     int32_t value) {
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const int32_t got = b < 4 ? Luma(buffer, width, mx + (b & 1) * 8 + j, my + (b >> 1) * 8 + i)
                                : Chroma(buffer, width, mx + 2 * j, my + 2 * i, b == 4 ? 1 : 0);
      ASSERT_EQ(got, value) << "block " << b << " at " << j << "," << i;
    }
  }
}

TEST(FehMacroblockTest, KeyFrameMacroblocksInRasterOrderOfSixBlocks) {
  Decoder d;
  std::string bits;
  for (int m = 0; m < 4; ++m) {
    for (int b = 0; b < 6; ++b) bits += Dc(DcFor(10 + 10 * m + b));
  }
  d.Decode(Frame(32, 32, bits), FRAME_FEH_KEY);
  ASSERT_NE(d.ctx.fehReference, nullptr);
  EXPECT_EQ(d.ctx.fehWidth, 32);
  EXPECT_EQ(d.ctx.fehHeight, 32);
  const int32_t origins[4][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
  for (int m = 0; m < 4; ++m) {
    for (int b = 0; b < 6; ++b) {
      SCOPED_TRACE(m);
      ExpectFlatBlock(d.ctx.fehReference, 32, origins[m][0], origins[m][1], b, 10 + 10 * m + b);
    }
  }
  // Chroma rows 2c and 2c + 1 carry the same chroma row.
  EXPECT_EQ(Chroma(d.ctx.fehReference, 32, 0, 1, 1), 14);
}

TEST(FehMacroblockTest, DcOnlyBlocksPackToHalfTheDcPlus64) {
  const struct {
    int32_t dc;
    int32_t sample;
  } cases[] = {{-128, 0}, {127, 127}, {-1, 63}, {1, 64}, {0x40, 96}, {-3, 62}};
  for (const auto& c : cases) {
    Decoder d;
    std::string bits;
    for (int b = 0; b < 6; ++b) bits += Dc(c.dc);
    d.Decode(Frame(16, 16, bits), FRAME_FEH_KEY);
    for (int b = 0; b < 6; ++b) ExpectFlatBlock(d.ctx.fehReference, 16, 0, 0, b, c.sample);
  }
}

TEST(FehMacroblockTest, IntraBlockWithAcTermsIsTransformed) {
  // DC 0 and '110' (+F[8], horizontal frequency 1) at q = 16: luma falls from
  // left to right, symmetric about the middle.
  Decoder d;
  d.Decode(Frame(16, 16, "00000000 110 10" + Dc(0) + Dc(0) + Dc(0) + Dc(0) + Dc(0), 16),
           FRAME_FEH_KEY);
  const uint8_t* p = d.ctx.fehReference;
  EXPECT_GT(Luma(p, 16, 0, 0), Luma(p, 16, 3, 0));
  EXPECT_GT(Luma(p, 16, 4, 0), Luma(p, 16, 7, 0));
  EXPECT_EQ(Luma(p, 16, 0, 0) - 64, 63 - Luma(p, 16, 7, 0));
  for (int y = 1; y < 8; ++y) EXPECT_EQ(Luma(p, 16, 2, y), Luma(p, 16, 2, 0));
}

TEST(FehMacroblockTest, CorrectionCodesMoveCopiedBlocks) {
  Decoder d;
  d.Decode(Frame(16, 16, FlatBlocks({64, 64, 64, 64, 64, 64})), FRAME_FEH_KEY);
  // '1': all six copied, vector (0, 0), then one correction per block.
  std::string bits = "1";
  bits += Vec(0) + Vec(0) + "100000 101111 110000 111111 0 100001";
  d.Decode(Frame(16, 16, bits), FRAME_FEH_MOTION);
  const int32_t expected[6] = {65, 80, 48, 63, 64, 66};
  for (int b = 0; b < 6; ++b) ExpectFlatBlock(d.ctx.fehReference, 16, 0, 0, b, expected[b]);
}

TEST(FehMacroblockTest, CorrectionsClampAt0And127) {
  Decoder d;
  d.Decode(Frame(16, 16, FlatBlocks({120, 5, 127, 0, 70, 60})), FRAME_FEH_KEY);
  std::string bits = "1";
  bits += Vec(0) + Vec(0) + Vec(16) + Vec(-16) + Vec(1) + Vec(-1) + Vec(0) + Vec(0);
  d.Decode(Frame(16, 16, bits), FRAME_FEH_MOTION);
  const int32_t expected[6] = {127, 0, 127, 0, 70, 60};
  for (int b = 0; b < 6; ++b) ExpectFlatBlock(d.ctx.fehReference, 16, 0, 0, b, expected[b]);
}

// A key frame to create the buffers, then a ramp written into the reference.
void RampReference(Decoder* d, int32_t w, int32_t h) {
  std::string bits;
  for (int m = 0; m < (w / 16) * (h / 16); ++m) bits += FlatBlocks({0, 0, 0, 0, 0, 0});
  d->Decode(Frame(w, h, bits), FRAME_FEH_KEY);
  uint8_t* ref = d->ctx.fehReference;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) LumaRef(ref, w, x, y) = static_cast<uint8_t>((x * 3 + y) & 127);
    for (int32_t k = 0; k < w / 2; ++k) {
      ref[y * 2 * w + 4 * k + 0] = static_cast<uint8_t>(k + 1);    // Cr
      ref[y * 2 * w + 4 * k + 1] = static_cast<uint8_t>(100 - k);  // Cb
    }
  }
}

TEST(FehMacroblockTest, VectorMinusOneTakesThePixelToTheLeft) {
  Decoder d;
  RampReference(&d, 32, 16);
  // Macroblock 0 copied in place; macroblock 1 with dx = -1 (unit -1, odd).
  const std::string copyAll = Vec(0) + Vec(0) + Vec(0) + Vec(0) + Vec(0) + Vec(0);
  d.Decode(Frame(32, 16, std::string("1") + Vec(0) + Vec(0) + copyAll + "1" + Vec(-1) + Vec(0) + copyAll),
           FRAME_FEH_MOTION);
  const uint8_t* p = d.ctx.fehReference;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(Luma(p, 32, x, y), (x * 3 + y) & 127);
    for (int32_t x = 16; x < 32; ++x) ASSERT_EQ(Luma(p, 32, x, y), ((x - 1) * 3 + y) & 127);
    // Chroma ignores the odd flag: the unit to the left, chroma row 2c.
    for (int32_t k = 8; k < 16; ++k) {
      ASSERT_EQ(p[y * 64 + 4 * k + 0], k);
      ASSERT_EQ(p[y * 64 + 4 * k + 1], 100 - (k - 1));
    }
  }
}

TEST(FehMacroblockTest, VectorMovesBothWaysAndChromaUsesEverySecondRow) {
  Decoder d;
  RampReference(&d, 32, 32);
  // Give chroma a vertical ramp: Cb of row r = r.
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t k = 0; k < 16; ++k)
      d.ctx.fehReference[y * 64 + 4 * k + 1] = static_cast<uint8_t>(y);
  }
  const std::string copyAll = Vec(0) + Vec(0) + Vec(0) + Vec(0) + Vec(0) + Vec(0);
  // Macroblock (16, 16) from (16 - 3, 16 - 5): dx = -3, dy = -5; others in place.
  d.Decode(Frame(32, 32,
                 std::string("1") + Vec(0) + Vec(0) + copyAll + "1" + Vec(0) + Vec(0) + copyAll + "1" + Vec(0) +
                     Vec(0) + copyAll + "1" + Vec(-3) + Vec(-5) + copyAll),
           FRAME_FEH_MOTION);
  const uint8_t* p = d.ctx.fehReference;
  for (int32_t y = 16; y < 32; ++y) {
    for (int32_t x = 16; x < 32; ++x) {
      ASSERT_EQ(Luma(p, 32, x, y), ((x - 3) * 3 + (y - 5)) & 127) << x << "," << y;
      // Source row 2c of the moved macroblock, whatever the row's parity.
      ASSERT_EQ(Chroma(p, 32, x, y, 1), 16 - 5 + ((y - 16) & ~1)) << x << "," << y;
    }
  }
}

TEST(FehMacroblockTest, SourcesOutsideTheBufferAreClampedInside) {
  Decoder d;
  RampReference(&d, 16, 16);
  std::vector<uint8_t> ref(d.ctx.fehReference, d.ctx.fehReference + 16 * 16 * 4);
  const std::string copyAll = Vec(0) + Vec(0) + Vec(0) + Vec(0) + Vec(0) + Vec(0);
  // dy = -16 above the first row: clamped to the macroblock's own position.
  d.Decode(Frame(16, 16, std::string("1") + Vec(0) + Vec(-16) + copyAll), FRAME_FEH_NOT_KEPT);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(Luma(d.ctx.fehExtra, 16, x, y), Luma(ref.data(), 16, x, y));
  }
  // dx = -1 at the left edge of the first row: clamped to unit 0, still odd.
  d.Decode(Frame(16, 16, std::string("1") + Vec(-1) + Vec(0) + copyAll), FRAME_FEH_NOT_KEPT);
  EXPECT_EQ(Luma(d.ctx.fehExtra, 16, 0, 0), Luma(ref.data(), 16, 1, 0));
  // (16, 16) from the last macroblock: past the end of the buffer, clamped so
  // that the copy's last byte is the buffer's last (all in the zero half).
  d.Decode(Frame(16, 16, std::string("1") + Vec(16) + Vec(16) + copyAll), FRAME_FEH_NOT_KEPT);
  EXPECT_EQ(Luma(d.ctx.fehExtra, 16, 0, 0), Luma(ref.data(), 16, 14, 15));
  EXPECT_EQ(Luma(d.ctx.fehExtra, 16, 2, 0), 0);
  EXPECT_EQ(Luma(d.ctx.fehExtra, 16, 15, 15), 0);
  // Below the picture: the zero-filled second half.
  d.Decode(Frame(16, 16, std::string("1") + Vec(0) + Vec(16) + copyAll), FRAME_FEH_NOT_KEPT);
  EXPECT_EQ(Luma(d.ctx.fehExtra, 16, 5, 5), 0);
  // None of these touched the reference.
  EXPECT_TRUE(std::equal(ref.begin(), ref.end(), d.ctx.fehReference));
}

TEST(FehMacroblockTest, HeaderFlagsSelectCopiedBlocks) {
  Decoder d;
  d.Decode(
      Frame(32, 16, FlatBlocks({10, 20, 30, 40, 50, 60}) + FlatBlocks({11, 21, 31, 41, 51, 61})),
      FRAME_FEH_KEY);
  // Macroblock 0: '01' '000000' still reads a vector, then six intra blocks.
  // Macroblock 1: '01' '100000': Cr copied (+2), the others intra.
  const std::string bits = "01 000000" + Vec(5) + Vec(-7) + FlatBlocks({1, 2, 3, 4, 5, 6}) +
                           "01 100000" + Vec(0) + Vec(0) + Dc(DcFor(7)) + Dc(DcFor(8)) +
                           Dc(DcFor(9)) + Dc(DcFor(10)) + Dc(DcFor(11)) + Vec(2);
  d.Decode(Frame(32, 16, bits), FRAME_FEH_MOTION);
  const uint8_t* p = d.ctx.fehReference;
  const int32_t first[6] = {1, 2, 3, 4, 5, 6}, second[6] = {7, 8, 9, 10, 11, 63};
  for (int b = 0; b < 6; ++b) {
    ExpectFlatBlock(p, 32, 0, 0, b, first[b]);
    ExpectFlatBlock(p, 32, 16, 0, b, second[b]);
  }
  // '00': intra macroblock, no vector.
  d.Decode(Frame(32, 16,
                 std::string("00") + FlatBlocks({1, 2, 3, 4, 5, 6}) + "1" + Vec(0) + Vec(0) + Vec(0) + Vec(0) +
                     Vec(0) + Vec(0) + Vec(0) + Vec(1)),
           FRAME_FEH_MOTION);
  for (int b = 0; b < 6; ++b) {
    ExpectFlatBlock(d.ctx.fehReference, 32, 0, 0, b, first[b]);
    ExpectFlatBlock(d.ctx.fehReference, 32, 16, 0, b, second[b] + (b == 5 ? 1 : 0));
  }
}

TEST(FehMacroblockTest, NotKeptFrameIsShownButNeverBecomesTheReference) {
  Decoder d;
  feh_test::GuardedTarget keyOut(16, 16, 2), extraOut(16, 16, 2), motionOut(16, 16, 2);
  d.Decode(Frame(16, 16, FlatBlocks({30, 40, 50, 60, 70, 80})), FRAME_FEH_KEY, keyOut.target());
  d.Decode(Frame(16, 16, std::string("00") + FlatBlocks({100, 100, 100, 100, 20, 20})), FRAME_FEH_NOT_KEPT,
           extraOut.target());
  ExpectFlatBlock(d.ctx.fehExtra, 16, 0, 0, 0, 100);
  ExpectFlatBlock(d.ctx.fehReference, 16, 0, 0, 0, 30);
  // The motion frame copies everything in place: from the key picture.
  d.Decode(Frame(16, 16, std::string("1") + std::string(8, '0')), FRAME_FEH_MOTION, motionOut.target());
  const int32_t key[6] = {30, 40, 50, 60, 70, 80};
  for (int b = 0; b < 6; ++b) ExpectFlatBlock(d.ctx.fehReference, 16, 0, 0, b, key[b]);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      ASSERT_EQ(motionOut.Pixel(x, y), keyOut.Pixel(x, y));
      ASSERT_NE(extraOut.Pixel(x, y), keyOut.Pixel(x, y));
    }
  }
}

// The whole-macroblock copy gives what the six block copies and the pack give, for
// any reference bytes (also ones above 127, which no decoder writes), corrections
// and both vector parities; and so does the partly coded copy, with the coded
// blocks' work values (and no coded block) in place of some block copies.
TEST(FehMacroblockTest, WholeCopyEqualsBlockCopiesAndPack) {
  constexpr int32_t kWidth = 48, kRowBytes = 2 * kWidth;
  std::mt19937 random(11);
  std::vector<uint8_t> reference(static_cast<size_t>(kRowBytes) * 20);
  for (int round = 0; round < 200; ++round) {
    for (uint8_t& b : reference) b = static_cast<uint8_t>(round < 100 ? random() & 0x7F : random());
    int32_t corrections[6];
    for (int32_t& c : corrections) c = static_cast<int32_t>(random() % 33) - 16;
    const int32_t odd = round & 1;
    const uint8_t* source = reference.data() + 4 * (random() % 3) + kRowBytes * (random() % 4);

    // The coded blocks' values (any) in codedValues; the copied blocks over them in work.
    const uint32_t coded = round % 4 == 0 ? 0 : random() % 64;
    alignas(16) int32_t codedValues[kFehWorkValues], work[kFehWorkValues];
    for (int32_t& v : codedValues) v = static_cast<int32_t>(random());
    std::copy_n(codedValues, kFehWorkValues, work);
    for (int b = 0; b < 4; ++b) {
      if ((coded >> b) & 1) continue;
      FehCopyLumaBlock(source + (b & 1) * 16 + (b >> 1) * 8 * kRowBytes, odd, kWidth / 2,
                       work + (b & 1) * 8 + (b >> 1) * 128, corrections[b]);
    }
    if (((coded >> 4) & 1) == 0)
      FehCopyChromaBlock(source, 1, kWidth / 2, work + kFehWorkCb, corrections[4]);
    if (((coded >> 5) & 1) == 0)
      FehCopyChromaBlock(source, 0, kWidth / 2, work + kFehWorkCr, corrections[5]);
    std::vector<uint8_t> packed(static_cast<size_t>(kRowBytes) * 16, 0xEE);
    std::vector<uint8_t> copied = packed, mixed = packed;
    FehPackMacroblock(work, packed.data(), kRowBytes);
    if (coded == 0) {
      FehCopyMacroblock(source, odd, kRowBytes, corrections, copied.data());
      ASSERT_EQ(copied, packed) << "round " << round;
    }
    FehCopyMixedMacroblock(source, odd, kRowBytes, corrections, coded, codedValues, mixed.data());
    ASSERT_EQ(mixed, packed) << "round " << round << " coded " << coded;
  }
}

}  // namespace
}  // namespace kinemor
