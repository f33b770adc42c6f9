// The BLW block transform with a shortcut for the blocks (most of them in
// real streams) whose coefficients all lie in the top-left 4 x 4 corner
// (u < 4, v < 4): each 1-D transform then has x4 to x7 zero, the first pass
// runs on four columns only and the second on four inputs per row. With those
// zeros put into the shared transform's formula every step gives the same
// bits (x + 0 = x, 0 - x = -x exactly; the roundings see the same values), so
// the samples are those of IdctBlock without descaling. Other blocks go to the
// shared transform. Google Highway, compiled once per instruction set; the
// shortcut needs 8 lanes of 32 bits (AVX2 and up).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/blw/blw_idct.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/highway.h>

#include <bit>
#include <cstdint>

#include "codecs/blw/blw_internal.h"
#include "codecs/dct/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace kinemor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
void BlwIdctImpl(const int32_t* coef, int32_t* dest, int destStride) {
  IdctBlockScalar(coef, dest, destStride, IdctKind::kBlw);
}
#elif HWY_TARGET > HWY_AVX2  // fewer than 8 lanes of 32 bits (a lower value is a wider set)
void BlwIdctImpl(const int32_t* coef, int32_t* dest, int destStride) {
  simd::IdctBlock(coef, dest, destStride, IdctKind::kBlw);
}
#else

using D8 = hn::CappedTag<int32_t, 8>;  // a row of 8 (4 lanes on 128-bit targets)
using D4 = hn::CappedTag<int32_t, 4>;
using DD = hn::Rebind<double, D4>;  // 4 doubles
static_assert(hn::MaxLanes(D8()) == 8, "8 lanes of 32 bits");

// floor(a * C / 2^32) lane by lane, C = sqrt(1/2) * 2^31: the high halves of
// the 64-bit products of the even lanes, and of the odd lanes moved down.
template <class D>
HWY_INLINE hn::Vec<D> MulRootHalf(D d, hn::Vec<D> a) {
  const hn::Repartition<uint64_t, D> du64;
  const hn::Vec<D> c = hn::Set(d, 0x5A82799A);
  auto down = [&](hn::Vec<D> v) {
    return hn::BitCast(d, hn::ShiftRight<32>(hn::BitCast(du64, v)));
  };
  return hn::OddEven(hn::BitCast(d, hn::MulEven(down(a), c)),
                     down(hn::BitCast(d, hn::MulEven(a, c))));
}

// The rotation of the odd part for four lanes with x5 = x7 = 0: p = 0 - x3,
// q = x1 - 0, z = K3 (p + q), A = K1 p + z, B = K2 q - z, each rounded to the
// nearest integer (ties to even) and taken modulo 2^32.
HWY_INLINE void Rotation(hn::Vec<D4> x1, hn::Vec<D4> x3, hn::Vec<D4>* a, hn::Vec<D4>* b) {
  const DD dd;
  const hn::Rebind<uint64_t, DD> du64;
  const hn::Rebind<uint32_t, DD> du32;
  const D4 d4;
  const auto k1 = hn::Set(dd, static_cast<double>(std::bit_cast<float>(0x3F0A8BD4u)));
  const auto k2 = hn::Set(dd, static_cast<double>(std::bit_cast<float>(0x3FA73D75u)));
  const auto k3 = hn::Set(dd, static_cast<double>(std::bit_cast<float>(0x3EC3EF15u)));
  const auto magic = hn::Set(dd, 6755399441055744.0);  // 1.5 * 2^52
  const auto p = hn::Sub(hn::Zero(dd), hn::PromoteTo(dd, x3));
  const auto q = hn::PromoteTo(dd, x1);
  const auto z = hn::Mul(k3, hn::Add(p, q));
  auto low32 = [&](hn::Vec<DD> v) {
    return hn::BitCast(d4, hn::TruncateTo(du32, hn::BitCast(du64, hn::Add(v, magic))));
  };
  *a = low32(hn::Add(hn::Mul(k1, p), z));
  *b = low32(hn::Sub(hn::Mul(k2, q), z));
}

template <class D>
HWY_INLINE void RotationOf(D, hn::Vec<D> x1, hn::Vec<D> x3, hn::Vec<D>* a, hn::Vec<D>* b) {
  if constexpr (hn::MaxLanes(D()) == 4) {
    Rotation(x1, x3, a, b);
  } else {
    const D d;
    const hn::Half<D> dh;
    hn::Vec<D4> aLo, bLo, aHi, bHi;
    Rotation(hn::LowerHalf(dh, x1), hn::LowerHalf(dh, x3), &aLo, &bLo);
    Rotation(hn::UpperHalf(dh, x1), hn::UpperHalf(dh, x3), &aHi, &bHi);
    *a = hn::Combine(d, aHi, aLo);
    *b = hn::Combine(d, bHi, bLo);
  }
}

// The 1-D transform of x0 .. x3 with x4 .. x7 zero, lane by lane (32-bit
// wrapping integer steps).
template <class D>
HWY_INLINE void Transform4(D d, const hn::Vec<D>* x, hn::Vec<D>* out) {
  const hn::Vec<D> h2 = MulRootHalf(d, x[2]);
  const hn::Vec<D> m2 = hn::Add(h2, h2);
  const hn::Vec<D> s = hn::Add(x[1], x[3]);
  const hn::Vec<D> h1 = MulRootHalf(d, hn::Sub(x[1], x[3]));
  const hn::Vec<D> m1 = hn::Add(h1, h1);
  hn::Vec<D> a, b;
  RotationOf(d, x[1], x[3], &a, &b);
  const hn::Vec<D> even0 = hn::Add(hn::Add(x[0], x[2]), m2);
  const hn::Vec<D> even3 = hn::Sub(hn::Sub(x[0], x[2]), m2);
  const hn::Vec<D> even1 = hn::Add(x[0], m2);
  const hn::Vec<D> even2 = hn::Sub(x[0], m2);
  const hn::Vec<D> bs = hn::Add(b, s), mb = hn::Add(m1, b), am = hn::Add(a, m1);
  out[0] = hn::Add(even0, bs);
  out[7] = hn::Sub(even0, bs);
  out[1] = hn::Add(even1, mb);
  out[6] = hn::Sub(even1, mb);
  out[2] = hn::Add(even2, am);
  out[5] = hn::Sub(even2, am);
  out[3] = hn::Add(even3, a);
  out[4] = hn::Sub(even3, a);
}

// In place: v[i] lane j <- v[j] lane i, within each 128-bit block.
template <class D>
HWY_INLINE void Transpose4x4(D d, hn::Vec<D>* v) {
  const hn::Repartition<uint64_t, D> d64;
  auto wide = [&](hn::Vec<D> x) { return hn::BitCast(d64, x); };
  const hn::Vec<D> lo01 = hn::InterleaveLower(d, v[0], v[1]),
                   lo23 = hn::InterleaveLower(d, v[2], v[3]);
  const hn::Vec<D> hi01 = hn::InterleaveUpper(d, v[0], v[1]),
                   hi23 = hn::InterleaveUpper(d, v[2], v[3]);
  v[0] = hn::BitCast(d, hn::InterleaveLower(d64, wide(lo01), wide(lo23)));
  v[1] = hn::BitCast(d, hn::InterleaveUpper(d64, wide(lo01), wide(lo23)));
  v[2] = hn::BitCast(d, hn::InterleaveLower(d64, wide(hi01), wide(hi23)));
  v[3] = hn::BitCast(d, hn::InterleaveUpper(d64, wide(hi01), wide(hi23)));
}

void BlwIdctImpl(const int32_t* coef, int32_t* dest, int destStride) {
  {
    const D8 d8;
    const D4 d4;
    // Rows u of the CoefBlock (vertical frequencies v across): the shortcut
    // needs rows 4 to 7 zero and entries v = 4 to 7 of rows 0 to 3 zero.
    // (Loaded straight into their uses: gcc copies arrays of 256-bit vectors
    // in 128-bit halves, and reloading such a copy stalls.)
    auto left = [&](int u) { return hn::LoadU(d4, coef + 8 * u); };
    auto right = [&](int u) { return hn::LoadU(d4, coef + 8 * u + 4); };
    auto row = [&](int u) { return hn::LoadU(d8, coef + 8 * u); };
    const hn::Vec<D4> rights = hn::Or(hn::Or(right(0), right(1)), hn::Or(right(2), right(3)));
    const hn::Vec<D8> lower = hn::Or(hn::Or(row(4), row(5)), hn::Or(row(6), row(7)));
    const hn::Vec<D8> outside = hn::Or(lower, hn::Combine(d8, rights, rights));
    if (!hn::AllTrue(d8, hn::Eq(outside, hn::Zero(d8)))) {
      return simd::IdctBlock(coef, dest, destStride, IdctKind::kBlw);
    }
    // First pass, lanes u = 0 to 3: x[v] holds entry v of each row u.
    hn::Vec<D4> x[4] = {left(0), left(1), left(2), left(3)};
    Transpose4x4(d4, x);
    hn::Vec<D4> f[8];  // f[n] lane u: TransposeBuffer row n, column u
    Transform4(d4, x, f);
    // Second pass, lanes n = 0 to 7: y[u] holds column u of the TransposeBuffer.
    Transpose4x4(d4, f);
    Transpose4x4(d4, f + 4);
    hn::Vec<D8> y[4], out[8];  // out[m] lane n: sample m of row n
    for (int u = 0; u < 4; ++u) y[u] = hn::Combine(d8, f[4 + u], f[u]);
    Transform4(d8, y, out);
    // Columns back to rows: 4 x 4 transposes in each half, then the halves swapped.
    Transpose4x4(d8, out);
    Transpose4x4(d8, out + 4);
    for (int j = 0; j < 4; ++j) {
      hn::StoreU(hn::ConcatLowerLower(d8, out[4 + j], out[j]), d8, dest + j * destStride);
      hn::StoreU(hn::ConcatUpperUpper(d8, out[4 + j], out[j]), d8, dest + (4 + j) * destStride);
    }
  }
}

#endif  // HWY_TARGET

}  // namespace HWY_NAMESPACE
}  // namespace kinemor
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kinemor {
HWY_EXPORT(BlwIdctImpl);

void BlwIdctBlockSimd(const int32_t* coef, int32_t* dest, int destStride) {
  HWY_DYNAMIC_DISPATCH(BlwIdctImpl)(coef, dest, destStride);
}

void BlwIdctBlock(const int32_t* coef, int32_t* dest, int destStride) {
  if (SimdEnabled()) {
    BlwIdctBlockSimd(coef, dest, destStride);
  } else {
    IdctBlockScalar(coef, dest, destStride, IdctKind::kBlw);
  }
}
}  // namespace kinemor
#endif  // HWY_ONCE
