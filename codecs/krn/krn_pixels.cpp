// KRN pixel output: the palette as display pixels, and the picture written to the target.
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

#include "codecs/dct/kernels.h"
#include "codecs/krn/krn.h"
#include "codecs/krn/krn_internal.h"

namespace kinemor {
namespace {

// Display pixels are stored in host order; the byte-wise edge path below
// takes them apart as little-endian words.
static_assert(std::endian::native == std::endian::little, "pixel stores assume little-endian");

// One 8-bit channel at its place in a display pixel: its top `bits` bits
// (shifted up for channels wider than 8), at `shift`. Counts and shifts come
// from the display or, with user buffers, from the caller, so they are
// limited here rather than trusted.
uint32_t PlaceChannel(uint8_t v, int32_t bits, int32_t shift) {
  if (bits <= 0 || shift < 0 || shift > 31) return 0;
  const uint32_t value = bits <= 8 ? static_cast<uint32_t>(v) >> (8 - bits)
                                   : static_cast<uint32_t>(v) << (bits > 16 ? 8 : bits - 8);
  return value << shift;
}

// How one source pixel reaches the destination.
enum class Form {
  kIndex,        // 8-bit display: the index byte
  kIndexDouble,  // 8-bit display, x-doubled: the index byte twice
  kPixel16,      // 15/16-bit display: low 16 bits of the table entry
  kPixel32,      // x-doubled 15/16-bit (the pixel twice) or a 32-bit display
};

// One display pixel of Pixel's width (uint16_t or uint32_t): the low bytes of a table entry.
template <typename Pixel>
inline void Store(uint8_t* p, uint32_t v) {
  const Pixel pixel = static_cast<Pixel>(v);
  std::memcpy(p, &pixel, sizeof pixel);
}

// Whole rows of Pixel-wide display pixels: a table look-up and one store per
// pixel, 8 pixels per pass.
template <typename Pixel>
void WriteRowOf(const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* table) {
  constexpr int32_t kBytes = sizeof(Pixel);
  int32_t x = 0;
  for (; x + 8 <= w; x += 8, src += 8, dst += 8 * kBytes) {
    Store<Pixel>(dst, table[src[0]]);
    Store<Pixel>(dst + kBytes, table[src[1]]);
    Store<Pixel>(dst + 2 * kBytes, table[src[2]]);
    Store<Pixel>(dst + 3 * kBytes, table[src[3]]);
    Store<Pixel>(dst + 4 * kBytes, table[src[4]]);
    Store<Pixel>(dst + 5 * kBytes, table[src[5]]);
    Store<Pixel>(dst + 6 * kBytes, table[src[6]]);
    Store<Pixel>(dst + 7 * kBytes, table[src[7]]);
  }
  for (; x < w; ++x, ++src, dst += kBytes) Store<Pixel>(dst, table[*src]);
}

}  // namespace

void KrnWritePairsScalar(const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* pairs,
                         const uint32_t* table) {
  int32_t x = 0;
  for (; x + 8 <= w; x += 8, src += 8, dst += 16) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + 4, 4);
    const uint64_t lo = pairs[a & 0xFFFF] | (static_cast<uint64_t>(pairs[a >> 16]) << 32);
    const uint64_t hi = pairs[b & 0xFFFF] | (static_cast<uint64_t>(pairs[b >> 16]) << 32);
    std::memcpy(dst, &lo, 8);
    std::memcpy(dst + 8, &hi, 8);
  }
  for (; x < w; ++x, ++src, dst += 2) Store<uint16_t>(dst, table[*src]);
}

#ifndef KINEMOR_HAVE_HWY
namespace simd {
void KrnWritePairs(const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* pairs,
                   const uint32_t* table) {
  KrnWritePairsScalar(src, dst, w, pairs, table);
}
}  // namespace simd
#endif

namespace {

void WriteRow(Form form, const uint8_t* src, uint8_t* dst, int32_t w, const uint32_t* table) {
  switch (form) {
    case Form::kIndex:
      std::memcpy(dst, src, w);
      break;
    case Form::kIndexDouble: {
      const int32_t whole = w & ~3;
      KrnDoublePixels(src, dst, whole);
      for (int32_t x = whole; x < w; ++x) dst[2 * x] = dst[2 * x + 1] = src[x];
      break;
    }
    case Form::kPixel16:
      WriteRowOf<uint16_t>(src, dst, w, table);
      break;
    case Form::kPixel32:
      WriteRowOf<uint32_t>(src, dst, w, table);
      break;
  }
}

// A row cut by the target's edges: destination bytes [from, to) of a row
// whose first byte would be at `first` (relative to the same origin), each
// taken from its source pixel.
void WriteClippedRow(Form form, const uint8_t* src, uint8_t* rowBase, int64_t first, int64_t from,
                     int64_t to, int32_t bytesPerSource, const uint32_t* table) {
  for (int64_t j = from; j < to; ++j) {
    const int64_t offset = j - first;
    const uint8_t index = src[offset / bytesPerSource];
    uint8_t byte = index;
    if (form == Form::kPixel16 || form == Form::kPixel32) {
      byte = static_cast<uint8_t>(table[index] >> (8 * (offset % bytesPerSource)));
    }
    rowBase[j] = byte;
  }
}

constexpr size_t kPairEntries = size_t{1} << 16;

// The pair table of ctx for table, made or brought up to date; null when it
// cannot be allocated. The copy of the pixel table it was made from is
// compared on every call (1 KiB), so a table changed by any means, not only
// by KrnBuildPixelTable, is followed. A fresh table is all zeros, which is
// what the pairs of an all-zero pixel table are.
const uint32_t* PixelPairs(PlayContext* ctx, const uint32_t* table) {
  uint32_t*& pairs = ctx->krnPixelPairs;
  if (pairs == nullptr) {
    pairs = new (std::nothrow) uint32_t[kKrnPaletteSlots + kPairEntries]();
    if (pairs == nullptr) return nullptr;
  }
  uint32_t* const source = pairs;
  uint32_t* const entries = pairs + kKrnPaletteSlots;
  if (std::memcmp(source, table, kKrnPaletteSlots * sizeof(uint32_t)) != 0) {
    std::memcpy(source, table, kKrnPaletteSlots * sizeof(uint32_t));
    for (int32_t b = 0; b < kKrnPaletteSlots; ++b) {
      const uint32_t high = table[b] << 16;
      uint32_t* row = entries + (static_cast<size_t>(b) << 8);
      for (int32_t a = 0; a < kKrnPaletteSlots; ++a) row[a] = (table[a] & 0xFFFF) | high;
    }
  }
  return entries;
}

}  // namespace

void KrnBuildPixelTable(PlayContext* ctx) {
  if (ctx == nullptr || ctx->desc == nullptr) return;
  MovieDesc* d = ctx->desc;
  // The doubled entry holds the 16-bit pixel twice, so one 32-bit store
  // writes two equal neighbours; wider displays are never doubled.
  const bool twice = (d->flags & MOVIE_DOUBLE_X) != 0 && d->bitsPerPixel <= 16;
  for (int32_t i = 0; i < kKrnPaletteSlots; ++i) {
    const uint32_t p = PlaceChannel(d->paletteRgb[i][0], d->redBits, d->redShift) |
                       PlaceChannel(d->paletteRgb[i][1], d->greenBits, d->greenShift) |
                       PlaceChannel(d->paletteRgb[i][2], d->blueBits, d->blueShift);
    d->pixelTable[i] = twice ? (p & 0xFFFF) | (p << 16) : p;
  }
}

void KrnDoublePixels(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i + 4 <= count; i += 4) {
    uint32_t four;
    std::memcpy(&four, src + i, 4);
    // Bytes a b c d (low to high) spread to a 0 b 0 c 0 d 0, then each copied
    // into the byte above it.
    uint64_t v = four;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    v |= v << 8;
    std::memcpy(dst + 2 * i, &v, 8);
  }
}

void KrnWriteFrame(PlayContext* ctx, const OutputTarget& target) {
  if (ctx == nullptr || ctx->desc == nullptr || ctx->krnCurrent == nullptr) return;
  if (target.base == nullptr || target.width <= 0 || target.height <= 0 ||
      target.bytesPerPixel <= 0) {
    return;
  }
  const MovieDesc* d = ctx->desc;
  const int32_t w = ctx->krnWidth;
  const int32_t h = ctx->krnHeight;
  if (w <= 0 || h <= 0) return;

  const bool doubleX = (d->flags & MOVIE_DOUBLE_X) != 0;
  Form form;
  int32_t displayBytes;  // storage of one display pixel
  if (d->bitsPerPixel == 8) {
    form = doubleX ? Form::kIndexDouble : Form::kIndex;
    displayBytes = 1;
  } else if (d->bitsPerPixel <= 16) {
    form = doubleX ? Form::kPixel32 : Form::kPixel16;
    displayBytes = 2;
  } else {
    form = Form::kPixel32;
    displayBytes = 4;
  }
  const int32_t bytesPerSource = (form == Form::kIndex) ? 1 : (form == Form::kPixel32) ? 4 : 2;

  // Drawing straight onto the display surface, the picture goes to the output
  // rectangle's position, as BLW and DXR pictures do; the engine's own
  // off-screen, overlay and YUY2 buffers and the caller's buffers hold just
  // the picture and are written from their top-left corner.
  int64_t x0 = 0;  // in bytes
  int64_t y0 = 0;
  const bool direct = (d->flags & MOVIE_DIRECT) != 0 && (d->flags & MOVIE_USER_BUFFERS) == 0 &&
                      ctx->outputMode != OUTPUT_OVERLAY && ctx->outputMode != OUTPUT_YUY2_BLIT;
  if (direct) {
    x0 = static_cast<int64_t>(ctx->outputX) * displayBytes;
    y0 = ctx->outputY;
  }

  const int64_t rowBytes = static_cast<int64_t>(w) * bytesPerSource;
  const int64_t capacity = static_cast<int64_t>(target.width) * target.bytesPerPixel;
  const int64_t firstRow = y0 < 0 ? -y0 : 0;
  const int64_t endRow = h < target.height - y0 ? h : target.height - y0;
  const int64_t from = x0 < 0 ? 0 : x0;
  const int64_t to = x0 + rowBytes < capacity ? x0 + rowBytes : capacity;
  if (from >= to) return;
  const bool whole = x0 >= 0 && x0 + rowBytes <= capacity;
  const bool simd = SimdEnabled();
  const uint32_t* pairs = nullptr;
  if (whole && form == Form::kPixel16 && endRow > firstRow) pairs = PixelPairs(ctx, d->pixelTable);
  for (int64_t r = firstRow; r < endRow; ++r) {
    const uint8_t* src = ctx->krnCurrent + r * w;
    uint8_t* rowBase = target.base + (y0 + r) * static_cast<int64_t>(target.pitch);
    if (pairs != nullptr) {
      (simd ? simd::KrnWritePairs : KrnWritePairsScalar)(src, rowBase + x0, w, pairs,
                                                          d->pixelTable);
    } else if (whole) {
      WriteRow(form, src, rowBase + x0, w, d->pixelTable);
    } else {
      WriteClippedRow(form, src, rowBase, x0, from, to, bytesPerSource, d->pixelTable);
    }
  }
}

}  // namespace kinemor
