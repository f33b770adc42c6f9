// SIMD forms of FEH's row writers, macroblock copies (whole, and partly
// copied with the coded blocks packed from the work area) and luma and chroma
// block copies (Google Highway's run-time dispatch; AVX2 code on x86 targets
// that have it, the plain forms elsewhere). Each gives exactly the bytes of its plain form in
// feh_output.cpp / feh_motion.cpp.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/feh/feh_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/highway.h>

#include <cstdint>

#include "base/colour_tables.h"
#include "codecs/feh/feh_internal.h"

#if HWY_ARCH_X86
#include <immintrin.h>
#endif

HWY_BEFORE_NAMESPACE();
namespace kinemor {
namespace HWY_NAMESPACE {

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2

// ---- row writers -----------------------------------------------------------
//
// A unit's pixels, as the tables give them: with a = Y - 64 (samples above
// 127 act as 127, where the packed tables end), the 9-bit fields of
// PackedY + PackedCb + PackedCr are 169 + a + cbB (blue), 123 + a + cbG + crG
// (green) and 145 + a + crR (red), with the whole-number chroma terms
// cbB = whole(0.5 + 1.772 c), cbG = whole(0.5 - 0.3441 c) of c = Cb - 63.5,
// crR = whole(0.5 + 1.402 c), crG = whole(0.5 - 0.7141 c) of c = Cr - 63.5.
// The fields stay within -8 .. 345, inside every channel table (negative ones
// wrap to 504 and up, which the widened tables map to entry 0, level 0).
// Entry j of a channel table stands for the level start + 2j limited to
// 0 .. 255; with the starts -225, -133, -177 every channel's level is
// min(max(2 Y + K, 0), 255) with K = 2 term - 15 (term = cbB, cbG + crG, crR).
//
// The chroma terms in 16-bit lanes, for x = 0 .. 127 and S = 4 x:
//   crR = mulhi(S - 24835, 22938) + 8604 + [x <= 63]
//   cbB = mulhi(S - 32601, 29032) + 14330 + [x <= 63]
//   crG = mulhi(-32073 - S, 11666) + 5755 + [x >= 65]
//   cbG = mulhi(-32235 - S, 5637) + 2795 + [x >= 65]
// (mulhi: the high 16 bits of the signed product, rounding down; the step is
// where whole() turns from rounding up to rounding down). The tests check
// these against the tables for every sample byte.

// Two 16-bit constants in each 32-bit lane: lo in the low half.
HWY_INLINE __m256i Pair16(int32_t lo, int32_t hi) {
  return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) |
                                                (static_cast<uint32_t>(lo) & 0xFFFF)));
}

// Byte-shuffle patterns (per 128-bit half; -1 gives a zero byte).
#define KINEMOR_BOTH_HALVES(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)
// Each unit's Cb and Cr as 16-bit lanes: Cb low, Cr high.
#define KINEMOR_CHROMA_LANES \
  KINEMOR_BOTH_HALVES(1, -1, 0, -1, 5, -1, 4, -1, 9, -1, 8, -1, 13, -1, 12, -1)
// Units 2h and 2h + 1 of each half as pixels: for each unit its left luma in
// bytes 0-2 and its right luma in bytes 4-6 (bytes 3 and 7 zero)...
#define KINEMOR_LUMA_PIXELS(h)                                                                 \
  KINEMOR_BOTH_HALVES(8 * (h) + 3, 8 * (h) + 3, 8 * (h) + 3, -1, 8 * (h) + 2, 8 * (h) + 2,     \
                      8 * (h) + 2, -1, 8 * (h) + 7, 8 * (h) + 7, 8 * (h) + 7, -1, 8 * (h) + 6, \
                      8 * (h) + 6, 8 * (h) + 6, -1)
// ... and each of the two units' four bytes twice.
#define KINEMOR_UNIT_TWICE(h)                                                               \
  KINEMOR_BOTH_HALVES(8 * (h), 8 * (h) + 1, 8 * (h) + 2, 8 * (h) + 3, 8 * (h), 8 * (h) + 1, \
                      8 * (h) + 2, 8 * (h) + 3, 8 * (h) + 4, 8 * (h) + 5, 8 * (h) + 6,      \
                      8 * (h) + 7, 8 * (h) + 4, 8 * (h) + 5, 8 * (h) + 6, 8 * (h) + 7)

// 8 units of a row, their pairs reordered to 0 1 4 5 | 2 3 6 7 (so that the
// 128-bit halves of the packed results of Levels8 come out in memory order),
// samples above 127 taken as 127.
HWY_INLINE __m256i LoadUnits8(const uint8_t* row) {
  const __m256i u =
      _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), 0xD8);
  return _mm256_min_epu8(u, _mm256_set1_epi8(127));
}

// The chroma part of LoadUnits8's units: each channel's K as two bytes,
// K+ = max(K, 0) and K- = max(-K, 0) (K is -239 .. 211), so that a level is
// min(max(2 Y + K, 0), 255) = (2 Y + K+ saturated) - K- saturated. Per
// pixel bytes blue, green, red, 0, both pixels of a unit alike; plus[h] and
// minus[h] for units 2h, 2h + 1 of each half (memory units 0-3, then 4-7).
struct ChromaK {
  __m256i plus[2], minus[2];
};

HWY_INLINE ChromaK Chroma8(__m256i u) {
  const __m256i c = _mm256_shuffle_epi8(u, KINEMOR_CHROMA_LANES);  // 0 .. 127
  const __m256i s = _mm256_slli_epi16(c, 2);
  // 2 term - 15 of cbB (low) and crR (high): the step (mask -1) taken off
  // before the doubling, the constants after it.
  const __m256i low = _mm256_cmpgt_epi16(_mm256_set1_epi16(64), c);
  __m256i br =
      _mm256_mulhi_epi16(_mm256_add_epi16(s, Pair16(-32601, -24835)), Pair16(29032, 22938));
  br = _mm256_sub_epi16(br, low);
  br = _mm256_add_epi16(_mm256_add_epi16(br, br), Pair16(2 * 14330 - 15, 2 * 8604 - 15));
  // cbG (low) and crG (high), summed and doubled in 32-bit lanes, with their
  // constants and the -15 added once.
  const __m256i high = _mm256_cmpgt_epi16(c, _mm256_set1_epi16(64));
  __m256i g = _mm256_mulhi_epi16(_mm256_sub_epi16(Pair16(-32235, -32073), s), Pair16(5637, 11666));
  g = _mm256_madd_epi16(_mm256_sub_epi16(g, high), _mm256_set1_epi16(2));
  g = _mm256_add_epi32(g, _mm256_set1_epi32(2 * (2795 + 5755) - 15));

  // Unit words of K+ and K- bytes: blue (bits 0-7) and red (16-23) from br,
  // green (8-15) from g.
  const __m256i brPlus = _mm256_max_epi16(br, _mm256_setzero_si256());
  const __m256i gPlus = _mm256_max_epi32(g, _mm256_setzero_si256());
  const __m256i plus = _mm256_or_si256(brPlus, _mm256_slli_epi32(gPlus, 8));
  const __m256i minus = _mm256_or_si256(_mm256_sub_epi16(brPlus, br),
                                        _mm256_slli_epi32(_mm256_sub_epi32(gPlus, g), 8));
  ChromaK k;
  k.plus[0] = _mm256_shuffle_epi8(plus, KINEMOR_UNIT_TWICE(0));
  k.plus[1] = _mm256_shuffle_epi8(plus, KINEMOR_UNIT_TWICE(1));
  k.minus[0] = _mm256_shuffle_epi8(minus, KINEMOR_UNIT_TWICE(0));
  k.minus[1] = _mm256_shuffle_epi8(minus, KINEMOR_UNIT_TWICE(1));
  return k;
}

// Pixels of LoadUnits8's units with their Chroma8 values, as 32-bit words with
// bytes blue, green, red, 0 (left pixel first): the channel levels before any
// table's bit layout; units 0-3 in *first, 4-7 in *second.
HWY_INLINE void Pixels8(__m256i u, const ChromaK& k, __m256i* first, __m256i* second) {
  const __m256i y2 = _mm256_add_epi8(u, u);  // 2 Y, at most 254
  *first = _mm256_subs_epu8(
      _mm256_adds_epu8(_mm256_shuffle_epi8(y2, KINEMOR_LUMA_PIXELS(0)), k.plus[0]), k.minus[0]);
  *second = _mm256_subs_epu8(
      _mm256_adds_epu8(_mm256_shuffle_epi8(y2, KINEMOR_LUMA_PIXELS(1)), k.plus[1]), k.minus[1]);
}

HWY_INLINE void Levels8(const uint8_t* row, __m256i* first, __m256i* second) {
  const __m256i u = LoadUnits8(row);
  Pixels8(u, Chroma8(u), first, second);
}

// Levels8 of the same 8 units of two rows: the chroma part once when the two
// rows' Cr and Cb bytes are the same (as in the two picture rows that share a
// chroma row), for each row otherwise.
HWY_INLINE void Levels8Pair(const uint8_t* row0, const uint8_t* row1, __m256i* levels0) {
  const __m256i u0 = LoadUnits8(row0), u1 = LoadUnits8(row1);
  ChromaK k = Chroma8(u0);
  Pixels8(u0, k, &levels0[0], &levels0[1]);
  const uint32_t same = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(u0, u1)));
  if ((same & 0x33333333u) != 0x33333333u) k = Chroma8(u1);
  Pixels8(u1, k, &levels0[2], &levels0[3]);
}
#undef KINEMOR_UNIT_TWICE
#undef KINEMOR_LUMA_PIXELS
#undef KINEMOR_CHROMA_LANES
#undef KINEMOR_BOTH_HALVES

// The 8-8-8 layout Levels8 produces: red at bit 16, green 8, blue 0, no dither.
bool IsBgrx(const ColourTables& c) {
  return c.outDither == 0 && c.outBits[0] == 8 && c.outBits[1] == 8 && c.outBits[2] == 8 &&
         c.outShifts[0] == 16 && c.outShifts[1] == 8 && c.outShifts[2] == 0;
}

void FehWriteRow32Impl(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t) {
  if (!IsBgrx(*t.colour)) return FehWriteRow32Scalar(row, dst, units, t);
  int32_t k = 0;
  for (; k + 8 <= units; k += 8, row += 32, dst += 64) {
    __m256i a, b;
    Levels8(row, &a, &b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), b);
  }
  FehWriteRow32Scalar(row, dst, units - k, t);
}

void FehWriteRowPair32Impl(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                           int32_t units, const FehChannelTables& t) {
  if (!IsBgrx(*t.colour)) return FehWriteRowPair32Scalar(row0, row1, dst0, dst1, units, t);
  int32_t k = 0;
  for (; k + 8 <= units; k += 8, row0 += 32, row1 += 32, dst0 += 64, dst1 += 64) {
    __m256i v[4];
    Levels8Pair(row0, row1, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst0), v[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst0 + 32), v[1]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst1), v[2]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst1 + 32), v[3]);
  }
  FehWriteRow32Scalar(row0, dst0, units - k, t);
  FehWriteRow32Scalar(row1, dst1, units - k, t);
}

// A channel of a dithered 16-bit display: the level byte at `byte` of a
// Levels8 word, shifted right by `down` and masked to its field.
struct Field16 {
  __m128i down;
  __m256i mask;
};

// The dithered 16-bit layouts whose fields lie inside 16 bits and below their
// level byte (5-6-5, 5-5-5): false for the others.
bool Fields16(const ColourTables& c, Field16* fields, __m256i* half) {
  if (c.outDither == 0) return false;
  constexpr int32_t kByte[3] = {2, 1, 0};  // red, green, blue in a Levels8 word
  uint8_t h[3] = {0, 0, 0};
  for (int32_t ch = 0; ch < 3; ++ch) {
    const int32_t n = c.outBits[ch], shift = c.outShifts[ch];
    if (n < 1 || n > 8 || shift < 0 || shift + n > 16) return false;
    const int32_t down = 8 * kByte[ch] + 8 - n - shift;
    if (down < 0) return false;
    fields[ch].down = _mm_cvtsi32_si128(down);
    fields[ch].mask = _mm256_set1_epi32(((1 << n) - 1) << shift);
    h[kByte[ch]] = static_cast<uint8_t>(n < 8 ? 1 << (7 - n) : 0);
  }
  // The rounding halves, added (saturating) to the left pixel of each unit only:
  // min((v + h) >> (8 - n), 2^n - 1) is the saturated sum shifted.
  *half = _mm256_set1_epi64x(static_cast<int64_t>(h[0] | h[1] << 8 | h[2] << 16));
  return true;
}

HWY_INLINE __m256i Pixels16(__m256i levels, const Field16* f, __m256i half) {
  const __m256i v = _mm256_adds_epu8(levels, half);
  __m256i p = _mm256_and_si256(_mm256_srl_epi32(v, f[0].down), f[0].mask);
  p = _mm256_or_si256(p, _mm256_and_si256(_mm256_srl_epi32(v, f[1].down), f[1].mask));
  return _mm256_or_si256(p, _mm256_and_si256(_mm256_srl_epi32(v, f[2].down), f[2].mask));
}

void FehWriteRow16Impl(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t) {
  Field16 f[3];
  __m256i half;
  if (!Fields16(*t.colour, f, &half)) return FehWriteRow16Scalar(row, dst, units, t);
  int32_t k = 0;
  for (; k + 8 <= units; k += 8, row += 32, dst += 32) {
    __m256i a, b;
    Levels8(row, &a, &b);
    // One pixel per 32-bit lane (below 2^16): packed to 16 bits, halves back in order.
    const __m256i p = _mm256_packus_epi32(Pixels16(a, f, half), Pixels16(b, f, half));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute4x64_epi64(p, 0xD8));
  }
  FehWriteRow16Scalar(row, dst, units - k, t);
}

void FehWriteRowPair16Impl(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                           int32_t units, const FehChannelTables& t) {
  Field16 f[3];
  __m256i half;
  if (!Fields16(*t.colour, f, &half)) {
    return FehWriteRowPair16Scalar(row0, row1, dst0, dst1, units, t);
  }
  int32_t k = 0;
  for (; k + 8 <= units; k += 8, row0 += 32, row1 += 32, dst0 += 32, dst1 += 32) {
    __m256i v[4];
    Levels8Pair(row0, row1, v);
    const __m256i p0 = _mm256_packus_epi32(Pixels16(v[0], f, half), Pixels16(v[1], f, half));
    const __m256i p1 = _mm256_packus_epi32(Pixels16(v[2], f, half), Pixels16(v[3], f, half));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst0), _mm256_permute4x64_epi64(p0, 0xD8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst1), _mm256_permute4x64_epi64(p1, 0xD8));
  }
  FehWriteRow16Scalar(row0, dst0, units - k, t);
  FehWriteRow16Scalar(row1, dst1, units - k, t);
}

bool FehWritesInRegistersImpl(const ColourTables& colour, int32_t pixelBytes) {
  Field16 f[3];
  __m256i half;
  return pixelBytes == 4 ? IsBgrx(colour) : Fields16(colour, f, &half);
}

// ---- macroblock copy -------------------------------------------------------

// One 32-byte macroblock row per vector: the units gathered as
// FehCopyMacroblockScalar gathers them, then pack(t + c - 64) as
// min(max(t + c + 64, 64), 191) - 64 = min((t + c + 64) - 64 saturated, 127)
// in wrapping bytes.
void FehCopyMacroblockImpl(const uint8_t* source, int32_t odd, int32_t rowBytes,
                           const int32_t* corrections, uint8_t* target) {
  // Each correction + 64 as a byte: Y0 Y1 Y2 Y3 Cb Cr in bytes 0-5 of both halves.
  const __m128i words =
      _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(corrections)),
                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(corrections + 4)));
  const __m256i bytes =
      _mm256_broadcastsi128_si256(_mm_add_epi8(_mm_packs_epi16(words, words), _mm_set1_epi8(64)));
  // The addend of every byte of a row (units: Cr, Cb, right and left luma):
  // units 0-3 from the left block (Y0, Y2), 4-7 from the right one (Y1, Y3).
#define KINEMOR_ADDEND(l, r)                                                                     \
  _mm256_setr_epi8(5, 4, l, l, 5, 4, l, l, 5, 4, l, l, 5, 4, l, l, 5, 4, r, r, 5, 4, r, r, 5, 4, \
                   r, r, 5, 4, r, r)
  const __m256i addend[2] = {_mm256_shuffle_epi8(bytes, KINEMOR_ADDEND(0, 1)),
                             _mm256_shuffle_epi8(bytes, KINEMOR_ADDEND(2, 3))};
#undef KINEMOR_ADDEND
  const __m256i lo = _mm256_set1_epi8(64), top = _mm256_set1_epi8(127);
  const __m256i byte3 = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  for (int r = 0; r < 16; ++r, target += rowBytes) {
    const uint8_t* luma = source + r * rowBytes;
    const __m256i chroma =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + (r & ~1) * rowBytes));
    __m256i y;
    if (odd) {
      // Byte 3 from this unit's byte 2, byte 2 from the next unit's byte 3.
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + 4));
      y = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(here, 8), byte3),
                          _mm256_srli_epi32(next, 8));
    } else {
      y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
    }
    const __m256i u = _mm256_add_epi8(_mm256_blend_epi16(chroma, y, 0xAA), addend[r >> 3]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target),
                        _mm256_min_epu8(_mm256_subs_epu8(u, lo), top));
  }
}

// pack() on every byte: the signed byte s -> s + 64 limited to 0..127.
HWY_INLINE __m256i PackBytes(__m256i s) {
  return _mm256_max_epi8(_mm256_adds_epi8(s, _mm256_set1_epi8(64)), _mm256_setzero_si256());
}
HWY_INLINE __m128i PackBytes(__m128i s) {
  return _mm_max_epi8(_mm_adds_epi8(s, _mm_set1_epi8(64)), _mm_setzero_si128());
}

// The macroblock copied whole, then each coded block's bytes packed from the
// work area and blended into the rows just written: a luma block's bytes 2
// and 3 of its four units in each of its eight rows, a chroma block's byte 1
// (Cb) or 0 (Cr) of all eight units in each pair of rows.
void FehCopyMixedMacroblockImpl(const uint8_t* source, int32_t odd, int32_t rowBytes,
                                const int32_t* corrections, uint32_t coded, const int32_t* work,
                                uint8_t* target) {
  FehCopyMacroblockImpl(source, odd, rowBytes, corrections, target);
  // Sample parts (byte 2 of each value): luma values 2j, 2j + 1 of a 16-byte
  // block to bytes 3 and 2 of unit j, those of the first block of a row to
  // units 0 and 1, of the second to units 2 and 3 (in the upper 8 bytes);
  // chroma values to byte 1 (Cb) or 0 (Cr) of their units.
  const __m128i lumaLo =
      _mm_setr_epi8(-1, -1, 6, 2, -1, -1, 14, 10, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i lumaHi =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 6, 2, -1, -1, 14, 10);
  const __m128i lumaMask = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
  for (int b = 0; b < 4; ++b) {
    if (((coded >> b) & 1) == 0) continue;
    const int32_t* y = work + (b & 1) * 8 + (b >> 1) * 128;
    uint8_t* row = target + (b >> 1) * 8 * rowBytes + (b & 1) * 16;
    for (int i = 0; i < 8; ++i, y += 16, row += rowBytes) {
      const __m128i luma = _mm_or_si128(
          _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), lumaLo),
          _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 4)), lumaHi));
      const __m128i packed = PackBytes(luma);
      __m128i* at = reinterpret_cast<__m128i*>(row);
      _mm_storeu_si128(at, _mm_blendv_epi8(_mm_loadu_si128(at), packed, lumaMask));
    }
  }
  for (int b = 4; b < 6; ++b) {
    if (((coded >> b) & 1) == 0) continue;
    // Cb to byte 1, Cr to byte 0.
    const __m256i place =
        b == 4 ? _mm256_setr_epi8(-1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1,
                                  2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1)
               : _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2,
                                  -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    const __m256i mask = _mm256_set1_epi32(b == 4 ? 0xFF00 : 0xFF);
    const int32_t* c = work + (b == 4 ? kFehWorkCb : kFehWorkCr);
    uint8_t* row = target;
    for (int i = 0; i < 8; ++i, c += 8, row += 2 * rowBytes) {
      const __m256i packed = PackBytes(
          _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)), place));
      for (uint8_t* p : {row, row + rowBytes}) {
        __m256i* at = reinterpret_cast<__m256i*>(p);
        _mm256_storeu_si256(at, _mm256_blendv_epi8(_mm256_loadu_si256(at), packed, mask));
      }
    }
  }
}

// ---- luma block copy -------------------------------------------------------

// Each of 8 rows: its 8 luma bytes picked (16-byte loads reach byte 19 at
// most, inside the source span), widened, (t + correction - 64) * 65536.
void FehCopyLumaBlockImpl(const uint8_t* src, int32_t odd, int32_t unitsPerRow, int32_t* work,
                          int32_t correction) {
  const int32_t rowBytes = unitsPerRow * 4;
  const __m256i bias = _mm256_set1_epi32(correction - 64);
  // Pixels 0-7: bytes 3 2 7 6 11 10 15 14; pixels 1-8: byte 2, then bytes
  // 7 6 11 10 15 14 19 (3 2 7 6 11 10 15 of the load 4 bytes on).
  const __m128i even = _mm_setr_epi8(3, 2, 7, 6, 11, 10, 15, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i first =
      _mm_setr_epi8(2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i rest = _mm_setr_epi8(-1, 3, 2, 7, 6, 11, 10, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  for (int i = 0; i < 8; ++i, src += rowBytes, work += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i bytes;
    if (odd == 0) {
      bytes = _mm_shuffle_epi8(here, even);
    } else {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4));
      bytes = _mm_or_si128(_mm_shuffle_epi8(here, first), _mm_shuffle_epi8(next, rest));
    }
    const __m256i v = _mm256_add_epi32(_mm256_cvtepu8_epi32(bytes), bias);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(work), _mm256_slli_epi32(v, 16));
  }
}

// ---- chroma block copy -----------------------------------------------------

// Each of 8 rows: the component's byte of 8 units (a 32-byte load, bytes up to
// 29 used, inside the source span), (t + correction - 64) * 65536.
void FehCopyChromaBlockImpl(const uint8_t* src, int32_t component, int32_t unitsPerRow,
                            int32_t* work, int32_t correction) {
  const int32_t twoRows = unitsPerRow * 8;
  const __m256i bias = _mm256_set1_epi32(correction - 64), byte0 = _mm256_set1_epi32(0xFF);
  const __m128i shift = _mm_cvtsi32_si128(8 * component);
  for (int i = 0; i < 8; ++i, src += twoRows, work += 8) {
    const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i t = _mm256_and_si256(_mm256_srl_epi32(units, shift), byte0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(work),
                        _mm256_slli_epi32(_mm256_add_epi32(t, bias), 16));
  }
}

#else  // no AVX2: the plain forms

bool FehWritesInRegistersImpl(const ColourTables&, int32_t) { return false; }

void FehWriteRow32Impl(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t) {
  FehWriteRow32Scalar(row, dst, units, t);
}
void FehWriteRow16Impl(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t) {
  FehWriteRow16Scalar(row, dst, units, t);
}
void FehCopyMacroblockImpl(const uint8_t* source, int32_t odd, int32_t rowBytes,
                           const int32_t* corrections, uint8_t* target) {
  FehCopyMacroblockScalar(source, odd, rowBytes, corrections, target);
}
void FehCopyMixedMacroblockImpl(const uint8_t* source, int32_t odd, int32_t rowBytes,
                                const int32_t* corrections, uint32_t coded, const int32_t* work,
                                uint8_t* target) {
  FehCopyMixedMacroblockScalar(source, odd, rowBytes, corrections, coded, work, target);
}
void FehWriteRowPair32Impl(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                           int32_t units, const FehChannelTables& t) {
  FehWriteRowPair32Scalar(row0, row1, dst0, dst1, units, t);
}
void FehWriteRowPair16Impl(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                           int32_t units, const FehChannelTables& t) {
  FehWriteRowPair16Scalar(row0, row1, dst0, dst1, units, t);
}

void FehCopyLumaBlockImpl(const uint8_t* src, int32_t odd, int32_t unitsPerRow, int32_t* work,
                          int32_t correction) {
  FehCopyLumaBlockScalar(src, odd, unitsPerRow, work, correction);
}
void FehCopyChromaBlockImpl(const uint8_t* src, int32_t component, int32_t unitsPerRow,
                            int32_t* work, int32_t correction) {
  FehCopyChromaBlockScalar(src, component, unitsPerRow, work, correction);
}

#endif

const char* FehTargetNameImpl() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace kinemor
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kinemor {
HWY_EXPORT(FehWriteRow32Impl);
HWY_EXPORT(FehWriteRow16Impl);
HWY_EXPORT(FehWriteRowPair32Impl);
HWY_EXPORT(FehWriteRowPair16Impl);
HWY_EXPORT(FehCopyMacroblockImpl);
HWY_EXPORT(FehCopyMixedMacroblockImpl);
HWY_EXPORT(FehCopyLumaBlockImpl);
HWY_EXPORT(FehCopyChromaBlockImpl);
HWY_EXPORT(FehTargetNameImpl);
HWY_EXPORT(FehWritesInRegistersImpl);

namespace simd {
void FehWriteRow32(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t) {
  HWY_DYNAMIC_DISPATCH(FehWriteRow32Impl)(row, dst, units, t);
}
void FehWriteRow16(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t) {
  HWY_DYNAMIC_DISPATCH(FehWriteRow16Impl)(row, dst, units, t);
}
void FehWriteRowPair32(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                       int32_t units, const FehChannelTables& t) {
  HWY_DYNAMIC_DISPATCH(FehWriteRowPair32Impl)(row0, row1, dst0, dst1, units, t);
}
void FehWriteRowPair16(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                       int32_t units, const FehChannelTables& t) {
  HWY_DYNAMIC_DISPATCH(FehWriteRowPair16Impl)(row0, row1, dst0, dst1, units, t);
}
void FehCopyMacroblock(const uint8_t* source, int32_t odd, int32_t rowBytes,
                       const int32_t* corrections, uint8_t* target) {
  HWY_DYNAMIC_DISPATCH(FehCopyMacroblockImpl)(source, odd, rowBytes, corrections, target);
}
void FehCopyLumaBlock(const uint8_t* src, int32_t odd, int32_t unitsPerRow, int32_t* work,
                      int32_t correction) {
  HWY_DYNAMIC_DISPATCH(FehCopyLumaBlockImpl)(src, odd, unitsPerRow, work, correction);
}
FehCopyMacroblockFunction FehCopyMacroblockFor() {
  return &HWY_DYNAMIC_DISPATCH(FehCopyMacroblockImpl);
}
void FehCopyMixedMacroblock(const uint8_t* source, int32_t odd, int32_t rowBytes,
                            const int32_t* corrections, uint32_t coded, const int32_t* work,
                            uint8_t* target) {
  HWY_DYNAMIC_DISPATCH(FehCopyMixedMacroblockImpl)
  (source, odd, rowBytes, corrections, coded, work, target);
}
FehCopyMixedMacroblockFunction FehCopyMixedMacroblockFor() {
  return &HWY_DYNAMIC_DISPATCH(FehCopyMixedMacroblockImpl);
}
void FehCopyChromaBlock(const uint8_t* src, int32_t component, int32_t unitsPerRow, int32_t* work,
                        int32_t correction) {
  HWY_DYNAMIC_DISPATCH(FehCopyChromaBlockImpl)(src, component, unitsPerRow, work, correction);
}
bool FehWritesInRegisters(const ColourTables& colour, int32_t pixelBytes) {
  return HWY_DYNAMIC_DISPATCH(FehWritesInRegistersImpl)(colour, pixelBytes);
}
const char* FehTargetName() { return HWY_DYNAMIC_DISPATCH(FehTargetNameImpl)(); }
}  // namespace simd
}  // namespace kinemor
#endif  // HWY_ONCE
