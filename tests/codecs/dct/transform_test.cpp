#include "codecs/dct/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "tests/codecs/blw/blw_test_util.h"

namespace kinemor {
namespace {

double Basis(int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16); }

TEST(TransformTables, PrescaleFollowsItsFormula) {
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      EXPECT_EQ(IdctPrescale[8 * u + v], std::lround(8192 / (Basis(u) * Basis(v)))) << u << v;
    }
  }
  EXPECT_EQ(IdctPrescale[63], 107619);
}

TEST(TransformTables, ScanOrderIsTheZigzagStartingHorizontally) {
  // Diagonals d = u + v; odd diagonals run from high u to low u, even ones back.
  int k = 0;
  for (int d = 0; d < 15; ++d) {
    const int lo = std::max(0, d - 7), hi = std::min(d, 7);
    for (int i = 0; i <= hi - lo; ++i) {
      const int u = (d % 2) ? hi - i : lo + i;
      EXPECT_EQ(ScanOrder[k], 8 * u + (d - u)) << "k " << k;
      ++k;
    }
  }
}

// The 8-point transform of both passes, in doubles:
// out[n] = x0 + sum_k x_k 2 cos(k pi/16) cos((2n + 1) k pi/16).
double Reference1d(const double* x, int n) {
  double s = x[0];
  for (int k = 1; k < 8; ++k) {
    s += x[k] * 2 * std::cos(k * std::numbers::pi / 16) *
         std::cos((2 * n + 1) * k * std::numbers::pi / 16);
  }
  return s;
}

TEST(Idct, OnePassMatchesTheDoubleReference) {
  std::mt19937 rng(1);
  for (int bits : {8, 16, 24, 28}) {
    std::uniform_int_distribution<int32_t> d(-(1 << bits), 1 << bits);
    for (int trial = 0; trial < 2000; ++trial) {
      int32_t x[8];
      double xd[8], magnitude = 0;
      for (int k = 0; k < 8; ++k) {
        x[k] = d(rng);
        xd[k] = x[k];
        magnitude += std::abs(xd[k]);
      }
      int32_t out[8];
      IdctSecondPass(x, out);
      for (int n = 0; n < 8; ++n) {
        // The transform's own roundings: the two products by sqrt(1/2) are floored
        // (up to 2 units each), A and B rounded (half a unit each); the
        // single-precision constants are off by at most 2^-24 relative.
        const double bound = 5 + 0x1p-24 * 4 * magnitude;
        ASSERT_LE(std::abs(out[n] - Reference1d(xd, n)), bound) << bits << " " << n;
      }
    }
  }
}

// Orthonormal 2-D inverse DCT of f, f[8u + v] with u the horizontal frequency.
double OrthonormalIdct(const double* f, int row, int col) {
  double s = 0;
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      const double au = u ? 0.5 : std::sqrt(0.125), av = v ? 0.5 : std::sqrt(0.125);
      s += au * av * f[8 * u + v] * std::cos((2 * col + 1) * u * std::numbers::pi / 16) *
           std::cos((2 * row + 1) * v * std::numbers::pi / 16);
    }
  }
  return s;
}

TEST(Idct, BlockIsTheOrthonormalInverseDctTimes65536) {
  std::mt19937 rng(7);
  // Levels as the quantiser tables scale them: 6-bit levels times weights of
  // up to 60, times the prescale.
  std::uniform_int_distribution<int32_t> level(-32 * 60, 32 * 60);
  std::bernoulli_distribution present(0.4);
  for (int trial = 0; trial < 1000; ++trial) {
    int32_t coef[64];
    double f[64];
    for (int i = 0; i < 64; ++i) {
      const int32_t l = (i == 0 || present(rng)) ? level(rng) : 0;
      coef[i] = l * IdctPrescale[i];
      f[i] = coef[i] / (8192 / (Basis(i / 8) * Basis(i % 8)));  // exact prescale undone
    }
    int32_t out[64], descaled[64];
    IdctBlock(coef, out, 8, false);
    IdctBlock(coef, descaled, 8, true);
    for (int i = 0; i < 64; ++i) {
      // One-pass errors of a few units, summed over eight terms by the second
      // pass: well under 1/1000 of a level.
      ASSERT_NEAR(out[i] / 65536.0, OrthonormalIdct(f, i / 8, i % 8), 1e-3) << i;
      ASSERT_EQ(descaled[i], out[i] >> 17) << i;
    }
  }
}

TEST(Idct, DcOnlyBlockGivesTheDcEverywhere) {
  for (int32_t d : {0, 1, -1, 8192 * 30 * 127, -8192 * 30 * 128, 123456789}) {
    int32_t coef[64] = {};
    coef[0] = d;
    int32_t out[8 * 12];
    std::fill(std::begin(out), std::end(out), 0x5A5A5A5A);
    IdctBlock(coef, out, 12, false);
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 12; ++col) {
        EXPECT_EQ(out[12 * row + col], col < 8 ? d : 0x5A5A5A5A) << d << " " << row << col;
      }
    }
  }
}

// The first pass differs from the second only by its layout and its shortcut,
// so it must agree with the second pass, AC or no AC.
TEST(Idct, FirstPassShortcutAgreesWithTheFullFormula) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max());
  for (int trial = 0; trial < 500; ++trial) {
    int32_t x[8] = {};
    x[0] = any(rng);
    if (trial % 2) {
      for (int i = 1; i < 8; ++i) x[i] = any(rng) >> (trial % 16);
    }
    int32_t transpose[kTransposeEntries] = {};
    const int u = trial % 8;
    IdctFirstPass(x, transpose, u);
    int32_t full[8];
    IdctSecondPass(x, full);
    for (int n = 0; n < 8; ++n) {
      ASSERT_EQ(transpose[n * kTransposeStride + u], full[n]) << trial << " " << n;
      if (trial % 2 == 0) {
        ASSERT_EQ(full[n], x[0]);
      }
    }
  }
}

TEST(Idct, OddPartTiesRoundToEven) {
  // x1 = 2^24 alone: A = K3 * 2^24 = 6420362.5 and B = K2 * 2^24 - A =
  // 15500127.5 exactly (K2 and K3 have 24-bit mantissas); both ties go to
  // the even neighbour. m1 = 2 * floor(2^24 * C / 2^32) = 11863282.
  const int32_t x[8] = {0, 1 << 24, 0, 0, 0, 0, 0, 0};
  int32_t out[8];
  IdctSecondPass(x, out);
  const int32_t a = 6420362, b = 15500128, m1 = 11863282, s = 1 << 24;
  const int32_t expected[8] = {b + s, m1 + b, a + m1, a, -a, -(a + m1), -(m1 + b), -(b + s)};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(out[n], expected[n]) << n;
}

TEST(Idct, IntegerStepsWrapInThirtyTwoBits) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  const int32_t x[8] = {kMax, 0, 0, 0, 1, 0, 0, 0};  // e0 = x0 + x4 wraps
  int32_t out[8];
  IdctSecondPass(x, out);
  const int32_t expected[8] = {kMin, kMax - 1, kMax - 1, kMin, kMin, kMax - 1, kMax - 1, kMin};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(out[n], expected[n]) << n;
}

// ---- row converters -------------------------------------------------------

struct RowSamples {
  int32_t y[16];
  int32_t chroma[128];  // Cb at 0, Cr at 64
};

RowSamples RandomRow(std::mt19937& rng, int32_t lo, int32_t hi) {
  std::uniform_int_distribution<int32_t> d(lo, hi);
  RowSamples r{};
  for (int32_t& v : r.y) v = d(rng);
  for (int j = 0; j < 8; ++j) {
    r.chroma[j] = d(rng);
    r.chroma[64 + j] = d(rng);
  }
  return r;
}

uint32_t Word(const uint8_t* p, int i) {
  uint32_t v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

uint16_t Half(const uint8_t* p, int i) {
  uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}

TEST(RowConvert, SumIndexesTheTablesWithBits17To23) {
  MovieDesc desc{};
  PlayContext ctx;
  UseFormat(kRgb888, &desc, &ctx);
  // Tables that spell out their indexes.
  for (uint32_t k = 0; k < 128; ++k) {
    ctx.colour.LumaTable[k] = k;
    ctx.colour.CbTable[k] = k << 8;
    ctx.colour.CrTable[k] = k << 16;
  }
  ctx.colour.sumByteWide = 0;  // not the built tables any more
  std::mt19937 rng(11);
  for (int trial = 0; trial < 50; ++trial) {
    RowSamples r =
        RandomRow(rng, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    r.y[0] = -65536 * 2;  // level -2: index 127
    r.y[1] = 0;           // index 0
    uint8_t out32[64], out16[32];
    ConvertRowSum32(&ctx.colour, r.y, r.chroma, out32);
    ConvertRowSum16(&ctx.colour, r.y, r.chroma, out16);
    auto index = [](int32_t v) { return (static_cast<uint32_t>(v) >> 17) & 127; };
    for (int i = 0; i < 16; ++i) {
      const uint32_t expected =
          index(r.y[i]) | index(r.chroma[i / 2]) << 8 | index(r.chroma[64 + i / 2]) << 16;
      ASSERT_EQ(Word(out32, i), expected) << i;
      ASSERT_EQ(Half(out16, i), expected & 0xFFFF) << i;
    }
    ASSERT_EQ(Word(out32, 0) & 127, 127u);
    ASSERT_EQ(Word(out32, 1) & 127, 0u);
  }
}

TEST(RowConvert, Clamp16TakesTheEvenPixelLowAndTheOddPixelHigh) {
  MovieDesc desc{};
  PlayContext ctx;
  UseFormat(kRgb565, &desc, &ctx);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    RowSamples r = RandomRow(rng, -300, 300);
    if (trial == 0) {
      // Equal samples, at a grey whose rounded and truncated 5-6-5 pixels differ.
      for (int32_t& v : r.chroma) v = 64;
      for (int32_t grey = 0; grey < 128; ++grey) {
        for (int32_t& v : r.y) v = grey;
        uint8_t probe[64];
        ConvertRowClamp32(&ctx.colour, r.y, r.chroma, probe);
        if ((Word(probe, 0) & 0xFFFF) != Word(probe, 0) >> 16) break;
      }
    }
    uint8_t out32[64], out16[32];
    ConvertRowClamp32(&ctx.colour, r.y, r.chroma, out32);
    ConvertRowClamp16(&ctx.colour, r.y, r.chroma, out16);
    for (int i = 0; i < 16; ++i) {
      const uint32_t value = Word(out32, i);
      ASSERT_EQ(Half(out16, i), i % 2 ? value >> 16 : value & 0xFFFF) << trial << " " << i;
    }
    if (trial == 0) {
      EXPECT_NE(Half(out16, 0), Half(out16, 1));
    }
  }
}

TEST(RowConvert, ClampKeepsSamplesAndFieldsInsideTheTables) {
  MovieDesc desc{};
  PlayContext ctx;
  UseFormat(kRgb888, &desc, &ctx);
  struct Case {
    const char* what;
    int32_t y, cb, cr;              // samples fed in
    int32_t sameY, sameCb, sameCr;  // in-range samples that must give the same pixel
  } cases[] = {
      {"high samples", 1000, 5000, 256, 255, 255, 255},
      {"low samples", -5000, -257, -100000, -256, -256, -256},
      {"extreme samples", std::numeric_limits<int32_t>::max(), 0,
       std::numeric_limits<int32_t>::min(), 255, 0, -256},
  };
  for (const Case& c : cases) {
    RowSamples a{}, b{};
    for (int i = 0; i < 16; ++i) {
      a.y[i] = c.y;
      b.y[i] = c.sameY;
    }
    for (int j = 0; j < 8; ++j) {
      a.chroma[j] = c.cb;
      a.chroma[64 + j] = c.cr;
      b.chroma[j] = c.sameCb;
      b.chroma[64 + j] = c.sameCr;
    }
    uint8_t outA[64], outB[64];
    ConvertRowClamp32(&ctx.colour, a.y, a.chroma, outA);
    ConvertRowClamp32(&ctx.colour, b.y, b.chroma, outB);
    EXPECT_EQ(0, std::memcmp(outA, outB, 64)) << c.what;
  }

  // Black luma (sample 0) with the strongest negative Cr: the red field of the
  // packed sum goes below zero and wraps to 505, past RedOut's 306 entries. It
  // must come out as red off, not red full on.
  RowSamples dark{};
  for (int j = 0; j < 8; ++j) {
    dark.chroma[j] = 64;  // no Cb
    dark.chroma[64 + j] = 0;
  }
  uint8_t out[64];
  ConvertRowClamp32(&ctx.colour, dark.y, dark.chroma, out);
  EXPECT_EQ((ctx.colour.PackedY[256] + ctx.colour.PackedCb[320] + ctx.colour.PackedCr[256]) >> 23,
            505u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Word(out, i) & 0xFF0000, 0u) << i;
}

TEST(RowConvert, Yuy2ClampsAndOrdersYUYV) {
  MovieDesc desc{};
  PlayContext ctx;
  UseFormat(kRgb888, &desc, &ctx);
  struct Case {
    int32_t sample;
    uint32_t level;
  } cases[] = {{128, 255},    {255, 255},
               {100000, 255}, {127, 254},
               {10, 20},      {0, 0},
               {-1, 0},       {-192, 0},
               {-100000, 0},  {std::numeric_limits<int32_t>::min(), 0}};
  for (const Case& c : cases) {
    RowSamples r{};
    for (int i = 0; i < 16; ++i) r.y[i] = i % 2 ? 5 : c.sample;
    for (int j = 0; j < 8; ++j) {
      r.chroma[j] = c.sample;
      r.chroma[64 + j] = 20;
    }
    uint8_t out[32];
    ConvertRowYuy2(&ctx.colour, r.y, r.chroma, out);
    for (int j = 0; j < 8; ++j) {
      EXPECT_EQ(out[4 * j], c.level) << c.sample;
      EXPECT_EQ(out[4 * j + 1], c.level) << c.sample;
      EXPECT_EQ(out[4 * j + 2], 10) << c.sample;
      EXPECT_EQ(out[4 * j + 3], 40) << c.sample;
    }
  }
}

}  // namespace
}  // namespace kinemor
