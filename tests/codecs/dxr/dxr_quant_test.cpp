/*
 * Checks the multipliers DxrBuildQuantTable produces for a quantiser value. Expected entries are
 * recomputed from IdctPrescale and DxrIntraMatrix, and one literal value pins the absolute scale.
 * Quantiser 100 stands apart: its table leaves out the matrix.
 */
#include <gtest/gtest.h>

#include "codecs/dct/mpeg1_tables.h"
#include "codecs/dct/transform.h"
#include "codecs/dxr/dxr_internal.h"

namespace kinemor {
namespace {

TEST(DxrQuant, FlatAtOneHundredAndIndependentOfTheMatrix) {
  int32_t quant[64];
  DxrBuildQuantTable(100, quant);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(quant[i], 8 * IdctPrescale[i]) << i;
}

TEST(DxrQuant, WeightsScaleWithOneHundredSevenMinusQ) {
  struct Case {
    int32_t q;
    int32_t factorTimes16;  // (107 - q)
  };
  // 99: half the product of the tables; 107: no AC at all; above: negative.
  const Case cases[] = {{0, 107}, {50, 57}, {99, 8}, {106, 1}, {107, 0}, {108, -1}, {255, -148}};
  for (const Case& c : cases) {
    int32_t quant[64];
    DxrBuildQuantTable(c.q, quant);
    EXPECT_EQ(quant[0], 65536) << "q " << c.q;
    for (int i = 1; i < 64; ++i) {
      // The 4096 here and the shift by 16 divide by 16, and 32768 rounds to nearest: q 108 gives
      // -5906 at index 1. At q 255 the product no longer fits in 32 bits.
      const int64_t product =
          static_cast<int64_t>(IdctPrescale[i]) * DxrIntraMatrix[i] * c.factorTimes16 * 4096;
      ASSERT_EQ(quant[i], static_cast<int32_t>((product + 32768) >> 16)) << "q " << c.q << " " << i;
      if (c.q == 107) {
        ASSERT_EQ(quant[i], 0);
      }
      if (c.q > 107) {
        ASSERT_LT(quant[i], 0);
      }
    }
  }
  int32_t quant[64];
  DxrBuildQuantTable(99, quant);
  // IdctPrescale[1] = 5906, DxrIntraMatrix[1] = 16: 5906 × 16 / 2.
  EXPECT_EQ(quant[1], 47248);
}

TEST(DxrQuant, OnlyTheQuantiserByteCounts) {
  int32_t a[64], b[64];
  DxrBuildQuantTable(99, a);
  // 355 has 99 as its low eight bits.
  DxrBuildQuantTable(0x100 + 99, b);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(a[i], b[i]);
}

}  // namespace
}  // namespace kinemor
