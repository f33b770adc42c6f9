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
  const auto lane = hn::Iota(d32, 0);
  const auto lane1 = hn::Eq(lane, hn::Set(d32, 1));
  const auto lane2 = hn::Eq(lane, hn::Set(d32, 2));
  const auto lane3 = hn::Eq(lane, hn::Set(d32, 3));
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const uint8_t* s0 = src + 4 * k + offsets[k];
    const uint8_t* s1 = src + 4 * k + offsets[k + 1];
    const uint8_t* s2 = src + 4 * k + offsets[k + 2];
    const uint8_t* s3 = src + 4 * k + offsets[k + 3];
    uint8_t* out = dst + 4 * k;
    for (int32_t r = 0; r < 4; ++r) {
      const ptrdiff_t row = r * stride;
      auto v = hn::BitCast(d32, hn::LoadU(d8, s0 + row));
      v = hn::IfThenElse(lane1, hn::BitCast(d32, hn::LoadU(d8, s1 + row)), v);
      v = hn::IfThenElse(lane2, hn::BitCast(d32, hn::LoadU(d8, s2 + row)), v);
      v = hn::IfThenElse(lane3, hn::BitCast(d32, hn::LoadU(d8, s3 + row)), v);
      hn::StoreU(hn::BitCast(d8, v), d8, out + row);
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
