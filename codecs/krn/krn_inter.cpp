// KRN inter frames: packed fields, vector and codebook tables, 4x4 block building.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "base/byte_order.h"
#include "codecs/dct/kernels.h"
#include "codecs/krn/krn.h"
#include "codecs/krn/krn_internal.h"

namespace kinemor {
namespace {

// Four rows of four bytes; the 32-bit copies may sit at any byte address.
inline void CopyBlock(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride) {
  std::memcpy(dst, src, 4);
  std::memcpy(dst + dstStride, src + srcStride, 4);
  std::memcpy(dst + 2 * dstStride, src + 2 * srcStride, 4);
  std::memcpy(dst + 3 * dstStride, src + 3 * srcStride, 4);
}

// Eight bytes as a little-endian number.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Sign extension of a 10-bit two's-complement field: 0x3FF -> -1, 0x200 -> -512.
inline int32_t SignExtend10(int32_t v) { return (v ^ 0x200) - 0x200; }

// Makes a table of at least count entries; false when it cannot be allocated.
// The tables only grow, so a movie settles without allocations.
template <typename T>
bool Reserve(T*& table, int32_t& capacity, int32_t count) {
  if (table != nullptr && count <= capacity) return true;
  delete[] table;
  table = new (std::nothrow) T[count];
  capacity = table != nullptr ? count : 0;
  return table != nullptr;
}

bool ReserveVectors(PlayContext* ctx, int32_t count) {
  if (ctx->krnVectors != nullptr && ctx->krnVectorOffsets != nullptr &&
      count <= ctx->krnVectorCapacity) {
    return true;
  }
  delete[] ctx->krnVectors;
  delete[] ctx->krnVectorOffsets;
  ctx->krnVectors = new (std::nothrow) int32_t[count][2];
  ctx->krnVectorOffsets = new (std::nothrow) int32_t[count];
  if (ctx->krnVectors == nullptr || ctx->krnVectorOffsets == nullptr) {
    delete[] ctx->krnVectors;
    delete[] ctx->krnVectorOffsets;
    ctx->krnVectors = nullptr;
    ctx->krnVectorOffsets = nullptr;
    ctx->krnVectorCapacity = 0;
    return false;
  }
  ctx->krnVectorCapacity = count;
  return true;
}

}  // namespace

void KrnUnpackFields(int32_t* dest, const uint8_t* bits, int32_t bitBytes, int32_t count,
                     int32_t width) {
  (SimdEnabled() ? simd::KrnUnpackFields : KrnUnpackFieldsScalar)(dest, bits, bitBytes, count,
                                                                   width);
}

void KrnUnpackFieldsScalar(int32_t* dest, const uint8_t* bits, int32_t bitBytes, int32_t count,
                           int32_t width) {
  if (count <= 0) return;
  if (width <= 0 || bits == nullptr || bitBytes <= 0) {
    for (int32_t k = 0; k < count; ++k) dest[k] = 0;
    return;
  }
  if (width > 32) width = 32;
  const uint64_t mask = (uint64_t{1} << width) - 1;
  // Field k starts in byte (k x width) / 8 at bit (k x width) % 8, so a 64-bit
  // window from that byte holds it (at most 7 + 32 bits). Fields whose window
  // lies inside the string are read directly; field k does while
  // k x width <= (bitBytes - 8) x 8 + 7.
  int64_t fast = 0;
  if (bitBytes >= 8) fast = ((static_cast<int64_t>(bitBytes) - 8) * 8 + 7) / width + 1;
  if (fast > count) fast = count;
  int64_t pos = 0;
  int64_t k0 = 0;
  if (width <= 14) {
    // Four fields from one window: at most 7 + 4 x 14 bits.
    for (; k0 + 4 <= fast; k0 += 4, pos += 4 * width) {
      uint64_t window = Load64(bits + (pos >> 3)) >> (pos & 7);
      for (int32_t j = 0; j < 4; ++j, window >>= width) {
        dest[k0 + j] = static_cast<int32_t>(window & mask);
      }
    }
  }
  for (int64_t k = k0; k < fast; ++k, pos += width) {
    dest[k] = static_cast<int32_t>((Load64(bits + (pos >> 3)) >> (pos & 7)) & mask);
  }
  // The tail, byte by byte, with zeros past the end of the string.
  for (int64_t k = fast; k < count; ++k, pos += width) {
    uint64_t window = 0;
    const int64_t first = pos >> 3;
    for (int64_t i = 7; i >= 0; --i) {
      window = (window << 8) | (first + i < bitBytes ? bits[first + i] : 0);
    }
    dest[k] = static_cast<int32_t>((window >> (pos & 7)) & mask);
  }
}

void KrnCopyBlockRowScalar(uint8_t* dst, const uint8_t* src, ptrdiff_t stride,
                           const int32_t* offsets, int32_t count) {
  for (int32_t k = 0; k < count; ++k) CopyBlock(dst + 4 * k, stride, src + 4 * k + offsets[k], stride);
}

int32_t KrnVectorOffsetsScalar(const int32_t* indices, int32_t count, uint32_t vectorCount,
                               const int32_t* vectorOffsets, int32_t* offsets) {
  int32_t k = 0;
  for (; k < count; ++k) {
    const uint32_t n = static_cast<uint32_t>(indices[k]);
    if (n >= vectorCount) break;
    offsets[k] = vectorOffsets[n];
  }
  return k;
}

#ifndef KINEMOR_HAVE_HWY
namespace simd {
void KrnUnpackFields(int32_t* dest, const uint8_t* bits, int32_t bitBytes, int32_t count,
                     int32_t width) {
  KrnUnpackFieldsScalar(dest, bits, bitBytes, count, width);
}
int32_t KrnVectorOffsets(const int32_t* indices, int32_t count, uint32_t vectorCount,
                         const int32_t* vectorOffsets, int32_t* offsets) {
  return KrnVectorOffsetsScalar(indices, count, vectorCount, vectorOffsets, offsets);
}
void KrnCopyBlockRow(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, const int32_t* offsets,
                     int32_t count) {
  KrnCopyBlockRowScalar(dst, src, stride, offsets, count);
}
}  // namespace simd
#endif

void KrnBuildBlocks(const int32_t* indices, const uint8_t* previous, uint8_t* current,
                    const KrnBlockTables& tables, int32_t stride, int32_t height,
                    int32_t blocksPerRow, int32_t blockRows) {
  if (blocksPerRow <= 0 || blockRows <= 0) return;
  const uint32_t vectorCount = static_cast<uint32_t>(tables.vectorCount);
  const uint32_t codebookCount = static_cast<uint32_t>(tables.codebookCount);
  // Highest top-left corner of a source block that stays inside the picture
  // (the blocks fit, so both are at least 0).
  const uint32_t maxX = static_cast<uint32_t>(stride - 4);
  const uint32_t maxY = static_cast<uint32_t>(height - 4);
  // The source offsets a block can take (0 or a vector's), for the wide
  // copies' reads around each source row.
  ptrdiff_t lowest = 0, highest = 0;
  // The blocks whose source stays inside the picture whatever vector they
  // take: block rows [firstSafeRow, lastSafeRow], blocks [firstSafe, lastSafe]
  // of each row (empty ranges when no block is safe for every vector).
  int32_t firstSafe = 0, lastSafe = blocksPerRow - 1;
  int32_t firstSafeRow = 0, lastSafeRow = blockRows - 1;
  for (uint32_t n = 0; n < vectorCount; ++n) {
    lowest = tables.offsets[n] < lowest ? tables.offsets[n] : lowest;
    highest = tables.offsets[n] > highest ? tables.offsets[n] : highest;
    // 4 bx + dx in [0, stride - 4] and 4 by + dy in [0, height - 4].
    const int32_t dx = tables.vectors[n][0];
    const int32_t dy = tables.vectors[n][1];
    firstSafe = std::max(firstSafe, (-dx + 3) >> 2);  // ceil(-dx / 4), floor division by shift
    lastSafe = std::min(lastSafe, (stride - 4 - dx) >> 2);
    firstSafeRow = std::max(firstSafeRow, (-dy + 3) >> 2);
    lastSafeRow = std::min(lastSafeRow, (height - 4 - dy) >> 2);
  }
  const int32_t* const vectorOffsets = tables.offsets;  // kept in a register
  const ptrdiff_t size = static_cast<ptrdiff_t>(stride) * height;
  constexpr ptrdiff_t kMargin = 12;  // what the SIMD copy reads beyond a source row
  const bool simd = SimdEnabled();

  // A block row is built in pieces of up to kPiece blocks: first every
  // block's source offset in the previous picture (0 for codebook blocks and
  // for the blocks that stay as they were), then the copies, then the
  // codebook blocks over their places.
  constexpr int32_t kPiece = 256;
  int32_t offsets[kPiece];
  int32_t coded[kPiece];  // the piece's codebook blocks: their place in it
  const uint8_t* entries[kPiece];
  for (int32_t by = 0; by < blockRows; ++by, indices += blocksPerRow) {
    const int32_t y = 4 * by;
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * stride;
    // The previous picture's rows of the next block row are asked for ahead
    // (where the picture is not in the cache the copies wait on their loads).
    if (by + 1 < blockRows) {
      const ptrdiff_t next = rowStart + 4 * static_cast<ptrdiff_t>(stride);
      for (ptrdiff_t at = next; at < next + 4 * static_cast<ptrdiff_t>(stride); at += 64) {
        __builtin_prefetch(previous + at);
      }
    }
    for (int32_t first = 0; first < blocksPerRow; first += kPiece) {
      const int32_t count = blocksPerRow - first < kPiece ? blocksPerRow - first : kPiece;
      int32_t codedCount = 0;
      // The source offset of block k of the piece (0: the block stays as it
      // was, or is a codebook block, noted for later).
      auto note = [&](int32_t k, uint32_t n) {
        if (n - vectorCount < codebookCount) {
          coded[codedCount] = k;
          entries[codedCount++] = tables.codebook[n - vectorCount];
        }
        // An index beyond the tables leaves the block as it was.
        offsets[k] = 0;
      };
      auto tested = [&](int32_t k) {
        const int32_t bx = first + k;
        const uint32_t n = static_cast<uint32_t>(indices[bx]);
        if (n >= vectorCount) return note(k, n);
        // A vector taking the source block out of the picture copies the
        // block in place instead (unsigned compares catch both sides).
        const uint32_t sx = static_cast<uint32_t>(4 * bx + tables.vectors[n][0]);
        const uint32_t sy = static_cast<uint32_t>(y + tables.vectors[n][1]);
        offsets[k] = (sx <= maxX && sy <= maxY) ? tables.offsets[n] : 0;
      };
      // Blocks [safeFrom, safeTo) of the piece need no test of their source.
      int32_t safeFrom = count, safeTo = count;
      if (by >= firstSafeRow && by <= lastSafeRow) {
        safeFrom = std::clamp(firstSafe - first, 0, count);
        safeTo = std::clamp(lastSafe + 1 - first, safeFrom, count);
      }
      for (int32_t k = 0; k < safeFrom; ++k) tested(k);
      for (int32_t k = safeFrom; k < safeTo;) {
        // The run of vector blocks up to the next other one.
        k += (simd ? simd::KrnVectorOffsets : KrnVectorOffsetsScalar)(
            indices + first + k, safeTo - k, vectorCount, vectorOffsets, offsets + k);
        if (k < safeTo) {
          note(k, static_cast<uint32_t>(indices[first + k]));
          ++k;
        }
      }
      for (int32_t k = safeTo; k < count; ++k) tested(k);
      const ptrdiff_t start = rowStart + 4 * static_cast<ptrdiff_t>(first);
      const bool inside = start + lowest >= kMargin &&
                          start + 3 * static_cast<ptrdiff_t>(stride) + 4 * count + highest +
                                  kMargin <= size;
      if (simd && inside) {
        simd::KrnCopyBlockRow(current + start, previous + start, stride, offsets, count);
      } else {
        KrnCopyBlockRowScalar(current + start, previous + start, stride, offsets, count);
      }
      for (int32_t c = 0; c < codedCount; ++c) {
        CopyBlock(current + start + 4 * coded[c], stride, entries[c], 4);
      }
    }
  }
}

void KrnDecodeInterFrame(PlayContext* ctx, const uint8_t* payload, int32_t length) {
  // Refused frames (no key frame yet, counts that overrun the payload, an
  // index width above 25, tables that cannot be allocated) leave both
  // pictures as they were, so the last picture is shown again.
  if (ctx == nullptr || ctx->krnCurrent == nullptr || ctx->krnPrevious == nullptr ||
      ctx->krnRowOffsets == nullptr || ctx->krnBlockIndices == nullptr || ctx->krnWidth <= 0 ||
      ctx->krnHeight <= 0) {
    return;
  }
  if (payload == nullptr || length < kKrnInterHeaderBytes) return;
  const int32_t vectorCount = static_cast<int32_t>(LoadLe16(payload));
  const int32_t fullCount = static_cast<int32_t>(LoadLe16(payload + 2));
  const int32_t fourCount = static_cast<int32_t>(LoadLe16(payload + 4));
  const int32_t indexWidth = static_cast<int32_t>(LoadLe16(payload + 6));
  if (indexWidth > kKrnMaxIndexWidth) return;

  // Area offsets; all below 2^22, since every count is below 2^16.
  const int32_t vectorBytes = static_cast<int32_t>(KrnVectorAreaBytes(vectorCount));
  const int32_t fullOffset = kKrnInterHeaderBytes + vectorBytes;
  const int32_t fourOffset = fullOffset + 16 * fullCount;
  const int32_t indexOffset = fourOffset + 8 * fourCount;
  // The vectors and the codebook must be in the payload; the index area may
  // come short, its missing fields then read as 0.
  if (indexOffset > length) return;

  const int32_t codebookCount = fullCount + fourCount;
  if (vectorCount > 0 && !ReserveVectors(ctx, vectorCount)) return;
  if (codebookCount > 0 && !Reserve(ctx->krnCodebook, ctx->krnCodebookCapacity, codebookCount)) {
    return;
  }

  // The last picture becomes the reference; the one before it is rewritten.
  std::swap(ctx->krnCurrent, ctx->krnPrevious);
  const int32_t width = ctx->krnWidth;
  const int32_t height = ctx->krnHeight;

  if (vectorCount > 0) {
    int32_t* fields = &ctx->krnVectors[0][0];
    KrnUnpackFields(fields, payload + kKrnInterHeaderBytes, vectorBytes, 2 * vectorCount,
                    kKrnVectorBits);
    for (int32_t i = 0; i < vectorCount; ++i) {
      const int32_t dx = SignExtend10(ctx->krnVectors[i][0]);
      const int32_t dy = SignExtend10(ctx->krnVectors[i][1]);
      ctx->krnVectors[i][0] = dx;
      ctx->krnVectors[i][1] = dy;
      // Row offset table entry height + dy = dy x width. A dy outside the
      // table moves every block out of the picture, and KrnBuildBlocks then
      // ignores the offset.
      ctx->krnVectorOffsets[i] =
          (dy >= -height && dy < height) ? ctx->krnRowOffsets[height + dy] + dx : 0;
    }
  }

  if (fullCount > 0) {
    std::memcpy(ctx->krnCodebook, payload + fullOffset, 16 * static_cast<size_t>(fullCount));
  }
  for (int32_t j = 0; j < fourCount; ++j) {
    // c0..c3, then a 32-bit map: pixel k takes colour (map >> (30 - 2k)) & 3,
    // so the top-left pixel uses the two most significant bits.
    const uint8_t* q = payload + fourOffset + 8 * j;
    const uint32_t map = static_cast<uint32_t>(q[4]) | (static_cast<uint32_t>(q[5]) << 8) |
                         (static_cast<uint32_t>(q[6]) << 16) | (static_cast<uint32_t>(q[7]) << 24);
    uint8_t* entry = ctx->krnCodebook[fullCount + j];
    for (int32_t k = 0; k < 16; ++k) entry[k] = q[(map >> (30 - 2 * k)) & 3];
  }

  // One field per 16 pixels of the picture; zero-width fields are all 0.
  const int32_t blocks = static_cast<int32_t>(static_cast<int64_t>(width) * height / 16);
  KrnUnpackFields(ctx->krnBlockIndices, payload + indexOffset, length - indexOffset, blocks,
                  indexWidth);

  KrnBlockTables tables;
  tables.vectorCount = vectorCount;
  tables.vectors = ctx->krnVectors;
  tables.offsets = ctx->krnVectorOffsets;
  tables.codebookCount = codebookCount;
  tables.codebook = ctx->krnCodebook;
  const int32_t blocksPerRow = width / 4;
  const int32_t blockRows = height / 4;
  KrnBuildBlocks(ctx->krnBlockIndices, ctx->krnPrevious, ctx->krnCurrent, tables, width, height,
                 blocksPerRow, blockRows);

  // Pixels outside whole blocks (widths or heights that are not multiples of
  // 4) keep the previous picture.
  const int32_t coveredWidth = 4 * blocksPerRow;
  const int32_t coveredHeight = 4 * blockRows;
  if (coveredWidth < width) {
    for (int32_t y = 0; y < coveredHeight; ++y) {
      const size_t row = static_cast<size_t>(y) * width;
      std::memcpy(ctx->krnCurrent + row + coveredWidth, ctx->krnPrevious + row + coveredWidth,
                  width - coveredWidth);
    }
  }
  if (coveredHeight < height) {
    const size_t start = static_cast<size_t>(coveredHeight) * width;
    std::memcpy(ctx->krnCurrent + start, ctx->krnPrevious + start,
                static_cast<size_t>(height - coveredHeight) * width);
  }
}

}  // namespace kinemor
