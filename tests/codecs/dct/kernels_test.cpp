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
#include "tests/support/simd_targets.h"

#ifdef KINEMOR_HAVE_HWY
#include <hwy/targets.h>
#endif

namespace kinemor {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Each instruction set in turn, with a check that the kernels dispatch to it.
template <typename Check>
void ForEachTarget(Check check) {
  test::ForEachSimdTarget(check, simd::TargetName);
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

// The 32-bit clamping macroblock converter computes the channel outputs of
// 8-bit channels without dithering from the packed sums' fields instead of
// looking them up, which holds only for the values the packed tables hold:
// every luma table input (and samples beyond the tables) with every pair of
// chroma levels, and every chroma table input with every luma one.
constexpr DisplayFormat kOutside888{"outside888", {8, 8, 8}, {16, 40, 0}, 32, 4};
constexpr DisplayFormat kBytes888{"bytes888", {8, 8, 8}, {24, 0, 8}, 32, 4};

TEST(SimdKernels, PlainClamp32MatchesTheScalarOneForEveryTableInput) {
  std::vector<int32_t> luma;
  for (int32_t v = -256; v <= 255; ++v) luma.push_back(v);
  for (int32_t v : {kMin, -257, 256, kMax}) luma.push_back(v);
  luma.resize((luma.size() + 3) / 4 * 4, 0);
  std::vector<std::pair<int32_t, int32_t>> chroma;  // (Cb, Cr)
  for (int32_t cb = 0; cb < 128; ++cb) {
    for (int32_t cr = 0; cr < 128; ++cr) chroma.emplace_back(cb, cr);
  }
  for (int32_t v = -260; v <= 260; ++v) {
    for (int32_t other : {0, 40, 64, 127}) {
      chroma.emplace_back(v, other);
      chroma.emplace_back(other, v);
    }
  }
  ForEachTarget([&] {
    for (const DisplayFormat* f : {&kRgb888, &kOdd888, &kOutside888, &kBytes888}) {
      MovieDesc desc{};
      auto ctx = std::make_unique<PlayContext>();
      UseFormat(*f, &desc, ctx.get());
      int32_t samples[kMacroblockSamples];
      std::vector<uint8_t> a(16 * 64), b(16 * 64);
      int pair = 0;
      auto flush = [&] {
        ConvertMacroblockClamp32Scalar(&ctx->colour, samples, a.data(), 64);
        simd::ConvertMacroblockClamp32(&ctx->colour, samples, b.data(), 64);
        pair = 0;
        return a == b;
      };
      for (const auto& [cb, cr] : chroma) {
        for (size_t i = 0; i < luma.size(); i += 4) {
          const int row = pair / 8, column = pair % 8;
          samples[kSamplesCb + pair] = cb;
          samples[kSamplesCr + pair] = cr;
          samples[32 * row + 2 * column] = luma[i];
          samples[32 * row + 2 * column + 1] = luma[i + 1];
          samples[32 * row + 16 + 2 * column] = luma[i + 2];
          samples[32 * row + 16 + 2 * column + 1] = luma[i + 3];
          if (++pair == 64) {
            ASSERT_TRUE(flush()) << f->name << " Cb " << cb << " Cr " << cr;
          }
        }
      }
      if (pair > 0) {
        ASSERT_TRUE(flush()) << f->name;
      }
    }
  });
}

// The YUY2 macroblock converter clamps through saturating packs: every level
// the clamp sees, and samples beyond 16 bits, in luma and chroma places alike.
TEST(SimdKernels, Yuy2MacroblockMatchesTheScalarOneForEveryLevel) {
  std::vector<int32_t> values;
  for (int32_t v = -260; v <= 300; ++v) values.push_back(v);
  for (int32_t v : {kMin, kMax, -32768, -32769, 32767, 32768, 65535, 1 << 20, -(1 << 20)}) {
    values.push_back(v);
  }
  ForEachTarget([&] {
    MovieDesc desc{};
    auto ctx = std::make_unique<PlayContext>();
    UseFormat(kRgb565, &desc, ctx.get());
    for (size_t shift = 0; shift < values.size(); shift += 97) {
      int32_t samples[kMacroblockSamples];
      for (int i = 0; i < kMacroblockSamples; ++i) {
        samples[i] = values[(shift + static_cast<size_t>(i)) % values.size()];
      }
      std::vector<uint8_t> a(16 * 40, 0xA5), b = a;
      ConvertMacroblockYuy2Scalar(&ctx->colour, samples, a.data(), 40);
      simd::ConvertMacroblockYuy2(&ctx->colour, samples, b.data(), 40);
      ASSERT_EQ(a, b) << "from " << shift;
    }
  });
}

}  // namespace
}  // namespace kinemor
