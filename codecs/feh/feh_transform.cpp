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
#include <bit>
#include <cstddef>

#include "codecs/dct/kernels.h"
#include "codecs/feh/feh_internal.h"

#ifndef KINEMOR_FEH_TRANSFORM_ONCE
#define KINEMOR_FEH_TRANSFORM_ONCE
namespace kinemor {
// The transposed block turned back and through FehInverseTransform's kernel
// (SIMD or scalar): the plain form of FehInverseTransformTransposed.
void TransformTransposedPlain(const int32_t* coefT, int32_t* dest, int32_t stride, bool simd);

// FehDecodeKeyMacroblock with the given transform (of transposed blocks) and pack.
template <typename Transform, typename Pack>
void KeyMacroblock(FehFrameState* s, uint8_t* target, int32_t rowBytes, Transform transform,
                   Pack pack) {
  // Work-area place and row stride of Y0 Y1 Y2 Y3 Cb Cr.
  static constexpr int32_t kOffsets[6] = {0, 8, 128, 136, kFehWorkCb, kFehWorkCr};
  static constexpr int32_t kStrides[6] = {16, 16, 16, 16, 8, 8};
  for (int b = 0; b < 6; ++b) {
    int32_t* work = s->work + kOffsets[b];
    const int32_t stride = kStrides[b];
    int32_t extent = 0;
    if (FehDecodeIntraBlockTransposed(s, &extent) == 1) {
      // DC only: the transform would give 64 copies of the DC term.
      const int32_t dc = s->coef[0];
      for (int i = 0; i < 8; ++i) std::fill_n(work + i * stride, 8, dc);
    } else {
      transform(s->coef, extent, work, stride);
    }
    // The caller replaces a broken macroblock: nothing more to read or write.
    if (s->broken) return;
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
  KeyMacroblock(s, target, rowBytes, FehTransformTransposedImpl, FehPackMacroblock);
}
#else

using D = hn::CappedTag<int32_t, 8>;
constexpr size_t kN = hn::MaxLanes(D());
static_assert(kN == 4 || kN == 8, "8 or 4 lanes");

void FehPackMacroblockImpl(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  const D d;
  const hn::Repartition<int8_t, D> d8;
  const auto byte0 = hn::Set(d, 0xFF), byte1 = hn::Set(d, 0xFF00);
  const auto byte2 = hn::Set(d, 0xFF0000), byte3 = hn::Set(d, static_cast<int32_t>(0xFF000000u));
  for (int r = 0; r < 16; ++r, target += rowBytes) {
    const int32_t* y = work + 16 * r;
    const int32_t* cb = work + kFehWorkCb + 8 * (r >> 1);
    const int32_t* cr = cb + (kFehWorkCr - kFehWorkCb);
    for (size_t g = 0; g < 8 / kN; ++g) {
      // Units kN g ...: the sample parts (bits 16-23) of Cr, Cb, the right
      // (odd) and the left (even) luma moved to bytes 0, 1, 2 and 3.
      const auto lo = hn::LoadU(d, y + 2 * kN * g), hi = hn::LoadU(d, y + 2 * kN * g + kN);
      const auto left = hn::And(hn::ShiftLeft<8>(hn::ConcatEven(d, hi, lo)), byte3);
      const auto right = hn::And(hn::ConcatOdd(d, hi, lo), byte2);
      const auto blue = hn::And(hn::ShiftRight<8>(hn::LoadU(d, cb + kN * g)), byte1);
      const auto red = hn::And(hn::ShiftRight<16>(hn::LoadU(d, cr + kN * g)), byte0);
      // pack() on every byte: the signed byte s -> s + 64 limited to 0..127.
      const auto s = hn::BitCast(d8, hn::Or(hn::Or(red, blue), hn::Or(right, left)));
      const auto packed = hn::Max(hn::SaturatedAdd(s, hn::Set(d8, 64)), hn::Zero(d8));
      hn::StoreU(packed, d8, reinterpret_cast<int8_t*>(target + 4 * kN * g));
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
// The steps of the shared FEH transform (see Transform8 in codecs/dct/idct.cpp):
// 32-bit wrapping integer steps, the odd part's rotation in doubles (never
// fused), saturated and rounded to nearest even. Lanes run across the block,
// and the passes are taken along the rows of vectors.

// floor(a * C / 2^32) of the signed 32-bit lanes a, C = sqrt(1/2) * 2^31.
template <class DU>
HWY_INLINE hn::Vec<DU> MulHalfRoot(DU du, hn::Vec<DU> a) {
  const hn::RebindToSigned<DU> d;
  const hn::Repartition<uint64_t, DU> du64;
  const auto c = hn::Set(d, 0x5A82799A);
  const auto even = hn::MulEven(hn::BitCast(d, a), c);
  const auto odd = hn::MulEven(hn::BitCast(d, hn::ShiftRight<32>(hn::BitCast(du64, a))), c);
  const auto evenHi = hn::BitCast(du, hn::ShiftRight<32>(hn::BitCast(du64, even)));
  return hn::OddEven(hn::BitCast(du, odd), evenHi);
}

// round-to-nearest-even(x limited to 32 bits) + 1.5 * 2^52: the result in the
// low 32 bits of each double.
template <class DD>
HWY_INLINE hn::Vec<DD> RoundSaturated(DD dd, hn::Vec<DD> x) {
  const auto lo = hn::Set(dd, -2147483648.0), hi = hn::Set(dd, 2147483647.0);
  return hn::Add(hn::Min(hn::Max(x, lo), hi), hn::Set(dd, 6755399441055744.0));
}

// A = round(K1 p + K3 (p + q)), B = round(K2 q - K3 (p + q)) as doubles with the magic added.
template <class DD>
HWY_INLINE void Rotation(DD dd, hn::Vec<DD> p, hn::Vec<DD> q, hn::Vec<DD>* a, hn::Vec<DD>* b) {
  const auto k1 = hn::Set(dd, static_cast<double>(std::bit_cast<float>(0x3F0A8BD4u)));
  const auto k2 = hn::Set(dd, static_cast<double>(std::bit_cast<float>(0x3FA73D75u)));
  const auto k3 = hn::Set(dd, static_cast<double>(std::bit_cast<float>(0x3EC3EF15u)));
  const auto z = hn::Mul(k3, hn::Add(p, q));
  *a = RoundSaturated(dd, hn::Add(hn::Mul(k1, p), z));
  *b = RoundSaturated(dd, hn::Sub(hn::Mul(k2, q), z));
}

using D8 = hn::CappedTag<uint32_t, 8>;
using D4 = hn::CappedTag<uint32_t, 4>;
using V8 = hn::Vec<D8>;
using V4 = hn::Vec<D4>;

// The odd part's rotation of 8 lanes (two halves of 4 doubles) or of 4.
HWY_INLINE void OddRotation(D8 du, V8 p, V8 q, V8* a, V8* b) {
  const hn::RebindToSigned<D8> d;
  const hn::Half<decltype(d)> dh;
  const hn::Rebind<double, decltype(dh)> dd;
  auto half = [&](V8 v, bool upper) {
    const auto vi = hn::BitCast(d, v);
    return hn::PromoteTo(dd, upper ? hn::UpperHalf(dh, vi) : hn::LowerHalf(dh, vi));
  };
  hn::Vec<decltype(dd)> aLo, aHi, bLo, bHi;
  Rotation(dd, half(p, false), half(q, false), &aLo, &bLo);
  Rotation(dd, half(p, true), half(q, true), &aHi, &bHi);
  *a = hn::ConcatEven(du, hn::BitCast(du, aHi), hn::BitCast(du, aLo));
  *b = hn::ConcatEven(du, hn::BitCast(du, bHi), hn::BitCast(du, bLo));
}
HWY_INLINE void OddRotation(D4, V4 p, V4 q, V4* a, V4* b) {
  const hn::RebindToSigned<D4> d;
  const hn::Rebind<double, decltype(d)> dd;
  const hn::Repartition<uint32_t, decltype(dd)> dw;
  hn::Vec<decltype(dd)> ra, rb;
  Rotation(dd, hn::PromoteTo(dd, hn::BitCast(d, p)), hn::PromoteTo(dd, hn::BitCast(d, q)), &ra,
           &rb);
  *a = hn::LowerHalf(hn::ConcatEven(dw, hn::BitCast(dw, ra), hn::BitCast(dw, ra)));
  *b = hn::LowerHalf(hn::ConcatEven(dw, hn::BitCast(dw, rb), hn::BitCast(dw, rb)));
}

// One 8-point transform down the vectors x[0..7] (lane by lane).
template <class DU>
HWY_INLINE void Transform(DU du, const hn::Vec<DU>* x, hn::Vec<DU>* out) {
  const auto e0 = hn::Add(x[0], x[4]);
  const auto e1 = hn::Sub(x[0], x[4]);
  const auto t = hn::Add(x[2], x[6]);
  const auto h2 = MulHalfRoot(du, hn::Sub(x[2], x[6]));
  const auto m2 = hn::Add(h2, h2);
  const auto s = hn::Add(hn::Add(hn::Add(x[1], x[3]), x[5]), x[7]);
  const auto h1 = MulHalfRoot(du, hn::Sub(hn::Add(x[1], x[7]), hn::Add(x[3], x[5])));
  const auto m1 = hn::Add(h1, h1);
  hn::Vec<DU> a, b;
  OddRotation(du, hn::Sub(x[5], x[3]), hn::Sub(x[1], x[7]), &a, &b);
  const auto even0 = hn::Add(hn::Add(e0, t), m2);
  const auto even3 = hn::Sub(hn::Sub(e0, t), m2);
  const auto even1 = hn::Add(e1, m2);
  const auto even2 = hn::Sub(e1, m2);
  const auto bs = hn::Add(b, s), mb = hn::Add(m1, b), am = hn::Add(a, m1);
  out[0] = hn::Add(even0, bs);
  out[7] = hn::Sub(even0, bs);
  out[1] = hn::Add(even1, mb);
  out[6] = hn::Sub(even1, mb);
  out[2] = hn::Add(even2, am);
  out[5] = hn::Sub(even2, am);
  out[3] = hn::Add(even3, a);
  out[4] = hn::Sub(even3, a);
}

// 4x4 transposes within each 128-bit block of a, b, c, e.
template <class DU>
HWY_INLINE void Transpose4(DU du, hn::Vec<DU>& a, hn::Vec<DU>& b, hn::Vec<DU>& c,
                           hn::Vec<DU>& e) {
  const hn::Repartition<uint64_t, DU> d64;
  const auto t0 = hn::InterleaveLower(du, a, b), t1 = hn::InterleaveLower(du, c, e);
  const auto t2 = hn::InterleaveUpper(du, a, b), t3 = hn::InterleaveUpper(du, c, e);
  a = hn::BitCast(du, hn::InterleaveLower(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t1)));
  b = hn::BitCast(du, hn::InterleaveUpper(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t1)));
  c = hn::BitCast(du, hn::InterleaveLower(d64, hn::BitCast(d64, t2), hn::BitCast(d64, t3)));
  e = hn::BitCast(du, hn::InterleaveUpper(d64, hn::BitCast(d64, t2), hn::BitCast(d64, t3)));
}

// The 8x8 transpose of the rows v[0..7].
HWY_INLINE void Transpose8(V8* v) {
  const D8 du;
  Transpose4(du, v[0], v[1], v[2], v[3]);
  Transpose4(du, v[4], v[5], v[6], v[7]);
  for (int j = 0; j < 4; ++j) {
    const V8 lo = v[j], hi = v[4 + j];
    v[j] = hn::ConcatLowerLower(du, hi, lo);
    v[4 + j] = hn::ConcatUpperUpper(du, hi, lo);
  }
}

// The second pass from TransposeBuffer rows in columns (x[u] holds row u's
// entries for the 8 output rows n), stored as output rows.
HWY_INLINE void SecondPassAndStore(const V8* x, int32_t* dest, int32_t stride) {
  const D8 du;
  V8 out[8];
  Transform(du, x, out);
  Transpose8(out);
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
    Transform(d4, x, rows);
    if ((extent & 0x38) == 0) {
      // Horizontal frequency 0 only: the second pass gives each row's first entry.
      for (int n = 0; n < 8; ++n) {
        const V8 all = hn::Set(du, hn::GetLane(rows[n]));
        hn::StoreU(all, du, reinterpret_cast<uint32_t*>(dest + static_cast<ptrdiff_t>(n) * stride));
      }
      return;
    }
    Transpose4(d4, rows[0], rows[1], rows[2], rows[3]);
    Transpose4(d4, rows[4], rows[5], rows[6], rows[7]);
    V8 y[8];
    for (int u = 0; u < 4; ++u) {
      y[u] = hn::Combine(du, rows[4 + u], rows[u]);
      y[4 + u] = hn::Zero(du);
    }
    return SecondPassAndStore(y, dest, stride);
  }
  V8 x[8], rows[8];
  for (int v = 0; v < 8; ++v) x[v] = hn::LoadU(du, c + 8 * v);
  Transform(du, x, rows);
  Transpose8(rows);
  SecondPassAndStore(rows, dest, stride);
}
#endif  // HWY_MAX_BYTES < 32

void FehDecodeKeyMacroblockImpl(FehFrameState* s, uint8_t* target, int32_t rowBytes) {
  KeyMacroblock(s, target, rowBytes, FehTransformTransposedImpl, FehPackMacroblockImpl);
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
      FehPackMacroblock);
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
