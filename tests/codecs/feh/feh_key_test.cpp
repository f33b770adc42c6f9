// FEH key-frame fast paths against their plain forms on random inputs: the
// wide bit reader against a bit-at-a-time reader, the SIMD transform of
// transposed blocks and the SIMD pack against the scalar forms on every
// instruction set this CPU runs, and whole key frames through the key-frame
// walk against the general macroblock walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/dct/kernels.h"
#include "codecs/feh/feh_internal.h"
#include "tests/support/simd_targets.h"

#ifdef KINEMOR_HAVE_HWY
#include <hwy/targets.h>
#endif

namespace kinemor {
namespace {

// The stream's bit i, zero past its whole words.
uint32_t BitAt(const std::vector<uint8_t>& data, int64_t i) {
  const int64_t word = i / 16;
  if (2 * word + 1 >= static_cast<int64_t>(data.size())) return 0;
  const uint32_t w = data[2 * word] | static_cast<uint32_t>(data[2 * word + 1]) << 8;
  return (w >> (15 - i % 16)) & 1;
}

TEST(FehBitReaderTest, RandomReadsMatchTheStreamBitByBit) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<uint8_t> data(rng() % 40);
    for (uint8_t& v : data) v = static_cast<uint8_t>(rng());
    const int64_t dataBits = static_cast<int64_t>(data.size() / 2) * 16;
    FehBitReader r;
    r.Init(data.data(), static_cast<int32_t>(data.size()));
    int64_t pos = 0;
    while (pos < dataBits + 80) {
      const int n = 1 + static_cast<int>(rng() % 16);
      uint32_t expected = 0;
      for (int b = 0; b < n; ++b) expected = expected << 1 | BitAt(data, pos + b);
      ASSERT_EQ(r.Peek(n), expected) << trial << " at " << pos;
      const int skip = static_cast<int>(rng() % 17);
      r.Skip(skip);
      pos += skip;
      ASSERT_EQ(r.Position(), pos) << trial;
      ASSERT_EQ(r.Overrun(), pos > dataBits) << trial << " at " << pos;
    }
  }
}

// Transposed blocks whose entries lie inside each extent the shortcuts know
// (every frequency, horizontal 0-3, horizontal 0 only) and around them,
// through the SIMD form and the scalar transform.
TEST(FehKeyFrameTest, TransposedTransformGivesTheScalarTransformsValues) {
  test::ForEachSimdTarget([] {
    std::mt19937 rng(14);
    for (int32_t extent : {0x3F, 0x1F, 0x1B, 0x0F, 0x0B, 0x07, 0x03, 0x00, 0x24, 0x38, 0x20}) {
      for (int trial = 0; trial < 400; ++trial) {
        int32_t coef[64], coefT[64];
        for (int p = 0; p < 64; ++p) {
          const int kind = trial % 4;
          int32_t v = kind == 0   ? static_cast<int32_t>(rng())
                      : kind == 1 ? static_cast<int32_t>(rng() % 8193) - 4096
                      : kind == 2 ? (rng() % 4 ? 0 : static_cast<int32_t>(rng()) >> (rng() % 28))
                                  : (rng() % 2 ? INT32_MIN : INT32_MAX);
          if ((p & ~extent) != 0 && p != 0) v = 0;
          coef[p] = v;
          coefT[(p & 7) * 8 + (p >> 3)] = v;
        }
        int32_t a[8 * 16], b[8 * 16];
        std::fill_n(a, 8 * 16, 0x55555555);
        std::fill_n(b, 8 * 16, 0x55555555);
        IdctBlockScalar(coef, a, 16, IdctKind::kFeh);
        FehInverseTransformTransposedSimd(coefT, extent, b, 16);
        ASSERT_TRUE(std::equal(a, a + 8 * 16, b)) << "extent " << extent << " trial " << trial;
      }
    }
  });
}

TEST(FehKeyFrameTest, SimdPackGivesThePlainPacksBytes) {
  test::ForEachSimdTarget([] {
    std::mt19937 rng(12);
    for (int trial = 0; trial < 400; ++trial) {
      int32_t work[kFehWorkValues];
      for (int32_t& v : work) {
        // Any value, or a sample part near the limits with random other bits.
        v = trial % 2 ? static_cast<int32_t>(rng())
                      : static_cast<int32_t>((rng() % 160 + 176) << 16 ^ (rng() & 0xFF00FFFF));
      }
      constexpr int32_t kRowBytes = 40;  // a gap after the 32 bytes of each row
      std::vector<uint8_t> a(16 * kRowBytes, 0xA5), b = a;
      FehPackMacroblock(work, a.data(), kRowBytes);
      FehPackMacroblockSimd(work, b.data(), kRowBytes);
      ASSERT_EQ(a, b) << trial;
    }
  });
}

// Random streams through the key-frame macroblock's scalar and SIMD forms,
// macroblock after macroblock until one is broken or the stream overruns:
// the same bytes, the same bit positions.
TEST(FehKeyFrameTest, SimdKeyMacroblockGivesTheScalarOnesBytes) {
  test::ForEachSimdTarget([] {
    std::mt19937 rng(15);
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<uint8_t> stream(2 * (rng() % 300));
      for (uint8_t& v : stream) v = static_cast<uint8_t>(rng() | (trial % 2 ? 0x88 : 0x44));
      FehFrameState a, b;
      for (FehFrameState* s : {&a, &b}) {
        s->tables = &FehGetCodeTables();
        s->bits.Init(stream.data(), static_cast<int32_t>(stream.size()));
        FehComputeFactors(static_cast<int32_t>(rng() % 256) - 128, s->factors);
      }
      std::copy_n(a.factors, 64, b.factors);
      constexpr int32_t kRowBytes = 48;
      for (int mb = 0; mb < 8; ++mb) {
        std::vector<uint8_t> x(16 * kRowBytes, 0x5A), y = x;
        FehDecodeKeyMacroblockScalar(&a, x.data(), kRowBytes);
        FehDecodeKeyMacroblockSimd(&b, y.data(), kRowBytes);
        ASSERT_EQ(a.broken, b.broken) << trial;
        ASSERT_EQ(a.bits.Position(), b.bits.Position()) << trial;
        ASSERT_EQ(x, y) << trial << " macroblock " << mb;
        if (a.broken || a.bits.Overrun()) break;
      }
    }
  });
}

// Random streams through the key-frame block decoder (with the standard code
// tables, and with a copy of them, which it reads one code at a time) and,
// block by block, FehDecodeIntraBlockTransposed: the same coefficients,
// extents, errors and bit positions; the blocks all zero again after
// FehClearKeyBlock or an error.
TEST(FehKeyFrameTest, KeyBlocksMatchTheTransposedBlockDecoder) {
  static const FehCodeTables copy = FehGetCodeTables();
  std::mt19937 rng(16);
  for (int trial = 0; trial < 800; ++trial) {
    std::vector<uint8_t> stream(2 * (rng() % 300));
    const uint32_t bias = trial % 3 == 0 ? 0x88 : trial % 3 == 1 ? 0x44 : 0x00;
    for (uint8_t& v : stream) v = static_cast<uint8_t>(rng() | bias);
    FehFrameState a, b;
    for (FehFrameState* s : {&a, &b}) {
      s->tables = &FehGetCodeTables();
      s->bits.Init(stream.data(), static_cast<int32_t>(stream.size()));
    }
    if (trial % 2) a.tables = &copy;
    FehComputeFactors(static_cast<int32_t>(rng() % 256) - 128, a.factors);
    std::copy_n(a.factors, 64, b.factors);
    for (int mb = 0; mb < 8 && !a.broken && !a.bits.Overrun(); ++mb) {
      const bool ok = FehDecodeKeyBlocks(&a);
      int32_t coef[6][64], extents[6];
      for (int blk = 0; blk < 6 && !b.broken; ++blk) {
        FehDecodeIntraBlockTransposed(&b, &extents[blk]);
        std::copy_n(b.coef, 64, coef[blk]);
      }
      ASSERT_EQ(ok, !b.broken) << trial;
      ASSERT_EQ(a.broken, b.broken) << trial;
      ASSERT_EQ(a.bits.Position(), b.bits.Position()) << trial;
      if (ok) {
        for (int blk = 0; blk < 6; ++blk) {
          ASSERT_TRUE(std::equal(coef[blk], coef[blk] + 64, a.keyCoef[blk])) << trial << " " << blk;
          ASSERT_EQ(a.keyExtent[blk], extents[blk]) << trial << " " << blk;
          FehClearKeyBlock(a.keyCoef[blk], a.keyExtent[blk]);
        }
      }
      for (const auto& block : a.keyCoef) {
        ASSERT_TRUE(std::all_of(block, block + 64, [](int32_t v) { return v == 0; })) << trial;
      }
    }
  }
}

// Random bit streams biased toward short codes, decoded as key frames by the
// key-frame walk and, macroblock by macroblock, by FehDecodeMacroblock: the
// same pictures, the same end of the stream.
TEST(FehKeyFrameTest, KeyWalkMatchesTheGeneralMacroblockWalk) {
  constexpr int32_t kW = 64, kH = 48;
  std::mt19937 rng(13);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> stream(2 * (rng() % 400));
    const uint32_t bias = rng() % 4;
    for (uint8_t& v : stream) {
      v = static_cast<uint8_t>(rng());
      if (bias == 1) v |= 0x88;
      if (bias == 2) v |= 0x44;
      if (bias == 3) v |= 0xA0;
    }
    const int32_t q = static_cast<int32_t>(rng() % 256) - 128;
    const size_t bytes = static_cast<size_t>(kW) * kH * 4;
    std::vector<uint8_t> reference(bytes, 0), a(bytes, 0x11), b(bytes, 0x11);
    for (size_t i = 0; i < bytes / 2; ++i) reference[i] = static_cast<uint8_t>(rng() & 127);
    FehPicture pic{reference.data(), a.data(), kW, kH};
    const bool complete =
        FehDecodePicture(stream.data(), static_cast<int32_t>(stream.size()), q, pic, false);

    // The general walk, with the same fall-back to the reference.
    FehFrameState s;
    s.tables = &FehGetCodeTables();
    s.bits.Init(stream.data(), static_cast<int32_t>(stream.size()));
    FehComputeFactors(q, s.factors);
    bool ok = true;
    FehPicture general{reference.data(), b.data(), kW, kH};
    for (int32_t y = 0; y < kH && ok; y += 16) {
      for (int32_t x = 0; x < kW && ok; x += 16) {
        FehDecodeMacroblock(&s, general, x, y, false);
        if (s.broken || s.bits.Overrun()) {
          ok = false;
          for (int32_t yy = y; yy < kH; yy += 16) {
            for (int32_t xx = yy == y ? x : 0; xx < kW; xx += 16) {
              for (int r = 0; r < 16; ++r) {
                const size_t at = static_cast<size_t>(yy + r) * 2 * kW + 2 * xx;
                std::memcpy(b.data() + at, reference.data() + at, 32);
              }
            }
          }
        }
      }
    }
    ASSERT_EQ(complete, ok) << trial;
    ASSERT_EQ(a, b) << trial;
  }
}

}  // namespace
}  // namespace kinemor
