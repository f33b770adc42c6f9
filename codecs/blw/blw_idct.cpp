// The BLW block transform: the shared inverse transform without descaling.
// Its SIMD form (codecs/dct/simd_kernels.cpp) takes the corner form of
// codecs/dct/idct_simd-inl.h for the blocks (most of them in real streams)
// whose coefficients all lie in the top-left 4 x 4 corner.
#include <cstdint>

#include "codecs/blw/blw_internal.h"
#include "codecs/dct/kernels.h"

namespace kinemor {

void BlwIdctBlockSimd(const int32_t* coef, int32_t* dest, int destStride) {
  simd::IdctBlock(coef, dest, destStride, IdctKind::kBlw);
}

void BlwIdctBlock(const int32_t* coef, int32_t* dest, int destStride) {
  if (SimdEnabled()) {
    BlwIdctBlockSimd(coef, dest, destStride);
  } else {
    IdctBlockScalar(coef, dest, destStride, IdctKind::kBlw);
  }
}

}  // namespace kinemor
