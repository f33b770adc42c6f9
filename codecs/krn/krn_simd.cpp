// SIMD forms of KRN's block copies (Google Highway, compiled once per
// instruction set and chosen at run time). Each gives exactly the bytes of
// its scalar form in krn_inter.cpp.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/krn/krn_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/krn/krn_internal.h"

HWY_BEFORE_NAMESPACE();
namespace kinemor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// The baseline build (x86-64's SSE2, where Highway offers no vector target)
// is the scalar form itself.
void CopyBlockRowImpl(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, const int32_t* offsets,
                      int32_t count) {
  KrnCopyBlockRowScalar(dst, src, stride, offsets, count);
}
void WritePairsImpl(const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* pairs,
                    const uint32_t* table) {
  KrnWritePairsScalar(src, dst, w, pairs, table);
}
#else

// 8 pixels per 16-byte store: four pair look-ups placed in its lanes.
void WritePairsImpl(const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* pairs,
                    const uint32_t* table) {
  const hn::Full128<uint32_t> d32;
  int32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    uint32_t a, b;
    std::memcpy(&a, src + x, 4);
    std::memcpy(&b, src + x + 4, 4);
    auto v = hn::Set(d32, pairs[a & 0xFFFF]);
    v = hn::InsertLane(v, 1, pairs[a >> 16]);
    v = hn::InsertLane(v, 2, pairs[b & 0xFFFF]);
    v = hn::InsertLane(v, 3, pairs[b >> 16]);
    hn::StoreU(v, d32, reinterpret_cast<uint32_t*>(dst + 2 * x));
  }
  if (x < w) KrnWritePairsScalar(src + x, dst + 2 * x, w - x, pairs, table);
}

// Four neighbouring blocks at a time, one 16-byte store per pixel row: lane j
// (bytes 4j to 4j + 3) comes from a 16-byte load placed so that its lane j is
// block j's source row, so each row takes four loads and three blends whatever
// the four sources are.
void CopyBlockRowImpl(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, const int32_t* offsets,
                      int32_t count) {
  const hn::Full128<uint8_t> d8;
  const hn::Full128<uint32_t> d32;
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const ptrdiff_t o0 = offsets[k], o1 = offsets[k + 1], o2 = offsets[k + 2], o3 = offsets[k + 3];
    const uint8_t* base = src + 4 * k;
    uint8_t* out = dst + 4 * k;
    for (int32_t r = 0; r < 4; ++r, base += stride, out += stride) {
      const auto v0 = hn::BitCast(d32, hn::LoadU(d8, base + o0));
      const auto v1 = hn::BitCast(d32, hn::LoadU(d8, base + o1));
      const auto v2 = hn::BitCast(d32, hn::LoadU(d8, base + o2));
      const auto v3 = hn::BitCast(d32, hn::LoadU(d8, base + o3));
      // Lanes 0, 1 from v0, v1 and lanes 2, 3 from v2, v3: blends by constants.
      const auto v = hn::ConcatUpperLower(d32, hn::OddEven(v3, v2), hn::OddEven(v1, v0));
      hn::StoreU(hn::BitCast(d8, v), d8, out);
    }
  }
  if (k < count) KrnCopyBlockRowScalar(dst + 4 * k, src + 4 * k, stride, offsets + k, count - k);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace kinemor
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kinemor {
HWY_EXPORT(CopyBlockRowImpl);
HWY_EXPORT(WritePairsImpl);

namespace simd {
void KrnCopyBlockRow(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, const int32_t* offsets,
                     int32_t count) {
  HWY_DYNAMIC_DISPATCH(CopyBlockRowImpl)(dst, src, stride, offsets, count);
}
void KrnWritePairs(const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* pairs,
                   const uint32_t* table) {
  HWY_DYNAMIC_DISPATCH(WritePairsImpl)(src, dst, w, pairs, table);
}
}  // namespace simd
}  // namespace kinemor
#endif  // HWY_ONCE
