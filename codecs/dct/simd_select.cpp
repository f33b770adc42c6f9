// Without Highway, the SIMD entry points of the DCT codecs' kernels serve the scalar forms.
#include "codecs/dct/kernels.h"

namespace kinemor {

#ifndef KINEMOR_HAVE_HWY
// Without Highway the SIMD forms are the scalar ones.
namespace simd {
// Forwards every argument unchanged, kind included, so results are exactly those of
// IdctBlockScalar.
void IdctBlock(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind) {
  IdctBlockScalar(coef, dest, destStride, kind);
}
void IdctBlockTransposed(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind) {
  IdctBlockTransposedScalar(coef, dest, destStride, kind);
}
// Token pasting picks the target: ConvertRowSum32 expands to a function that calls
// ConvertRowSum32Scalar. A name used here therefore needs a Scalar twin taking the same four
// arguments.
#define KINEMOR_SCALAR_AS_SIMD(Name)                                                    \
  void Name(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) { \
    Name##Scalar(t, y, cb, dst);                                                        \
  }
KINEMOR_SCALAR_AS_SIMD(ConvertRowSum32)
KINEMOR_SCALAR_AS_SIMD(ConvertRowSum16)
void ConvertMacroblockSum32(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                            ptrdiff_t pitch) {
  // Spelled out because the macro above has no pitch parameter and passes separate y and cb
  // pointers.
  ConvertMacroblockSum32Scalar(t, samples, dst, pitch);
}
KINEMOR_SCALAR_AS_SIMD(ConvertRowClamp32)
KINEMOR_SCALAR_AS_SIMD(ConvertRowClamp16)
KINEMOR_SCALAR_AS_SIMD(ConvertRowYuy2)
#undef KINEMOR_SCALAR_AS_SIMD
#define KINEMOR_SCALAR_AS_SIMD_MB(Name)                                                     \
  void Name(const ColourTables* t, const int32_t* samples, uint8_t* dst, ptrdiff_t pitch) { \
    Name##Scalar(t, samples, dst, pitch);                                                   \
  }
KINEMOR_SCALAR_AS_SIMD_MB(ConvertMacroblockClamp32)
KINEMOR_SCALAR_AS_SIMD_MB(ConvertMacroblockClamp16)
KINEMOR_SCALAR_AS_SIMD_MB(ConvertMacroblockYuy2)
#undef KINEMOR_SCALAR_AS_SIMD_MB
DxrTransforms DxrBlockTransforms() {
  // Destroys its input: after the call all 64 entries of coef are zero, ready for the next block's
  // sparse writes.
  auto scalar = [](int32_t* coef, int32_t* dest, int destStride) {
    IdctBlockTransposedScalar(coef, dest, destStride, IdctKind::kDxr);
    // Must follow the transform, which still reads coef; clearing first would transform an
    // all-zero block.
    ClearCoefBlock(coef);
  };
  // All four entries run the same full transform, so whichever one a caller picks gives the same
  // samples.
  return DxrTransforms{{scalar, scalar, scalar, scalar}};
}
const char* TargetName() { return "none"; }
}  // namespace simd
#endif

}  // namespace kinemor
