// The SIMD transform at BLW scale (with its top-left 4 x 4 corner form)
// against the scalar form, on each instruction set the SIMD forms were built
// for and this CPU has: random blocks inside the corner (small, dequantised
// and wrapping magnitudes, the extremes), blocks with one entry just outside
// it, and blocks anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "codecs/dct/kernels.h"
#include "tests/support/simd_targets.h"

namespace kinemor {
namespace {

int32_t Value(std::mt19937& rng, int kind) {
  constexpr int32_t kEdges[] = {std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max(),
                                0,
                                -1,
                                1,
                                1 << 30,
                                65536};
  switch (kind) {
    case 0:
      return static_cast<int32_t>(rng() % 8193) - 4096;
    case 1:
      return static_cast<int32_t>(rng() % (1u << 25)) - (1 << 24);
    case 2:
      return static_cast<int32_t>(rng());
    default:
      return kEdges[rng() % 7];
  }
}

TEST(CornerTransform, BlwScaleMatchesTheScalarTransform) {
  test::ForEachSimdTarget(
      [] {
        std::mt19937 rng(5);
        for (int shape = 0; shape < 3; ++shape) {  // corner, corner plus one, anywhere
          for (int kind = 0; kind < 4; ++kind) {
            for (int trial = 0; trial < 400; ++trial) {
              int32_t coef[64] = {};
              for (int i = 0; i < 64; ++i) {
                const bool corner = i / 8 < 4 && i % 8 < 4;
                if ((corner || shape == 2) && rng() % 3 != 0) coef[i] = Value(rng, kind);
              }
              if (shape == 1) {
                int i;
                do i = static_cast<int>(rng() % 64);
                while (i / 8 < 4 && i % 8 < 4);
                coef[i] = Value(rng, kind) | 1;
              }
              for (int stride : {8, 16}) {
                std::vector<int32_t> a(8 * stride + 8, 0x55555555), b = a;
                IdctBlockScalar(coef, a.data(), stride, IdctKind::kBlw);
                simd::IdctBlock(coef, b.data(), stride, IdctKind::kBlw);
                ASSERT_EQ(a, b) << "shape " << shape << " kind " << kind << " trial " << trial;
              }
            }
          }
        }
      },
      simd::TargetName);
}

}  // namespace
}  // namespace kinemor
