#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codecs/dct/mpeg1_tables.h"
#include "codecs/dct/transform.h"
#include "codecs/dxr/dxr_encoder.h"
#include "codecs/dxr/dxr_internal.h"

namespace kinemor {
namespace {

struct Bits {
  uint32_t value;
  int count;
};

std::vector<uint8_t> Stream(std::initializer_list<Bits> parts) {
  DxrBitWriter w;
  for (const Bits& b : parts) w.Put(b.value, b.count);
  return w.Finish();
}

// What a block with these coefficients must decode to: the shared transform
// with the descaled second pass, or a flat block for a lone DC term.
std::vector<int32_t> ExpectedSamples(const int32_t coef[64], bool dcOnly) {
  std::vector<int32_t> out(64);
  if (dcOnly) {
    std::fill(out.begin(), out.end(), coef[0] >> 17);
  } else {
    IdctBlock(coef, out.data(), 8, true);
  }
  return out;
}

struct BlockResult {
  std::vector<int32_t> samples;
  int32_t pos;
};

BlockResult DecodeBlock(const std::vector<uint8_t>& stream, int32_t start, int32_t dc,
                        const int32_t* quant) {
  BlockResult r{std::vector<int32_t>(64, -12345), 0};
  const DxrBits bits{stream.data(), static_cast<int32_t>(stream.size())};
  r.pos = DxrDecodeBlock(dc, bits, start, quant, r.samples.data(), 8);
  return r;
}

class DxrBlock : public ::testing::Test {
 protected:
  void SetUp() override { DxrBuildQuantTable(100, quant_); }
  int32_t quant_[64];
};

// Every dct_coeff_next code, at starting positions that make it straddle a
// word boundary: the coefficient lands at scan position run + 1 with its
// sign, and the block ends after the code, its sign bit and the EOB.
TEST_F(DxrBlock, EveryRunLevelCodeAtEveryWordOffset) {
  for (int i = 0; i < kMpeg1DctCoeffNextCount; ++i) {
    const Mpeg1RunLevelCode& c = kMpeg1DctCoeffNext[i];
    if (c.run < 0) continue;
    for (int start : {0, 17, 20, 25, 30, 31}) {
      for (int sign = 0; sign < 2; ++sign) {
        // Filler of alternating bits before the block.
        const std::vector<uint8_t> s = Stream({{0x55555555u >> (32 - std::max(start, 1)), start},
                                               {c.bits, c.length},
                                               {static_cast<uint32_t>(sign), 1},
                                               {0x2, 2}});
        const BlockResult r = DecodeBlock(s, start, 40 << 16, quant_);
        int32_t coef[64] = {};
        coef[0] = 40 << 16;
        const int index = ScanOrder[c.run + 1];
        coef[index] = (sign ? -c.level : c.level) * quant_[index];
        ASSERT_EQ(r.pos, start + c.length + 1 + 2) << i << " at " << start;
        ASSERT_EQ(r.samples, ExpectedSamples(coef, false)) << i << " at " << start;
      }
    }
  }
}

TEST_F(DxrBlock, EscapeForms) {
  struct Case {
    const char* what;
    uint32_t field, second;
    int secondBits;  // 0: no second level byte
    int32_t level;
  };
  const Case cases[] = {
      {"field 128 then 0", 128, 0, 8, -256}, {"field 0 then 255", 0, 255, 8, 255},
      {"field 0 then 5", 0, 5, 8, 5},        {"field 128 then 255", 128, 255, 8, -1},
      {"field 0 then 0", 0, 0, 8, 0},        {"field 5", 5, 0, 0, 5},
      {"field 127", 127, 0, 0, 127},         {"field 129", 129, 0, 0, -127},
      {"field 255", 255, 0, 0, -1},
  };
  for (const Case& c : cases) {
    const int32_t run = 3;
    // Start at bit 26: the escape's fields run into the next word.
    const std::vector<uint8_t> s =
        Stream({{0, 26}, {0x01, 6}, {run, 6}, {c.field, 8}, {c.second, c.secondBits}, {0x2, 2}});
    const BlockResult r = DecodeBlock(s, 26, 0, quant_);
    int32_t coef[64] = {};
    coef[ScanOrder[run + 1]] = c.level * quant_[ScanOrder[run + 1]];
    EXPECT_EQ(r.pos, 26 + 20 + c.secondBits + 2) << c.what;
    EXPECT_EQ(r.samples, ExpectedSamples(coef, false)) << c.what;
  }
}

TEST_F(DxrBlock, RunsReachPositionSixtyThreeAndEndTheBlockBeyondIt) {
  // Run 62 (an escape) puts the coefficient at scan position 63.
  {
    const std::vector<uint8_t> s = Stream({{0x01, 6}, {62, 6}, {7, 8}, {0x2, 2}});
    const BlockResult r = DecodeBlock(s, 0, 0, quant_);
    int32_t coef[64] = {};
    ASSERT_EQ(ScanOrder[63], 63);
    coef[63] = 7 * quant_[63];
    EXPECT_EQ(r.pos, 22);
    EXPECT_EQ(r.samples, ExpectedSamples(coef, false));
  }
  // A run past 63 ends the block after its code; the EOB after it is left
  // for whatever follows, and earlier coefficients stay.
  {
    const std::vector<uint8_t> s =
        Stream({{0x01, 6}, {40, 6}, {9, 8}, {0x01, 6}, {30, 6}, {1, 8}, {0x2, 2}});
    const BlockResult r = DecodeBlock(s, 0, 3 << 17, quant_);
    int32_t coef[64] = {};
    coef[0] = 3 << 17;
    coef[ScanOrder[41]] = 9 * quant_[ScanOrder[41]];
    EXPECT_EQ(r.pos, 40);
    EXPECT_EQ(r.samples, ExpectedSamples(coef, false));
  }
  {
    const std::vector<uint8_t> s = Stream({{0x01, 6}, {63, 6}, {1, 8}, {0x2, 2}});
    const BlockResult r = DecodeBlock(s, 0, 3 << 17, quant_);
    EXPECT_EQ(r.pos, 20);
    EXPECT_EQ(r.samples, std::vector<int32_t>(64, 3));
  }
}

TEST_F(DxrBlock, TwelveLeadingZerosEndTheBlockWithoutConsuming) {
  const std::vector<uint8_t> s = Stream({{0x3, 2}, {0, 1}, {0x000, 12}, {0xFFF, 12}});
  const BlockResult r = DecodeBlock(s, 0, -(5 << 17), quant_);
  int32_t coef[64] = {};
  coef[0] = -(5 << 17);
  coef[ScanOrder[1]] = quant_[ScanOrder[1]];
  EXPECT_EQ(r.pos, 3);
  EXPECT_EQ(r.samples, ExpectedSamples(coef, false));
}

TEST_F(DxrBlock, StreamEndingInsideABlockReadsZeros) {
  // A code cut by the end of the stream: the zeros after it complete nothing
  // (twelve zeros), so the block ends there; the read stays in bounds.
  const std::vector<uint8_t> full = Stream({{0, 30}, {0x1F, 16}, {0, 1}, {0x2, 2}});
  const std::vector<uint8_t> cut(full.begin(), full.begin() + 4);
  const DxrBits bits{cut.data(), 4};
  int32_t samples[64];
  const int32_t pos = DxrDecodeBlock(0, bits, 30, quant_, samples, 8);
  EXPECT_EQ(pos, 30);
  EXPECT_TRUE(std::all_of(samples, samples + 64, [](int32_t v) { return v == 0; }));
}

// ---- macroblocks: DC sizes, differentials and predictors ------------------

struct MacroblockResult {
  int32_t samples[kMacroblockSamples];
  int32_t pos;
  int32_t predictor[3];
};

MacroblockResult DecodeMacroblock(const std::vector<uint8_t>& stream, const int32_t start[3]) {
  PlayContext ctx;
  DxrBuildQuantTable(99, ctx.dxrQuant);
  ctx.dxrData = stream.data();
  ctx.dxrDataBytes = static_cast<int32_t>(stream.size());
  std::copy(start, start + 3, ctx.dxrDcPredictor);
  MacroblockResult r;
  r.pos = DxrDecodeMacroblock(&ctx, r.samples);
  std::copy(ctx.dxrDcPredictor, ctx.dxrDcPredictor + 3, r.predictor);
  return r;
}

constexpr Bits kLumaSize0{0x4, 3};    // 100
constexpr Bits kChromaSize0{0x0, 2};  // 00
constexpr Bits kEob{0x2, 2};          // 10

TEST(DxrMacroblock, SizeZeroBlocksConsumeFiveLumaAndFourChromaBits) {
  const std::vector<uint8_t> s = Stream({kLumaSize0, kEob, kLumaSize0, kEob, kLumaSize0, kEob,
                                         kLumaSize0, kEob, kChromaSize0, kEob, kChromaSize0, kEob});
  const int32_t start[3] = {201, 77, -6};
  const MacroblockResult r = DecodeMacroblock(s, start);
  EXPECT_EQ(r.pos, 4 * 5 + 2 * 4);
  EXPECT_EQ(r.predictor[0], 201);
  // Samples are the predictor shifted right by 1.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(r.samples[i], 100) << i;
  for (int i = 256; i < 320; ++i) ASSERT_EQ(r.samples[i], 38) << i;
  for (int i = 320; i < 384; ++i) ASSERT_EQ(r.samples[i], -3) << i;
}

TEST(DxrMacroblock, DcDifferentials) {
  struct Case {
    const char* what;
    bool luma;
    Bits code, value;
    int32_t diff;
  };
  const Case cases[] = {
      {"luma size 8 zeros", true, {0x7E, 7}, {0x00, 8}, -255},
      {"luma size 8 ones", true, {0x7E, 7}, {0xFF, 8}, 255},
      {"luma size 1 zero", true, {0x0, 2}, {0, 1}, -1},
      {"luma size 1 one", true, {0x0, 2}, {1, 1}, 1},
      {"luma size 3 011", true, {0x5, 3}, {3, 3}, -4},
      {"luma size 3 100", true, {0x5, 3}, {4, 3}, 4},
      {"chroma size 8 zeros", false, {0xFE, 8}, {0x00, 8}, -255},
      {"chroma size 8 ones", false, {0xFE, 8}, {0xFF, 8}, 255},
      {"chroma size 1 zero", false, {0x1, 2}, {0, 1}, -1},
      {"chroma size 7 1000000", false, {0x7E, 7}, {0x40, 7}, 64},
  };
  for (const Case& c : cases) {
    // The differential in Y0 (luma cases) or Cb (chroma cases), size 0 elsewhere.
    std::vector<Bits> parts;
    for (int b = 0; b < 6; ++b) {
      const bool target = c.luma ? b == 0 : b == 4;
      if (target) {
        parts.push_back(c.code);
        parts.push_back(c.value);
      } else {
        parts.push_back(b < 4 ? kLumaSize0 : kChromaSize0);
      }
      parts.push_back(kEob);
    }
    DxrBitWriter w;
    for (const Bits& b : parts) w.Put(b.value, b.count);
    const int32_t start[3] = {10, 20, 30};
    const MacroblockResult r = DecodeMacroblock(w.Finish(), start);
    EXPECT_EQ(r.pos, w.bitCount()) << c.what;
    EXPECT_EQ(r.predictor[0], 10 + (c.luma ? c.diff : 0)) << c.what;
    EXPECT_EQ(r.predictor[1], 20 + (c.luma ? 0 : c.diff)) << c.what;
    EXPECT_EQ(r.predictor[2], 30) << c.what;
  }
}

TEST(DxrMacroblock, AllOnesDcPatternIsSizeZeroConsumingNothing) {
  // Luma: 1111111 matches no size code; the block's AC codes are then read
  // from the same position: 11 1 (run 0, level -1), 11 1, 10 (EOB).
  const std::vector<uint8_t> s = Stream({{0x7F, 7},
                                         {0x0, 1},
                                         kLumaSize0,
                                         kEob,
                                         kLumaSize0,
                                         kEob,
                                         kLumaSize0,
                                         kEob,
                                         kChromaSize0,
                                         kEob,
                                         kChromaSize0,
                                         kEob});
  const int32_t start[3] = {64, 64, 64};
  const MacroblockResult r = DecodeMacroblock(s, start);
  EXPECT_EQ(r.pos, 8 + 3 * 5 + 2 * 4);
  EXPECT_EQ(r.predictor[0], 64);
}

}  // namespace
}  // namespace kinemor

namespace kinemor {
namespace {

// The lookup table is filled (it is built from tables made by another file's
// initialisation): short codes come three at a time, with the end of block.
TEST(DxrBlockLookups, ShortCodesComeSeveralAtATime) {
  struct Case {
    uint32_t next;
    int32_t count;
    bool eob;
  } cases[] = {
      {0xDB400000u, 3, true},   // 11 0, 11 0, 11 0, 10: three of run 0, level 1, the end
      {0xD0000000u, 1, true},   // 11 0, 10
      {0x80000000u, 0, true},   // 10: the end alone
      {0x04000000u, 0, false},  // 000001: escape, left to the one-code path
      {0x6C000000u, 2, false},  // 011 0 (run 1, level 1), 11 0, then a cut code
  };
  for (const Case& c : cases) {
    bool eob = false;
    EXPECT_EQ(DxrMultiCodeCount(c.next, &eob), c.count) << std::hex << c.next;
    EXPECT_EQ(eob, c.eob) << std::hex << c.next;
  }
}

// The table-driven decoder against the one-code-at-a-time one: random streams
// with many short codes (and the rest: long codes, escapes, zeros, streams
// that stop early), at every bit offset of a word.
TEST(DxrBlockLookups, MultiCodeLookupsGiveWhatOneCodeAtATimeGives) {
  std::mt19937 rng(4);
  int32_t quant[64];
  for (int32_t& q : quant) q = 1 + static_cast<int32_t>(rng() % 100000);
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<uint8_t> stream(rng() % 64);
    const uint32_t shortBias = rng() % 3;
    for (uint8_t& v : stream) {
      v = static_cast<uint8_t>(rng());
      if (shortBias == 1) v |= 0x88;  // leading ones: the shortest codes and ends of block
      if (shortBias == 2) v |= 0xC4;
    }
    const DxrBits bits{stream.data(), static_cast<int32_t>(stream.size())};
    const int32_t start = static_cast<int32_t>(rng() % 40);
    const int32_t dc = static_cast<int32_t>(rng() % 2000000) - 1000000;
    int32_t a[64], b[64];
    const int32_t posA = DxrDecodeBlock(dc, bits, start, quant, a, 8);
    const int32_t posB = DxrDecodeBlockOneByOne(dc, bits, start, quant, b, 8);
    ASSERT_EQ(posA, posB) << trial;
    ASSERT_TRUE(std::equal(a, a + 64, b)) << trial;
  }
}

}  // namespace
}  // namespace kinemor
