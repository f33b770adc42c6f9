// FEH pixel output: picture-buffer units to 16- or 32-bit display pixels
// through the packed colour tables, placed and clipped in the target.
#include <algorithm>
#include <cstring>

#include "base/colour_tables.h"
#include "codecs/dct/kernels.h"
#include "codecs/feh/feh_internal.h"

namespace kinemor {
namespace {

void Widen(const uint32_t* table, int32_t entries, uint32_t* wide) {
  for (int32_t j = 0; j < 512; ++j) {
    // The 9-bit fields wrap: 384 and up are negative sums (limited to black,
    // like entry 0); anything else past the end takes the last entry.
    wide[j] = j < entries ? table[j] : table[j >= 384 ? 0 : entries - 1];
  }
}

// value(P): red bits 23-31, green bits 11-19, blue bits 0-8 of the packed sum.
inline uint32_t Value(uint32_t p, const FehChannelTables& t) {
  return t.red[p >> 23] | t.green[(p >> 11) & 0x1FF] | t.blue[p & 0x1FF];
}

// Pixels of one unit: chroma looked up once for the pair.
inline void UnitValues(const uint8_t* u, const FehChannelTables& t, uint32_t* left,
                       uint32_t* right) {
  const ColourTables& c = *t.colour;
  const uint32_t chroma = c.PackedCb[256 + u[1]] + c.PackedCr[256 + u[0]];
  *left = Value(c.PackedY[256 + u[3]] + chroma, t);
  *right = Value(c.PackedY[256 + u[2]] + chroma, t);
}

}  // namespace

void FehBuildChannelTables(const ColourTables* colour, FehChannelTables* tables) {
  tables->colour = colour;
  Widen(colour->RedOut, kRedOutEntries, tables->red);
  Widen(colour->GreenOut, kGreenOutEntries, tables->green);
  Widen(colour->BlueOut, kBlueOutEntries, tables->blue);
}

void FehWriteRow16Scalar(const uint8_t* row, uint8_t* dst, int32_t units,
                         const FehChannelTables& t) {
  for (int32_t k = 0; k < units; ++k, row += 4, dst += 4) {
    uint32_t left, right;
    UnitValues(row, t, &left, &right);
    // Left pixel from the rounded (low) half, right from the truncated (high)
    // half: a two-pixel dither in one 32-bit store.
    const uint32_t pair = (left & 0xFFFFu) | (right & 0xFFFF0000u);
    std::memcpy(dst, &pair, 4);
  }
}

void FehWriteRow32Scalar(const uint8_t* row, uint8_t* dst, int32_t units,
                         const FehChannelTables& t) {
  for (int32_t k = 0; k < units; ++k, row += 4, dst += 8) {
    uint32_t pixels[2];
    UnitValues(row, t, &pixels[0], &pixels[1]);
    std::memcpy(dst, pixels, 8);
  }
}

void FehWriteRow16(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t) {
#ifdef KINEMOR_HAVE_HWY
  if (SimdEnabled()) return simd::FehWriteRow16(row, dst, units, t);
#endif
  FehWriteRow16Scalar(row, dst, units, t);
}

void FehWriteRow32(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t) {
#ifdef KINEMOR_HAVE_HWY
  if (SimdEnabled()) return simd::FehWriteRow32(row, dst, units, t);
#endif
  FehWriteRow32Scalar(row, dst, units, t);
}

void FehWriteRowPair16Scalar(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                             int32_t units, const FehChannelTables& t) {
  FehWriteRow16Scalar(row0, dst0, units, t);
  FehWriteRow16Scalar(row1, dst1, units, t);
}

void FehWriteRowPair32Scalar(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                             int32_t units, const FehChannelTables& t) {
  FehWriteRow32Scalar(row0, dst0, units, t);
  FehWriteRow32Scalar(row1, dst1, units, t);
}

void FehWriteRowPair16(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                       int32_t units, const FehChannelTables& t) {
#ifdef KINEMOR_HAVE_HWY
  if (SimdEnabled()) return simd::FehWriteRowPair16(row0, row1, dst0, dst1, units, t);
#endif
  FehWriteRowPair16Scalar(row0, row1, dst0, dst1, units, t);
}

void FehWriteRowPair32(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                       int32_t units, const FehChannelTables& t) {
#ifdef KINEMOR_HAVE_HWY
  if (SimdEnabled()) return simd::FehWriteRowPair32(row0, row1, dst0, dst1, units, t);
#endif
  FehWriteRowPair32Scalar(row0, row1, dst0, dst1, units, t);
}

void FehOutputPicture(const PlayContext* ctx, const uint8_t* picture, int32_t width, int32_t height,
                      int32_t bufferWidth, const OutputTarget& target) {
  if (ctx == nullptr || ctx->desc == nullptr || target.base == nullptr) return;
  const MovieDesc& desc = *ctx->desc;
  const int32_t pixelBytes = desc.bitsPerPixel <= 16 ? 2 : 4;
  // No FEH form for other pixel sizes (8-bit displays, mismatched targets).
  if (target.bytesPerPixel != pixelBytes) return;
  if (target.width <= 0 || target.height <= 0 ||
      target.pitch < static_cast<int64_t>(target.width) * pixelBytes) {
    return;
  }
  const auto write = pixelBytes == 2 ? FehWriteRow16 : FehWriteRow32;
  const auto writePair = pixelBytes == 2 ? FehWriteRowPair16 : FehWriteRowPair32;

  // The direct path follows the output rectangle and, with line doubling or
  // skipping, writes every other display row, as the BLW and DXR writers do.
  int64_t originX = 0, originY = 0, rowStep = 1;
  if (desc.flags & MOVIE_DIRECT) {
    originX = ctx->outputX;
    originY = ctx->outputY;
    if (desc.flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) rowStep = 2;
  }

  // Visible picture columns [x0, x1).
  const int64_t x0 = std::max<int64_t>(0, -originX);
  const int64_t x1 = std::min<int64_t>(width, target.width - originX);
  if (x0 >= x1) return;
  const int32_t units = (width + 1) / 2;
  const bool wholeRow = x0 == 0 && x1 == width && (width & 1) == 0;
  // Rebuilt per frame (1,536 entries) from the movie's colour tables, unless
  // no plain writer will read them: the SIMD writers compute their formats'
  // pixels in registers, and rows of whole groups of 8 units leave no rest.
  FehChannelTables tables;
  bool inRegisters = false;
#ifdef KINEMOR_HAVE_HWY
  inRegisters =
      units % 8 == 0 && SimdEnabled() && simd::FehWritesInRegisters(ctx->colour, pixelBytes);
#endif
  if (inRegisters) {
    tables.colour = &ctx->colour;
  } else {
    FehBuildChannelTables(&ctx->colour, &tables);
  }

  const int32_t rowBytes = 2 * bufferWidth;
  uint8_t scratch[kFehMaxDimension * 4];
  for (int64_t r = 0; r < height; ++r) {
    const int64_t displayRow = originY + r * rowStep;
    if (displayRow < 0) continue;
    if (displayRow >= target.height) break;
    const uint8_t* src = picture + r * rowBytes;
    uint8_t* dst = target.base + displayRow * target.pitch + (originX + x0) * pixelBytes;
    if (wholeRow && (r & 1) == 0 && r + 1 < height && displayRow + rowStep < target.height) {
      // An even row and the next, which carries the same chroma, at once.
      writePair(src, src + rowBytes, dst, dst + rowStep * target.pitch, units, tables);
      ++r;
    } else if (wholeRow) {
      write(src, dst, units, tables);
    } else {
      // Convert the whole row aside, then copy the visible part.
      write(src, scratch, units, tables);
      std::memcpy(dst, scratch + x0 * pixelBytes, static_cast<size_t>(x1 - x0) * pixelBytes);
    }
  }
}

}  // namespace kinemor
