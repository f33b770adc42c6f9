// Memory display blits: colour fill, copy, nearest-neighbour scaling and format conversion
// (RGB to RGB by the colour masks, YUY2 to RGB by BT.601).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/memory/memory_display.h"
#include "platform/memory/memory_display_internal.h"

namespace kinemor {
namespace {

// Fills, copies and converts pixels between memory surfaces. BltLocked checks the state and
// rectangles first, then either fills the destination or walks its rows, mapping each destination
// pixel back to a source pixel. Where SameFormat holds, pixels are copied as bytes; otherwise
// PixelToRgb turns a source pixel into 8-bit red, green and blue and Place packs them by the
// destination's masks. Pixel values are assembled byte by byte in little-endian order, so neither
// alignment nor the host's byte order matters.
uint32_t ReadLe(const uint8_t* p, int32_t bytes) {
  uint32_t v = 0;
  for (int32_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

void WriteLe(uint8_t* p, int32_t bytes, uint32_t v) {
  for (int32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Gives 32 for an empty mask. Shifting a 32-bit value by that much is undefined, which is why
// Channel and Place return early on mask 0.
int32_t LowestBit(uint32_t mask) {
  int32_t s = 0;
  while (s < 32 && !(mask & (1u << s))) ++s;
  return s;
}

// Each step clears the lowest set bit. The count equals the field's width only when the mask's
// bits are contiguous, as Channel and Place assume.
int32_t BitCount(uint32_t mask) {
  int32_t n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// The channel of value under mask, scaled to 0..255.
uint8_t Channel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int32_t n = BitCount(mask);
  const uint32_t v = (value & mask) >> LowestBit(mask);
  if (n >= 8) return static_cast<uint8_t>(v >> (n - 8));
  const uint32_t top = (1u << n) - 1;
  // Rounds to nearest so that a full field gives exactly 255. A 5-bit 16 becomes (16 * 255 + 15) /
  // 31 = 132.
  return static_cast<uint8_t>((v * 255 + top / 2) / top);
}

// An 8-bit level into the field of mask (truncating the low bits).
uint32_t Place(uint8_t level, uint32_t mask) {
  if (mask == 0) return 0;
  const int32_t n = BitCount(mask);
  // Narrow fields keep the level's top bits: 132 in a 5-bit field is 132 >> 3 = 16, the value
  // Channel made 132 from.
  const uint32_t v = n >= 8 ? static_cast<uint32_t>(level) << (n - 8) : level >> (8 - n);
  return (v << LowestBit(mask)) & mask;
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

bool IsYuy2(const PixelFormat& f) { return (f.flags & DDPF_FOURCC) != 0; }
// The FOURCC test comes first, so a FOURCC format is not taken for a palettised one whatever its
// bit count.
bool IsPal8(const PixelFormat& f) { return !IsYuy2(f) && f.rgbBitCount == 8; }

}  // namespace

// Luma is used as it stands, without expanding a 16..235 range. Adding 32768 before the shift
// rounds to nearest, and u = v = 128 leaves a grey of level y. Strong colours overshoot and need
// the clamp: y = 128 with v = 228 gives red 128 + 140 = 268, stored as 255.
void YuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t rgb[3]) {
  const int32_t cb = u - 128;
  const int32_t cr = v - 128;
  // 1.402, 0.344136, 0.714136 and 1.772 in 16.16 fixed point.
  rgb[0] = Clamp255(y + ((91881 * cr + 32768) >> 16));
  rgb[1] = Clamp255(y + ((-22554 * cb - 46802 * cr + 32768) >> 16));
  rgb[2] = Clamp255(y + ((116130 * cb + 32768) >> 16));
}

void PixelToRgb(const PixelFormat& format, const uint8_t* row, uint32_t x,
                const uint8_t* paletteRgb, uint8_t rgb[3]) {
  if (IsYuy2(format)) {
    // Two pixels share four bytes. Pixel 5 uses the group at byte 8 and takes its luma from byte
    // 10, with the same U and V as pixel 4.
    const uint8_t* pair = row + (x / 2) * 4;  // Y0 U Y1 V
    YuvToRgb(pair[(x & 1) * 2], pair[1], pair[3], rgb);
    return;
  }
  if (IsPal8(format)) {
    const uint8_t index = row[x];
    for (int32_t c = 0; c < 3; ++c) {
      // Without a palette the index itself serves as a grey level.
      rgb[c] = paletteRgb != nullptr ? paletteRgb[index * 3 + c] : index;
    }
    return;
  }
  const int32_t bytes = FormatBytesPerPixel(format);
  const uint32_t value = ReadLe(row + x * static_cast<uint32_t>(bytes), bytes);
  rgb[0] = Channel(value, format.redMask);
  rgb[1] = Channel(value, format.greenMask);
  rgb[2] = Channel(value, format.blueMask);
}

// A null rectangle means the whole surface. Every check comes before the first write, so a failed
// call leaves the destination unchanged.
Result MemorySurface::BltLocked(const Rect* dst, MemorySurface* src, const Rect* srcRect,
                                uint32_t flags, uint32_t fillColour) {
  const Rect whole{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
  const Rect d = dst != nullptr ? *dst : whole;
  if (lost_ || (src != nullptr && src->lost_)) return DDERR_SURFACELOST;
  if (locked_ || (src != nullptr && src->locked_)) return DDERR_SURFACEBUSY;
  if (!RectInside(d, width_, height_)) return DDERR_INVALIDRECT;
  const int32_t bytes = FormatBytesPerPixel(format_);

  if (flags & DDBLT_COLORFILL) {
    // The first row pixel by pixel, the others copied from it.
    if (d.right <= d.left || d.bottom <= d.top) return kOk;
    const size_t rowBytes = static_cast<size_t>(d.right - d.left) * static_cast<size_t>(bytes);
    uint8_t* first = Origin() + static_cast<size_t>(pitch_) * static_cast<uint32_t>(d.top) +
                     static_cast<size_t>(d.left) * static_cast<size_t>(bytes);
    for (int32_t x = 0; x < d.right - d.left; ++x) WriteLe(first + x * bytes, bytes, fillColour);
    for (int32_t y = d.top + 1; y < d.bottom; ++y) {
      // Copies only the filled width, so pixels beside the rectangle and any padding up to the
      // pitch stay as they were.
      std::memcpy(first + static_cast<size_t>(pitch_) * static_cast<uint32_t>(y - d.top), first,
                  rowBytes);
    }
    return kOk;
  }
  if (src == nullptr) return DDERR_INVALIDPARAMS;
  const Rect s = srcRect != nullptr ? *srcRect
                                    : Rect{0, 0, static_cast<int32_t>(src->width_),
                                           static_cast<int32_t>(src->height_)};
  // RectInside also refuses empty rectangles, and d has passed it above, so dw and dh are not zero
  // when the loops divide by them.
  if (!RectInside(s, src->width_, src->height_)) return DDERR_INVALIDRECT;

  const PixelFormat& sf = src->format_;
  const int32_t sw = s.right - s.left, sh = s.bottom - s.top;
  const int32_t dw = d.right - d.left, dh = d.bottom - d.top;
  const bool scaled = sw != dw || sh != dh;
  const uint32_t hw = state_->config.hardwareCaps;
  if (IsYuy2(format_)) {
    // YUY2 destinations take only unscaled YUY2 copies of whole pixel pairs.
    if (!IsYuy2(sf) || scaled || (s.left & 1) || (d.left & 1)) return DDERR_UNSUPPORTED;
  } else if (IsYuy2(sf)) {
    if (!(hw & DDCAPS_BLTFOURCC)) return DDERR_NOBLTHW;
    if (scaled && !(hw & DDCAPS_BLTSTRETCH)) return DDERR_NOSTRETCHHW;
  } else if (IsPal8(sf) != IsPal8(format_)) {
    return DDERR_UNSUPPORTED;  // no palette conversion
  }

  // A blit within one surface reads from a copy of the source.
  std::vector<uint8_t> copy;
  const uint8_t* srcOrigin = src->Origin();
  if (src == this) {
    // The guard bytes at both ends are left out so that the row offsets used below fit the copy
    // too. Without the copy, overlapping rectangles would read pixels this blit had already
    // overwritten.
    copy.assign(memory_.begin() + kGuardBytes, memory_.end() - kGuardBytes);
    srcOrigin = copy.data();
  }
  const int32_t srcBytes = FormatBytesPerPixel(sf);
  const bool raw = SameFormat(sf, format_);
  for (int32_t y = 0; y < dh; ++y) {
    // Rounds down, so two source rows stretched to four are read as 0, 0, 1, 1. As y < dh, the
    // result stays inside the source rectangle.
    const int32_t sy = s.top + static_cast<int32_t>(static_cast<int64_t>(y) * sh / dh);
    const uint8_t* srow = srcOrigin + static_cast<size_t>(src->pitch_) * static_cast<uint32_t>(sy);
    uint8_t* drow = Origin() + static_cast<size_t>(pitch_) * static_cast<uint32_t>(d.top + y);
    if (raw && !scaled) {
      std::memcpy(drow + d.left * bytes, srow + s.left * srcBytes,
                  static_cast<size_t>(dw) * static_cast<size_t>(bytes));
      continue;
    }
    for (int32_t x = 0; x < dw; ++x) {
      const int32_t sx = s.left + static_cast<int32_t>(static_cast<int64_t>(x) * sw / dw);
      uint8_t* out = drow + (d.left + x) * bytes;
      if (raw) {
        std::memcpy(out, srow + sx * srcBytes, static_cast<size_t>(bytes));
        continue;
      }
      uint8_t rgb[3];
      // No palette is needed: a palettised source with an RGB destination was refused above.
      PixelToRgb(sf, srow, static_cast<uint32_t>(sx), nullptr, rgb);
      // Bits outside the three masks are written as zero.
      WriteLe(out, bytes,
              Place(rgb[0], format_.redMask) | Place(rgb[1], format_.greenMask) |
                  Place(rgb[2], format_.blueMask));
    }
  }
  return kOk;
}

}  // namespace kinemor
