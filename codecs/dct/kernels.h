// The DCT codecs' hot kernels in two forms, the scalar one and the SIMD one
// (Google Highway, the best instruction set the CPU has, chosen at run time),
// giving the same bits. The public entry points of transform.h pick one:
// SIMD unless the environment variable KINEMOR_SIMD is "0" when first asked,
// or the build has no Highway. Both forms stay callable for the tests that
// compare them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/colour_tables.h"
#include "codecs/dct/transform.h"
#include "platform/simd_choice.h"

namespace kinemor {

// Inverse-transform variants of one 8x8 block (CoefBlock in, rows destStride apart out).
enum class IdctKind {
  kBlw,  // BLW scale: no descaling
  kDxr,  // each output shifted right arithmetically by 17
  kFeh,  // FEH: the odd part's differences wrap in 32 bits, its roundings saturate
};

void IdctBlockScalar(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind);
// The same from a transposed block: entry 8v + u holds the CoefBlock's 8u + v.
void IdctBlockTransposedScalar(const int32_t* coefT, int32_t* dest, int destStride, IdctKind kind);
void ConvertRowSum32Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb,
                           uint8_t* dst);
void ConvertRowSum16Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb,
                           uint8_t* dst);
void ConvertMacroblockSum32Scalar(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                  ptrdiff_t pitch);
void ConvertMacroblockSum16Scalar(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                  ptrdiff_t pitch);
void ConvertRowClamp32Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb,
                             uint8_t* dst);
void ConvertRowClamp16Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb,
                             uint8_t* dst);
void ConvertRowYuy2Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
// Whole macroblocks (transform.h): the row converters' scalar forms, row after row.
MacroblockConvert ConvertMacroblockClamp32Scalar, ConvertMacroblockClamp16Scalar,
    ConvertMacroblockYuy2Scalar;

// Where the entries of a transposed DXR block lie (all u and v below 2, or
// below 4; only v = 0; anywhere), as its decoder knows from the places it
// stored to: the transform of each shape leaves out the zero entries'
// steps, which changes no bit.
enum class DxrShape { kCorner2, kCorner4, kRowZero, kFull };
constexpr int kDxrShapes = 4;
// Transforms the transposed block coefT (64 entries), then zeroes its
// entries, so that a decoder's block buffer is all zeros again for the next
// block without a clear of its own.
using BlockTransform = void (*)(int32_t* coefT, int32_t* dest, int destStride);
// The DXR-scale transforms of transposed blocks, indexed by DxrShape.
struct DxrTransforms {
  BlockTransform byShape[kDxrShapes];
};

// The SIMD forms (the scalar ones again in a build without Highway). The sum
// converters compute the byte-wide tables' entries (ColourTables::sumByteWide)
// and take the scalar form for the 15/16-bit ones (gathers lose to loads there).
namespace simd {
void IdctBlock(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind);
void IdctBlockTransposed(const int32_t* coefT, int32_t* dest, int destStride, IdctKind kind);
void ConvertRowSum32(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
void ConvertRowSum16(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
void ConvertMacroblockSum32(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                            ptrdiff_t pitch);
void ConvertRowClamp32(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
void ConvertRowClamp16(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
void ConvertRowYuy2(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
MacroblockConvert ConvertMacroblockClamp32, ConvertMacroblockClamp16, ConvertMacroblockYuy2;
// IdctBlockTransposed's DXR kind for each DxrShape, for blocks of that shape,
// on the instruction set chosen now: asked once per frame or macroblock.
DxrTransforms DxrBlockTransforms();
// The instruction set the SIMD forms run with ("AVX2", "SSE4", ...; "none" without Highway).
const char* TargetName();
}  // namespace simd

}  // namespace kinemor
