// FEH bit reader, code tables, quantiser factors, intra blocks and transform.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "codecs/dct/mpeg1_tables.h"
#include "codecs/dct/transform.h"
#include "tests/codecs/feh/feh_test_util.h"

namespace kinemor {
namespace {

// Writes a string of '0' and '1' (other characters ignored).
void PutString(FehBitWriter* w, const std::string& bits) {
  // The skipped characters let the test strings put spaces between codes, as in "00000000 110 10"
  // for DC, one coefficient and end of block.
  for (char c : bits) {
    if (c == '0' || c == '1') w->Put(c == '1', 1);
  }
}

// What one block decode leaves behind, copied out of the frame state so that it can be checked
// after DecodeBlock returns.
struct BlockRun {
  int32_t result;
  bool broken;
  int32_t coef[64];
};

// Packs the bits into a stream, decodes one intra block from a fresh frame state and returns the
// outcome. With unitFactors the coefficients come out as bare signed levels, independent of the
// quantiser.
BlockRun DecodeBlock(const std::string& bits, int32_t quantiser, bool unitFactors = false) {
  FehBitWriter w;
  PutString(&w, bits);
  const std::vector<uint8_t> stream = w.Finish();
  FehFrameState s;
  s.tables = &FehGetCodeTables();
  s.bits.Init(stream.data(), static_cast<int32_t>(stream.size()));
  FehComputeFactors(quantiser, s.factors);
  // Must follow FehComputeFactors, which would otherwise overwrite the ones. The DC factor at
  // index 0 is replaced too.
  if (unitFactors) std::fill_n(s.factors, 64, 1);
  BlockRun run;
  run.result = FehDecodeIntraBlock(&s);
  run.broken = s.broken;
  std::copy_n(s.coef, 64, run.coef);
  return run;
}

TEST(FehBitReaderTest, WordsAreLittleEndianMsbFirstAndZeroPastTheEnd) {
  const uint8_t data[] = {0x34, 0x12, 0xCD, 0xAB, 0x01};  // words 0x1234, 0xABCD, odd byte
  FehBitReader r;
  r.Init(data, sizeof(data));
  EXPECT_EQ(r.Read(4), 0x1u);
  // Continues inside the first word: 0x1234 gives 0x1 to the 4-bit read and leaves 0x234.
  EXPECT_EQ(r.Read(12), 0x234u);
  EXPECT_EQ(r.Read(16), 0xABCDu);
  EXPECT_FALSE(r.Overrun());
  // The odd trailing byte is not a whole word: zeros from here on.
  EXPECT_EQ(r.Read(16), 0u);
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Peek(16), 0u);
  r.Skip(16);
  EXPECT_TRUE(r.Overrun());  // sticky
}

TEST(FehBitReaderTest, ConsumingExactlyTheDataIsNoOverrun) {
  const uint8_t data[] = {0xFF, 0xFF};
  FehBitReader r;
  r.Init(data, 2);
  EXPECT_FALSE(r.Overrun());
  r.Skip(16);
  EXPECT_FALSE(r.Overrun());
  // Overrun means strictly past the last whole word: position 16 of 16 is still fine, position 17
  // is not.
  r.Skip(1);
  EXPECT_TRUE(r.Overrun());
  FehBitReader empty;
  empty.Init(nullptr, 0);
  EXPECT_EQ(empty.Peek(16), 0u);
}

TEST(FehCodeTablesTest, EveryCodeWithFewerThanTwelveZerosIsResolved) {
  const FehCoefficientCodes& t = FehGetCodeTables().coefficients;
  // An entry may also point on to a longer table, so this asks only that no 9-bit prefix is
  // invalid.
  for (int i = 0; i < 512; ++i) EXPECT_NE(t.first[i].run, kFehInvalid) << i;
  // The second table is reached only with a 1 among its first three bits;
  // the third table's first three bits all zero make twelve zeros.
  for (int i = 32; i < 256; ++i) {
    EXPECT_GE(t.second[i].run, 0) << i;
    EXPECT_GE(t.third[i].run, 0) << i;
  }
  // Indices are 8 bits wide, so i < 32 means the top three bits are zero: 31 is 00011111, while 32
  // is 00100000.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(t.third[i].run, kFehInvalid) << i;
  EXPECT_EQ(&t, &FehGetCodeTables().coefficients);  // built once
}

TEST(FehCodeTablesTest, EveryRunLevelCodeDecodesWithBothSigns) {
  for (int n = 0; n < kMpeg1DctCoeffNextCount; ++n) {
    const Mpeg1RunLevelCode& c = kMpeg1DctCoeffNext[n];
    // Entries with a negative run are not run/level codes and have no coefficient to check.
    if (c.run < 0) continue;
    std::string code;
    for (int b = c.length - 1; b >= 0; --b) code += ((c.bits >> b) & 1) ? '1' : '0';
    for (int sign = 0; sign < 2; ++sign) {
      // DC 0, the code and its sign, end of block.
      const BlockRun r = DecodeBlock("00000000" + code + (sign ? "1" : "0") + "10", 1, true);
      // Scan position 0 holds the DC, so a code with run r lands at 1 + r. The result is one past
      // the last filled position: run 1 fills scan position 2 and returns 3.
      const int p = ScanOrder[1 + c.run];
      EXPECT_EQ(r.result, 2 + c.run) << code;
      EXPECT_EQ(r.coef[p], sign ? -c.level : c.level) << code;
      EXPECT_FALSE(r.broken);
    }
  }
}

// The table-driven decoder against the one-code-at-a-time one on random
// streams (biased toward the short codes), block after block: coefficients,
// results, the broken flag and the bit position must agree.
TEST(FehIntraBlockTest, MultiCodeLookupsGiveWhatOneCodeAtATimeGives) {
  std::mt19937 rng(6);
  for (int trial = 0; trial < 3000; ++trial) {
    // An even length from 0 to 94 bytes, so there is no odd trailing byte and the empty stream is
    // covered too.
    std::vector<uint8_t> stream(2 * (rng() % 48));
    const uint32_t bias = rng() % 3;
    for (uint8_t& v : stream) {
      v = static_cast<uint8_t>(rng());
      // Either mask leaves at most three zeros in a row, so within the data neither the escape
      // 000001 nor twelve zeros can appear. Those paths depend on the unbiased streams.
      if (bias == 1) v |= 0x88;
      if (bias == 2) v |= 0x44;
    }
    FehFrameState a, b;
    for (FehFrameState* s : {&a, &b}) {
      s->tables = &FehGetCodeTables();
      s->bits.Init(stream.data(), static_cast<int32_t>(stream.size()));
      FehComputeFactors(1 + static_cast<int32_t>(trial % 127), s->factors);
    }
    // Both states carry on from their own bit position, so a wrong length in one block also upsets
    // the next. Checking a.broken is enough because the flags were just asserted equal.
    for (int block = 0; block < 6 && !a.broken; ++block) {
      ASSERT_EQ(FehDecodeIntraBlock(&a), FehDecodeIntraBlockOneByOne(&b)) << trial;
      ASSERT_EQ(a.broken, b.broken) << trial;
      ASSERT_TRUE(std::equal(a.coef, a.coef + 64, b.coef)) << trial;
      ASSERT_EQ(a.bits.Position(), b.bits.Position()) << trial;
    }
  }
}

TEST(FehFactorsTest, DcFixedAndAcFromMatrixPrescaleAndQuantiser) {
  int32_t f[64];
  FehComputeFactors(1, f);
  EXPECT_EQ(f[0], 32768);
  EXPECT_EQ(f[1], 5906);  // round16(16 * 4096 * 5906)
  // The LL suffix matters: the product is about 3.7e10, beyond 32 bits. Adding 32768, half of
  // 65536, rounds to nearest.
  EXPECT_EQ(f[63], static_cast<int32_t>((83LL * 4096 * 107619 + 32768) >> 16));
  FehComputeFactors(0, f);
  EXPECT_EQ(f[0], 32768);
  for (int p = 1; p < 64; ++p) EXPECT_EQ(f[p], 0) << p;
  // A negative quantiser byte rounds by floor.
  FehComputeFactors(-3, f);
  EXPECT_EQ(f[0], 32768);
  // The quotient is -17718 + 0.5 = -17717.5, which floor takes to -17718; truncation toward zero
  // would give -17717.
  EXPECT_EQ(f[8], static_cast<int32_t>(std::floor((16.0 * -3 * 4096 * 5906 + 32768) / 65536)));
}

// An escape is 000001, a 10-bit two's complement level, then a 6-bit run. Errors keep what was
// decoded before them: twelve zeros after '110' still return 2 with f[8] stored, while a run of 63
// from scan position 1 would reach 64, so nothing is stored and the result stays 1.
TEST(FehIntraBlockTest, Codes) {
  int32_t f[64];
  FehComputeFactors(1, f);
  struct Case {
    const char* name;
    const char* bits;
    int32_t result;
    bool broken;
    int32_t index[2];  // CoefBlock indices to check besides 0 (-1: none)
    int32_t value[2];
    int32_t dc;
  } cases[] = {
      {"dc only", "01000000 10", 1, false, {-1, -1}, {0, 0}, 64 * 32768},
      {"dc -128", "10000000 10", 1, false, {-1, -1}, {0, 0}, -128 * 32768},
      {"'110' is +1 at scan 1", "00000000 110 10", 2, false, {8, -1}, {f[8], 0}, 0},
      {"'111' is -1 at scan 1", "00000000 111 10", 2, false, {8, -1}, {-f[8], 0}, 0},
      {"'0110' is run 1 level 1", "00000000 0110 10", 3, false, {1, -1}, {f[1], 0}, 0},
      {"escape -512",
       "00000000 000001 1000000000 000000 10",
       2,
       false,
       {8, -1},
       {-512 * f[8], 0},
       0},
      {"escape 511 run 2 then '110'",
       "00000001 000001 0111111111 000010 110 10",
       5,
       false,
       {ScanOrder[3], ScanOrder[4]},
       {511 * f[ScanOrder[3]], f[ScanOrder[4]]},
       32768},
      {"twelve zeros end the block",
       "00000000 110 000000000000 110 10",
       2,
       true,
       {8, -1},
       {f[8], 0},
       0},
      {"run past 63 ends the block",
       "00000000 000001 0000000001 111111 110 10",
       1,
       true,
       {-1, -1},
       {0, 0},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockRun r = DecodeBlock(c.bits, 1);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.broken, c.broken);
    EXPECT_EQ(r.coef[0], c.dc);
    // Checks all 63 AC positions, so a stray write fails as well as a missing one. An index of -1
    // never matches because p starts at 1.
    for (int p = 1; p < 64; ++p) {
      int32_t expected = 0;
      for (int i = 0; i < 2; ++i) {
        if (c.index[i] == p) expected = c.value[i];
      }
      EXPECT_EQ(r.coef[p], expected) << p;
    }
  }
}

// 65536 x the orthonormal 2-D inverse DCT of X, coefficient X[8u + v].
void ReferenceIdct(const double* x, double* out) {
  const double pi = std::acos(-1.0);
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 8; ++col) {
      double sum = 0;
      for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
          // These weights make the transform orthonormal. For DC alone they multiply to 1/8, so
          // x[0] = 8 gives 65536 in every sample.
          const double cu = u == 0 ? std::sqrt(0.125) : 0.5, cv = v == 0 ? std::sqrt(0.125) : 0.5;
          sum += cu * cv * x[8 * u + v] * std::cos((2 * col + 1) * u * pi / 16) *
                 std::cos((2 * row + 1) * v * pi / 16);
        }
      }
      out[row * 8 + col] = 65536 * sum;
    }
  }
}

TEST(FehTransformTest, MatchesTheOrthonormalInverseDct) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(-60, 60);
  for (int trial = 0; trial < 50; ++trial) {
    double x[64];
    int32_t coef[64];
    for (int p = 0; p < 64; ++p) {
      // Even trials fill all 64 coefficients; odd ones fill only indices 0 to 9, giving sparse
      // blocks.
      x[p] = (trial % 2 == 0 || p < 10) ? level(rng) : 0;
      // The transform expects its input already multiplied by the prescale table, whereas the
      // reference takes the plain x.
      coef[p] = static_cast<int32_t>(x[p] * IdctPrescale[p]);
    }
    double expected[64];
    ReferenceIdct(x, expected);
    // With a stride of 16 only the first 8 values of each row belong to the block; the others stay
    // uninitialised and must not be read.
    int32_t out[8 * 16];
    FehInverseTransform(coef, out, 16);  // luma stride
    for (int i = 0; i < 64; ++i) {
      // Within 1/128 of a sample step (the prescale table is rounded).
      EXPECT_NEAR(out[(i / 8) * 16 + i % 8], expected[i], 512.0) << trial << " " << i;
    }
  }
}

TEST(FehTransformTest, DcOnlyGivesTheDcEverywhere) {
  for (int32_t d : {-128, -1, 0, 1, 127}) {
    int32_t coef[64] = {};
    coef[0] = d * 32768;
    int32_t out[64];
    FehInverseTransform(coef, out, 8);
    // Equality is exact here, unlike the tolerance above: a lone DC must pass through without any
    // rounding error.
    for (int32_t v : out) EXPECT_EQ(v, d * 32768);
  }
}

TEST(FehTransformTest, OverflowingInputsWrapWithoutFault) {
  int32_t coef[64];
  // Adding two INT32_MIN values already leaves the 32-bit range. The output is not compared; the
  // test only needs the call to finish without a fault.
  for (int p = 0; p < 64; ++p) coef[p] = (p & 1) ? INT32_MAX : INT32_MIN;
  int32_t out[64];
  FehInverseTransform(coef, out, 8);  // under UBSan: no signed overflow
  SUCCEED();
}

}  // namespace
}  // namespace kinemor
