// The building blocks of the SIMD inverse transform, written once for every
// Highway translation unit that transforms blocks (the shared kernels, BLW's
// and FEH's): the sqrt(1/2) product, the odd part's rotation in doubles, the
// 8-point transform with its output butterfly (full, and with only the first
// 4 or 2 inputs non-zero), the transposes and the DC-only store. Each gives
// the bits of Transform8 in idct.cpp: 32-bit wrapping integer steps on
// unsigned lanes, double-precision products and sums (the including files are
// built with -ffp-contract=off), round-to-nearest-even.
//
// Include after <hwy/highway.h> in a file that foreach_target.h re-includes;
// the guard below lets each target compile its own copy.
#if defined(KINEMOR_CODECS_DCT_IDCT_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KINEMOR_CODECS_DCT_IDCT_SIMD_INL_H_
#undef KINEMOR_CODECS_DCT_IDCT_SIMD_INL_H_
#else
#define KINEMOR_CODECS_DCT_IDCT_SIMD_INL_H_
#endif

#include <hwy/highway.h>

#include <bit>
#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kinemor {
namespace HWY_NAMESPACE {
namespace idct {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// floor(a * C / 2^32) for the signed 32-bit lanes a (held unsigned), C =
// sqrt(1/2) * 2^31: the high halves of the 64-bit products of the even lanes,
// and of the odd lanes moved down.
template <class DU>
HWY_INLINE hn::Vec<DU> MulRootHalf(DU du, hn::Vec<DU> a) {
  const hn::RebindToSigned<DU> d;
  const hn::Repartition<uint64_t, DU> du64;
  const auto c = hn::Set(d, 0x5A82799A);
  auto down = [&](hn::Vec<DU> v) { return hn::BitCast(du, hn::ShiftRight<32>(hn::BitCast(du64, v))); };
  const auto even = hn::BitCast(du, hn::MulEven(hn::BitCast(d, a), c));
  const auto odd = hn::BitCast(du, hn::MulEven(hn::BitCast(d, down(a)), c));
  return hn::OddEven(odd, down(even));
}

// A = round(K1 p + K3 (p + q)), B = round(K2 q - K3 (p + q)) with 1.5 * 2^52
// added, which leaves round-to-nearest-even in the low 32 mantissa bits.
// kFeh: the sums limited to 32 bits first (FEH's saturating rounding).
template <bool kFeh, class DD>
HWY_INLINE void Rotate(DD dd, hn::Vec<DD> p, hn::Vec<DD> q, hn::Vec<DD>* a, hn::Vec<DD>* b) {
  const auto k1 = hn::Set(dd, static_cast<double>(std::bit_cast<float>(0x3F0A8BD4u)));
  const auto k2 = hn::Set(dd, static_cast<double>(std::bit_cast<float>(0x3FA73D75u)));
  const auto k3 = hn::Set(dd, static_cast<double>(std::bit_cast<float>(0x3EC3EF15u)));
  const auto z = hn::Mul(k3, hn::Add(p, q));
  auto ra = hn::Add(hn::Mul(k1, p), z);
  auto rb = hn::Sub(hn::Mul(k2, q), z);
  if constexpr (kFeh) {
    const auto lo = hn::Set(dd, -2147483648.0), hi = hn::Set(dd, 2147483647.0);
    ra = hn::Min(hn::Max(ra, lo), hi);
    rb = hn::Min(hn::Max(rb, lo), hi);
  }
  const auto magic = hn::Set(dd, 6755399441055744.0);
  *a = hn::Add(ra, magic);
  *b = hn::Add(rb, magic);
}

// The odd part's rotation inputs p = x5 - x3, q = x1 - x7 as doubles of the
// lanes `toDouble` picks (kFeh: the differences wrap in 32 bits first), and
// the rotation. kIn: the inputs from x[kIn] on are zero; leaving their steps
// out changes no bit (0.0 - d and d - 0.0 are exact; with x3 = x5 = 0, p is
// +0.0 as the full form gives it).
template <bool kFeh, int kIn, class DU, class DD, class ToDouble>
HWY_INLINE void RotateLanes(DU du, DD dd, const hn::Vec<DU>* x, ToDouble toDouble,
                            hn::Vec<DD>* a, hn::Vec<DD>* b) {
  hn::Vec<DD> p, q;
  if constexpr (kIn == 8) {
    if constexpr (kFeh) {
      p = toDouble(hn::Sub(x[5], x[3]));
      q = toDouble(hn::Sub(x[1], x[7]));
    } else {
      p = hn::Sub(toDouble(x[5]), toDouble(x[3]));
      q = hn::Sub(toDouble(x[1]), toDouble(x[7]));
    }
  } else if constexpr (kIn == 4) {
    if constexpr (kFeh) {
      p = toDouble(hn::Sub(hn::Zero(du), x[3]));
    } else {
      p = hn::Sub(hn::Zero(dd), toDouble(x[3]));
    }
    q = toDouble(x[1]);
  } else {
    p = hn::Zero(dd);
    q = toDouble(x[1]);
  }
  Rotate<kFeh>(dd, p, q, a, b);
}

// The rotation's A and B for every lane of x: in one vector of doubles when
// they fit, else in two halves.
template <bool kFeh, int kIn, class DU>
HWY_INLINE void OddRotation(DU du, const hn::Vec<DU>* x, hn::Vec<DU>* a, hn::Vec<DU>* b) {
  const hn::RebindToSigned<DU> di;
  if constexpr (hn::MaxLanes(du) * sizeof(double) <= HWY_MAX_BYTES) {
    const hn::Rebind<double, DU> dd;
    const hn::Rebind<uint64_t, DU> du64;
    const hn::Rebind<uint32_t, DU> du32;
    auto toDouble = [&](hn::Vec<DU> v) { return hn::PromoteTo(dd, hn::BitCast(di, v)); };
    hn::Vec<decltype(dd)> ra, rb;
    RotateLanes<kFeh, kIn>(du, dd, x, toDouble, &ra, &rb);
    *a = hn::BitCast(du, hn::TruncateTo(du32, hn::BitCast(du64, ra)));
    *b = hn::BitCast(du, hn::TruncateTo(du32, hn::BitCast(du64, rb)));
  } else {
    const hn::Half<decltype(di)> dh;
    const hn::Rebind<double, decltype(dh)> dd;
    auto lower = [&](hn::Vec<DU> v) { return hn::PromoteTo(dd, hn::LowerHalf(dh, hn::BitCast(di, v))); };
    auto upper = [&](hn::Vec<DU> v) { return hn::PromoteTo(dd, hn::UpperHalf(dh, hn::BitCast(di, v))); };
    hn::Vec<decltype(dd)> aLo, bLo, aHi, bHi;
    RotateLanes<kFeh, kIn>(du, dd, x, lower, &aLo, &bLo);
    RotateLanes<kFeh, kIn>(du, dd, x, upper, &aHi, &bHi);
    *a = hn::ConcatEven(du, hn::BitCast(du, aHi), hn::BitCast(du, aLo));
    *b = hn::ConcatEven(du, hn::BitCast(du, bHi), hn::BitCast(du, bLo));
  }
}

// One 8-point transform lane by lane: x[0..kIn-1] -> out[0..7] (the inputs
// from x[kIn] on are zero and not read). The steps of Transform8 in idct.cpp.
template <bool kFeh, int kIn = 8, class DU>
HWY_INLINE void Transform(DU du, const hn::Vec<DU>* x, hn::Vec<DU>* out) {
  static_assert(kIn == 8 || kIn == 4 || kIn == 2, "8, 4 or 2 inputs");
  using VU = hn::Vec<DU>;
  VU even0, even1, even2, even3, s, m1;
  if constexpr (kIn == 8) {
    const VU e0 = hn::Add(x[0], x[4]);
    const VU e1 = hn::Sub(x[0], x[4]);
    const VU t = hn::Add(x[2], x[6]);
    const VU h2 = MulRootHalf(du, hn::Sub(x[2], x[6]));
    const VU m2 = hn::Add(h2, h2);
    s = hn::Add(hn::Add(hn::Add(x[1], x[3]), x[5]), x[7]);
    const VU h1 = MulRootHalf(du, hn::Sub(hn::Add(x[1], x[7]), hn::Add(x[3], x[5])));
    m1 = hn::Add(h1, h1);
    even0 = hn::Add(hn::Add(e0, t), m2);
    even3 = hn::Sub(hn::Sub(e0, t), m2);
    even1 = hn::Add(e1, m2);
    even2 = hn::Sub(e1, m2);
  } else if constexpr (kIn == 4) {
    const VU h2 = MulRootHalf(du, x[2]);
    const VU m2 = hn::Add(h2, h2);
    s = hn::Add(x[1], x[3]);
    const VU h1 = MulRootHalf(du, hn::Sub(x[1], x[3]));
    m1 = hn::Add(h1, h1);
    even0 = hn::Add(hn::Add(x[0], x[2]), m2);
    even3 = hn::Sub(hn::Sub(x[0], x[2]), m2);
    even1 = hn::Add(x[0], m2);
    even2 = hn::Sub(x[0], m2);
  } else {
    s = x[1];
    const VU h1 = MulRootHalf(du, x[1]);
    m1 = hn::Add(h1, h1);
    even0 = even1 = even2 = even3 = x[0];
  }
  VU a, b;
  OddRotation<kFeh, kIn>(du, x, &a, &b);
  // The output butterfly.
  const VU bs = hn::Add(b, s), mb = hn::Add(m1, b), am = hn::Add(a, m1);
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
  auto wide = [&](hn::Vec<DU> v) { return hn::BitCast(d64, v); };
  const auto t0 = hn::InterleaveLower(du, a, b), t1 = hn::InterleaveLower(du, c, e);
  const auto t2 = hn::InterleaveUpper(du, a, b), t3 = hn::InterleaveUpper(du, c, e);
  a = hn::BitCast(du, hn::InterleaveLower(d64, wide(t0), wide(t1)));
  b = hn::BitCast(du, hn::InterleaveUpper(d64, wide(t0), wide(t1)));
  c = hn::BitCast(du, hn::InterleaveLower(d64, wide(t2), wide(t3)));
  e = hn::BitCast(du, hn::InterleaveUpper(d64, wide(t2), wide(t3)));
}

// The 8x8 transpose of the 8-lane rows v[0..7] into r[0..7] (which may be
// v; v is left changed).
template <class DU>
HWY_INLINE void Transpose8(DU du, hn::Vec<DU>* v, hn::Vec<DU>* r) {
  static_assert(hn::MaxLanes(DU()) == 8, "8 lanes");
  Transpose4(du, v[0], v[1], v[2], v[3]);
  Transpose4(du, v[4], v[5], v[6], v[7]);
  for (int j = 0; j < 4; ++j) {
    const auto lo = v[j], hi = v[4 + j];
    r[j] = hn::ConcatLowerLower(du, hi, lo);
    r[4 + j] = hn::ConcatUpperUpper(du, hi, lo);
  }
}

#if HWY_MAX_BYTES >= 32
// The transform of a block whose entries with u or v from kIn (4 or 2) on are
// zero, from its rows v < kIn of lanes u = 0 to 3 (x[v] lane u: the entry of
// horizontal frequency u and vertical frequency v), each output shifted right
// arithmetically by kShift: the first pass on four lanes, the second on eight,
// both with kIn inputs (the lanes and inputs left out are zeros, which give
// the same bits as the full passes).
template <bool kFeh, int kShift, int kIn>
HWY_INLINE void CornerBlock(const hn::Vec<hn::CappedTag<uint32_t, 4> >* x, int32_t* dest,
                            ptrdiff_t stride) {
  const hn::CappedTag<uint32_t, 4> d4;
  const hn::CappedTag<uint32_t, 8> d8;
  const hn::RebindToSigned<decltype(d8)> di8;
  hn::Vec<decltype(d4)> f[8];  // f[n] lane u: row n of the first pass, column u
  Transform<kFeh, kIn>(d4, x, f);
  // Second pass, lanes n = 0 to 7: y[u] holds column u of the first pass.
  Transpose4(d4, f[0], f[1], f[2], f[3]);
  Transpose4(d4, f[4], f[5], f[6], f[7]);
  hn::Vec<decltype(d8)> y[4], out[8];  // out[m] lane n: sample m of row n
  for (int u = 0; u < kIn; ++u) y[u] = hn::Combine(d8, f[4 + u], f[u]);
  Transform<kFeh, kIn>(d8, y, out);
  Transpose8(d8, out, out);
  for (int n = 0; n < 8; ++n) {
    hn::StoreU(hn::ShiftRight<kShift>(hn::BitCast(di8, out[n])), di8, dest + n * stride);
  }
}
#endif

// 8 rows of 8 copies of value >> kShift (arithmetic) at dest, rows stride
// entries apart: the transform of a block with only its DC term.
template <int kShift>
HWY_INLINE void StoreDc(int32_t value, int32_t* dest, ptrdiff_t stride) {
  const hn::CappedTag<int32_t, 8> d;
  const auto dc = hn::Set(d, value >> kShift);
  for (int n = 0; n < 8; ++n) {
    for (size_t h = 0; h < 8; h += hn::Lanes(d)) hn::StoreU(dc, d, dest + n * stride + h);
  }
}

#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace idct
}  // namespace HWY_NAMESPACE
}  // namespace kinemor
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
