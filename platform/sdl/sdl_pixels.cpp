// Pixel conversion, fills and scaling blits of the SDL display's memory surfaces.
#include "platform/sdl/sdl_pixels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/simd_choice.h"

namespace kinemor {
namespace {

// Every path here branches on PixelKind: ClassifyFormat and KindOfDepth produce it, and
// BytesPerPixel sizes each access. Single pixels travel as raw words through Load and Store, and
// between formats as Rgb through ReadRgb and PackRgb. Whole images for display go through
// ConvertToArgb, which hands its rows to ConvertRow or the pixel_rows functions. BlitPixels picks
// the cheapest of a row copy, a raw sampled copy and a pixel-by-pixel conversion. No state is kept
// between calls; callers own the memory and must pass rectangles that fit, since only a blit's
// destination is clipped.
uint32_t Load(PixelKind kind, const uint8_t* p) {
  switch (BytesPerPixel(kind)) {
    case 1:
      return p[0];
    case 2:
      return static_cast<uint32_t>(p[0] | (p[1] << 8));
    default:
      return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
}

// Writes the low byte first, as Load reads it, and drops the bits of v above the pixel's size.
void Store(PixelKind kind, uint8_t* p, uint32_t v) {
  switch (BytesPerPixel(kind)) {
    case 1:
      p[0] = static_cast<uint8_t>(v);
      break;
    case 2:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    default:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = static_cast<uint8_t>(v >> 24);
      break;
  }
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Both ends are included, and the whole raw word is compared, bits the format ignores too: a
// 32-bit pixel 0xFF0000FF does not match a key of 0x000000FF. A key with low above high matches
// nothing.
bool Keyed(const ColourKey& key, uint32_t raw) {
  return key.active && raw >= key.low && raw <= key.high;
}

// 0x00RRGGBB of a 5-6-5 or 5-5-5 pixel, the fields' top bits repeated below
// them (the same expansion as UnpackRgb, inlined for whole screens).
inline uint32_t Expand565(uint32_t p) {
  const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  // For example, red 16 becomes 128 | 4 = 132 and green 32 becomes 128 | 2 = 130; full fields give
  // 248 | 7 and 252 | 3, both 255.
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

inline uint32_t Expand555(uint32_t p) {
  const uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  return (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

// One row of 2- or 4-byte pixels to 0xAARRGGBB through expand (raw to
// 0x00RRGGBB). Without a key the loop has no branch and runs in blocks of a
// fixed 8 pixels, which the compiler widens to SIMD even at -O2 (the same
// arithmetic, so the same bits as the pixel-by-pixel tail).
template <uint32_t kBytes, typename Expand>
inline void ConvertRow(const uint8_t* __restrict row, uint32_t* __restrict out, uint32_t width,
                       const ColourKey& key, Expand expand) {
  using Raw = std::conditional_t<kBytes == 2, uint16_t, uint32_t>;
  const size_t n = width;
  size_t x = 0;
  if (!key.active) {
    for (; x + 8 <= n; x += 8) {
      for (size_t i = 0; i < 8; ++i) {
        Raw raw;
        // memcpy because the row is a byte pointer with no promised alignment for Raw.
        std::memcpy(&raw, row + (x + i) * kBytes, kBytes);
        out[x + i] = 0xFF000000u | expand(raw);
      }
    }
  }
  // Takes the pixels left after the blocks, or the whole row when a key is active. Width 19
  // without a key: blocks cover 0 to 15, this loop 16 to 18.
  for (; x < n; ++x) {
    Raw raw;
    std::memcpy(&raw, row + x * kBytes, kBytes);
    // A keyed pixel loses only its alpha; its colour bits stay in the word.
    out[x] = (Keyed(key, raw) ? 0u : 0xFF000000u) | expand(raw);
  }
}

// Colour of pixel x of a row of any kind (YUY2 takes the chroma of its pair).
Rgb ReadRgb(PixelKind kind, const uint8_t* row, uint32_t x, const PaletteEntry* palette) {
  switch (kind) {
    case PixelKind::kPal8: {
      if (palette == nullptr) return Rgb{};
      const PaletteEntry& e = palette[row[x]];
      return Rgb{e.red, e.green, e.blue};
    }
    case PixelKind::kYuy2: {
      // Pixel 5 is in the pair at byte 8: its luma is byte 2 of the pair (Y1), and it shares bytes
      // 1 and 3 (U and V) with pixel 4.
      const uint8_t* pair = row + (x >> 1) * 4;
      return Yuy2ToRgb(pair[(x & 1) * 2], pair[1], pair[3]);
    }
    default:
      return UnpackRgb(kind, Load(kind, row + x * BytesPerPixel(kind)));
  }
}

// Source coordinate of destination coordinate d for a span of dstLen mapped on
// srcLen, sampling the centre of the destination pixel: floor((2d + 1) *
// srcLen / (2 dstLen)), in 64 bits since the product can pass 2^32.
int32_t SourceOf(int64_t d, int64_t srcLen, int64_t dstLen) {
  // Stretching 2 to 4 gives 0, 0, 1, 1; shrinking 4 to 2 gives 1, 3. For d in [0, dstLen) the
  // result stays below srcLen. The division truncates, so d must not be negative, and dstLen must
  // not be 0; BlitPixels ensures both by visiting only pixels of a non-empty clipped rectangle.
  return static_cast<int32_t>((2 * d + 1) * srcLen / (2 * dstLen));
}

}  // namespace

PixelKind ClassifyFormat(const PixelFormat& f) {
  // A FOURCC decides alone; bit count and masks are not looked at.
  if (f.flags & DDPF_FOURCC)
    return f.fourCc == kFourCcYuy2 ? PixelKind::kYuy2 : PixelKind::kUnknown;
  if (f.flags & DDPF_PALETTEINDEXED8)
    return f.rgbBitCount == 8 ? PixelKind::kPal8 : PixelKind::kUnknown;
  if (!(f.flags & DDPF_RGB)) return PixelKind::kUnknown;
  // 8-bit RGB without the palette flag still counts as palettised. For the deeper formats below,
  // the masks must match exactly, so swapped red and blue give kUnknown.
  if (f.rgbBitCount == 8) return PixelKind::kPal8;
  if (f.rgbBitCount == 16 && f.redMask == 0x7C00 && f.greenMask == 0x03E0 && f.blueMask == 0x001F)
    return PixelKind::kRgb555;
  if (f.rgbBitCount == 16 && f.redMask == 0xF800 && f.greenMask == 0x07E0 && f.blueMask == 0x001F)
    return PixelKind::kRgb565;
  if (f.rgbBitCount == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF)
    return PixelKind::kXrgb8888;
  return PixelKind::kUnknown;
}

// The inverse of ClassifyFormat for each stored kind: classifying the result gives the same kind
// back. kUnknown returns a default-constructed format.
PixelFormat FormatOf(PixelKind kind) {
  PixelFormat f;
  switch (kind) {
    case PixelKind::kPal8:
      f.flags = DDPF_RGB | DDPF_PALETTEINDEXED8;
      f.rgbBitCount = 8;
      break;
    case PixelKind::kRgb555:
      f = PixelFormat{DDPF_RGB, 0, 16, 0x7C00, 0x03E0, 0x001F};
      break;
    case PixelKind::kRgb565:
      f = PixelFormat{DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F};
      break;
    case PixelKind::kXrgb8888:
      f = PixelFormat{DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF};
      break;
    case PixelKind::kYuy2:
      f = PixelFormat{DDPF_FOURCC, kFourCcYuy2, 16, 0, 0, 0};
      break;
    case PixelKind::kUnknown:
      break;
  }
  return f;
}

uint32_t BytesPerPixel(PixelKind kind) {
  switch (kind) {
    case PixelKind::kPal8:
      return 1;
    case PixelKind::kXrgb8888:
      return 4;
    case PixelKind::kUnknown:
      // FillPixels relies on this 0 to leave unknown formats alone.
      return 0;
    default:
      return 2;
  }
}

uint32_t RowBytes(PixelKind kind, uint32_t width) {
  // Rounds an odd width up to a whole pair: 5 pixels take 3 pairs, 12 bytes rather than 10.
  if (kind == PixelKind::kYuy2) return (width + 1) / 2 * 4;
  return width * BytesPerPixel(kind);
}

PixelKind KindOfDepth(uint32_t bits) {
  switch (bits) {
    case 8:
      return PixelKind::kPal8;
    case 15:
      return PixelKind::kRgb555;
    case 16:
      return PixelKind::kRgb565;
    case 32:
      return PixelKind::kXrgb8888;
    default:
      return PixelKind::kUnknown;
  }
}

// Palettised and YUY2 values come out black here, as they need a palette or their pair; ReadRgb
// handles those kinds before calling this.
Rgb UnpackRgb(PixelKind kind, uint32_t p) {
  uint32_t v = 0;
  switch (kind) {
    case PixelKind::kRgb555:
      v = Expand555(p);
      break;
    case PixelKind::kRgb565:
      v = Expand565(p);
      break;
    case PixelKind::kXrgb8888:
      v = p;
      break;
    default:
      break;
  }
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Level 200 packs to the 5-bit 25, which UnpackRgb widens to 206. The other way round nothing is
// lost: a widened field keeps its own bits on top, so packing it again gives the same field.
uint32_t PackRgb(PixelKind kind, Rgb c) {
  switch (kind) {
    case PixelKind::kRgb555:
      return static_cast<uint32_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
    case PixelKind::kRgb565:
      return static_cast<uint32_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
    case PixelKind::kXrgb8888:
      return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    default:
      return 0;
  }
}

Rgb Yuy2ToRgb(uint8_t y, uint8_t u, uint8_t v) {
  // 16.16 coefficients: 1.402, 0.344136, 0.714136, 1.772; d in [-128, 127]
  // keeps every product within 2^24.
  const int32_t du = u - 128, dv = v - 128;
  // 32768 is half of 2^16, so the shift rounds to nearest. With v = 228, dv = 100 adds 140; y =
  // 200 then gives 340, clamped to 255. With u = v = 128 all three levels equal y.
  const int32_t r = y + ((91881 * dv + 32768) >> 16);
  const int32_t g = y + ((-22554 * du - 46802 * dv + 32768) >> 16);
  const int32_t b = y + ((116130 * du + 32768) >> 16);
  return Rgb{Clamp255(r), Clamp255(g), Clamp255(b)};
}

void ConvertToArgb(const PixelView& src, const PaletteEntry* palette, const ColourKey& key,
                   uint32_t* out, uint32_t stride) {
  if (stride == 0) stride = src.width;
  uint32_t lut[256];
  if (src.kind == PixelKind::kPal8) {
    // Palette and key are settled once per index, so the row look-ups need neither. The key is
    // matched against the index, not the colour: another index with the same colour stays opaque.
    for (uint32_t i = 0; i < 256; ++i) {
      lut[i] = palette == nullptr
                   ? 0xFF000000u
                   : 0xFF000000u | static_cast<uint32_t>(palette[i].red) << 16 |
                         static_cast<uint32_t>(palette[i].green) << 8 | palette[i].blue;
      if (Keyed(key, i)) lut[i] &= 0x00FFFFFFu;
    }
  }
  const bool simd = SimdEnabled();
  for (uint32_t y = 0; y < src.height; ++y) {
    // The cast keeps the product signed; unsigned y times a negative pitch would otherwise wrap to
    // a large offset.
    const uint8_t* row = src.base + static_cast<int64_t>(y) * src.pitch;
    uint32_t* o = out + static_cast<size_t>(y) * stride;
    switch (src.kind) {
      case PixelKind::kPal8:
        if (simd) {
          pixel_rows::LookUpPal8Simd(row, lut, o, src.width);
        } else {
          pixel_rows::LookUpPal8Scalar(row, lut, o, src.width);
        }
        break;
      case PixelKind::kYuy2:
        // The key is not consulted for YUY2, so these words are always opaque.
        for (uint32_t x = 0; x < src.width; ++x) {
          const Rgb c = ReadRgb(src.kind, row, x, nullptr);
          o[x] = 0xFF000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
                 c.b;
        }
        break;
      case PixelKind::kXrgb8888:
        // The mask keeps the pixel's unused top byte out of the alpha.
        ConvertRow<4>(row, o, src.width, key, [](uint32_t raw) { return raw & 0xFFFFFFu; });
        break;
      case PixelKind::kRgb565:
      case PixelKind::kRgb555: {
        const bool rgb565 = src.kind == PixelKind::kRgb565;
        // Tested before simd because the pixel_rows forms take no key.
        if (key.active) {
          if (rgb565) {
            ConvertRow<2>(row, o, src.width, key, [](uint32_t raw) { return Expand565(raw); });
          } else {
            ConvertRow<2>(row, o, src.width, key, [](uint32_t raw) { return Expand555(raw); });
          }
        } else if (simd) {
          pixel_rows::ExpandRgb16Simd(rgb565, row, o, src.width);
        } else {
          pixel_rows::ExpandRgb16Scalar(rgb565, row, o, src.width);
        }
        break;
      }
      case PixelKind::kUnknown:
        std::fill(o, o + src.width, 0xFF000000u);
        break;
    }
  }
}

namespace pixel_rows {

// The default ColourKey is inactive, so ConvertRow runs its blocks of 8. The SIMD form also calls
// this for the pixels left over at a row's end, so both must give identical words.
void ExpandRgb16Scalar(bool rgb565, const uint8_t* row, uint32_t* out, uint32_t width) {
  if (rgb565) {
    ConvertRow<2>(row, out, width, ColourKey{}, [](uint32_t raw) { return Expand565(raw); });
  } else {
    ConvertRow<2>(row, out, width, ColourKey{}, [](uint32_t raw) { return Expand555(raw); });
  }
}

void LookUpPal8Scalar(const uint8_t* row, const uint32_t* lut, uint32_t* out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) out[x] = lut[row[x]];
}

#ifndef KINEMOR_HAVE_HWY
// Without Highway the SIMD forms are the scalar ones.
void ExpandRgb16Simd(bool rgb565, const uint8_t* row, uint32_t* out, uint32_t width) {
  // These two are defined here only when sdl_pixels_simd.cpp compiles to nothing, so each has
  // exactly one definition in either build.
  ExpandRgb16Scalar(rgb565, row, out, width);
}
void LookUpPal8Simd(const uint8_t* row, const uint32_t* lut, uint32_t* out, uint32_t width) {
  LookUpPal8Scalar(row, lut, out, width);
}
#endif

}  // namespace pixel_rows

void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  // 5000 bytes go as 2048, 2048 and 904; exactly 2048 skip the loop and go in the last call.
  while (n > kCopyPieceBytes) {
    std::memcpy(dst, src, kCopyPieceBytes);
    dst += kCopyPieceBytes;
    src += kCopyPieceBytes;
    n -= kCopyPieceBytes;
  }
  std::memcpy(dst, src, n);
}

bool RectIsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Changes r even when it returns false. The minimums are taken in signed 64 bits, so a negative
// right edge stays negative and the rectangle ends up empty.
bool ClipRect(Rect* r, uint32_t width, uint32_t height) {
  r->left = std::max(r->left, 0);
  r->top = std::max(r->top, 0);
  r->right = static_cast<int32_t>(std::min<int64_t>(r->right, width));
  r->bottom = static_cast<int32_t>(std::min<int64_t>(r->bottom, height));
  return !RectIsEmpty(*r);
}

void FillPixels(const PixelView& dst, const Rect& r, uint32_t colour) {
  // Only the 2-byte size of 5-6-5 matters here; the colour is not converted. On YUY2 the low byte
  // is luma and the high byte lands on U and V in turn, so 0x8010 gives a neutral grey of luma 16.
  const PixelKind kind = dst.kind == PixelKind::kYuy2 ? PixelKind::kRgb565 : dst.kind;
  const uint32_t bpp = BytesPerPixel(kind);
  // Must come before the byte count: a negative width would become a huge size_t.
  if (bpp == 0 || RectIsEmpty(r)) return;
  // The first row pixel by pixel, the others copied from it (a screen is
  // cleared at every mode change).
  const size_t bytes = static_cast<size_t>(r.right - r.left) * bpp;
  uint8_t* first = dst.base + static_cast<int64_t>(r.top) * dst.pitch + r.left * bpp;
  if (bpp == 1) {
    std::memset(first, static_cast<uint8_t>(colour), bytes);
  } else {
    for (int32_t x = r.left; x < r.right; ++x)
      Store(kind, first + static_cast<size_t>(x - r.left) * bpp, colour);
  }
  // The first row must be complete by now, since each later row is copied from it.
  for (int32_t y = r.top + 1; y < r.bottom; ++y)
    CopyBytes(dst.base + static_cast<int64_t>(y) * dst.pitch + r.left * bpp, first, bytes);
}

Result BlitPixels(const PixelView& src, const Rect& srcRect, const PixelView& dst,
                  const Rect& dstRect, const PaletteEntry* palette) {
  const bool sameKind = src.kind == dst.kind;
  if (!sameKind && (dst.kind == PixelKind::kPal8 || dst.kind == PixelKind::kYuy2))
    return DDERR_UNSUPPORTED;
  // dstRect itself stays unclipped, because the scale and the sample positions are measured from
  // it. With 10 source pixels on -10 to 10, column 0 is d = 10 and samples source pixel 21 * 10 /
  // 40 = 5, not 0.
  Rect clip = dstRect;
  if (!ClipRect(&clip, dst.width, dst.height)) return kOk;
  const int64_t srcW = srcRect.right - srcRect.left, srcH = srcRect.bottom - srcRect.top;
  const int64_t dstW = static_cast<int64_t>(dstRect.right) - dstRect.left;
  const int64_t dstH = static_cast<int64_t>(dstRect.bottom) - dstRect.top;
  const bool scaled = srcW != dstW || srcH != dstH;

  // YUY2 is left out because a shift by an odd number of pixels would put U bytes where V belongs;
  // the loop below places luma and chroma separately.
  if (sameKind && !scaled && src.kind != PixelKind::kYuy2) {
    const uint32_t bpp = BytesPerPixel(src.kind);
    const size_t bytes = static_cast<size_t>(clip.right - clip.left) * bpp;
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
      const int64_t sy = srcRect.top + (y - dstRect.top);
      const int64_t sx = srcRect.left + (clip.left - dstRect.left);
      std::memcpy(dst.base + static_cast<int64_t>(y) * dst.pitch + clip.left * bpp,
                  src.base + sy * src.pitch + sx * bpp, bytes);
    }
    return kOk;
  }

  for (int32_t y = clip.top; y < clip.bottom; ++y) {
    const int32_t sy = srcRect.top + SourceOf(y - dstRect.top, srcH, dstH);
    const uint8_t* srow = src.base + static_cast<int64_t>(sy) * src.pitch;
    uint8_t* drow = dst.base + static_cast<int64_t>(y) * dst.pitch;
    if (dst.kind == PixelKind::kYuy2) {
      // Each destination pixel takes its luma from the source pixel it samples
      // and the pair's chroma from the sample of the pair's first pixel.
      for (int32_t x = clip.left; x < clip.right; ++x) {
        const int32_t sx = srcRect.left + SourceOf(x - dstRect.left, srcW, dstW);
        uint8_t* dpair = drow + (x >> 1) * 4;
        dpair[(x & 1) * 2] = srow[(sx >> 1) * 4 + (sx & 1) * 2];
        // The second test serves a clip that starts on an odd column, whose pair would otherwise
        // keep its old chroma. The pair's first pixel, outside the rectangle, then takes on the
        // new chroma too.
        if ((x & 1) == 0 || x == clip.left) {
          dpair[1] = srow[(sx >> 1) * 4 + 1];
          dpair[3] = srow[(sx >> 1) * 4 + 3];
        }
      }
    } else if (sameKind) {
      const uint32_t bpp = BytesPerPixel(dst.kind);
      for (int32_t x = clip.left; x < clip.right; ++x) {
        const int32_t sx = srcRect.left + SourceOf(x - dstRect.left, srcW, dstW);
        // Raw bytes are copied, so palette indices stay as they are and the palette is not needed.
        std::memcpy(drow + x * bpp, srow + sx * bpp, bpp);
      }
    } else {
      const uint32_t bpp = BytesPerPixel(dst.kind);
      for (int32_t x = clip.left; x < clip.right; ++x) {
        const int32_t sx = srcRect.left + SourceOf(x - dstRect.left, srcW, dstW);
        // Passes through 8-bit levels, so going to narrower fields truncates: 5-6-5 to 5-5-5 drops
        // green's lowest bit.
        Store(dst.kind, drow + x * bpp, PackRgb(dst.kind, ReadRgb(src.kind, srow, sx, palette)));
      }
    }
  }
  return kOk;
}

}  // namespace kinemor
