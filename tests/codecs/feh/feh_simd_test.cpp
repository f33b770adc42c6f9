// FEH's SIMD row writers, macroblock copies (whole and partly coded) and luma
// and chroma block copies
// against their plain forms: every sample byte the tables take, random rows of
// every length, every display
// format (those the SIMD forms compute and those they hand back), on each
// instruction set this CPU can run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/pixel_format.h"
#include "tests/codecs/feh/feh_test_util.h"
#include "tests/support/simd_targets.h"

#ifdef KINEMOR_HAVE_HWY
#include <hwy/targets.h>
#endif

namespace kinemor {
namespace {

using feh_test::Decoder;
using Writer = void (*)(const uint8_t*, uint8_t*, int32_t, const FehChannelTables&);

#ifdef KINEMOR_HAVE_HWY
// Each instruction set in turn, with a check that the FEH kernels dispatch to it.
template <typename Check>
void ForEachFehTarget(Check check) {
  test::ForEachSimdTarget(check, simd::FehTargetName);
}
#endif

#ifdef KINEMOR_HAVE_HWY
struct WriterPair {
  const char* name;
  int32_t pixelBytes;
  Writer scalar, simd;
};
constexpr WriterPair kWriters[] = {
    {"16-bit", 2, FehWriteRow16Scalar, simd::FehWriteRow16},
    {"32-bit", 4, FehWriteRow32Scalar, simd::FehWriteRow32},
};

// Both forms of w on the row into guarded destinations; true when equal.
::testing::AssertionResult SameOutput(const WriterPair& w, const std::vector<uint8_t>& row,
                                      int32_t units, const FehChannelTables& t) {
  const size_t bytes = static_cast<size_t>(units) * 2 * w.pixelBytes + 16;
  std::vector<uint8_t> a(bytes, 0xA5), b(bytes, 0xA5);
  w.scalar(row.data(), a.data(), units, t);
  w.simd(row.data(), b.data(), units, t);
  for (size_t i = 0; i < bytes; ++i) {
    if (a[i] != b[i]) {
      const size_t unit = i / (2 * w.pixelBytes);
      return ::testing::AssertionFailure()
             << "byte " << i << " (unit " << unit << ": Cr " << int{row[4 * unit]} << " Cb "
             << int{row[4 * unit + 1]} << " luma " << int{row[4 * unit + 3]} << ", "
             << int{row[4 * unit + 2]} << "): " << int{a[i]} << " vs " << int{b[i]};
    }
  }
  return ::testing::AssertionSuccess();
}
#endif

TEST(FehSimdTest, RowWritersMatchThePlainOnesForEverySample) {
#ifdef KINEMOR_HAVE_HWY
  // Every Cr and Cb byte (0-127 the tables' range, 128-255 their clamped end),
  // each pair with every left and every right luma byte: rows of 256 units
  // whose left luma runs up and right luma down.
  ForEachFehTarget([] {
    for (const DisplayFormat* f : {&kRgb888, &kRgb565}) {
      Decoder d(*f);
      FehChannelTables t;
      FehBuildChannelTables(&d.ctx.colour, &t);
      const WriterPair& w = kWriters[f->bytesPerPixel == 4 ? 1 : 0];
      std::vector<uint8_t> row(4 * 256);
      for (int cr = 0; cr < 256; ++cr) {
        for (int cb = 0; cb < 256; ++cb) {
          for (int k = 0; k < 256; ++k) {
            row[4 * k + 0] = static_cast<uint8_t>(cr);
            row[4 * k + 1] = static_cast<uint8_t>(cb);
            row[4 * k + 2] = static_cast<uint8_t>(255 - k);
            row[4 * k + 3] = static_cast<uint8_t>(k);
          }
          ASSERT_TRUE(SameOutput(w, row, 256, t)) << f->name << " Cr " << cr << " Cb " << cb;
        }
      }
    }
  });
#else
  GTEST_SKIP() << "built without Highway: no SIMD forms";
#endif
}

TEST(FehSimdTest, RowWritersMatchThePlainOnesOnRandomRowsAndFormats) {
#ifdef KINEMOR_HAVE_HWY
  // The formats the SIMD forms compute, and ones they hand to the plain form:
  // 4-4-4 at unusual shifts, 8-bit channels on a 16-bit display, a shift that
  // leaves the word, and 16-bit tables on the 32-bit writer (and back).
  static constexpr DisplayFormat kOdd444{"odd444", {4, 4, 4}, {12, 6, 1}, 16, 2};
  static constexpr DisplayFormat kWide16{"wide16", {8, 8, 8}, {16, 8, 0}, 16, 2};
  static constexpr DisplayFormat kOffEnd{"offend", {5, 6, 5}, {30, 5, 0}, 16, 2};
  static constexpr DisplayFormat kRgbx{"rgbx", {8, 8, 8}, {0, 8, 16}, 24, 4};
  ForEachFehTarget([] {
    std::mt19937 rng(5);
    for (const DisplayFormat* f :
         {&kRgb565, &kRgb555, &kRgb888, &kOdd444, &kWide16, &kOffEnd, &kRgbx}) {
      Decoder d(*f);
      FehChannelTables t;
      FehBuildChannelTables(&d.ctx.colour, &t);
      for (const WriterPair& w : kWriters) {
        for (int trial = 0; trial < 300; ++trial) {
          // Lengths around the 8-unit steps and up to a 2048-pixel row; bytes
          // mostly 7-bit samples, some of any value.
          const int32_t units = trial < 40 ? trial : 1 + static_cast<int32_t>(rng() % 1024);
          std::vector<uint8_t> row(4 * static_cast<size_t>(units) + 4);
          const bool any = trial % 4 == 0;
          for (uint8_t& b : row) b = static_cast<uint8_t>(any ? rng() : rng() % 128);
          ASSERT_TRUE(SameOutput(w, row, units, t))
              << f->name << " " << w.name << " trial " << trial << " units " << units;
        }
      }
    }
  });
#else
  GTEST_SKIP() << "built without Highway: no SIMD forms";
#endif
}

TEST(FehSimdTest, WritersThatComputeInRegistersNeedNoChannelTables) {
#ifdef KINEMOR_HAVE_HWY
  // Where FehWritesInRegisters says so, the SIMD writers give the plain ones'
  // bytes with channel tables full of garbage, on rows of whole groups of 8
  // units (FehOutputPicture then skips building them).
  static constexpr DisplayFormat kRgbx{"rgbx", {8, 8, 8}, {0, 8, 16}, 24, 4};
  ForEachFehTarget([] {
    std::mt19937 rng(23);
    const bool avx2 = std::string(simd::FehTargetName()) == "AVX2";
    for (const DisplayFormat* f : {&kRgb565, &kRgb555, &kRgb888, &kRgbx}) {
      Decoder d(*f);
      FehChannelTables t, garbage;
      FehBuildChannelTables(&d.ctx.colour, &t);
      garbage.colour = &d.ctx.colour;
      std::memset(garbage.red, 0xA5, sizeof garbage.red);
      std::memset(garbage.green, 0x5A, sizeof garbage.green);
      std::memset(garbage.blue, 0xC3, sizeof garbage.blue);
      for (const WriterPair& w : kWriters) {
        const bool claimed = simd::FehWritesInRegisters(d.ctx.colour, w.pixelBytes);
        if (avx2 && f != &kRgbx && f->bytesPerPixel == w.pixelBytes) {
          EXPECT_TRUE(claimed) << f->name << " " << w.name;
        }
        if (!claimed) continue;
        for (int trial = 0; trial < 50; ++trial) {
          const int32_t units = 8 * (1 + static_cast<int32_t>(rng() % 64));
          std::vector<uint8_t> row(4 * static_cast<size_t>(units));
          for (uint8_t& b : row) b = static_cast<uint8_t>(trial % 4 == 0 ? rng() : rng() % 128);
          std::vector<uint8_t> a(static_cast<size_t>(units) * 2 * w.pixelBytes), b = a;
          w.scalar(row.data(), a.data(), units, t);
          w.simd(row.data(), b.data(), units, garbage);
          ASSERT_EQ(a, b) << f->name << " " << w.name << " units " << units;
        }
      }
    }
  });
#else
  GTEST_SKIP() << "built without Highway: no SIMD forms";
#endif
}

TEST(FehSimdTest, TwoRowWritersMatchThePlainOnes) {
#ifdef KINEMOR_HAVE_HWY
  // Row pairs that share their chroma bytes (the chroma converted once), with
  // some units or 8-unit groups where they differ, and unrelated rows.
  struct PairWriter {
    const char* name;
    int32_t pixelBytes;
    void (*scalar)(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, int32_t,
                   const FehChannelTables&);
    void (*simd)(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, int32_t,
                 const FehChannelTables&);
  };
  static constexpr PairWriter kPairs[] = {
      {"16-bit", 2, FehWriteRowPair16Scalar, simd::FehWriteRowPair16},
      {"32-bit", 4, FehWriteRowPair32Scalar, simd::FehWriteRowPair32},
  };
  ForEachFehTarget([] {
    std::mt19937 rng(7);
    for (const DisplayFormat* f : {&kRgb565, &kRgb555, &kRgb888}) {
      Decoder d(*f);
      FehChannelTables t;
      FehBuildChannelTables(&d.ctx.colour, &t);
      for (const PairWriter& w : kPairs) {
        for (int trial = 0; trial < 300; ++trial) {
          const int32_t units = trial < 40 ? trial : 1 + static_cast<int32_t>(rng() % 1024);
          std::vector<uint8_t> row0(4 * static_cast<size_t>(units) + 4), row1 = row0;
          const bool any = trial % 4 == 0;
          for (uint8_t& b : row0) b = static_cast<uint8_t>(any ? rng() : rng() % 128);
          for (size_t i = 0; i < row1.size(); ++i) {
            const bool chroma = (i & 3) < 2;
            const bool differ = trial % 5 == 0 || rng() % 200 == 0;
            row1[i] = chroma && !differ ? row0[i] : static_cast<uint8_t>(rng() % 128);
          }
          const size_t bytes = static_cast<size_t>(units) * 2 * w.pixelBytes + 16;
          std::vector<uint8_t> a0(bytes, 0xA5), a1 = a0, b0 = a0, b1 = a0;
          w.scalar(row0.data(), row1.data(), a0.data(), a1.data(), units, t);
          w.simd(row0.data(), row1.data(), b0.data(), b1.data(), units, t);
          ASSERT_EQ(a0, b0) << f->name << " " << w.name << " trial " << trial;
          ASSERT_EQ(a1, b1) << f->name << " " << w.name << " trial " << trial;
        }
      }
    }
  });
#else
  GTEST_SKIP() << "built without Highway: no SIMD forms";
#endif
}

TEST(FehSimdTest, MacroblockCopyMatchesThePlainOne) {
#ifdef KINEMOR_HAVE_HWY
  // Random reference bytes (7-bit samples, and any bytes), both vector
  // parities, corrections from -16 to 16 with the ends often; the target's
  // bytes around the macroblock stay untouched.
  ForEachFehTarget([] {
    std::mt19937 rng(9);
    constexpr int32_t kRowBytes = 2 * 48;
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> source(static_cast<size_t>(kRowBytes) * 17);
      const bool any = round % 3 == 0;
      for (uint8_t& b : source) b = static_cast<uint8_t>(any ? rng() : rng() % 128);
      int32_t corrections[6];
      for (int32_t& c : corrections) {
        c = rng() % 4 == 0 ? (rng() % 2 ? 16 : -16) : static_cast<int32_t>(rng() % 33) - 16;
      }
      const int32_t odd = round & 1;
      const int32_t at = static_cast<int32_t>(rng() % 8) * 4;  // a unit of the first row
      std::vector<uint8_t> a(static_cast<size_t>(kRowBytes) * 16, 0xEE), b = a;
      FehCopyMacroblockScalar(source.data() + at, odd, kRowBytes, corrections, a.data() + 16);
      simd::FehCopyMacroblock(source.data() + at, odd, kRowBytes, corrections, b.data() + 16);
      ASSERT_EQ(a, b) << "round " << round;
      // Partly copied: any set of coded blocks, any work values.
      int32_t work[kFehWorkValues];
      for (int32_t& v : work) v = static_cast<int32_t>(rng());
      const auto coded = static_cast<uint32_t>(rng() % 64);
      FehCopyMixedMacroblockScalar(source.data() + at, odd, kRowBytes, corrections, coded, work,
                                   a.data() + 16);
      simd::FehCopyMixedMacroblock(source.data() + at, odd, kRowBytes, corrections, coded, work,
                                   b.data() + 16);
      ASSERT_EQ(a, b) << "round " << round << " coded " << coded;
    }
  });
#else
  GTEST_SKIP() << "built without Highway: no SIMD forms";
#endif
}

TEST(FehSimdTest, BlockCopiesMatchThePlainOnes) {
#ifdef KINEMOR_HAVE_HWY
  // Any source bytes, both luma parities or both chroma components,
  // corrections -16 to 16; the work values between and after the block's
  // rows stay untouched.
  using Copy = void (*)(const uint8_t*, int32_t, int32_t, int32_t*, int32_t);
  struct BlockCopy {
    const char* name;
    int32_t sourceRows, workValues;  // the block's reach and a guard after it
    Copy scalar, simd;
  };
  const BlockCopy kCopies[] = {
      {"luma", 8, 16 * 8, FehCopyLumaBlockScalar, simd::FehCopyLumaBlock},
      {"chroma", 16, 8 * 8 + 8, FehCopyChromaBlockScalar, simd::FehCopyChromaBlock},
  };
  ForEachFehTarget([&] {
    std::mt19937 rng(13);
    constexpr int32_t kUnitsPerRow = 24;
    for (const BlockCopy& c : kCopies) {
      for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> source(static_cast<size_t>(kUnitsPerRow) * 4 * c.sourceRows);
        for (uint8_t& b : source) b = static_cast<uint8_t>(round % 3 == 0 ? rng() : rng() % 128);
        const int32_t correction = static_cast<int32_t>(rng() % 33) - 16;
        const int32_t oddOrComponent = round & 1;
        const int32_t at = static_cast<int32_t>(rng() % 16) * 4;  // a unit of the first row
        std::vector<int32_t> a(static_cast<size_t>(c.workValues), 0x5A5A5A5A), b = a;
        c.scalar(source.data() + at, oddOrComponent, kUnitsPerRow, a.data(), correction);
        c.simd(source.data() + at, oddOrComponent, kUnitsPerRow, b.data(), correction);
        ASSERT_EQ(a, b) << c.name << " round " << round;
      }
    }
  });
#else
  GTEST_SKIP() << "built without Highway: no SIMD forms";
#endif
}

}  // namespace
}  // namespace kinemor
