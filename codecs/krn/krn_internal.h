// KRN internals: payload layouts, limits and the stage functions behind krn.h.
//
// Every function here takes the length of what it reads and the size of what
// it writes; none of them reads or writes outside those bounds, whatever the
// bytes say.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kinemor {

// Key frame (KRNk) payload: u16 width, u16 height, u16 unused, u16 palette
// count, 4 unused bytes, then 3 bytes (r, g, b) per palette entry and the LZ
// stream of width x height palette indices.
constexpr int32_t kKrnKeyHeaderBytes = 12;
// Inter frame (KRNf) payload: u16 vector count V, u16 full blocks F, u16
// four-colour blocks Q, u16 index width W, 4 unused bytes, then the packed
// vectors, 16 bytes per full block, 8 bytes per four-colour block and the
// packed block indices.
constexpr int32_t kKrnInterHeaderBytes = 12;

constexpr int32_t kKrnPaletteSlots = 256;
// The pictures of the format are 320x240 or 640x480; this leaves room for far
// larger ones while keeping two frame buffers and the block tables within a
// few tens of megabytes, and the stream's 24-bit unpacked length meaningful.
constexpr int32_t kKrnMaxPixels = 1 << 23;
// KrnUnpackFields reads a 32-bit window per field: 7 bits of offset + 25.
constexpr int32_t kKrnMaxIndexWidth = 25;
constexpr int32_t kKrnVectorBits = 10;  // dx, dy: 10-bit two's complement

// The fixed fields of a key frame, checked: width and height 1 to 65535 with
// at most kKrnMaxPixels pixels, a palette count of at most 256, and a payload
// that holds the header and the whole palette.
struct KrnKeyHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t paletteCount = 0;
  int32_t streamOffset = 0;  // of the LZ stream: 12 + 3 x palette count
};
// False (and *header untouched) when the key frame is refused.
bool KrnParseKeyHeader(const uint8_t* payload, int32_t length, KrnKeyHeader* header);

// Bytes of the vector area for V vectors: 2V fields of 10 bits, rounded up to
// whole 32-bit words.
inline int64_t KrnVectorAreaBytes(int64_t vectors) { return (20 * vectors + 31) / 32 * 4; }

// LZ stream: flags byte (bit 0: a 3-byte field follows the next byte), one
// byte not examined, [3 bytes], 3-byte unpacked length (MSB first), tokens.
constexpr uint8_t kKrnLzExtraField = 0x01;
// Token control bytes (b0):
//   0xxxxxxx  2 bytes: L = b0 & 3, len 3-10, distance 1-1024
//   10xxxxxx  3 bytes: L = b1 >> 6, len 4-67, distance 1-16384
//   110xxxxx  4 bytes: L = b0 & 3, len 5-1028, distance 1-131072
//   111xxxxx  up to 0xFB: a literal run of ((b0 & 0x1F) + 1) x 4 bytes
//   111111xx  end: b0 & 3 literals, then the stream ends
constexpr uint8_t kKrnTokenMedium = 0x80;
constexpr uint8_t kKrnTokenLong = 0xC0;
constexpr uint8_t kKrnTokenLiterals = 0xE0;
constexpr uint8_t kKrnTokenEnd = 0xFC;
constexpr int32_t kKrnMaxDistance = 131072;
constexpr int32_t kKrnMaxMatch = 1028;
constexpr int32_t kKrnMaxLiteralRun = 112;

// Unpacks the LZ stream of streamBytes bytes into out (outBytes bytes) and
// returns the number of bytes unpacked. Unpacking stops, keeping what was
// written, at the end token, and before any token that would read past the
// stream, write past out, or copy from before the start of out. Bytes of out
// past the returned count may have been written too (wide copies run ahead of
// the picture while far from its end); the caller clears or ignores them.
int32_t KrnUnpackLz(const uint8_t* stream, int32_t streamBytes, uint8_t* out, int32_t outBytes);

// Unpacks count fields of width bits (0 to 25) from an LSB-first bit string
// of bitBytes bytes: field k is bits k x width .. k x width + width - 1,
// lowest first. Bits past the string's end read as zeros.
void KrnUnpackFields(int32_t* dest, const uint8_t* bits, int32_t bitBytes, int32_t count,
                     int32_t width);
// Its two forms, chosen by SimdEnabled(): the scalar one, and the SIMD one
// (the scalar one in a build without Highway), which gives the same fields.
void KrnUnpackFieldsScalar(int32_t* dest, const uint8_t* bits, int32_t bitBytes, int32_t count,
                           int32_t width);
namespace simd {
void KrnUnpackFields(int32_t* dest, const uint8_t* bits, int32_t bitBytes, int32_t count,
                     int32_t width);
}  // namespace simd

// What KrnBuildBlocks reads. A block index n below vectorCount copies the 4x4
// block of previous displaced by vector n (offsets[n] = dy x stride + dx);
// vectorCount <= n < vectorCount + codebookCount copies codebook entry
// n - vectorCount. An index at or above vectorCount + codebookCount, and a
// vector whose source block leaves the picture, copy the block unchanged from
// previous.
struct KrnBlockTables {
  int32_t vectorCount = 0;
  const int32_t (*vectors)[2] = nullptr;  // (dx, dy) per vector
  const int32_t* offsets = nullptr;       // dy x stride + dx per vector
  int32_t codebookCount = 0;
  const uint8_t (*codebook)[16] = nullptr;  // 4x4 blocks, row-major
};
// Fills blocksPerRow x blockRows blocks of current (raster order, one index
// each) from previous and the tables. Both pictures are stride x height bytes;
// the blocks must fit: blocksPerRow x 4 <= stride, blockRows x 4 <= height.
void KrnBuildBlocks(const int32_t* indices, const uint8_t* previous, uint8_t* current,
                    const KrnBlockTables& tables, int32_t stride, int32_t height,
                    int32_t blocksPerRow, int32_t blockRows);

// One block row of count 4x4 blocks: block k (4 rows of 4 bytes, stride
// apart, at dst + 4k) is copied from src + 4k + offsets[k]. The scalar form
// reads just those bytes; the SIMD form (the scalar one in a build without
// Highway) also reads up to 12 bytes before and after each source row, which
// the caller keeps inside the picture. Both write just the blocks.
void KrnCopyBlockRowScalar(uint8_t* dst, const uint8_t* src, ptrdiff_t stride,
                           const int32_t* offsets, int32_t count);
namespace simd {
void KrnCopyBlockRow(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, const int32_t* offsets,
                     int32_t count);
}  // namespace simd

// offsets[k] = vectorOffsets[indices[k]] for the leading indices below
// vectorCount; returns how many there were (count when all are). The SIMD
// form (the scalar one in a build without Highway) gives the same result.
int32_t KrnVectorOffsetsScalar(const int32_t* indices, int32_t count, uint32_t vectorCount,
                               const int32_t* vectorOffsets, int32_t* offsets);
namespace simd {
int32_t KrnVectorOffsets(const int32_t* indices, int32_t count, uint32_t vectorCount,
                         const int32_t* vectorOffsets, int32_t* offsets);
}  // namespace simd

// A row of w palette indices as 16-bit display pixels, two at a time from
// the pair table (entry a + 256 b: the pixels of indices a, b side by side;
// table, the pixel table, serves an odd last pixel). The SIMD form (the
// scalar one in a build without Highway) writes the same bytes.
void KrnWritePairsScalar(const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* pairs,
                         const uint32_t* table);
namespace simd {
void KrnWritePairs(const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* pairs,
                   const uint32_t* table);
}  // namespace simd

// Writes every one of count source bytes twice: a, b, c, d -> a, a, b, b, c,
// c, d, d. count is a multiple of 4; dst holds 2 x count bytes.
void KrnDoublePixels(const uint8_t* src, uint8_t* dst, int32_t count);

}  // namespace kinemor
