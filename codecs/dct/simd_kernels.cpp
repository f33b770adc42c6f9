// SIMD forms of the DCT codecs' kernels (Google Highway, compiled once per
// instruction set and chosen at run time). Each gives exactly the bits of its
// scalar form in idct.cpp / row_convert.cpp: the same 32-bit wrapping integer
// steps, the same double-precision products and sums (never fused: this file
// is built with -ffp-contract=off), the same round-to-nearest-even.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/dct/simd_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/highway.h>

#include <bit>
#include <cstdint>

#include "codecs/dct/idct_simd-inl.h"
#include "codecs/dct/kernels.h"
#include "codecs/dct/transform.h"

HWY_BEFORE_NAMESPACE();
namespace kinemor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// The baseline build (x86-64's SSE2, where Highway offers no vector target)
// is the scalar kernels themselves.
void IdctBlockImpl(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind) {
  IdctBlockScalar(coef, dest, destStride, kind);
}
void IdctBlockTransposedImpl(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind) {
  IdctBlockTransposedScalar(coef, dest, destStride, kind);
}
DxrTransforms DxrTransformsImpl() {
  auto scalar = [](int32_t* coef, int32_t* dest, int destStride) {
    IdctBlockTransposedScalar(coef, dest, destStride, IdctKind::kDxr);
    ClearCoefBlock(coef);
  };
  return DxrTransforms{{scalar, scalar, scalar, scalar}};
}
#define KINEMOR_SCALAR_IMPL(Name)                                                             \
  void Name##Impl(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) { \
    Name##Scalar(t, y, cb, dst);                                                              \
  }
KINEMOR_SCALAR_IMPL(ConvertRowSum32)
KINEMOR_SCALAR_IMPL(ConvertRowSum16)
KINEMOR_SCALAR_IMPL(ConvertRowClamp32)
void ConvertMacroblockSum32Impl(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                ptrdiff_t pitch) {
  ConvertMacroblockSum32Scalar(t, samples, dst, pitch);
}
KINEMOR_SCALAR_IMPL(ConvertRowClamp16)
KINEMOR_SCALAR_IMPL(ConvertRowYuy2)
#undef KINEMOR_SCALAR_IMPL
#define KINEMOR_SCALAR_MB_IMPL(Name)                                                              \
  void Name##Impl(const ColourTables* t, const int32_t* samples, uint8_t* dst, ptrdiff_t pitch) { \
    Name##Scalar(t, samples, dst, pitch);                                                         \
  }
KINEMOR_SCALAR_MB_IMPL(ConvertMacroblockClamp32)
KINEMOR_SCALAR_MB_IMPL(ConvertMacroblockClamp16)
KINEMOR_SCALAR_MB_IMPL(ConvertMacroblockYuy2)
#undef KINEMOR_SCALAR_MB_IMPL
#else

// At most 8 lanes of 32 bits: one block row (or half of it on 128-bit targets).
using D = hn::CappedTag<int32_t, 8>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using VU = hn::Vec<DU>;
constexpr size_t kN = hn::MaxLanes(D());
constexpr size_t kH = 8 / kN;  // vectors per row of 8
static_assert(kN == 4 || kN == 8, "8 or 4 lanes");

// ---- inverse transform ----------------------------------------------------

// An 8x8 block of 32-bit values: m[row][h] holds columns kN h .. kN h + kN - 1.
struct Block {
  VU m[8][kH];
};

HWY_INLINE Block Transpose(Block b) {
  const DU du;
  Block r;
  if constexpr (kN == 8) {
    for (int g = 0; g < 8; g += 4) {
      idct::Transpose4(du, b.m[g][0], b.m[g + 1][0], b.m[g + 2][0], b.m[g + 3][0]);
    }
    for (int j = 0; j < 4; ++j) {
      r.m[j][0] = hn::ConcatLowerLower(du, b.m[4 + j][0], b.m[j][0]);
      r.m[4 + j][0] = hn::ConcatUpperUpper(du, b.m[4 + j][0], b.m[j][0]);
    }
  } else {
    for (int g = 0; g < 2; ++g) {    // block row: source rows 4g .. 4g + 3
      for (int h = 0; h < 2; ++h) {  // block column: source columns 4h .. 4h + 3
        VU a = b.m[4 * g][h], bb = b.m[4 * g + 1][h], c = b.m[4 * g + 2][h], e = b.m[4 * g + 3][h];
        idct::Transpose4(du, a, bb, c, e);
        r.m[4 * h][g] = a;
        r.m[4 * h + 1][g] = bb;
        r.m[4 * h + 2][g] = c;
        r.m[4 * h + 3][g] = e;
      }
    }
  }
  return r;
}

// One pass over the lanes: x.m[k][h] -> y.m[n][h], rows k from kIn on zero.
template <bool kFeh, int kIn = 8>
HWY_INLINE Block Pass(const Block& x) {
  Block y;
  for (size_t h = 0; h < kH; ++h) {
    VU in[8], out[8];
    for (int k = 0; k < kIn; ++k) in[k] = x.m[k][h];
    idct::Transform<kFeh, kIn>(DU(), in, out);
    for (int n = 0; n < 8; ++n) y.m[n][h] = out[n];
  }
  return y;
}

template <int kShift>
HWY_INLINE void StoreRows(const Block& out, int32_t* dest, int destStride) {
  const D d;
  for (int n = 0; n < 8; ++n) {
    for (size_t h = 0; h < kH; ++h) {
      const V v = hn::ShiftRight<kShift>(hn::BitCast(d, out.m[n][h]));
      hn::StoreU(v, d, dest + static_cast<ptrdiff_t>(n) * destStride + kN * h);
    }
  }
}

// kTransposed: the coefficients come transposed (entry 8v + u holds the
// CoefBlock's 8u + v), which spares the first transpose.
template <bool kFeh, int kShift, bool kTransposed = false>
HWY_INLINE void Idct(const int32_t* coef, int32_t* dest, int destStride) {
  const DU du;
  const D d;
  // Rows of the block as stored: u (lanes v), or v (lanes u) when transposed.
  Block c;
  for (int u = 0; u < 8; ++u) {
    for (size_t h = 0; h < kH; ++h) {
      c.m[u][h] = hn::BitCast(du, hn::LoadU(d, coef + 8 * u + kN * h));
    }
  }
  // Rows u whose entries past v = 0 are all zero transform to that entry (as
  // the scalar form's shortcut has it): when every row is such, the first pass
  // is known, and when the entries v = 0 of rows 1 to 7 are zero too, so is
  // the second (every output is the DC).
  const VU notFirst = hn::BitCast(du, hn::VecFromMask(d, hn::Ne(hn::Iota(d, 0), hn::Zero(d))));
  VU columns = hn::Zero(du), dcs = hn::Zero(du);
  if constexpr (kTransposed) {
    for (int v = 1; v < 8; ++v) {
      for (size_t h = 0; h < kH; ++h) columns = hn::Or(columns, c.m[v][h]);
    }
    dcs = hn::And(c.m[0][0], notFirst);
    for (size_t h = 1; h < kH; ++h) dcs = hn::Or(dcs, c.m[0][h]);
  } else {
    for (int u = 0; u < 8; ++u) {
      columns = hn::Or(columns, hn::And(c.m[u][0], notFirst));
      for (size_t h = 1; h < kH; ++h) columns = hn::Or(columns, c.m[u][h]);
      if (u > 0) dcs = hn::Or(dcs, c.m[u][0]);
    }
  }
  if (!hn::AllTrue(du, hn::Eq(columns, hn::Zero(du)))) {
#if HWY_MAX_BYTES >= 32
    if constexpr (!kTransposed) {
      // Entries only in the top-left 4 x 4 corner (rows u 4 to 7 zero, and
      // entries v 4 to 7 of rows 0 to 3): the corner form.
      const hn::CappedTag<uint32_t, 4> d4;
      const VU lower = hn::Or(hn::Or(c.m[4][0], c.m[5][0]), hn::Or(c.m[6][0], c.m[7][0]));
      const VU upper = hn::Or(hn::Or(c.m[0][0], c.m[1][0]), hn::Or(c.m[2][0], c.m[3][0]));
      const VU outside = hn::Or(lower, hn::ConcatUpperUpper(du, upper, upper));
      if (hn::AllTrue(du, hn::Eq(outside, hn::Zero(du)))) {
        hn::Vec<decltype(d4)> x[4];  // x[v] lane u: entry v of row u
        for (int u = 0; u < 4; ++u) x[u] = hn::LowerHalf(d4, c.m[u][0]);
        idct::Transpose4(d4, x[0], x[1], x[2], x[3]);
        return idct::CornerBlock<kFeh, kShift, 4>(x, dest, destStride);
      }
    }
#endif
    // Lanes u: the first pass gives rows n of the transpose buffer; lanes n:
    // the second pass gives the output columns, turned back into rows.
    const Block first = kTransposed ? Pass<kFeh>(c) : Pass<kFeh>(Transpose(c));
    return StoreRows<kShift>(Transpose(Pass<kFeh>(Transpose(first))), dest, destStride);
  }
  if (!hn::AllTrue(du, hn::Eq(dcs, hn::Zero(du)))) {
    // Every row n of the transpose buffer is the entries v = 0 of rows u.
    Block rows;
    for (int k = 0; k < 8; ++k) {
      const uint32_t x = static_cast<uint32_t>(kTransposed ? coef[k] : coef[8 * k]);
      for (size_t h = 0; h < kH; ++h) rows.m[k][h] = hn::Set(du, x);
    }
    return StoreRows<kShift>(Transpose(Pass<kFeh>(rows)), dest, destStride);
  }
  idct::StoreDc<kShift>(coef[0], dest, destStride);
}

// The transposed form on 8-lane vectors, the rows v of the block loaded
// straight into the first pass, with shortcuts for blocks whose entries with
// u or v from 2 (or 4) on are zero: both passes take only their first 2 (or
// 4) inputs (Transform's kIn), for the same bits.
template <bool kFeh, int kShift, size_t kRows>
HWY_INLINE void IdctTransposed8(const int32_t* coef, int32_t* dest, int destStride) {
  static_assert(kRows == 1, "one vector a row");
  const D d;
  const DU du;
  VU x[8];
  for (int v = 0; v < 8; ++v) x[v] = hn::BitCast(du, hn::LoadU(d, coef + 8 * v));
  const VU high4 = hn::Or(hn::Or(x[4], x[5]), hn::Or(x[6], x[7]));
  const VU high2 = hn::Or(hn::Or(x[2], x[3]), high4);
  const VU rows = hn::Or(x[1], high2);  // rows v from 1 on
  const V lane = hn::Iota(d, 0);
  auto none = [&](VU v) { return hn::AllTrue(du, hn::Eq(v, hn::Zero(du))); };
  auto lanesFrom = [&](int first, VU v) {  // lanes u from `first` on
    return hn::BitCast(du,
                       hn::IfThenElseZero(hn::Gt(lane, hn::Set(d, first - 1)), hn::BitCast(d, v)));
  };
  if (none(rows)) {
    // Only entries v = 0: the first pass gives rows n that are all x[0].
    if (none(lanesFrom(1, x[0]))) {
      return idct::StoreDc<kShift>(coef[0], dest, destStride);
    }
    Block first;
    for (int k = 0; k < 8; ++k) first.m[k][0] = hn::Set(du, static_cast<uint32_t>(coef[k]));
    return StoreRows<kShift>(Transpose(Pass<kFeh>(first)), dest, destStride);
  }
#if HWY_MAX_BYTES >= 32  // (8 lanes a vector: this form's only use)
  const VU any = hn::Or(x[0], rows);
  if (none(hn::Or(high4, lanesFrom(4, any)))) {
    const hn::CappedTag<uint32_t, 4> d4;
    hn::Vec<decltype(d4)> corner[4];
    for (int v = 0; v < 4; ++v) corner[v] = hn::LowerHalf(d4, x[v]);
    if (none(hn::Or(high2, lanesFrom(2, any)))) {
      return idct::CornerBlock<kFeh, kShift, 2>(corner, dest, destStride);
    }
    return idct::CornerBlock<kFeh, kShift, 4>(corner, dest, destStride);
  }
#endif
  Block first;
  idct::Transform<kFeh>(du, x, &first.m[0][0]);
  return StoreRows<kShift>(Transpose(Pass<kFeh>(Transpose(first))), dest, destStride);
}

void IdctBlockImpl(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind) {
  switch (kind) {
    case IdctKind::kBlw:
      return Idct<false, 0>(coef, dest, destStride);
    case IdctKind::kDxr:
      return Idct<false, 17>(coef, dest, destStride);
    case IdctKind::kFeh:
      return Idct<true, 0>(coef, dest, destStride);
  }
}

template <bool kFeh, int kShift, size_t kRows = kH>
HWY_INLINE void IdctTransposed(const int32_t* coef, int32_t* dest, int destStride) {
  if constexpr (kRows == 1) {
    IdctTransposed8<kFeh, kShift, kRows>(coef, dest, destStride);
  } else {
    Idct<kFeh, kShift, true>(coef, dest, destStride);
  }
}

void IdctBlockTransposedImpl(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind) {
  switch (kind) {
    case IdctKind::kBlw:
      return IdctTransposed<false, 0>(coef, dest, destStride);
    case IdctKind::kDxr:
      return IdctTransposed<false, 17>(coef, dest, destStride);
    case IdctKind::kFeh:
      return IdctTransposed<true, 0>(coef, dest, destStride);
  }
}

// DXR's transposed blocks by the shape of their entries (DxrShape): each
// shape's form of IdctTransposed, without the tests of the entries; then
// the entries of the shape (all the others are zero) set to zero.
template <DxrShape kShape>
void DxrTransposedImpl(int32_t* coef, int32_t* dest, int destStride) {
#if HWY_MAX_BYTES >= 32
  if constexpr (kN == 8) {
    const D d;
    const DU du;
    const hn::CappedTag<int32_t, 4> d4i;
    // Rows 0 to rows - 1 of the block zeroed, their first `lanes` entries.
    auto zero = [&](int rows, int lanes) {
      for (int v = 0; v < rows; ++v) {
        if (lanes == 8) {
          hn::StoreU(hn::Zero(d), d, coef + 8 * v);
        } else {
          hn::StoreU(hn::Zero(d4i), d4i, coef + 8 * v);
        }
      }
    };
    if constexpr (kShape == DxrShape::kCorner2 || kShape == DxrShape::kCorner4) {
      const hn::CappedTag<uint32_t, 4> d4;
      hn::Vec<decltype(d4)> corner[4];
      if constexpr (kShape == DxrShape::kCorner2) {
        // Four entries, each loaded alone: straight from the decoder's stores
        // of single entries, which a wider load would wait for.
        for (int v = 0; v < 2; ++v) {
          const auto lane0 = hn::InsertLane(hn::Zero(d4), 0, static_cast<uint32_t>(coef[8 * v]));
          corner[v] = hn::InsertLane(lane0, 1, static_cast<uint32_t>(coef[8 * v + 1]));
        }
        zero(2, 4);
      } else {
        for (int v = 0; v < 4; ++v) corner[v] = hn::BitCast(d4, hn::LoadU(d4i, coef + 8 * v));
        zero(4, 4);
      }
      return idct::CornerBlock<false, 17, kShape == DxrShape::kCorner2 ? 2 : 4>(corner, dest,
                                                                              destStride);
    } else if constexpr (kShape == DxrShape::kRowZero) {
      Block first;
      for (int k = 0; k < 8; ++k) first.m[k][0] = hn::Set(du, static_cast<uint32_t>(coef[k]));
      zero(1, 8);
      return StoreRows<17>(Transpose(Pass<false>(first)), dest, destStride);
    } else {
      VU x[8];
      for (int v = 0; v < 8; ++v) x[v] = hn::BitCast(du, hn::LoadU(d, coef + 8 * v));
      zero(8, 8);
      Block first;
      idct::Transform<false>(du, x, &first.m[0][0]);
      return StoreRows<17>(Transpose(Pass<false>(Transpose(first))), dest, destStride);
    }
  }
#endif
  IdctTransposed<false, 17>(coef, dest, destStride);
  for (int i = 0; i < kCoefBlockEntries; i += static_cast<int>(kN)) {
    hn::StoreU(hn::Zero(D()), D(), coef + i);
  }
}

DxrTransforms DxrTransformsImpl() {
  return DxrTransforms{{DxrTransposedImpl<DxrShape::kCorner2>,
                        DxrTransposedImpl<DxrShape::kCorner4>,
                        DxrTransposedImpl<DxrShape::kRowZero>, DxrTransposedImpl<DxrShape::kFull>}};
}

// ---- row converters -------------------------------------------------------

HWY_INLINE V Iota(int32_t first) { return hn::Iota(D(), first); }

// Even and odd luma samples of pixel pairs kN g .. kN g + kN - 1.
HWY_INLINE void LumaPairs(const int32_t* y, size_t g, V* even, V* odd) {
  const D d;
  const V lo = hn::LoadU(d, y + 2 * kN * g), hi = hn::LoadU(d, y + 2 * kN * g + kN);
  *even = hn::ConcatEven(d, hi, lo);
  *odd = hn::ConcatOdd(d, hi, lo);
}

HWY_INLINE VU Gather(const uint32_t* table, V index) { return hn::GatherIndex(DU(), table, index); }

// The byte-wide sum of BLW-scale samples is LumaTable + CbTable + CrTable at
// their 7-bit indexes, each entry computed as BuildColourTables computes it for
// displays other than 15/16-bit ones (32-bit wrapping sums): the luma entry,
// plus the chroma part (Cb entry + Cr entry), which a pixel pair shares.

// The odd level l = 2s + 1 of the 7-bit two's-complement index s = bits 17 to
// 23 of v: bits 16 to 23 taken as a signed byte are 2s + bit 16.
HWY_INLINE V SumLevel(V v) {
  const D d;
  return hn::Or(hn::ShiftRight<24>(hn::ShiftLeft<8>(v)), hn::Set(d, 1));
}

// LumaTable's entry: 0xFF000000 + (l + 128) * 0x010101.
HWY_INLINE V ByteWideLuma(V y) {
  const D d;
  return hn::Add(hn::Mul(SumLevel(y), hn::Set(d, 0x010101)),
                 hn::Set(d, static_cast<int32_t>(0xFF808080u)));
}

// CbTable's entry plus CrTable's.
HWY_INLINE V ByteWideChroma(V cb, V cr) {
  const D d;
  // floor((m l + 32768) / 65536); |m l| < 2^24.
  auto rnd16 = [&](int32_t m, V l) {
    return hn::ShiftRight<16>(hn::Add(hn::Mul(hn::Set(d, m), l), hn::Set(d, 32768)));
  };
  const V lb = SumLevel(cb), lr = SumLevel(cr);
  const V blue = hn::Add(rnd16(116129, lb), hn::ShiftLeft<8>(rnd16(-22550, lb)));
  const V red = hn::Add(hn::ShiftLeft<8>(rnd16(-46799, lr)), hn::ShiftLeft<16>(rnd16(91881, lr)));
  return hn::Add(blue, red);
}

// Byte-wide sums of the even and odd pixels of pairs kN g ... of one luma row,
// given the pairs' chroma part.
HWY_INLINE void SumPairs(const int32_t* y, V chroma, size_t g, VU* p0, VU* p1) {
  V ye, yo;
  LumaPairs(y, g, &ye, &yo);
  *p0 = hn::BitCast(DU(), hn::Add(ByteWideLuma(ye), chroma));
  *p1 = hn::BitCast(DU(), hn::Add(ByteWideLuma(yo), chroma));
}

HWY_INLINE V ChromaPairs(const int32_t* cb, size_t g) {
  const D d;
  return ByteWideChroma(hn::LoadU(d, cb + kN * g), hn::LoadU(d, cb + 64 + kN * g));
}

void ConvertRowSum32Impl(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) {
  if (!t->sumByteWide) return ConvertRowSum32Scalar(t, y, cb, dst);
  const DU du;
  for (size_t g = 0; g < kH; ++g) {
    VU p0, p1;
    SumPairs(y, ChromaPairs(cb, g), g, &p0, &p1);
    hn::StoreInterleaved2(p0, p1, du, reinterpret_cast<uint32_t*>(dst + 8 * kN * g));
  }
}

// Sixteen rows; chroma row r serves luma rows 2r and 2r + 1. The chroma
// parts are spread to their pixels (each twice) once, and the luma samples
// then stay in pixel order.
void ConvertMacroblockSum32Impl(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                ptrdiff_t pitch) {
  if (!t->sumByteWide) return ConvertMacroblockSum32Scalar(t, samples, dst, pitch);
  const D d;
  constexpr int kCb = 256;  // MacroblockSamples: Y 16 x 16, then Cb 8 x 8, Cr 8 x 8
  for (int r = 0; r < 8; ++r) {
    for (size_t g = 0; g < kH; ++g) {
      // Pairs kN g ...: spread[0] for pixels 2 kN g .. + kN - 1, spread[1] for the next kN.
      const V chroma = ChromaPairs(samples + kCb + 8 * r, g);
      V spread[2];
      if constexpr (kN == 8) {
        alignas(32) static constexpr int32_t kLow[8] = {0, 0, 1, 1, 2, 2, 3, 3};
        alignas(32) static constexpr int32_t kHigh[8] = {4, 4, 5, 5, 6, 6, 7, 7};
        spread[0] = hn::TableLookupLanes(chroma, hn::SetTableIndices(d, kLow));
        spread[1] = hn::TableLookupLanes(chroma, hn::SetTableIndices(d, kHigh));
      } else {
        spread[0] = hn::InterleaveLower(d, chroma, chroma);
        spread[1] = hn::InterleaveUpper(d, chroma, chroma);
      }
      for (int k = 0; k < 2; ++k) {
        const int32_t* y = samples + 16 * (2 * r + k) + 2 * kN * g;
        int32_t* row = reinterpret_cast<int32_t*>(dst + (2 * r + k) * pitch) + 2 * kN * g;
        for (size_t h = 0; h < 2; ++h) {
          const V p = hn::Add(ByteWideLuma(hn::LoadU(d, y + kN * h)), spread[h]);
          hn::StoreU(p, d, row + kN * h);
        }
      }
    }
  }
}

void ConvertRowSum16Impl(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) {
  if (!t->sumByteWide) return ConvertRowSum16Scalar(t, y, cb, dst);
  const DU du;
  for (size_t g = 0; g < kH; ++g) {
    VU p0, p1;
    SumPairs(y, ChromaPairs(cb, g), g, &p0, &p1);
    // Low halves, even pixel first.
    const VU word = hn::Or(hn::And(p0, hn::Set(du, 0xFFFF)), hn::ShiftLeft<16>(p1));
    hn::StoreU(word, du, reinterpret_cast<uint32_t*>(dst + 4 * kN * g));
  }
}

// DXR scale: the sample clamped into the packed tables.
HWY_INLINE V PackedIndex(V v) {
  const D d;
  return hn::Add(hn::Min(hn::Max(v, hn::Set(d, -256)), hn::Set(d, 255)), hn::Set(d, 256));
}

// One channel output table, as BuildPackedTables builds it (entry j stands
// for the level start + 2j, clamped to 0-255, with n bits placed at shift,
// and with dithering its truncated value at shift + 16), prepared once for
// a run of conversions: the local copy lets the compiler keep it in
// registers across the pixel stores.
struct Channel {
  V start, entries, round, top, right;
  V leftRound, keepRound, leftTrunc, keepTrunc;  // keep: all ones when the field is in the word
};

HWY_INLINE Channel MakeChannel(int32_t start, int32_t entries, int32_t n, int32_t shift,
                               bool dither) {
  const D d;
  // n is 0 to 8; fields whose shift leaves the 32 bits are 0.
  auto inWord = [](int32_t at) { return at >= 0 && at <= 31; };
  const int32_t truncAt = shift + 16;
  return Channel{hn::Set(d, start),
                 hn::Set(d, entries),
                 hn::Set(d, n < 8 ? 1 << (7 - n) : 0),
                 hn::Set(d, (1 << n) - 1),
                 hn::Set(d, 8 - n),
                 hn::Set(d, inWord(shift) ? shift : 0),
                 hn::Set(d, inWord(shift) ? -1 : 0),
                 hn::Set(d, inWord(truncAt) ? truncAt : 0),
                 hn::Set(d, dither && inWord(truncAt) ? -1 : 0)};
}

// The channel table's entry for the fields f; a field past the table's end
// takes entry 0 (which is 0).
// kPlain: 8-bit channels without dithering, whose entries are the level
// itself (n = 8 rounds and masks nothing).
template <bool kPlain = false>
HWY_INLINE VU ChannelEntry(const Channel& c, V f) {
  const D d;
  const DU du;
  const V v = hn::Min(hn::Max(hn::Add(c.start, hn::Add(f, f)), hn::Zero(d)), hn::Set(d, 255));
  if constexpr (kPlain) {
    const VU entry =
        hn::And(hn::BitCast(du, c.keepRound), hn::BitCast(du, v) << hn::BitCast(du, c.leftRound));
    return hn::IfThenElseZero(hn::RebindMask(du, hn::Lt(f, c.entries)), entry);
  }
  const VU right = hn::BitCast(du, c.right);
  const VU vu = hn::BitCast(du, v);  // 0 to 255
  const VU rounded = hn::Min(hn::BitCast(du, hn::Add(v, c.round)) >> right, hn::BitCast(du, c.top));
  const VU entry =
      hn::Add(hn::And(hn::BitCast(du, c.keepRound), hn::And(rounded, hn::BitCast(du, c.top))
                                                        << hn::BitCast(du, c.leftRound)),
              hn::And(hn::BitCast(du, c.keepTrunc), hn::And(vu >> right, hn::BitCast(du, c.top))
                                                        << hn::BitCast(du, c.leftTrunc)));
  return hn::IfThenElseZero(hn::RebindMask(du, hn::Lt(f, c.entries)), entry);
}

struct Channels {
  Channel red, green, blue;
};

HWY_INLINE Channels MakeChannels(const ColourTables* t) {
  const bool dither = t->outDither != 0;
  return Channels{MakeChannel(-177, kRedOutEntries, t->outBits[0], t->outShifts[0], dither),
                  MakeChannel(-133, kGreenOutEntries, t->outBits[1], t->outShifts[1], dither),
                  MakeChannel(-225, kBlueOutEntries, t->outBits[2], t->outShifts[2], dither)};
}

// Packed sum (red bits 23-31, green 11-19, blue 0-8) -> display pixel.
template <bool kPlain = false>
HWY_INLINE VU ChannelOut(const Channels& c, VU p) {
  const D d;
  const DU du;
  const VU mask = hn::Set(du, 0x1FF);
  const VU red = ChannelEntry<kPlain>(c.red, hn::BitCast(d, hn::ShiftRight<23>(p)));
  const VU green =
      ChannelEntry<kPlain>(c.green, hn::BitCast(d, hn::And(hn::ShiftRight<11>(p), mask)));
  const VU blue = ChannelEntry<kPlain>(c.blue, hn::BitCast(d, hn::And(p, mask)));
  return hn::Or(hn::Or(red, green), blue);
}

// PackedY's entry for samples v, computed: the sample clamped into the table,
// its level i (v - 64, or v + 448 below -192: the table's wrap-around), a =
// i limited to -64..63, and a added to the three fields with their biases.
HWY_INLINE VU PackedLuma(V v) {
  const D d;
  const V c = hn::Min(hn::Max(v, hn::Set(d, -256)), hn::Set(d, 255));
  const V a =
      hn::IfThenElse(hn::Lt(c, hn::Set(d, -192)), hn::Set(d, 63),
                     hn::Min(hn::Max(hn::Sub(c, hn::Set(d, 64)), hn::Set(d, -64)), hn::Set(d, 63)));
  return hn::BitCast(DU(), hn::Add(hn::Mul(a, hn::Set(d, 0x800801)), hn::Set(d, 0x4883D8A9)));
}

// The packed chroma sums of pixel pairs kN g .. kN g + kN - 1 of a chroma row.
HWY_INLINE VU PackedChroma(const ColourTables* t, const int32_t* cb, size_t g) {
  const D d;
  return hn::Add(Gather(t->PackedCb, PackedIndex(hn::LoadU(d, cb + kN * g))),
                 Gather(t->PackedCr, PackedIndex(hn::LoadU(d, cb + 64 + kN * g))));
}

// Display values of the even and odd pixels of pairs kN g ... of a luma row.
template <bool kPlain = false>
HWY_INLINE void ClampPairs(const Channels& c, const int32_t* y, VU chroma, size_t g, VU* v0,
                           VU* v1) {
  V ye, yo;
  LumaPairs(y, g, &ye, &yo);
  *v0 = ChannelOut<kPlain>(c, hn::Add(PackedLuma(ye), chroma));
  *v1 = ChannelOut<kPlain>(c, hn::Add(PackedLuma(yo), chroma));
}

HWY_INLINE void StoreClamp32(VU v0, VU v1, size_t g, uint8_t* dst) {
  hn::StoreInterleaved2(v0, v1, DU(), reinterpret_cast<uint32_t*>(dst + 8 * kN * g));
}

// Even pixel from the low half, odd pixel from the high half.
HWY_INLINE void StoreClamp16(VU v0, VU v1, size_t g, uint8_t* dst) {
  const DU du;
  const VU word = hn::Or(hn::And(v0, hn::Set(du, 0xFFFF)), hn::And(v1, hn::Set(du, 0xFFFF0000u)));
  hn::StoreU(word, du, reinterpret_cast<uint32_t*>(dst + 4 * kN * g));
}

template <void (*kStore)(VU, VU, size_t, uint8_t*)>
HWY_INLINE void ClampRow(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) {
  const Channels channels = MakeChannels(t);
  for (size_t g = 0; g < kH; ++g) {
    VU v0, v1;
    ClampPairs(channels, y, PackedChroma(t, cb, g), g, &v0, &v1);
    kStore(v0, v1, g, dst);
  }
}

// A whole macroblock: each chroma row's sums serve its two luma rows.
template <void (*kStore)(VU, VU, size_t, uint8_t*), bool kPlain>
HWY_INLINE void ClampMacroblockAs(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                  ptrdiff_t pitch) {
  const Channels channels = MakeChannels(t);
  for (int c = 0; c < 8; ++c) {
    for (size_t g = 0; g < kH; ++g) {
      const VU chroma = PackedChroma(t, samples + kSamplesCb + 8 * c, g);
      for (int r = 2 * c; r < 2 * c + 2; ++r) {
        VU v0, v1;
        ClampPairs<kPlain>(channels, samples + 16 * r, chroma, g, &v0, &v1);
        kStore(v0, v1, g, dst + r * pitch);
      }
    }
  }
}

template <void (*kStore)(VU, VU, size_t, uint8_t*)>
HWY_INLINE void ClampMacroblock(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                ptrdiff_t pitch) {
  const bool plain =
      t->outDither == 0 && t->outBits[0] == 8 && t->outBits[1] == 8 && t->outBits[2] == 8;
  if (plain) return ClampMacroblockAs<kStore, true>(t, samples, dst, pitch);
  ClampMacroblockAs<kStore, false>(t, samples, dst, pitch);
}

void ConvertRowClamp32Impl(const ColourTables* t, const int32_t* y, const int32_t* cb,
                           uint8_t* dst) {
  ClampRow<StoreClamp32>(t, y, cb, dst);
}

void ConvertRowClamp16Impl(const ColourTables* t, const int32_t* y, const int32_t* cb,
                           uint8_t* dst) {
  ClampRow<StoreClamp16>(t, y, cb, dst);
}

// 32-bit displays with 8-bit channels and no dithering. Each channel's field
// of the packed sum is (bias + a + the chroma fields) mod 512, and with the
// packed tables' entries the sum s itself lies between -8 and the channel
// table's last entry, so that a field past the table's end is a negative s;
// the channel entry clamp(start + 2 f, 0, 255) is then clamp(start + 2 s, 0,
// 255) for every s, which is 2 (a + 64) - 15 + 2 (chroma fields), clamped
// (start + 2 bias = 113 for each channel). The chroma fields, the packed
// chroma tables' entries, are computed (ChromaLevel, DoubledTrunc) once per
// chroma pair; a channel at a shift outside the word is clamped to 0. The
// tests compare this with the scalar converter over every luma table input
// and every chroma level pair, and every chroma table input.
struct PlainChannels {
  VU shiftRed, shiftGreen, shiftBlue;
  V topRed, topGreen, topBlue;
};

HWY_INLINE PlainChannels MakePlainChannels(const ColourTables* t) {
  const D d;
  const DU du;
  auto shift = [&](int c) {
    return hn::Set(du, t->outShifts[c] >= 0 && t->outShifts[c] <= 31 ? t->outShifts[c] : 0);
  };
  auto top = [&](int c) {
    return hn::Set(d, t->outShifts[c] >= 0 && t->outShifts[c] <= 31 ? 255 : 0);
  };
  return PlainChannels{shift(0), shift(1), shift(2), top(0), top(1), top(2)};
}

// 2 (a + 64) for the luma level a of samples v (see PackedLuma).
HWY_INLINE V PlainLuma(V v) {
  const D d;
  const V c = hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, 127));
  return hn::IfThenElse(hn::Lt(v, hn::Set(d, -192)), hn::Set(d, 254), hn::Add(c, c));
}

HWY_INLINE VU PlainPixel(const PlainChannels& c, V luma, V red, V green, V blue) {
  const D d;
  const DU du;
  auto level = [&](V chroma, V top) {
    return hn::BitCast(du, hn::Min(hn::Max(hn::Add(luma, chroma), hn::Zero(d)), top));
  };
  return hn::Or(hn::Or(hn::Shl(level(red, c.topRed), c.shiftRed),
                       hn::Shl(level(green, c.topGreen), c.shiftGreen)),
                hn::Shl(level(blue, c.topBlue), c.shiftBlue));
}

#if HWY_TARGET == HWY_AVX2
// Channels each at a whole byte of the pixel (shifts 0, 8, 16 or 24, no two
// alike): the levels clamped by saturating packs, red, green, blue and zero
// bytes of 4 pixels in each 128-bit half, put in place by one byte shuffle
// (order, from BytePlaces).
using ByteOrder = __m256i;
HWY_INLINE bool BytePlaces(const ColourTables* t, ByteOrder* order) {
  alignas(32) int8_t index[32];
  for (int i = 0; i < 32; ++i) index[i] = -128;  // a zero byte
  for (int c = 0; c < 3; ++c) {
    const int32_t shift = t->outShifts[c];
    if (shift < 0 || shift > 24 || shift % 8 != 0 || index[shift / 8] != -128) return false;
    for (int j = 0; j < 8; ++j) {
      index[4 * j + shift / 8] = static_cast<int8_t>(4 * c + j % 4);  // red 0-3, green 4-7, blue 8-11
    }
  }
  *order = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
  return true;
}

HWY_INLINE VU BytePixel(ByteOrder order, V luma, V red, V green, V blue) {
  const __m256i rg = _mm256_packs_epi32(hn::Add(luma, red).raw, hn::Add(luma, green).raw);
  const __m256i b0 = _mm256_packs_epi32(hn::Add(luma, blue).raw, _mm256_setzero_si256());
  return VU{_mm256_shuffle_epi8(_mm256_packus_epi16(rg, b0), order)};
}
#else
// Other instruction sets keep the shifts.
struct ByteOrder {};
HWY_INLINE bool BytePlaces(const ColourTables*, ByteOrder*) { return false; }
HWY_INLINE VU BytePixel(ByteOrder, V luma, V, V, V) { return hn::BitCast(DU(), luma); }
#endif

// The level a of chroma samples v in the packed tables: v - 64 limited to
// -64 .. 63, and 63 below -192 (the tables' wrap-around).
HWY_INLINE V ChromaLevel(V v) {
  const D d;
  return hn::IfThenElse(
      hn::Lt(v, hn::Set(d, -192)), hn::Set(d, 63),
      hn::Min(hn::Max(hn::Sub(v, hn::Set(d, 64)), hn::Set(d, -64)), hn::Set(d, 63)));
}

// Twice a field of the packed chroma tables, trunc(0.5 + k (a + 0.5)) for
// the table's factor k (BuildPackedTables) and K = round(k 2^20): with N =
// K (2a + 1) + 2^20, floor(N / 2^21), plus 1 when N is negative (no quotient
// is whole: each lies at least 0.0006 from an integer for a of -64 to 63,
// where the rounding of k moves it by less than 0.0001).
template <int32_t K>
HWY_INLINE V DoubledTrunc(V a) {
  const D d;
  const V n = hn::Add(hn::Mul(a, hn::Set(d, 2 * K)), hn::Set(d, K + (1 << 20)));
  const V r = hn::Sub(hn::ShiftRight<21>(n), hn::ShiftRight<31>(n));
  return hn::Add(r, r);
}

template <bool kBytes>
HWY_INLINE void ClampMacroblock32Plain(const ColourTables* t, ByteOrder order,
                                       const int32_t* samples, uint8_t* dst, ptrdiff_t pitch) {
  const D d;
  const PlainChannels channels = MakePlainChannels(t);
  const V bias = hn::Set(d, -15);
  for (int c = 0; c < 8; ++c) {
    const int32_t* cb = samples + kSamplesCb + 8 * c;
    for (size_t g = 0; g < kH; ++g) {
      const V aCb = ChromaLevel(hn::LoadU(d, cb + kN * g));
      const V aCr = ChromaLevel(hn::LoadU(d, cb + 64 + kN * g));
      // round(k 2^20) for PackedCr's red (1.402) and green (-0.7141) fields
      // and PackedCb's green (-0.3441) and blue (1.772) ones.
      constexpr int32_t kCrRed = 1470104, kCrGreen = -748788;
      constexpr int32_t kCbGreen = -360815, kCbBlue = 1858077;
      const V chroma[3] = {
          hn::Add(DoubledTrunc<kCrRed>(aCr), bias),
          hn::Add(hn::Add(DoubledTrunc<kCbGreen>(aCb), DoubledTrunc<kCrGreen>(aCr)), bias),
          hn::Add(DoubledTrunc<kCbBlue>(aCb), bias)};
      // Pairs kN g ...: spread[h][ch] for pixels 2 kN g + kN h .. + kN - 1.
      V spread[2][3];
      for (int ch = 0; ch < 3; ++ch) {
        if constexpr (kN == 8) {
          alignas(32) static constexpr int32_t kLow[8] = {0, 0, 1, 1, 2, 2, 3, 3};
          alignas(32) static constexpr int32_t kHigh[8] = {4, 4, 5, 5, 6, 6, 7, 7};
          spread[0][ch] = hn::TableLookupLanes(chroma[ch], hn::SetTableIndices(d, kLow));
          spread[1][ch] = hn::TableLookupLanes(chroma[ch], hn::SetTableIndices(d, kHigh));
        } else {
          spread[0][ch] = hn::InterleaveLower(d, chroma[ch], chroma[ch]);
          spread[1][ch] = hn::InterleaveUpper(d, chroma[ch], chroma[ch]);
        }
      }
      for (int k = 0; k < 2; ++k) {
        const int32_t* y = samples + 16 * (2 * c + k) + 2 * kN * g;
        uint32_t* row = reinterpret_cast<uint32_t*>(dst + (2 * c + k) * pitch) + 2 * kN * g;
        for (size_t h = 0; h < 2; ++h) {
          const V luma = PlainLuma(hn::LoadU(d, y + kN * h));
          VU p;
          if constexpr (kBytes) {
            p = BytePixel(order, luma, spread[h][0], spread[h][1], spread[h][2]);
          } else {
            p = PlainPixel(channels, luma, spread[h][0], spread[h][1], spread[h][2]);
          }
          hn::StoreU(p, DU(), row + kN * h);
        }
      }
    }
  }
}

void ConvertMacroblockClamp32Impl(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                  ptrdiff_t pitch) {
  if (t->outDither == 0 && t->outBits[0] == 8 && t->outBits[1] == 8 && t->outBits[2] == 8) {
    ByteOrder order{};
    if (BytePlaces(t, &order)) return ClampMacroblock32Plain<true>(t, order, samples, dst, pitch);
    return ClampMacroblock32Plain<false>(t, order, samples, dst, pitch);
  }
  ClampMacroblock<StoreClamp32>(t, samples, dst, pitch);
}

void ConvertMacroblockClamp16Impl(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                  ptrdiff_t pitch) {
  ClampMacroblock<StoreClamp16>(t, samples, dst, pitch);
}

// min(max(2 v, 0), 255) for v clamped to -192 .. 255: what Yuy2ClampTable holds at
// 512 + 2v, computed in the registers.
HWY_INLINE VU Yuy2Level(V v) {
  const D d;
  const V c = hn::Min(hn::Max(v, hn::Set(d, -192)), hn::Set(d, 255));
  return hn::BitCast(DU(), hn::Min(hn::Max(hn::Add(c, c), hn::Zero(d)), hn::Set(d, 255)));
}

// The words of pairs kN g ... of a luma row with the chroma levels u, v.
HWY_INLINE void Yuy2Pairs(const int32_t* y, VU u, VU v, size_t g, uint8_t* dst) {
  const DU du;
  V ye, yo;
  LumaPairs(y, g, &ye, &yo);
  // Bytes Y0, U, Y1, V in memory order.
  const VU word = hn::Or(hn::Or(Yuy2Level(ye), hn::ShiftLeft<8>(u)),
                         hn::Or(hn::ShiftLeft<16>(Yuy2Level(yo)), hn::ShiftLeft<24>(v)));
  hn::StoreU(word, du, reinterpret_cast<uint32_t*>(dst + 4 * kN * g));
}

void ConvertRowYuy2Impl(const ColourTables*, const int32_t* y, const int32_t* cb, uint8_t* dst) {
  const D d;
  for (size_t g = 0; g < kH; ++g) {
    Yuy2Pairs(y, Yuy2Level(hn::LoadU(d, cb + kN * g)), Yuy2Level(hn::LoadU(d, cb + 64 + kN * g)), g,
              dst);
  }
}

void ConvertMacroblockYuy2Impl(const ColourTables*, const int32_t* samples, uint8_t* dst,
                               ptrdiff_t pitch) {
#if HWY_TARGET == HWY_AVX2
  // Yuy2Level through saturating packs: the sample saturated to 16 bits,
  // doubled with saturation, then saturated to 0-255 is min(max(2 v, 0), 255)
  // for v clamped to -192 .. 255. Each chroma row's two luma rows are packed
  // together so that one byte interleave gives each row's words in order.
  const auto load = [](const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  };
  const auto doubled = [](__m256i a, __m256i b) {
    const __m256i x = _mm256_packs_epi32(a, b);
    return _mm256_adds_epi16(x, x);
  };
  // Luma: after the packs the 4-pixel groups lie as (row, pixels) r0 0-3,
  // r1 0-3, r0 8-11, r1 8-11 | r0 4-7, r1 4-7, r0 12-15, r1 12-15; to r0 0-7,
  // r1 0-7 | r0 8-15, r1 8-15.
  const __m256i lumaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // Chroma: U0-3 V0-3 (twice) | U4-7 V4-7 (twice) to U0 V0 .. U3 V3 (twice) | U4 V4 .. (twice).
  const __m256i chromaOrder = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 0, 4, 1, 5, 2, 6, 3, 7, 0,
                                               4, 1, 5, 2, 6, 3, 7, 0, 4, 1, 5, 2, 6, 3, 7);
  for (int c = 0; c < 8; ++c) {
    const int32_t* y = samples + 32 * c;
    const int32_t* cb = samples + kSamplesCb + 8 * c;
    const __m256i luma = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(doubled(load(y), load(y + 16)), doubled(load(y + 8), load(y + 24))),
        lumaOrder);
    const __m256i x = doubled(load(cb), load(cb + 64));
    const __m256i chroma = _mm256_shuffle_epi8(_mm256_packus_epi16(x, x), chromaOrder);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * c * pitch),
                        _mm256_unpacklo_epi8(luma, chroma));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (2 * c + 1) * pitch),
                        _mm256_unpackhi_epi8(luma, chroma));
  }
#else
  const D d;
  for (int c = 0; c < 8; ++c) {
    const int32_t* cb = samples + kSamplesCb + 8 * c;
    for (size_t g = 0; g < kH; ++g) {
      const VU u = Yuy2Level(hn::LoadU(d, cb + kN * g));
      const VU v = Yuy2Level(hn::LoadU(d, cb + 64 + kN * g));
      Yuy2Pairs(samples + 32 * c, u, v, g, dst + 2 * c * pitch);
      Yuy2Pairs(samples + 32 * c + 16, u, v, g, dst + (2 * c + 1) * pitch);
    }
  }
#endif
}

#endif  // HWY_TARGET == HWY_SCALAR

const char* TargetNameImpl() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace kinemor
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kinemor {
HWY_EXPORT(IdctBlockImpl);
HWY_EXPORT(IdctBlockTransposedImpl);
HWY_EXPORT(ConvertRowSum32Impl);
HWY_EXPORT(ConvertRowSum16Impl);
HWY_EXPORT(ConvertMacroblockSum32Impl);
HWY_EXPORT(ConvertRowClamp32Impl);
HWY_EXPORT(ConvertRowClamp16Impl);
HWY_EXPORT(ConvertRowYuy2Impl);
HWY_EXPORT(ConvertMacroblockClamp32Impl);
HWY_EXPORT(ConvertMacroblockClamp16Impl);
HWY_EXPORT(ConvertMacroblockYuy2Impl);
HWY_EXPORT(TargetNameImpl);
HWY_EXPORT(DxrTransformsImpl);

namespace simd {
void IdctBlock(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind) {
  HWY_DYNAMIC_DISPATCH(IdctBlockImpl)(coef, dest, destStride, kind);
}
void IdctBlockTransposed(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind) {
  HWY_DYNAMIC_DISPATCH(IdctBlockTransposedImpl)(coef, dest, destStride, kind);
}
#define KINEMOR_DISPATCH(Name)                                                          \
  void Name(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) { \
    HWY_DYNAMIC_DISPATCH(Name##Impl)(t, y, cb, dst);                                    \
  }
KINEMOR_DISPATCH(ConvertRowSum32)
KINEMOR_DISPATCH(ConvertRowSum16)
KINEMOR_DISPATCH(ConvertRowClamp32)
#undef KINEMOR_DISPATCH
void ConvertMacroblockSum32(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                            ptrdiff_t pitch) {
  HWY_DYNAMIC_DISPATCH(ConvertMacroblockSum32Impl)(t, samples, dst, pitch);
}
#define KINEMOR_DISPATCH(Name)                                                          \
  void Name(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) { \
    HWY_DYNAMIC_DISPATCH(Name##Impl)(t, y, cb, dst);                                    \
  }
KINEMOR_DISPATCH(ConvertRowClamp16)
KINEMOR_DISPATCH(ConvertRowYuy2)
#undef KINEMOR_DISPATCH
#define KINEMOR_MB_DISPATCH(Name)                                                           \
  void Name(const ColourTables* t, const int32_t* samples, uint8_t* dst, ptrdiff_t pitch) { \
    HWY_DYNAMIC_DISPATCH(Name##Impl)(t, samples, dst, pitch);                               \
  }
KINEMOR_MB_DISPATCH(ConvertMacroblockClamp32)
KINEMOR_MB_DISPATCH(ConvertMacroblockClamp16)
KINEMOR_MB_DISPATCH(ConvertMacroblockYuy2)
#undef KINEMOR_MB_DISPATCH
const char* TargetName() { return HWY_DYNAMIC_DISPATCH(TargetNameImpl)(); }
DxrTransforms DxrBlockTransforms() { return HWY_DYNAMIC_DISPATCH(DxrTransformsImpl)(); }
}  // namespace simd
}  // namespace kinemor
#endif  // HWY_ONCE
