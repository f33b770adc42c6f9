// Picture layout: the writers' layouts, the picture the options ask for, and the steps that
// expand a decoded picture to it (doubling, line skipping, stretching, the dark border).
#include "video/layout.h"

#include <algorithm>
#include <cstring>

namespace kinemor {
namespace {

constexpr int32_t kPaletteSlots = 256;
// A full palette's darkest colour is shown as black when no channel is above this: the
// frame around the picture is then black, and the picture's pixels of that colour darken
// by at most this much.
constexpr uint8_t kNearBlack = 40;

uint8_t* Row(const OutputTarget& t, int64_t y) { return t.base + y * static_cast<int64_t>(t.pitch); }

// count pixels of bytes each, all equal to value (its low bytes, little-endian).
void FillSpan(uint8_t* p, int64_t count, int32_t bytes, uint32_t value) {
  if (count <= 0) return;
  if (bytes == 1 || value == 0) {
    std::memset(p, static_cast<int>(value & 0xFF), static_cast<size_t>(count * bytes));
    return;
  }
  for (int64_t i = 0; i < count; ++i, p += bytes) std::memcpy(p, &value, static_cast<size_t>(bytes));
}

// One destination row [x0, x1) of the area from staged row srow: picture column of each
// destination column by nearest neighbour, then that column's staged pixel.
template <int kBytes>
void ExpandRow(const uint8_t* srow, uint8_t* drow, int64_t x0, int64_t x1, int64_t left,
               int64_t areaWidth, int64_t shownWidth, int32_t writerX, int32_t shownX) {
  const bool unscaled = areaWidth == shownWidth;
  for (int64_t x = x0; x < x1; ++x) {
    // Shown column t: the one whose centre is nearest, (2 (x - left) + 1) / 2 scaled.
    const int64_t t = unscaled ? x - left : ((2 * (x - left) + 1) * shownWidth) / (2 * areaWidth);
    const int64_t c = t * writerX / shownX;
    std::memcpy(drow + x * kBytes, srow + c * kBytes, kBytes);
  }
}

}  // namespace

WriterLayout WriterLayoutOf(const PlayContext* ctx, int32_t frameType) {
  const MovieDesc* desc = ctx->desc;
  const int32_t bpp = desc->bitsPerPixel;
  const uint32_t f = desc->flags;
  const bool doubleX = (f & MOVIE_DOUBLE_X) != 0;
  const bool lines = (f & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) != 0;
  WriterLayout w;
  if (ctx->outputMode != OUTPUT_RGB) {
    // Only DXR writes YUY2, at the picture's own size; the hardware scales it.
    if (frameType == FRAME_DXR) w = WriterLayout{true, 2, 1, 1};
    return w;
  }
  switch (frameType) {
    case FRAME_KRN_KEY:
    case FRAME_KRN_INTER:
      // Palette indices or table pixels; x-doubling folded into the table up to 16 bits.
      w.writes = true;
      w.pixelBytes = bpp == 8 ? 1 : bpp > 16 ? 4 : 2;
      w.xFactor = doubleX && bpp <= 16 ? 2 : 1;
      break;
    case FRAME_BLW:
    case FRAME_DXR:
      // Dword output on a 16-bit display holds each pixel twice; every other row with the
      // line flags.
      w.writes = true;
      w.pixelBytes = bpp > 16 ? 4 : 2;
      w.xFactor = doubleX && bpp <= 16 ? 2 : 1;
      w.rowStep = lines ? 2 : 1;
      break;
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
    case FRAME_FEH_NOT_KEPT:
      // Never doubles across; every other row with the line flags on the direct path.
      w.writes = true;
      w.pixelBytes = bpp <= 16 ? 2 : 4;
      w.rowStep = lines && (f & MOVIE_DIRECT) ? 2 : 1;
      break;
    default:
      break;
  }
  return w;
}

ShownPicture ShownPictureOf(const MovieDesc* desc) {
  ShownPicture s;
  s.xFactor = (desc->flags & MOVIE_DOUBLE_X) ? 2 : 1;
  s.yFactor = (desc->flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) ? 2 : 1;
  s.skip = (desc->flags & MOVIE_LINE_SKIP) != 0;
  s.width = desc->movieWidth * s.xFactor;
  s.height = desc->movieHeight * s.yFactor;
  return s;
}

void ExpandPicture(const OutputTarget& staged, const WriterLayout& w, int32_t width,
                   int32_t height, const ShownPicture& shown, const OutputTarget& dst,
                   const Rect& area, uint32_t dark) {
  const int32_t bytes = dst.bytesPerPixel;
  if (staged.base == nullptr || dst.base == nullptr || bytes != staged.bytesPerPixel) return;
  if (width <= 0 || height <= 0 || shown.width <= 0 || shown.height <= 0) return;
  const int64_t areaWidth = static_cast<int64_t>(area.right) - area.left;
  const int64_t areaHeight = static_cast<int64_t>(area.bottom) - area.top;
  if (areaWidth <= 0 || areaHeight <= 0) return;
  const int64_t x0 = std::max<int64_t>(area.left, 0), x1 = std::min<int64_t>(area.right, dst.width);
  const int64_t y0 = std::max<int64_t>(area.top, 0), y1 = std::min<int64_t>(area.bottom, dst.height);
  if (x0 >= x1 || y0 >= y1) return;
  // A straight copy of each row when neither scaling nor doubling is left to do.
  const bool rowCopy = areaWidth == shown.width && w.xFactor == shown.xFactor;
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* drow = Row(dst, y);
    const int64_t s = areaHeight == shown.height
                          ? y - area.top
                          : ((2 * (y - area.top) + 1) * shown.height) / (2 * areaHeight);
    if (shown.skip && (s & 1)) {
      FillSpan(drow + x0 * bytes, x1 - x0, bytes, dark);
      continue;
    }
    const int64_t r = std::min<int64_t>(s / shown.yFactor, height - 1);
    const uint8_t* srow = Row(staged, r * w.rowStep);
    if (rowCopy) {
      std::memcpy(drow + x0 * bytes, srow + (x0 - area.left) * bytes,
                  static_cast<size_t>((x1 - x0) * bytes));
      continue;
    }
    switch (bytes) {
      case 1:
        ExpandRow<1>(srow, drow, x0, x1, area.left, areaWidth, shown.width, w.xFactor,
                     shown.xFactor);
        break;
      case 2:
        ExpandRow<2>(srow, drow, x0, x1, area.left, areaWidth, shown.width, w.xFactor,
                     shown.xFactor);
        break;
      case 4:
        ExpandRow<4>(srow, drow, x0, x1, area.left, areaWidth, shown.width, w.xFactor,
                     shown.xFactor);
        break;
      default:
        return;
    }
  }
}

void FillOddLines(const OutputTarget& dst, const Rect& area, bool skip, uint32_t dark) {
  const int32_t bytes = dst.bytesPerPixel;
  const int64_t span = static_cast<int64_t>(area.right) - area.left;
  if (dst.base == nullptr || span <= 0 || area.left < 0 || area.top < 0 ||
      area.right > dst.width || area.bottom > dst.height) {
    return;
  }
  for (int64_t y = area.top + 1; y < area.bottom; y += 2) {
    uint8_t* row = Row(dst, y) + static_cast<int64_t>(area.left) * bytes;
    if (skip) {
      FillSpan(row, span, bytes, dark);
    } else {
      std::memcpy(row, Row(dst, y - 1) + static_cast<int64_t>(area.left) * bytes,
                  static_cast<size_t>(span * bytes));
    }
  }
}

void FillOutside(const OutputTarget& dst, const Rect& area, uint32_t dark) {
  if (dst.base == nullptr || dst.width <= 0 || dst.height <= 0) return;
  const int32_t bytes = dst.bytesPerPixel;
  // The area cut to the target; empty when it lies wholly outside.
  const int64_t x0 = std::clamp<int64_t>(area.left, 0, dst.width);
  const int64_t x1 = std::clamp<int64_t>(area.right, x0, dst.width);
  const int64_t y0 = std::clamp<int64_t>(area.top, 0, dst.height);
  const int64_t y1 = std::clamp<int64_t>(area.bottom, y0, dst.height);
  const bool empty = x0 == x1 || y0 == y1;
  for (int64_t y = 0; y < dst.height; ++y) {
    uint8_t* row = Row(dst, y);
    if (empty || y < y0 || y >= y1) {
      FillSpan(row, dst.width, bytes, dark);
    } else {
      FillSpan(row, x0, bytes, dark);
      FillSpan(row + x1 * bytes, dst.width - x1, bytes, dark);
    }
  }
}

int32_t DarkPaletteSlot(const PlayContext* ctx, bool* shownBlack) {
  if (ctx->krnPaletteCount < kPaletteSlots) {
    *shownBlack = true;
    return kPaletteSlots - 1;
  }
  int32_t best = 0;
  int32_t bestLevel = INT32_MAX;
  for (int32_t i = 0; i < kPaletteSlots; ++i) {
    const uint8_t* c = ctx->desc->paletteRgb[i];
    const int32_t level = 299 * c[0] + 587 * c[1] + 114 * c[2];  // luma weights
    if (level < bestLevel) {
      bestLevel = level;
      best = i;
    }
  }
  const uint8_t* c = ctx->desc->paletteRgb[best];
  *shownBlack = std::max({c[0], c[1], c[2]}) <= kNearBlack;
  return best;
}

}  // namespace kinemor
