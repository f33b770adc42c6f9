// Every SIMD kernel against its scalar form, checkasm-style: the same random
// and edge inputs through both, byte-identical outputs required, on each
// instruction set this CPU can run (each forced in turn).
#include "codecs/dct/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/dct/transform.h"

#ifdef KINEMOR_HAVE_HWY
#include <hwy/targets.h>
#endif

namespace kinemor {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Runs check once per instruction set the SIMD kernels were built for and the CPU has.
template <typename Check>
void ForEachTarget(Check check) {
#ifdef KINEMOR_HAVE_HWY
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    ASSERT_STREQ(simd::TargetName(), hwy::TargetName(target));
    check();
  }
  hwy::SetSupportedTargetsForTest(0);
#else
  (void)check;
  GTEST_SKIP() << "built without Highway: the SIMD forms are the scalar ones";
#endif
}

// Input generators: each fills n values; together they cover the ranges that
// real streams give, the ones only damaged streams give, and the edges.
using Fill = void (*)(std::mt19937&, int32_t*, int);
void Small(std::mt19937& rng, int32_t* v, int n) {
  std::uniform_int_distribution<int32_t> d(-4096, 4096);
  for (int i = 0; i < n; ++i) v[i] = d(rng);
}
void Scaled(std::mt19937& rng, int32_t* v, int n) {  // dequantised BLW/DXR/FEH magnitudes
  std::uniform_int_distribution<int32_t> d(-(1 << 24), 1 << 24);
  for (int i = 0; i < n; ++i) v[i] = d(rng);
}
void Any(std::mt19937& rng, int32_t* v, int n) {  // wraps everywhere
  for (int i = 0; i < n; ++i) v[i] = static_cast<int32_t>(rng());
}
void Extremes(std::mt19937& rng, int32_t* v, int n) {
  const int32_t edges[] = {kMin, kMax, kMin + 1, kMax - 1, 0, -1, 1, 1 << 30, -(1 << 30), 65536};
  for (int i = 0; i < n; ++i) v[i] = edges[rng() % 10];
}
void Sparse(std::mt19937& rng, int32_t* v, int n) {  // mostly zero, DC-only columns
  for (int i = 0; i < n; ++i) v[i] = rng() % 5 == 0 ? static_cast<int32_t>(rng()) >> 8 : 0;
}
constexpr Fill kFills[] = {Small, Scaled, Any, Extremes, Sparse};

// Blocks of only a DC term, and of only the v = 0 entries of each row u (the
// shortcuts of the transforms).
void DcOnly(std::mt19937& rng, int32_t* v, int n) {
  std::fill(v, v + n, 0);
  v[0] = static_cast<int32_t>(rng());
}
void RowDcsOnly(std::mt19937& rng, int32_t* v, int n) {
  std::fill(v, v + n, 0);
  for (int u = 0; u < n; u += 8) v[u] = rng() % 3 ? static_cast<int32_t>(rng()) >> (rng() % 24) : 0;
}

// Blocks whose entries with u or v from 2 (or 4) on are zero (the sparse
// shortcuts of the transposed transform), with edge values among the rest.
template <int kSide>
void Low(std::mt19937& rng, int32_t* v, int n) {
  std::fill(v, v + n, 0);
  int32_t values[kSide * kSide];
  Extremes(rng, values, kSide * kSide);
  for (int i = 0; i < kSide * kSide; ++i) {
    if (rng() % 2) values[i] = static_cast<int32_t>(rng()) >> (rng() % 28);
    v[8 * (i / kSide) + i % kSide] = values[i];
  }
}

// The same with one entry just outside the corner (u or v from kSide on):
// the blocks the corner shortcuts must not take.
template <int kSide>
void JustOutside(std::mt19937& rng, int32_t* v, int n) {
  Low<kSide>(rng, v, n);
  const int u = static_cast<int>(rng() % 8);
  const int w = u >= kSide ? static_cast<int>(rng() % (kSide + 1)) : kSide;
  v[8 * u + w] = static_cast<int32_t>(rng() >> (rng() % 28)) | 1;
}

TEST(SimdKernels, InverseTransformsMatchTheScalarOnes) {
  ForEachTarget([] {
    std::mt19937 rng(1);
    for (IdctKind kind : {IdctKind::kBlw, IdctKind::kDxr, IdctKind::kFeh}) {
      for (int stride : {8, 9, 16}) {
        for (Fill fill :
             {Small, Scaled, Any, Extremes, Sparse, DcOnly, RowDcsOnly, Low<2>, Low<4>,
              JustOutside<2>, JustOutside<4>}) {
          for (int trial = 0; trial < 300; ++trial) {
            int32_t coef[64];
            fill(rng, coef, 64);
            if (trial == 0) std::memset(coef, 0, sizeof coef);
            std::vector<int32_t> a(8 * stride + 8, 0x55555555), b = a;
            IdctBlockScalar(coef, a.data(), stride, kind);
            simd::IdctBlock(coef, b.data(), stride, kind);
            ASSERT_EQ(a, b) << "kind " << static_cast<int>(kind) << " stride " << stride
                            << " trial " << trial;
            // The transposed forms, from the same block stored transposed.
            int32_t coefT[64];
            for (int i = 0; i < 64; ++i) coefT[8 * (i % 8) + i / 8] = coef[i];
            std::vector<int32_t> c(a.size(), 0x55555555), e = c;
            IdctBlockTransposedScalar(coefT, c.data(), stride, kind);
            simd::IdctBlockTransposed(coefT, e.data(), stride, kind);
            ASSERT_EQ(a, c) << "transposed scalar, kind " << static_cast<int>(kind);
            ASSERT_EQ(a, e) << "transposed SIMD, kind " << static_cast<int>(kind);
          }
        }
      }
    }
  });
}

// Display formats beyond the usual four: 4-4-4 at unusual shifts, 8-bit
// channels on a 16-bit display, a shift that leaves the word, 8-bit channels
// at unusual shifts on a 32-bit display.
constexpr DisplayFormat kOdd444{"odd444", {4, 4, 4}, {12, 6, 1}, 16, 2};
constexpr DisplayFormat kWide16{"wide16", {8, 8, 8}, {16, 8, 0}, 16, 2};
constexpr DisplayFormat kOffEnd{"offend", {5, 6, 5}, {30, 5, 0}, 16, 2};
constexpr DisplayFormat kOdd888{"odd888", {8, 8, 8}, {0, 27, 11}, 32, 4};

TEST(SimdKernels, RowConvertersMatchTheScalarOnes) {
  using Converter = void (*)(const ColourTables*, const int32_t*, const int32_t*, uint8_t*);
  struct Pair {
    const char* name;
    Converter scalar, simd;
  } pairs[] = {
      // The SIMD forms compute the table entries (the clamping ones gather the chroma tables).
      {"Sum32", ConvertRowSum32Scalar, simd::ConvertRowSum32},
      {"Sum16", ConvertRowSum16Scalar, simd::ConvertRowSum16},
      {"Clamp32", ConvertRowClamp32Scalar, simd::ConvertRowClamp32},
      {"Clamp16", ConvertRowClamp16Scalar, simd::ConvertRowClamp16},
      {"Yuy2", ConvertRowYuy2Scalar, simd::ConvertRowYuy2},
  };
  ForEachTarget([&] {
    std::mt19937 rng(2);
    for (const DisplayFormat* f :
         {&kRgb565, &kRgb555, &kRgb888, &kPal8, &kOdd444, &kWide16, &kOffEnd, &kOdd888}) {
      MovieDesc desc{};
      auto ctx = std::make_unique<PlayContext>();
      UseFormat(*f, &desc, ctx.get());
      for (const Pair& p : pairs) {
        for (Fill fill : kFills) {
          for (int trial = 0; trial < 200; ++trial) {
            // Samples: 16 luma; 8 Cb at 0 and 8 Cr at 64 of the chroma block.
            int32_t y[16], chroma[128];
            fill(rng, y, 16);
            fill(rng, chroma, 128);
            uint8_t a[64 + 8], b[64 + 8];
            std::memset(a, 0xA5, sizeof a);
            std::memset(b, 0xA5, sizeof b);
            p.scalar(&ctx->colour, y, chroma, a);
            p.simd(&ctx->colour, y, chroma, b);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a))
                << p.name << " format " << f->name << " trial " << trial;
          }
        }
      }
    }
  });
}

// The whole-macroblock converters, which share each chroma row's values between
// its two luma rows, against their scalar forms (the clamp ones and the 16-bit
// sum one are the row converters row after row), with a pitch wider than the
// rows so that the gaps show stray writes.
TEST(SimdKernels, MacroblockConvertersMatchTheScalarOnes) {
  using Converter = void (*)(const ColourTables*, const int32_t*, uint8_t*, ptrdiff_t);
  const Converter sum16RowByRow = [](const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                     ptrdiff_t pitch) {
    for (int r = 0; r < 16; ++r) {
      ConvertRowSum16Scalar(t, samples + 16 * r, samples + 256 + 8 * (r / 2), dst + r * pitch);
    }
  };
  struct Pair {
    const char* name;
    Converter scalar, simd;
    int32_t pixelBytes;
  } pairs[] = {
      {"Clamp32", ConvertMacroblockClamp32Scalar, simd::ConvertMacroblockClamp32, 4},
      {"Clamp16", ConvertMacroblockClamp16Scalar, simd::ConvertMacroblockClamp16, 2},
      {"Yuy2", ConvertMacroblockYuy2Scalar, simd::ConvertMacroblockYuy2, 2},
      {"Sum32", ConvertMacroblockSum32Scalar, simd::ConvertMacroblockSum32, 4},
      {"Sum16", sum16RowByRow, ConvertMacroblockSum16, 2},
  };
  ForEachTarget([&] {
    std::mt19937 rng(3);
    for (const DisplayFormat* f :
         {&kRgb565, &kRgb555, &kRgb888, &kPal8, &kOdd444, &kWide16, &kOffEnd, &kOdd888}) {
      MovieDesc desc{};
      auto ctx = std::make_unique<PlayContext>();
      UseFormat(*f, &desc, ctx.get());
      for (const Pair& p : pairs) {
        for (Fill fill : kFills) {
          for (int trial = 0; trial < 50; ++trial) {
            int32_t samples[kMacroblockSamples];
            fill(rng, samples, kMacroblockSamples);
            // Rows a pitch apart with bytes between them that stay untouched.
            const ptrdiff_t pitch = 16 * p.pixelBytes + 8 * (trial % 3);
            std::vector<uint8_t> a(16 * pitch, 0xA5), b = a;
            p.scalar(&ctx->colour, samples, a.data(), pitch);
            p.simd(&ctx->colour, samples, b.data(), pitch);
            ASSERT_EQ(a, b) << p.name << " format " << f->name << " trial " << trial;
          }
        }
      }
    }
  });
}

}  // namespace
}  // namespace kinemor
