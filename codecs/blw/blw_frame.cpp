// BLW frame layer: the macroblock walk, DCT macroblocks and flat fills.
#include <cstdint>
#include <cstring>

#include "codecs/blw/blw.h"
#include "codecs/blw/blw_internal.h"
#include "codecs/blw/transform.h"
#include "video/colour_tables.h"

namespace kinemor {
namespace {

// Destinations beyond these are not real surfaces; they also keep every byte
// offset below comfortably inside 64 bits.
constexpr int64_t kMaxPitchBytes = int64_t{1} << 24;
constexpr int64_t kMaxOutputOffset = int64_t{1} << 24;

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

// The destination of one frame. Rows of the picture are lineStep target rows
// apart; offsets are bytes from target.base.
struct Dest {
  uint8_t* base;
  int64_t rowBytes;   // target width times its bytes per pixel
  int64_t height;     // target rows
  int64_t bufferEnd;  // one past the last byte of the last target row
  int64_t pitch;      // target pitch
  int64_t rowPitch;   // pitch between picture rows (doubled for line doubling / skipping)
  int64_t stepPitch;  // rowPitch rounded down to whole pixels (flat rows, macroblock rows)
  int64_t origin;     // offset of the picture's top-left pixel
  int64_t outputX, outputY, lineStep;
};

// One picture row of a macroblock: 16 pixels of kPixel bytes at offset, which
// stand for target row row and start at byte column column.
template <int kPixel>
struct RowSpot {
  int64_t offset, row, column;
};

// True when the whole 16-pixel row lies inside the destination.
template <int kPixel>
inline bool RowFits(const Dest& d, const RowSpot<kPixel>& s) {
  constexpr int64_t kBytes = 16 * kPixel;
  return s.row >= 0 && s.row < d.height && s.column >= 0 && s.column + kBytes <= d.rowBytes &&
         s.offset >= 0 && s.offset + kBytes <= d.bufferEnd;
}

// Copies the pixels of src (one row) that lie inside the destination.
template <int kPixel>
void CopyClipped(const Dest& d, const RowSpot<kPixel>& s, const uint8_t* src) {
  if (s.row < 0 || s.row >= d.height) return;
  for (int64_t c = 0; c < 16; ++c) {
    const int64_t column = s.column + c * kPixel, offset = s.offset + c * kPixel;
    if (column >= 0 && column + kPixel <= d.rowBytes && offset >= 0 &&
        offset + kPixel <= d.bufferEnd) {
      std::memcpy(d.base + offset, src + c * kPixel, kPixel);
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
void FillMacroblock(const Dest& d, int64_t mbOffset, int64_t mbRow, int64_t mbColumn,
                    const uint8_t* luma[4], uint8_t cb, uint8_t cr, int32_t dcMultiplier) {
  const uint32_t chroma =
      CbTable[FlatIndex(cb, dcMultiplier)] + CrTable[FlatIndex(cr, dcMultiplier)];
  uint32_t pixel[4];
  for (int k = 0; k < 4; ++k) pixel[k] = LumaTable[FlatIndex(*luma[k], dcMultiplier)] + chroma;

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
    const RowSpot<kPixel> s{mbOffset + r * d.stepPitch, mbRow + r * d.lineStep, mbColumn};
    if (RowFits(d, s)) {
      std::memcpy(d.base + s.offset, pattern[r / 8], sizeof pattern[0]);
    } else {
      CopyClipped(d, s, pattern[r / 8]);
    }
  }
}

template <int kPixel>
void DecodeMacroblock(const Dest& d, int64_t mbOffset, int64_t mbRow, int64_t mbColumn,
                      const uint8_t* data, const uint8_t* end, Work* w) {
  BlwBitReader reader;
  BlwStartReader(&reader, data, end);
  for (int b = 0; b < 6; ++b) {
    BlwDecodeBlock(&reader, w->quant, w->coef);
    IdctBlock(w->coef, w->samples + kBlockOffset[b], kBlockStride[b], false);
  }
  constexpr RowConverter kConvert = kPixel == 4 ? ConvertRowSum32 : ConvertRowSum16;
  for (int r = 0; r < 16; ++r) {
    const int32_t* y = w->samples + 16 * r;
    const int32_t* cb = w->samples + kSamplesCb + 8 * (r / 2);
    const RowSpot<kPixel> s{mbOffset + r * d.rowPitch, mbRow + r * d.lineStep, mbColumn};
    if (RowFits(d, s)) {
      kConvert(y, cb, d.base + s.offset);
    } else {
      uint8_t row[16 * kPixel];
      kConvert(y, cb, row);
      CopyClipped(d, s, row);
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
    const int64_t rowOffset = d.origin + static_cast<int64_t>(y) * d.stepPitch;
    for (uint64_t x = 0; x < width; x += 16) {
      // The records must lie inside the payload; the frame stops at the
      // first one that does not.
      if (end - p < 1) return;
      const int32_t t = *p;
      if (end - p < 1 + t) return;
      const uint8_t* data = p + 1;
      p += 1 + t;

      const int64_t mbColumn = (d.outputX + static_cast<int64_t>(x)) * kPixel;
      const int64_t mbOffset = rowOffset + static_cast<int64_t>(x) * kPixel;
      if (t >= kBlwMinDctBytes) {
        DecodeMacroblock<kPixel>(d, mbOffset, mbRow, mbColumn, data, end, w);
      } else if (t == kBlwFlatOneLuma) {
        const uint8_t* luma[4] = {data, data, data, data};
        FillMacroblock<kPixel>(d, mbOffset, mbRow, mbColumn, luma, data[1], data[2], w->quant[0]);
      } else if (t == kBlwFlatFourLuma) {
        const uint8_t* luma[4] = {data, data + 1, data + 2, data + 3};
        FillMacroblock<kPixel>(d, mbOffset, mbRow, mbColumn, luma, data[4], data[5], w->quant[0]);
      } else if (t == kBlwFlatWide) {
        // Only the even bytes count.
        const uint8_t* luma[4] = {data, data + 2, data + 4, data + 6};
        FillMacroblock<kPixel>(d, mbOffset, mbRow, mbColumn, luma, data[8], data[10], w->quant[0]);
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
  const int64_t pixel = dword ? 4 : 2;

  const int64_t pitch = target.pitch;
  if (pitch <= 0 || pitch > kMaxPitchBytes || target.width <= 0 || target.height <= 0 ||
      target.bytesPerPixel <= 0) {
    return;
  }
  if (ctx->outputX < -kMaxOutputOffset || ctx->outputX > kMaxOutputOffset ||
      ctx->outputY < -kMaxOutputOffset || ctx->outputY > kMaxOutputOffset) {
    return;
  }
  Dest d;
  d.base = target.base;
  d.rowBytes = static_cast<int64_t>(target.width) * target.bytesPerPixel;
  d.height = target.height;
  d.bufferEnd = (d.height - 1) * pitch + d.rowBytes;
  d.pitch = pitch;
  d.lineStep = (desc.flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) != 0 ? 2 : 1;
  d.rowPitch = pitch * d.lineStep;
  d.stepPitch = d.rowPitch - d.rowPitch % pixel;
  d.outputX = ctx->outputX;
  d.outputY = ctx->outputY;
  // The plain pitch places the picture; the doubled one spaces its rows.
  d.origin = d.outputY * pitch + d.outputX * pixel;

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
