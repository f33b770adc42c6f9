// Transform machinery shared by the BLW, DXR and FEH codecs: coefficient block
// layout and scan order, the inverse-DCT passes, the macroblock sample buffer
// layout and the YUV row converters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/colour_tables.h"

namespace kinemor {

// CoefBlock: 64 dequantised coefficients; horizontal frequency u and vertical
// frequency v at index 8u + v (DC at 0).
constexpr int kCoefBlockEntries = 64;

// Zeroes a CoefBlock with straight-line 16-byte stores (a memset of this size
// becomes a rep stos in gcc, which is slow to start, once per block).
inline void ClearCoefBlock(int32_t* block) {
  static constexpr int32_t kZeros[4] = {};
  auto put = [block](int i) { std::memcpy(block + 4 * i, kZeros, sizeof kZeros); };
  put(0), put(1), put(2), put(3), put(4), put(5), put(6), put(7);
  put(8), put(9), put(10), put(11), put(12), put(13), put(14), put(15);
}

// Scan position k (0 = DC) -> CoefBlock index (zigzag in the layout above).
extern const uint8_t ScanOrder[64];

// 8192 / (s(u) s(v)) rounded, s(0) = 1, s(k) = sqrt(2) cos(k pi / 16).
extern const int32_t IdctPrescale[64];

// TransposeBuffer: 8 rows with a stride of 9 entries.
constexpr int kTransposeStride = 9;
constexpr int kTransposeEntries = 8 * kTransposeStride;

// MacroblockSamples: Y 16x16 at 0, Cb 8x8 at 256, Cr 8x8 at 320 (Cb + 64).
constexpr int kMacroblockSamples = 384;
constexpr int kSamplesCb = 256;
constexpr int kSamplesCr = 320;

// One column of the first pass: x[0..7] (frequency u, v = 0..7) -> column u
// of transpose (output n to row n). Takes the all-zero-AC shortcut.
void IdctFirstPass(const int32_t* x, int32_t* transpose, int u);
// One row of the second pass: transpose row -> 8 samples (BLW scale: 65536 x level).
void IdctSecondPass(const int32_t* row, int32_t* out);
// As IdctSecondPass, each output shifted right arithmetically by 17 (DXR scale).
void IdctSecondPassDescale(const int32_t* row, int32_t* out);
// Whole block: coef (CoefBlock) -> 8 rows of 8 samples at dest, rows destStride
// entries apart; descale selects IdctSecondPassDescale.
void IdctBlock(const int32_t* coef, int32_t* dest, int destStride, bool descale);

// Row converters: y = 16 luma samples, cb = 8 chroma samples (Cr at cb + 64),
// dst = the 16 pixels of one display row, t = the movie's colour tables. Sum: BLW scale with the
// 128-entry tables; Clamp: DXR scale with the packed tables (samples and channel fields clamped
// into their tables); Yuy2: DXR scale, 8 words Y0 U Y1 V.
void ConvertRowSum32(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
void ConvertRowSum16(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
void ConvertRowClamp32(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
void ConvertRowClamp16(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);
void ConvertRowYuy2(const ColourTables* t, const int32_t* y, const int32_t* cb, uint8_t* dst);

// A whole macroblock (MacroblockSamples) through ConvertRowSum32: display row y
// (Y row y, chroma row y / 2) to dst + y * pitch. The same pixels as 16 calls
// of ConvertRowSum32, with each chroma row's colour values worked out once.
void ConvertMacroblockSum32(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                            ptrdiff_t pitch);
// The same through ConvertRowSum16.
void ConvertMacroblockSum16(const ColourTables* t, const int32_t* samples, uint8_t* dst,
                            ptrdiff_t pitch);

using RowConverter = void (*)(const ColourTables* t, const int32_t* y, const int32_t* cb,
                              uint8_t* dst);

}  // namespace kinemor
