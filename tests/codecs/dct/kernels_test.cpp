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

TEST(SimdKernels, InverseTransformsMatchTheScalarOnes) {
  ForEachTarget([] {
    std::mt19937 rng(1);
    for (IdctKind kind : {IdctKind::kBlw, IdctKind::kDxr, IdctKind::kFeh}) {
      for (int stride : {8, 9, 16}) {
        for (Fill fill : {Small, Scaled, Any, Extremes, Sparse, DcOnly, RowDcsOnly}) {
          for (int trial = 0; trial < 300; ++trial) {
            int32_t coef[64];
            fill(rng, coef, 64);
            if (trial == 0) std::memset(coef, 0, sizeof coef);
            std::vector<int32_t> a(8 * stride + 8, 0x55555555), b = a;
            IdctBlockScalar(coef, a.data(), stride, kind);
            simd::IdctBlock(coef, b.data(), stride, kind);
            ASSERT_EQ(a, b) << "kind " << static_cast<int>(kind) << " stride " << stride
                            << " trial " << trial;
          }
        }
      }
    }
  });
}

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
    // The four display formats, and odd ones: 4-4-4 at unusual shifts, 8-bit
    // channels on a 16-bit display, a shift that leaves the word.
    static constexpr DisplayFormat kOdd444{"odd444", {4, 4, 4}, {12, 6, 1}, 16, 2};
    static constexpr DisplayFormat kWide16{"wide16", {8, 8, 8}, {16, 8, 0}, 16, 2};
    static constexpr DisplayFormat kOffEnd{"offend", {5, 6, 5}, {30, 5, 0}, 16, 2};
    for (const DisplayFormat* f :
         {&kRgb565, &kRgb555, &kRgb888, &kPal8, &kOdd444, &kWide16, &kOffEnd}) {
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

// The macroblock sum converters, which share each chroma row's colour values
// between its two luma rows: the SIMD 32-bit one against the scalar one (16
// row calls), the 16-bit one against 16 row calls, with a pitch wider than
// the rows so that the gaps show stray writes.
TEST(SimdKernels, MacroblockSumConvertersMatchTheRowConverters) {
  ForEachTarget([] {
    std::mt19937 rng(3);
    for (const DisplayFormat* f : {&kRgb888, &kRgb565, &kRgb555, &kPal8}) {
      MovieDesc desc{};
      auto ctx = std::make_unique<PlayContext>();
      UseFormat(*f, &desc, ctx.get());
      for (Fill fill : kFills) {
        for (int trial = 0; trial < 100; ++trial) {
          int32_t samples[384];
          fill(rng, samples, 384);
          constexpr ptrdiff_t kPitch = 64 + 12;
          std::vector<uint8_t> a(16 * kPitch, 0xA5), b = a;
          ConvertMacroblockSum32Scalar(&ctx->colour, samples, a.data(), kPitch);
          simd::ConvertMacroblockSum32(&ctx->colour, samples, b.data(), kPitch);
          ASSERT_EQ(a, b) << "format " << f->name << " trial " << trial;
          std::fill(a.begin(), a.end(), 0xA5);
          std::fill(b.begin(), b.end(), 0xA5);
          for (int r = 0; r < 16; ++r) {
            ConvertRowSum16Scalar(&ctx->colour, samples + 16 * r, samples + 256 + 8 * (r / 2),
                                  a.data() + r * kPitch);
          }
          ConvertMacroblockSum16(&ctx->colour, samples, b.data(), kPitch);
          ASSERT_EQ(a, b) << "16-bit, format " << f->name << " trial " << trial;
        }
      }
    }
  });
}

}  // namespace
}  // namespace kinemor
