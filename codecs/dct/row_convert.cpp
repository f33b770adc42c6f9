// Row converters: one row of 16 macroblock samples plus its chroma to display
// pixels; the scalar forms, and the entry points that choose them or the SIMD ones.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/colour_tables.h"
#include "codecs/dct/kernels.h"
#include "codecs/dct/transform.h"

namespace kinemor {
namespace {

static_assert(std::endian::native == std::endian::little,
              "pixel words are stored in little-endian order");

inline void Store32(uint8_t* dst, uint32_t v) { std::memcpy(dst, &v, sizeof v); }

// BLW scale (65536 x level): bits 17 to 23, the half level wrapped to 7 bits.
inline uint32_t SumIndex(int32_t v) { return (static_cast<uint32_t>(v) >> 17) & 127; }

// DXR scale: samples outside -256..255 (damaged streams) are clamped into the
// packed tables, whose entry for sample v is at v + 256.
inline uint32_t PackedIndex(int32_t v) {
  return static_cast<uint32_t>(std::min(std::max(v, -256), 255) + 256);
}

// A 9-bit channel field past the end of its output table can only be a sum
// that went negative and wrapped, so it takes entry 0 (channel off). The mask
// keeps this free of branches.
inline uint32_t FieldIndex(uint32_t field, uint32_t entries) {
  return field & (0u - static_cast<uint32_t>(field < entries));
}

// Packed sum (red bits 23-31, green 11-19, blue 0-8) -> display pixel value.
inline uint32_t ChannelOut(const ColourTables* t, uint32_t p) {
  return t->RedOut[FieldIndex(p >> 23, kRedOutEntries)] |
         t->GreenOut[FieldIndex((p >> 11) & 0x1FF, kGreenOutEntries)] |
         t->BlueOut[FieldIndex(p & 0x1FF, kBlueOutEntries)];
}

// Yuy2ClampTable at 512 + 2v holds min(max(2v, 0), 255) for v from -192 to 255.
inline uint32_t Yuy2Level(const ColourTables* t, int32_t v) {
  return t->Yuy2ClampTable[512 + 2 * std::min(std::max(v, -192), 255)];
}

}  // namespace

void ConvertRowSum32Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb,
                           uint8_t* dst) {
  const int32_t* cr = cb + 64;
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const uint32_t chroma = t->CbTable[SumIndex(cb[j])] + t->CrTable[SumIndex(cr[j])];
    Store32(dst + 8 * j, t->LumaTable[SumIndex(y[2 * j])] + chroma);
    Store32(dst + 8 * j + 4, t->LumaTable[SumIndex(y[2 * j + 1])] + chroma);
  }
}

namespace {

// CbTable + CrTable of the 8 chroma pairs of one chroma row (Cr at cb + 64).
inline void SumChroma(const ColourTables* t, const int32_t* cb, uint32_t* chroma) {
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    chroma[j] = t->CbTable[SumIndex(cb[j])] + t->CrTable[SumIndex(cb[64 + j])];
  }
}

// One 16-bit row from its luma samples and its pairs' chroma sums.
inline void SumRow16(const ColourTables* t, const int32_t* y, const uint32_t* chroma,
                     uint8_t* dst) {
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const uint32_t p0 = t->LumaTable[SumIndex(y[2 * j])] + chroma[j];
    const uint32_t p1 = t->LumaTable[SumIndex(y[2 * j + 1])] + chroma[j];
    Store32(dst + 4 * j, (p0 & 0xFFFF) | (p1 << 16));  // low halves, even pixel first
  }
}

}  // namespace

void ConvertRowSum16Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb,
                           uint8_t* dst) {
  uint32_t chroma[8];
  SumChroma(t, cb, chroma);
  SumRow16(t, y, chroma, dst);
}

void ConvertMacroblockSum32Scalar(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                  ptrdiff_t pitch) {
  for (int r = 0; r < 16; ++r) {
    ConvertRowSum32Scalar(t, samples + 16 * r, samples + kSamplesCb + 8 * (r / 2), dst + r * pitch);
  }
}

// Each chroma pair's sum of table entries serves the two luma rows under it.
void ConvertMacroblockSum16Scalar(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                                  ptrdiff_t pitch) {
  for (int r = 0; r < 8; ++r) {
    uint32_t chroma[8];
    SumChroma(t, samples + kSamplesCb + 8 * r, chroma);
    SumRow16(t, samples + 32 * r, chroma, dst + 2 * r * pitch);
    SumRow16(t, samples + 32 * r + 16, chroma, dst + (2 * r + 1) * pitch);
  }
}

void ConvertRowClamp32Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb,
                             uint8_t* dst) {
  const int32_t* cr = cb + 64;
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const uint32_t chroma = t->PackedCb[PackedIndex(cb[j])] + t->PackedCr[PackedIndex(cr[j])];
    Store32(dst + 8 * j, ChannelOut(t, t->PackedY[PackedIndex(y[2 * j])] + chroma));
    Store32(dst + 8 * j + 4, ChannelOut(t, t->PackedY[PackedIndex(y[2 * j + 1])] + chroma));
  }
}

void ConvertRowClamp16Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb,
                             uint8_t* dst) {
  const int32_t* cr = cb + 64;
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const uint32_t chroma = t->PackedCb[PackedIndex(cb[j])] + t->PackedCr[PackedIndex(cr[j])];
    const uint32_t v0 = ChannelOut(t, t->PackedY[PackedIndex(y[2 * j])] + chroma);
    const uint32_t v1 = ChannelOut(t, t->PackedY[PackedIndex(y[2 * j + 1])] + chroma);
    // Even pixel from the rounded (low) half, odd pixel from the truncated
    // (high) half: a two-pixel dither.
    Store32(dst + 4 * j, (v0 & 0xFFFF) | (v1 & 0xFFFF0000u));
  }
}

void ConvertRowYuy2Scalar(const ColourTables* t, const int32_t* y, const int32_t* cb,
                          uint8_t* dst) {
  const int32_t* cr = cb + 64;
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    // Bytes Y0, U, Y1, V in memory order.
    Store32(dst + 4 * j, Yuy2Level(t, y[2 * j]) | Yuy2Level(t, cb[j]) << 8 |
                             Yuy2Level(t, y[2 * j + 1]) << 16 | Yuy2Level(t, cr[j]) << 24);
  }
}

#define KINEMOR_CHOOSE(Name)                                                            \
  void Name(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) { \
    if (SimdEnabled()) {                                                                \
      simd::Name(t, y, cb, dst);                                                        \
    } else {                                                                            \
      Name##Scalar(t, y, cb, dst);                                                      \
    }                                                                                   \
  }
// The sum converters' SIMD forms compute byte-wide tables only.
void ConvertRowSum32(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) {
  if (t->sumByteWide && SimdEnabled()) {
    simd::ConvertRowSum32(t, y, cb, dst);
  } else {
    ConvertRowSum32Scalar(t, y, cb, dst);
  }
}
void ConvertRowSum16(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst) {
  if (t->sumByteWide && SimdEnabled()) {
    simd::ConvertRowSum16(t, y, cb, dst);
  } else {
    ConvertRowSum16Scalar(t, y, cb, dst);
  }
}
void ConvertMacroblockSum32(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                            ptrdiff_t pitch) {
  if (t->sumByteWide && SimdEnabled()) {
    simd::ConvertMacroblockSum32(t, samples, dst, pitch);
  } else {
    ConvertMacroblockSum32Scalar(t, samples, dst, pitch);
  }
}
void ConvertMacroblockSum16(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                            ptrdiff_t pitch) {
  if (t->sumByteWide && SimdEnabled()) {
    for (int r = 0; r < 16; ++r) {
      simd::ConvertRowSum16(t, samples + 16 * r, samples + kSamplesCb + 8 * (r / 2),
                            dst + r * pitch);
    }
  } else {
    ConvertMacroblockSum16Scalar(t, samples, dst, pitch);
  }
}
KINEMOR_CHOOSE(ConvertRowClamp32)
KINEMOR_CHOOSE(ConvertRowClamp16)
KINEMOR_CHOOSE(ConvertRowYuy2)
#undef KINEMOR_CHOOSE

}  // namespace kinemor
