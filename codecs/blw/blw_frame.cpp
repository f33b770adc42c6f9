// BLW frame layer: the macroblock walk, DCT macroblocks and flat fills.
#include <cstdint>
#include <cstring>

#include "base/colour_tables.h"
#include "codecs/blw/blw.h"
#include "codecs/blw/blw_internal.h"
#include "codecs/dct/kernels.h"
#include "codecs/dct/transform.h"

namespace kinemor {
namespace {

// Per-decode work areas (on the stack, so decodes on different threads do
// not share them).
struct Work {
  int32_t quant[64];
  int32_t coef[kCoefBlockEntries];
  int32_t samples[kMacroblockSamples];
};

// Where block b of a macroblock goes in MacroblockSamples, and its row stride.
constexpr int32_t kBlockOffset[6] = {0, 8, 128, 136, kSamplesCb, kSamplesCr};
constexpr int32_t kBlockStride[6] = {16, 16, 16, 16, 8, 8};

// The destination of one frame. Picture row y goes to target row
// outputY + y * lineStep (lineStep 2 for line doubling or skipping, which
// write every other row), picture column x to byte column (outputX + x) times
// the pixel size. Every address is row * pitch + column, so a pitch that is
// not a multiple of the pixel size cannot shift pixels into row padding.
struct Dest {
  uint8_t* base;
  int64_t rowBytes;  // target width times its bytes per pixel
  int64_t height;    // target rows
  int64_t pitch;
  int64_t outputX, outputY, lineStep;
  const ColourTables* colour;  // the movie's
};

// One picture row of a macroblock: 16 pixels of kPixel bytes at target row
// row, starting at byte column column.
struct RowSpot {
  int64_t row, column;
};

template <int kPixel>
inline bool RowFits(const Dest& d, const RowSpot& s) {
  return s.row >= 0 && s.row < d.height && s.column >= 0 && s.column + 16 * kPixel <= d.rowBytes;
}

inline uint8_t* At(const Dest& d, const RowSpot& s) { return d.base + s.row * d.pitch + s.column; }

// Copies the pixels of src (one row) that lie inside the destination.
template <int kPixel>
void CopyClipped(const Dest& d, const RowSpot& s, const uint8_t* src) {
  if (s.row < 0 || s.row >= d.height) return;
  for (int64_t c = 0; c < 16; ++c) {
    const int64_t column = s.column + c * kPixel;
    if (column >= 0 && column + kPixel <= d.rowBytes) {
      std::memcpy(d.base + s.row * d.pitch + column, src + c * kPixel, kPixel);
    }
  }
}

// 7-bit table index of a flat-fill byte: the 16.16 product with the DC
// multiplier, rounded half up, then halved.
inline uint32_t FlatIndex(uint8_t byte, int32_t dcMultiplier) {
  const int64_t scaled =
      (static_cast<int64_t>(static_cast<int8_t>(byte)) * dcMultiplier + 32768) >> 16;
  return static_cast<uint32_t>(scaled >> 1) & 127;
}

// Flat fill: luma[k] for quadrant k (0 top left, 1 top right, 2 bottom left,
// 3 bottom right), one chroma pair.
template <int kPixel>
void FillMacroblock(const Dest& d, int64_t mbRow, int64_t mbColumn, const uint8_t* luma[4],
                    uint8_t cb, uint8_t cr, int32_t dcMultiplier) {
  const ColourTables& t = *d.colour;
  const uint32_t chroma =
      t.CbTable[FlatIndex(cb, dcMultiplier)] + t.CrTable[FlatIndex(cr, dcMultiplier)];
  uint32_t pixel[4];
  for (int k = 0; k < 4; ++k) pixel[k] = t.LumaTable[FlatIndex(*luma[k], dcMultiplier)] + chroma;

  // The two row patterns, top and bottom half; the word form keeps the low 16 bits.
  uint8_t pattern[2][16 * kPixel];
  for (int half = 0; half < 2; ++half) {
    for (int c = 0; c < 16; ++c) {
      const uint32_t p = pixel[2 * half + c / 8];
      if constexpr (kPixel == 4) {
        std::memcpy(pattern[half] + 4 * c, &p, 4);
      } else {
        const uint16_t low = static_cast<uint16_t>(p);
        std::memcpy(pattern[half] + 2 * c, &low, 2);
      }
    }
  }
  for (int r = 0; r < 16; ++r) {
    const RowSpot s{mbRow + r * d.lineStep, mbColumn};
    if (RowFits<kPixel>(d, s)) {
      std::memcpy(At(d, s), pattern[r / 8], sizeof pattern[0]);
    } else {
      CopyClipped<kPixel>(d, s, pattern[r / 8]);
    }
  }
}

// 8 rows of 8 samples equal to value, rows stride entries apart.
inline void FillBlock(int32_t* samples, int32_t stride, int32_t value) {
  int32_t row[8];
  for (int32_t& v : row) v = value;
  for (int r = 0; r < 8; ++r) std::memcpy(samples + r * stride, row, sizeof row);
}

template <int kPixel>
void DecodeMacroblock(const Dest& d, int64_t mbRow, int64_t mbColumn, const uint8_t* data,
                      const uint8_t* end, Work* w) {
  BlwBitReader reader;
  BlwStartReader(&reader, data, end);
  for (int b = 0; b < 6; ++b) {
    int32_t* samples = w->samples + kBlockOffset[b];
    if (BlwDecodeBlockUnlessDcOnly(&reader, w->quant, w->coef)) {
      IdctBlock(w->coef, samples, kBlockStride[b], false);
    } else {
      // The transform of a DC-only block is its DC in every sample (the
      // first pass copies it down each column, and the second pass of a row
      // (d, 0, ..., 0) gives d at every point).
      FillBlock(samples, kBlockStride[b], w->coef[0]);
    }
  }
  // Rows run straight down: when the first and the last fit, all do.
  const RowSpot first{mbRow, mbColumn}, last{mbRow + 15 * d.lineStep, mbColumn};
  if (RowFits<kPixel>(d, first) && RowFits<kPixel>(d, last)) {
    constexpr auto kWhole = kPixel == 4 ? ConvertMacroblockSum32 : ConvertMacroblockSum16;
    kWhole(d.colour, w->samples, At(d, first), d.lineStep * d.pitch);
    return;
  }
  constexpr RowConverter kConvert = kPixel == 4 ? ConvertRowSum32 : ConvertRowSum16;
  for (int r = 0; r < 16; ++r) {
    const int32_t* y = w->samples + 16 * r;
    const int32_t* cb = w->samples + kSamplesCb + 8 * (r / 2);
    const RowSpot s{mbRow + r * d.lineStep, mbColumn};
    if (RowFits<kPixel>(d, s)) {
      kConvert(d.colour, y, cb, At(d, s));
    } else {
      uint8_t row[16 * kPixel];
      kConvert(d.colour, y, cb, row);
      CopyClipped<kPixel>(d, s, row);
    }
  }
}

template <int kPixel>
void WalkMacroblocks(const Dest& d, uint32_t width, uint32_t height, const uint8_t* p,
                     const uint8_t* end, Work* w) {
  for (uint64_t y = 0; y < height; y += 16) {
    const int64_t mbRow = d.outputY + static_cast<int64_t>(y) * d.lineStep;
    // Everything from here down lies below the destination.
    if (mbRow >= d.height) return;
    for (uint64_t x = 0; x < width; x += 16) {
      // The records must lie inside the payload; the frame stops at the
      // first one that does not.
      if (end - p < 1) return;
      const int32_t t = *p;
      if (end - p < 1 + t) return;
      const uint8_t* data = p + 1;
      p += 1 + t;

      const int64_t mbColumn = (d.outputX + static_cast<int64_t>(x)) * kPixel;
      if (t >= kBlwMinDctBytes) {
        DecodeMacroblock<kPixel>(d, mbRow, mbColumn, data, end, w);
      } else if (t == kBlwFlatOneLuma) {
        const uint8_t* luma[4] = {data, data, data, data};
        FillMacroblock<kPixel>(d, mbRow, mbColumn, luma, data[1], data[2], w->quant[0]);
      } else if (t == kBlwFlatFourLuma) {
        const uint8_t* luma[4] = {data, data + 1, data + 2, data + 3};
        FillMacroblock<kPixel>(d, mbRow, mbColumn, luma, data[4], data[5], w->quant[0]);
      } else if (t == kBlwFlatWide) {
        // Only the even bytes count.
        const uint8_t* luma[4] = {data, data + 2, data + 4, data + 6};
        FillMacroblock<kPixel>(d, mbRow, mbColumn, luma, data[8], data[10], w->quant[0]);
      }
      // Any other t: skipped, the destination keeps what it held.
    }
  }
}

}  // namespace

void BlwDecodeFrame(PlayContext* ctx, const uint8_t* payload, int32_t length,
                    const OutputTarget& target) {
  if (ctx == nullptr || ctx->desc == nullptr || payload == nullptr) return;
  if (length < kBlwHeaderBytes || target.base == nullptr) return;
  const MovieDesc& desc = *ctx->desc;

  Work work;
  BlwBuildQuantTable(ctx->frameQuantiser, work.quant);

  // Dword pixels for 24-bit displays and for horizontal doubling (on a 16-bit
  // display each dword then holds the pixel twice); otherwise words.
  const bool dword = (desc.flags & MOVIE_DOUBLE_X) != 0 || desc.bitsPerPixel > 16;
  // Rows run downward; offsets (row * pitch + column, row and column below
  // 2^33) stay far inside 64 bits.
  const int64_t pitch = target.pitch;
  if (pitch <= 0 || target.width <= 0 || target.height <= 0 || target.bytesPerPixel <= 0) return;
  Dest d;
  d.base = target.base;
  d.rowBytes = static_cast<int64_t>(target.width) * target.bytesPerPixel;
  d.height = target.height;
  d.pitch = pitch;
  d.lineStep = (desc.flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) != 0 ? 2 : 1;
  d.outputX = ctx->outputX;
  d.outputY = ctx->outputY;
  d.colour = &ctx->colour;

  const uint32_t width = static_cast<uint32_t>(desc.movieWidth);
  const uint32_t height = static_cast<uint32_t>(desc.movieHeight);
  const uint8_t* records = payload + kBlwHeaderBytes;
  const uint8_t* end = payload + length;
  if (dword) {
    WalkMacroblocks<4>(d, width, height, records, end, &work);
  } else {
    WalkMacroblocks<2>(d, width, height, records, end, &work);
  }
}

}  // namespace kinemor
