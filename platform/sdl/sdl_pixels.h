// Pixel formats of the SDL display's memory surfaces: conversion to RGB, fills
// and scaling blits between formats.
//
// Everything here works on plain memory and uses no SDL call, so the playback
// thread can draw, blit and convert while only the main thread talks to SDL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"

namespace kinemor {

// The storage formats a surface can have.
enum class PixelKind {
  kUnknown,
  kPal8,      // 1 byte, an index into the surface's (or the display's) palette
  kRgb555,    // 16 bits: 0RRRRRGG GGGBBBBB
  kRgb565,    // 16 bits: RRRRRGGG GGGBBBBB
  kXrgb8888,  // 32 bits: 0x00RRGGBB
  kYuy2,      // 16 bits per pixel, pairs stored as the bytes Y0 U Y1 V
};

// The kind a pixel format describes; kUnknown for masks or codes we do not
// store (24-bit packed RGB, other FOURCCs).
PixelKind ClassifyFormat(const PixelFormat& format);
PixelFormat FormatOf(PixelKind kind);
// Storage bytes of one pixel (2 for YUY2).
uint32_t BytesPerPixel(PixelKind kind);
// Bytes of a row of width pixels before alignment (YUY2 rows hold whole pairs).
uint32_t RowBytes(PixelKind kind, uint32_t width);
// Display depth of a mode ("-8", 15, "-16", "-32") to the primary's format.
PixelKind KindOfDepth(uint32_t bits);

// A view of pixel memory.
struct PixelView {
  uint8_t* base = nullptr;
  int32_t pitch = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  PixelKind kind = PixelKind::kUnknown;
};

// 8-bit levels of one pixel.
struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// Expands 5- and 6-bit fields by repeating their top bits, so that the full
// field maps to 255: 5-bit v -> (v << 3) | (v >> 2).
Rgb UnpackRgb(PixelKind kind, uint32_t pixel);
// Truncates the levels to the format's field widths.
uint32_t PackRgb(PixelKind kind, Rgb rgb);
// Full-range YCbCr (the codecs' own coefficients 1.402, 0.3441, 0.7141, 1.772)
// to RGB, rounded and clamped.
Rgb Yuy2ToRgb(uint8_t y, uint8_t u, uint8_t v);

// A destination colour key: pixels whose raw value lies in [low, high].
struct ColourKey {
  bool active = false;
  uint32_t low = 0;
  uint32_t high = 0;
};

// Converts a whole RGB or palettised view to 0xAARRGGBB words, out[y * stride
// + x] (stride 0: the view's width). Alpha is 0 where the raw pixel matches
// key, else 255. palette: 256 entries for kPal8 (null: all black). YUY2 views
// are converted too.
void ConvertToArgb(const PixelView& src, const PaletteEntry* palette, const ColourKey& key,
                   uint32_t* out, uint32_t stride = 0);

// The 16-bit rows that ConvertToArgb converts without a key, and the
// palettised rows, word for word the same in both forms. The SIMD form
// (Highway, chosen at run time; the scalar one without Highway) serves unless
// the environment sets KINEMOR_SIMD=0.
namespace pixel_rows {
// 5-6-5 (rgb565) or 5-5-5 pixels of row, 2 bytes each, to opaque words.
void ExpandRgb16Scalar(bool rgb565, const uint8_t* row, uint32_t* out, uint32_t width);
void ExpandRgb16Simd(bool rgb565, const uint8_t* row, uint32_t* out, uint32_t width);
// out[x] = lut[row[x]] (lut: 256 words).
void LookUpPal8Scalar(const uint8_t* row, const uint32_t* lut, uint32_t* out, uint32_t width);
void LookUpPal8Simd(const uint8_t* row, const uint32_t* lut, uint32_t* out, uint32_t width);
}  // namespace pixel_rows

// Copies n bytes between buffers that do not overlap, for rows of whole
// screens. glibc copies more than about 2 KiB with `rep movsb`, which on some
// processors (AMD Zen 3 among them) runs at a tenth of its speed when the
// destination lies a few bytes past the source modulo 4096, as a texture's
// memory often does behind a heap buffer; pieces of at most kCopyPieceBytes
// keep to the vector loop, which has no such case.
constexpr size_t kCopyPieceBytes = 2048;
void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n);

// Clips r to [0, width) x [0, height); false when nothing is left.
bool ClipRect(Rect* r, uint32_t width, uint32_t height);
bool RectIsEmpty(const Rect& r);

// Fills r (already inside the view) with the raw colour, masked to the pixel
// size (YUY2: the low 16 bits per pixel).
void FillPixels(const PixelView& dst, const Rect& r, uint32_t colour);

// Copies srcRect of src to dstRect of dst, scaling by nearest neighbour
// (sampling pixel centres) and converting the format. srcRect must lie inside
// src; dstRect may reach outside dst and is clipped, keeping the scale. The two
// views must not overlap. palette: for a kPal8 source going to RGB.
// DDERR_UNSUPPORTED for conversions to kPal8 or to YUY2 from another format.
Result BlitPixels(const PixelView& src, const Rect& srcRect, const PixelView& dst,
                  const Rect& dstRect, const PaletteEntry* palette);

}  // namespace kinemor
