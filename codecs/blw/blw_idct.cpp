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

#include <cstdint>

#include "codecs/blw/blw_internal.h"
#include "codecs/dct/idct_simd-inl.h"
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

using D8 = hn::CappedTag<uint32_t, 8>;  // a row of 8
using D4 = hn::CappedTag<uint32_t, 4>;
static_assert(hn::MaxLanes(D8()) == 8, "8 lanes of 32 bits");

void BlwIdctImpl(const int32_t* coef, int32_t* dest, int destStride) {
  const D8 d8;
  const D4 d4;
  const auto* c = reinterpret_cast<const uint32_t*>(coef);
  // Rows u of the CoefBlock (vertical frequencies v across): the shortcut
  // needs rows 4 to 7 zero and entries v = 4 to 7 of rows 0 to 3 zero.
  // (Loaded straight into their uses: gcc copies arrays of 256-bit vectors
  // in 128-bit halves, and reloading such a copy stalls.)
  auto left = [&](int u) { return hn::LoadU(d4, c + 8 * u); };
  auto right = [&](int u) { return hn::LoadU(d4, c + 8 * u + 4); };
  auto row = [&](int u) { return hn::LoadU(d8, c + 8 * u); };
  const hn::Vec<D4> rights = hn::Or(hn::Or(right(0), right(1)), hn::Or(right(2), right(3)));
  const hn::Vec<D8> lower = hn::Or(hn::Or(row(4), row(5)), hn::Or(row(6), row(7)));
  const hn::Vec<D8> outside = hn::Or(lower, hn::Combine(d8, rights, rights));
  if (!hn::AllTrue(d8, hn::Eq(outside, hn::Zero(d8)))) {
    return simd::IdctBlock(coef, dest, destStride, IdctKind::kBlw);
  }
  // x[v] lane u: entry v of row u.
  hn::Vec<D4> x[4] = {left(0), left(1), left(2), left(3)};
  idct::Transpose4(d4, x[0], x[1], x[2], x[3]);
  idct::CornerBlock<false, 0, 4>(x, dest, destStride);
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
