// FEH inverse transform: the shared AAN-style transform in its FEH variant
// (odd-part differences wrap in 32 bits, roundings saturate), run over columns
// and then rows without descaling. And the key-frame kernels: the SIMD form of
// the work-area pack (Google Highway, chosen at run time like the DCT
// kernels), with FehPackMacroblock as its scalar form.
#ifdef KINEMOR_HAVE_HWY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/feh/feh_transform.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/highway.h>
#endif

#include <algorithm>
#include <cstddef>

#ifdef KINEMOR_HAVE_HWY
#include "codecs/dct/idct_simd-inl.h"
#endif
#include "codecs/dct/kernels.h"
#include "codecs/feh/feh_internal.h"

#ifndef KINEMOR_FEH_TRANSFORM_ONCE
#define KINEMOR_FEH_TRANSFORM_ONCE
namespace kinemor {
// The transposed block turned back and through FehInverseTransform's kernel
// (SIMD or scalar): the plain form of FehInverseTransformTransposed.
void TransformTransposedPlain(const int32_t* coefT, int32_t* dest, int32_t stride, bool simd);

// 8 rows of 8 copies of dc, rows stride entries apart (the transform of a DC-only block).
inline void FillDc(int32_t dc, int32_t* dest, ptrdiff_t stride) {
  for (int i = 0; i < 8; ++i) std::fill_n(dest + i * stride, 8, dc);
}

// FehDecodeKeyMacroblock with the given transform (of transposed blocks), DC
// fill and pack.
template <typename Transform, typename Dc, typename Pack>
void KeyMacroblock(FehFrameState* s, uint8_t* target, int32_t rowBytes, Transform transform,
                   Dc fillDc, Pack pack) {
  // Work-area place and row stride of Y0 Y1 Y2 Y3 Cb Cr.
  static constexpr int32_t kOffsets[6] = {0, 8, 128, 136, kFehWorkCb, kFehWorkCr};
  static constexpr int32_t kStrides[6] = {16, 16, 16, 16, 8, 8};
  // The caller replaces a broken macroblock: nothing more to write.
  if (!FehDecodeKeyBlocks(s)) return;
  for (int b = 0; b < 6; ++b) {
    int32_t* work = s->work + kOffsets[b];
    const int32_t stride = kStrides[b];
    int32_t* coef = s->keyCoef[b];
    const int32_t extent = s->keyExtent[b];
    if (extent == 0) {
      // DC only: the transform would give 64 copies of the DC term.
      fillDc(coef[0], work, stride);
    } else {
      transform(coef, extent, work, stride);
    }
    FehClearKeyBlock(coef, extent);
  }
  pack(s->work, target, rowBytes);
}
}  // namespace kinemor
#endif

#ifdef KINEMOR_HAVE_HWY
HWY_BEFORE_NAMESPACE();
namespace kinemor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
void FehPackMacroblockImpl(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  FehPackMacroblock(work, target, rowBytes);
}
void FehTransformTransposedImpl(const int32_t* coefT, int32_t, int32_t* dest, int32_t stride) {
  TransformTransposedPlain(coefT, dest, stride, false);
}
void FehDecodeKeyMacroblockImpl(FehFrameState* s, uint8_t* target, int32_t rowBytes) {
  KeyMacroblock(s, target, rowBytes, FehTransformTransposedImpl, FillDc, FehPackMacroblock);
}
#else

using D = hn::CappedTag<int32_t, 8>;
constexpr size_t kN = hn::MaxLanes(D());
static_assert(kN == 4 || kN == 8, "8 or 4 lanes");

void FehPackMacroblockImpl(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  const D d;
  const hn::Repartition<int8_t, D> d8;
  const hn::Repartition<uint8_t, D> du8;
  // Byte shuffles within each 16-byte block, taking the sample parts (byte 2
  // of each value); 0x80 gives zero. Luma: pixels 2j, 2j + 1 of a block to
  // bytes 3 and 2 of unit j, units 0 and 1 of the block in values 0 and 1
  // (first 8 pixels) or 2 and 3 (last 8). Chroma: value j's to byte 1 (Cb)
  // or 0 (Cr) of unit j.
  alignas(16) static constexpr uint8_t kLumaLo[16] = {
      0x80, 0x80, 6, 2, 0x80, 0x80, 14, 10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  alignas(16) static constexpr uint8_t kLumaHi[16] = {
      0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 6, 2, 0x80, 0x80, 14, 10};
  alignas(16) static constexpr uint8_t kBlue[16] = {0x80, 2,  0x80, 0x80, 0x80, 6,  0x80, 0x80,
                                                    0x80, 10, 0x80, 0x80, 0x80, 14, 0x80, 0x80};
  alignas(16) static constexpr uint8_t kRed[16] = {2,  0x80, 0x80, 0x80, 6,  0x80, 0x80, 0x80,
                                                   10, 0x80, 0x80, 0x80, 14, 0x80, 0x80, 0x80};
  const auto lumaLo = hn::LoadDup128(du8, kLumaLo), lumaHi = hn::LoadDup128(du8, kLumaHi);
  const auto blue = hn::LoadDup128(du8, kBlue), red = hn::LoadDup128(du8, kRed);
  auto bytes = [&](const int32_t* p) { return hn::BitCast(du8, hn::LoadU(d, p)); };
  for (int c = 0; c < 8; ++c) {
    const int32_t* cb = work + kFehWorkCb + 8 * c;
    const int32_t* cr = cb + (kFehWorkCr - kFehWorkCb);
    for (size_t g = 0; g < 8 / kN; ++g) {
      // Units kN g ...: Cr and Cb in bytes 0 and 1, for both luma rows.
      const auto chroma = hn::Or(hn::TableLookupBytesOr0(bytes(cb + kN * g), blue),
                                 hn::TableLookupBytesOr0(bytes(cr + kN * g), red));
      for (int half = 0; half < 2; ++half) {
        const int r = 2 * c + half;
        const int32_t* y = work + 16 * r + 2 * kN * g;
        // The left (even) and right (odd) luma in bytes 3 and 2; with 8
        // lanes the units come as 0 1 4 5 | 2 3 6 7 and are put in order.
        auto luma = hn::BitCast(d, hn::Or(hn::TableLookupBytesOr0(bytes(y), lumaLo),
                                          hn::TableLookupBytesOr0(bytes(y + kN), lumaHi)));
        if constexpr (kN == 8) {
          alignas(32) static constexpr int32_t kOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
          luma = hn::TableLookupLanes(luma, hn::SetTableIndices(d, kOrder));
        }
        // pack() on every byte: the signed byte s -> s + 64 limited to 0..127.
        const auto s = hn::BitCast(d8, hn::Or(hn::BitCast(du8, luma), chroma));
        const auto packed = hn::Max(hn::SaturatedAdd(s, hn::Set(d8, 64)), hn::Zero(d8));
        hn::StoreU(
            packed, d8,
            reinterpret_cast<int8_t*>(target + static_cast<ptrdiff_t>(r) * rowBytes + 4 * kN * g));
      }
    }
  }
}

// ---- inverse transform of a transposed CoefBlock --------------------------
#if HWY_MAX_BYTES < 32
// Vectors of fewer than 8 lanes: the shared kernel.
void FehTransformTransposedImpl(const int32_t* coefT, int32_t, int32_t* dest, int32_t stride) {
  TransformTransposedPlain(coefT, dest, stride, true);
}
#else
// The shared transform's steps in their FEH variant (codecs/dct/idct_simd-inl.h),
// lanes across the block, the passes taken along the rows of vectors.
using D8 = hn::CappedTag<uint32_t, 8>;
using D4 = hn::CappedTag<uint32_t, 4>;
using V8 = hn::Vec<D8>;
using V4 = hn::Vec<D4>;

// The second pass from TransposeBuffer rows in columns (x[u] holds row u's
// entries for the 8 output rows n; those from x[kIn] on zero), stored as
// output rows.
template <int kIn>
HWY_INLINE void SecondPassAndStore(const V8* x, int32_t* dest, int32_t stride) {
  const D8 du;
  V8 out[8];
  idct::Transform<true, kIn>(du, x, out);
  idct::Transpose8(du, out, out);
  for (int n = 0; n < 8; ++n) {
    hn::StoreU(out[n], du, reinterpret_cast<uint32_t*>(dest + static_cast<ptrdiff_t>(n) * stride));
  }
}

void FehTransformTransposedImpl(const int32_t* coefT, int32_t extent, int32_t* dest,
                                int32_t stride) {
  const D8 du;
  const D4 d4;
  const auto* c = reinterpret_cast<const uint32_t*>(coefT);
  if ((extent & 0x20) == 0) {
    // Horizontal frequencies 0 to 3 only: the first pass on four lanes (the
    // others give zeros), rows n of the TransposeBuffer's first four columns.
    V4 x[8], rows[8];
    for (int v = 0; v < 8; ++v) x[v] = hn::LoadU(d4, c + 8 * v);
    idct::Transform<true>(d4, x, rows);
    if ((extent & 0x38) == 0) {
      // Horizontal frequency 0 only: the second pass gives each row's first entry.
      for (int n = 0; n < 8; ++n) {
        const V8 all = hn::Set(du, hn::GetLane(rows[n]));
        hn::StoreU(all, du, reinterpret_cast<uint32_t*>(dest + static_cast<ptrdiff_t>(n) * stride));
      }
      return;
    }
    idct::Transpose4(d4, rows[0], rows[1], rows[2], rows[3]);
    idct::Transpose4(d4, rows[4], rows[5], rows[6], rows[7]);
    V8 y[4];
    for (int u = 0; u < 4; ++u) y[u] = hn::Combine(du, rows[4 + u], rows[u]);
    return SecondPassAndStore<4>(y, dest, stride);
  }
  V8 x[8], rows[8];
  for (int v = 0; v < 8; ++v) x[v] = hn::LoadU(du, c + 8 * v);
  idct::Transform<true>(du, x, rows);
  idct::Transpose8(du, rows, rows);
  SecondPassAndStore<8>(rows, dest, stride);
}
#endif  // HWY_MAX_BYTES < 32

void FehDecodeKeyMacroblockImpl(FehFrameState* s, uint8_t* target, int32_t rowBytes) {
  KeyMacroblock(s, target, rowBytes, FehTransformTransposedImpl, idct::StoreDc<0>,
                FehPackMacroblockImpl);
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace kinemor
HWY_AFTER_NAMESPACE();
#endif  // KINEMOR_HAVE_HWY

#if !defined(KINEMOR_HAVE_HWY) || HWY_ONCE
namespace kinemor {

void TransformTransposedPlain(const int32_t* coefT, int32_t* dest, int32_t stride, bool simd) {
  alignas(32) int32_t coef[64];
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) coef[8 * u + v] = coefT[8 * v + u];
  }
  if (simd) {
    simd::IdctBlock(coef, dest, stride, IdctKind::kFeh);
  } else {
    IdctBlockScalar(coef, dest, stride, IdctKind::kFeh);
  }
}

#ifdef KINEMOR_HAVE_HWY
HWY_EXPORT(FehPackMacroblockImpl);
HWY_EXPORT(FehTransformTransposedImpl);
HWY_EXPORT(FehDecodeKeyMacroblockImpl);
void FehDecodeKeyMacroblockSimd(FehFrameState* s, uint8_t* target, int32_t rowBytes) {
  HWY_DYNAMIC_DISPATCH(FehDecodeKeyMacroblockImpl)(s, target, rowBytes);
}
void FehPackMacroblockSimd(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  HWY_DYNAMIC_DISPATCH(FehPackMacroblockImpl)(work, target, rowBytes);
}
void FehInverseTransformTransposedSimd(const int32_t* coefT, int32_t extent, int32_t* dest,
                                       int32_t stride) {
  HWY_DYNAMIC_DISPATCH(FehTransformTransposedImpl)(coefT, extent, dest, stride);
}
#else
void FehDecodeKeyMacroblockSimd(FehFrameState* s, uint8_t* target, int32_t rowBytes) {
  FehDecodeKeyMacroblockScalar(s, target, rowBytes);
}
void FehPackMacroblockSimd(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  FehPackMacroblock(work, target, rowBytes);
}
void FehInverseTransformTransposedSimd(const int32_t* coefT, int32_t, int32_t* dest,
                                       int32_t stride) {
  TransformTransposedPlain(coefT, dest, stride, false);
}
#endif

void FehDecodeKeyMacroblock(FehFrameState* s, uint8_t* target, int32_t rowBytes) {
  if (SimdEnabled()) {
    FehDecodeKeyMacroblockSimd(s, target, rowBytes);
  } else {
    FehDecodeKeyMacroblockScalar(s, target, rowBytes);
  }
}

void FehDecodeKeyMacroblockScalar(FehFrameState* s, uint8_t* target, int32_t rowBytes) {
  KeyMacroblock(
      s, target, rowBytes,
      [](const int32_t* coefT, int32_t, int32_t* dest, int32_t stride) {
        TransformTransposedPlain(coefT, dest, stride, false);
      },
      FillDc, FehPackMacroblock);
}

void FehInverseTransformTransposed(const int32_t* coefT, int32_t extent, int32_t* dest,
                                   int32_t stride) {
  if (SimdEnabled()) {
    FehInverseTransformTransposedSimd(coefT, extent, dest, stride);
  } else {
    TransformTransposedPlain(coefT, dest, stride, false);
  }
}

void FehInverseTransform(const int32_t* coef, int32_t* dest, int32_t stride) {
  if (SimdEnabled()) {
    simd::IdctBlock(coef, dest, stride, IdctKind::kFeh);
  } else {
    IdctBlockScalar(coef, dest, stride, IdctKind::kFeh);
  }
}

}  // namespace kinemor
#endif
