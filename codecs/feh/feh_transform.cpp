// FEH inverse transform: the shared AAN-style transform in its FEH variant
// (odd-part differences wrap in 32 bits, roundings saturate), run over columns
// and then rows without descaling.
#include "codecs/dct/kernels.h"
#include "codecs/feh/feh_internal.h"

namespace kinemor {

void FehInverseTransform(const int32_t* coef, int32_t* dest, int32_t stride) {
  if (SimdEnabled()) {
    simd::IdctBlock(coef, dest, stride, IdctKind::kFeh);
  } else {
    IdctBlockScalar(coef, dest, stride, IdctKind::kFeh);
  }
}

}  // namespace kinemor
