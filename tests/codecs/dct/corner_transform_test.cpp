// The SIMD transform at BLW scale (with its top-left 4 x 4 corner form), and
// DXR's transforms by block shape, against the scalar form, on each
// instruction set the SIMD forms were built for and this CPU has: random
// blocks inside the corner (small, dequantised and wrapping magnitudes, the
// extremes), blocks with one entry just outside it, and blocks anywhere.
#include <gtest/gtest.h>

#include <algorithm>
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

// DXR's transforms by block shape (the shape its decoder knows from the
// places it stored to) against the scalar transposed transform: random
// blocks filling each shape, sparse ones inside it, and blocks of a smaller
// shape through a larger one's form.
TEST(CornerTransform, DxrShapeFormsMatchTheScalarTransform) {
  // Whether the transposed entry 8v + u lies in each DxrShape.
  const auto inside = [](int shape, int i) {
    const int u = i % 8, v = i / 8;
    switch (static_cast<DxrShape>(shape)) {
      case DxrShape::kCorner2:
        return u < 2 && v < 2;
      case DxrShape::kCorner4:
        return u < 4 && v < 4;
      case DxrShape::kRowZero:
        return v == 0;
      case DxrShape::kFull:
        break;
    }
    return true;
  };
  test::ForEachSimdTarget(
      [&] {
        const DxrTransforms transforms = simd::DxrBlockTransforms();
        std::mt19937 rng(11);
        for (int shape = 0; shape < kDxrShapes; ++shape) {
          for (int fill = 0; fill < kDxrShapes; ++fill) {  // the entries' shape: any inside it
            if (shape != static_cast<int>(DxrShape::kFull) && fill != shape &&
                !(shape == static_cast<int>(DxrShape::kCorner4) &&
                  fill == static_cast<int>(DxrShape::kCorner2))) {
              continue;
            }
            for (int kind = 0; kind < 4; ++kind) {
              for (int trial = 0; trial < 300; ++trial) {
                int32_t coefT[72] = {};
                std::fill(coefT + 64, coefT + 72, 0x33333333);  // the spare entries
                const bool sparse = trial % 2 == 1;
                for (int i = 0; i < 64; ++i) {
                  if (inside(fill, i) && rng() % (sparse ? 6 : 3) != 0) coefT[i] = Value(rng, kind);
                }
                for (int stride : {8, 16}) {
                  std::vector<int32_t> a(8 * stride + 8, 0x55555555), b = a;
                  IdctBlockTransposedScalar(coefT, a.data(), stride, IdctKind::kDxr);
                  int32_t block[72];
                  std::memcpy(block, coefT, sizeof block);
                  transforms.byShape[shape](block, b.data(), stride);
                  ASSERT_EQ(a, b) << "shape " << shape << " fill " << fill << " kind " << kind
                                  << " trial " << trial;
                  // The block zeroed for the next one, the spare entries after it untouched.
                  for (int i = 0; i < 72; ++i) {
                    ASSERT_EQ(block[i], i < 64 ? 0 : coefT[i])
                        << "shape " << shape << " entry " << i;
                  }
                }
              }
            }
          }
        }
      },
      simd::TargetName);
}

}  // namespace
}  // namespace kinemor
