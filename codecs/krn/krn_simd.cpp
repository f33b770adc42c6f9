// SIMD forms of KRN's block copies, vector-offset look-ups and pixel pairs
// (Google Highway, compiled once per instruction set and chosen at run time).
// Each gives exactly the result of its scalar form in krn_inter.cpp or
// krn_pixels.cpp.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/krn/krn_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/krn/krn_internal.h"

HWY_BEFORE_NAMESPACE();
namespace kinemor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET <= HWY_AVX2
// Eight fields at a time. Eight fields of width bits take width whole bytes,
// so group g starts at byte g x width; each field's bits lie in the 32-bit
// window from its first byte (at most 7 + 25 bits). Fields 0-3 of a group
// come from 16 bytes at its start, fields 4-7 from 16 bytes at the first byte
// of field 4, each 128-bit half shuffled in place, shifted and masked. The
// groups whose bytes lie in the string go this way, the rest (starting on a
// byte boundary) the scalar way.
void UnpackFieldsImpl(int32_t* dest, const uint8_t* bits, int32_t bitBytes, int32_t count,
                      int32_t width) {
  int32_t groups = 0;
  const int32_t second = (4 * width) >> 3;  // first byte of field 4 in its group
  if (width > 0 && width <= kKrnMaxIndexWidth && bits != nullptr && count >= 8 &&
      bitBytes >= second + 16) {
    groups = std::min(count / 8, (bitBytes - second - 16) / width + 1);
  }
  if (groups > 0) {
    const hn::Full256<uint8_t> d8;
    const hn::Full128<uint8_t> h8;
    const hn::Full256<uint32_t> d32;
    alignas(32) uint8_t shuffle[32];
    alignas(32) uint32_t shifts[8];
    for (int32_t j = 0; j < 8; ++j) {
      const int32_t bit = j * width;
      const int32_t byte = (bit >> 3) - (j < 4 ? 0 : second);
      for (int32_t b = 0; b < 4; ++b) shuffle[4 * j + b] = static_cast<uint8_t>(byte + b);
      shifts[j] = static_cast<uint32_t>(bit & 7);
    }
    const auto place = hn::Load(d8, shuffle);
    const auto shift = hn::Load(d32, shifts);
    const auto mask = hn::Set(d32, (uint32_t{1} << width) - 1);
    const uint8_t* p = bits;
    for (int32_t g = 0; g < groups; ++g, p += width) {
      const auto raw = hn::Combine(d8, hn::LoadU(h8, p + second), hn::LoadU(h8, p));
      const auto windows = hn::BitCast(d32, hn::TableLookupBytes(raw, place));
      const auto fields = hn::And(hn::Shr(windows, shift), mask);
      hn::StoreU(fields, d32, reinterpret_cast<uint32_t*>(dest + 8 * g));
    }
  }
  const int32_t done = 8 * groups;
  const int32_t at = groups * width;  // bytes taken
  KrnUnpackFieldsScalar(dest + done, bits == nullptr ? nullptr : bits + at, bitBytes - at,
                        count - done, width);
}
#else
void UnpackFieldsImpl(int32_t* dest, const uint8_t* bits, int32_t bitBytes, int32_t count,
                      int32_t width) {
  KrnUnpackFieldsScalar(dest, bits, bitBytes, count, width);
}
#endif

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
int32_t VectorOffsetsImpl(const int32_t* indices, int32_t count, uint32_t vectorCount,
                          const int32_t* vectorOffsets, int32_t* offsets) {
  return KrnVectorOffsetsScalar(indices, count, vectorCount, vectorOffsets, offsets);
}
#else

// A vector's worth of indices tested at a time; while all of them are
// vectors, their offsets are looked up without a test each (gathers measured
// slower); the rest, from the first group that is not, the scalar way.
int32_t VectorOffsetsImpl(const int32_t* indices, int32_t count, uint32_t vectorCount,
                          const int32_t* vectorOffsets, int32_t* offsets) {
  const hn::ScalableTag<uint32_t> du;
  const hn::RebindToSigned<decltype(du)> di;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(du));
  const auto limit = hn::Set(du, vectorCount);
  int32_t k = 0;
  for (; k + lanes <= count; k += lanes) {
    const auto n = hn::LoadU(di, indices + k);
    if (!hn::AllTrue(du, hn::Lt(hn::BitCast(du, n), limit))) break;
    for (int32_t j = 0; j < lanes; ++j) offsets[k + j] = vectorOffsets[indices[k + j]];
  }
  return k + KrnVectorOffsetsScalar(indices + k, count - k, vectorCount, vectorOffsets,
                                    offsets + k);
}

// 8 pixels per 16-byte store: four pair look-ups placed in its lanes.
// (Measured against this: lanes joined in 64-bit integers, every other group
// of eight so, a 32-byte store of two insert chains, an unrolled loop, an
// AVX2 gather of pairs, the 256-entry table by integers, by lane inserts or by
// a gather, and prefetching the pairs ahead: none was faster, most slower.)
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

// Four neighbouring blocks (16 bytes of each of their 4 pixel rows) from any
// four sources: lane j (bytes 4j to 4j + 3) of each row's store comes from a
// 16-byte load placed so that its lane j is block j's source row, so each row
// takes four loads and three blends whatever the sources are.
inline void CopyFourBlocks(uint8_t* out, const uint8_t* base, ptrdiff_t stride,
                           const int32_t* offsets) {
  const hn::Full128<uint8_t> d8;
  const hn::Full128<uint32_t> d32;
  const ptrdiff_t o0 = offsets[0], o1 = offsets[1], o2 = offsets[2], o3 = offsets[3];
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

// Sixteen blocks at a time where 256-bit vectors exist: when all sixteen
// take one source offset (a static background, a camera pan), each pixel row
// is two 32-byte copies; otherwise four groups of four blocks. Whole groups
// of four blocks follow, then the rest the scalar way. (Measured on pans of
// photographs, whose runs of one vector are mostly 2 to 30 blocks long:
// following each run to its end, or testing groups of eight, was slower than
// before where the picture leaves the cache, the mispredicted branches
// costing more than the loads they saved; so was sorting the groups of eight
// into the two kinds first, without a branch.)
void CopyBlockRowImpl(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, const int32_t* offsets,
                      int32_t count) {
  int32_t k = 0;
#if HWY_TARGET <= HWY_AVX2
  const hn::Full256<uint8_t> d8;
  const hn::Full256<int32_t> d32;
  for (; k + 16 <= count; k += 16) {
    const auto first = hn::Set(d32, offsets[k]);
    const auto same = hn::And(hn::Eq(hn::LoadU(d32, offsets + k), first),
                              hn::Eq(hn::LoadU(d32, offsets + k + 8), first));
    if (hn::AllTrue(d32, same)) {
      const uint8_t* from = src + 4 * k + offsets[k];
      uint8_t* to = dst + 4 * k;
      for (int32_t r = 0; r < 4; ++r, from += stride, to += stride) {
        hn::StoreU(hn::LoadU(d8, from), d8, to);
        hn::StoreU(hn::LoadU(d8, from + 32), d8, to + 32);
      }
    } else {
      for (int32_t j = 0; j < 16; j += 4) {
        CopyFourBlocks(dst + 4 * (k + j), src + 4 * (k + j), stride, offsets + k + j);
      }
    }
  }
#endif
  for (; k + 4 <= count; k += 4) CopyFourBlocks(dst + 4 * k, src + 4 * k, stride, offsets + k);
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
HWY_EXPORT(VectorOffsetsImpl);
HWY_EXPORT(UnpackFieldsImpl);

namespace simd {
void KrnCopyBlockRow(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, const int32_t* offsets,
                     int32_t count) {
  HWY_DYNAMIC_DISPATCH(CopyBlockRowImpl)(dst, src, stride, offsets, count);
}
void KrnWritePairs(const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* pairs,
                   const uint32_t* table) {
  HWY_DYNAMIC_DISPATCH(WritePairsImpl)(src, dst, w, pairs, table);
}
void KrnUnpackFields(int32_t* dest, const uint8_t* bits, int32_t bitBytes, int32_t count,
                     int32_t width) {
  HWY_DYNAMIC_DISPATCH(UnpackFieldsImpl)(dest, bits, bitBytes, count, width);
}
int32_t KrnVectorOffsets(const int32_t* indices, int32_t count, uint32_t vectorCount,
                         const int32_t* vectorOffsets, int32_t* offsets) {
  return HWY_DYNAMIC_DISPATCH(VectorOffsetsImpl)(indices, count, vectorCount, vectorOffsets,
                                                 offsets);
}
}  // namespace simd
}  // namespace kinemor
#endif  // HWY_ONCE
