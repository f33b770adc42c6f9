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

#include "codecs/dct/kernels.h"
#include "codecs/feh/feh_internal.h"

#ifdef KINEMOR_HAVE_HWY
HWY_BEFORE_NAMESPACE();
namespace kinemor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
void FehPackMacroblockImpl(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  FehPackMacroblock(work, target, rowBytes);
}
#else

using D = hn::CappedTag<int32_t, 8>;
constexpr size_t kN = hn::MaxLanes(D());
static_assert(kN == 4 || kN == 8, "8 or 4 lanes");

// pack(): the sample part s (bits 16-23 as a signed byte) -> s + 64 limited to 0..127.
HWY_INLINE hn::Vec<D> Pack(hn::Vec<D> v) {
  const D d;
  const auto s = hn::ShiftRight<24>(hn::ShiftLeft<8>(v));
  return hn::Min(hn::Max(hn::Add(s, hn::Set(d, 64)), hn::Zero(d)), hn::Set(d, 127));
}

void FehPackMacroblockImpl(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  const D d;
  for (int r = 0; r < 16; ++r, target += rowBytes) {
    const int32_t* y = work + 16 * r;
    const int32_t* cb = work + kFehWorkCb + 8 * (r >> 1);
    const int32_t* cr = cb + (kFehWorkCr - kFehWorkCb);
    for (size_t g = 0; g < 8 / kN; ++g) {
      // Units kN g ... : left (even) and right (odd) luma of each.
      const auto lo = hn::LoadU(d, y + 2 * kN * g), hi = hn::LoadU(d, y + 2 * kN * g + kN);
      const auto left = Pack(hn::ConcatEven(d, hi, lo));
      const auto right = Pack(hn::ConcatOdd(d, hi, lo));
      const auto unit = hn::Or(
          hn::Or(Pack(hn::LoadU(d, cr + kN * g)), hn::ShiftLeft<8>(Pack(hn::LoadU(d, cb + kN * g)))),
          hn::Or(hn::ShiftLeft<16>(right), hn::ShiftLeft<24>(left)));
      hn::StoreU(unit, d, reinterpret_cast<int32_t*>(target + 4 * kN * g));
    }
  }
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace kinemor
HWY_AFTER_NAMESPACE();
#endif  // KINEMOR_HAVE_HWY

#if !defined(KINEMOR_HAVE_HWY) || HWY_ONCE
namespace kinemor {

#ifdef KINEMOR_HAVE_HWY
HWY_EXPORT(FehPackMacroblockImpl);
void FehPackMacroblockSimd(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  HWY_DYNAMIC_DISPATCH(FehPackMacroblockImpl)(work, target, rowBytes);
}
#else
void FehPackMacroblockSimd(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  FehPackMacroblock(work, target, rowBytes);
}
#endif

void FehInverseTransform(const int32_t* coef, int32_t* dest, int32_t stride) {
  if (SimdEnabled()) {
    simd::IdctBlock(coef, dest, stride, IdctKind::kFeh);
  } else {
    IdctBlockScalar(coef, dest, stride, IdctKind::kFeh);
  }
}

}  // namespace kinemor
#endif
