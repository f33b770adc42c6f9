#ifdef KINEMOR_HAVE_SDL

#include "platform/sdl/sdl_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/simd_targets.h"

namespace kinemor {
namespace {

struct RgbCase {
  PixelKind kind;
  uint32_t raw;
  Rgb rgb;
};

TEST(SdlPixels, ExpandsEachFormatToFullRangeLevels) {
  const RgbCase cases[] = {
      {PixelKind::kRgb565, 0xF800, {255, 0, 0}},
      {PixelKind::kRgb565, 0x07E0, {0, 255, 0}},
      {PixelKind::kRgb565, 0x001F, {0, 0, 255}},
      {PixelKind::kRgb565, 0x8410, {132, 130, 132}},  // top bits repeated below
      {PixelKind::kRgb565, 0x0821, {8, 4, 8}},
      {PixelKind::kRgb555, 0x7C00, {255, 0, 0}},
      {PixelKind::kRgb555, 0x03E0, {0, 255, 0}},
      {PixelKind::kRgb555, 0x4210, {132, 132, 132}},
      {PixelKind::kRgb555, 0x8000, {0, 0, 0}},  // the unused top bit
      {PixelKind::kXrgb8888, 0xFF123456, {0x12, 0x34, 0x56}},
  };
  for (const RgbCase& c : cases) {
    const Rgb got = UnpackRgb(c.kind, c.raw);
    EXPECT_EQ(got.r, c.rgb.r) << std::hex << c.raw;
    EXPECT_EQ(got.g, c.rgb.g) << std::hex << c.raw;
    EXPECT_EQ(got.b, c.rgb.b) << std::hex << c.raw;
    const uint32_t used = c.kind == PixelKind::kRgb555   ? 0x7FFF
                          : c.kind == PixelKind::kRgb565 ? 0xFFFF
                                                         : 0xFFFFFF;
    EXPECT_EQ(PackRgb(c.kind, got), c.raw & used) << std::hex << c.raw;
  }
}

TEST(SdlPixels, ConvertsFullRangeYcbcr) {
  struct YuvCase {
    uint8_t y, u, v;
    Rgb rgb;
  };
  const YuvCase cases[] = {
      {128, 128, 128, {128, 128, 128}}, {0, 128, 128, {0, 0, 0}}, {255, 128, 128, {255, 255, 255}},
      {76, 85, 255, {254, 0, 0}},   // red: 76 + 1.402 * 127 = 254.1
      {150, 44, 21, {0, 255, 1}},   // green: G = 150 + 28.9 + 76.4, clamped
      {29, 255, 107, {0, 0, 254}},  // blue: B = 29 + 1.772 * 127 = 254.0
  };
  for (const YuvCase& c : cases) {
    const Rgb got = Yuy2ToRgb(c.y, c.u, c.v);
    EXPECT_EQ(got.r, c.rgb.r) << int{c.y} << " " << int{c.u} << " " << int{c.v};
    EXPECT_EQ(got.g, c.rgb.g) << int{c.y} << " " << int{c.u} << " " << int{c.v};
    EXPECT_EQ(got.b, c.rgb.b) << int{c.y} << " " << int{c.u} << " " << int{c.v};
  }
}

// A destination with guard bytes after every row and below the last.
struct Guarded {
  static constexpr uint8_t kGuard = 0xA5;
  Guarded(PixelKind kind, uint32_t w, uint32_t h)
      : bytes(size_t{RowBytes(kind, w) + 8} * (h + 1), kGuard) {
    view = PixelView{bytes.data(), static_cast<int32_t>(RowBytes(kind, w) + 8), w, h, kind};
  }
  bool GuardsIntact() const {
    const size_t row = RowBytes(view.kind, view.width);
    for (uint32_t y = 0; y <= view.height; ++y) {
      for (size_t x = (y < view.height ? row : 0); x < static_cast<size_t>(view.pitch); ++x)
        if (bytes[y * view.pitch + x] != kGuard) return false;
    }
    return true;
  }
  uint16_t At16(uint32_t x, uint32_t y) const {
    const uint8_t* p = bytes.data() + y * view.pitch + x * 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  std::vector<uint8_t> bytes;
  PixelView view;
};

PixelView Packed16(std::vector<uint16_t>* px, uint32_t w, uint32_t h, PixelKind kind) {
  return PixelView{reinterpret_cast<uint8_t*>(px->data()), static_cast<int32_t>(w * 2), w, h, kind};
}

TEST(SdlPixels, CopiesBytesInPiecesExactly) {
  // Around the piece size, and at offsets that put the destination just past
  // the source, where a single memcpy would take its slow path.
  const size_t sizes[] = {0, 1, kCopyPieceBytes - 1, kCopyPieceBytes, kCopyPieceBytes + 1,
                          2 * kCopyPieceBytes + 517};
  std::vector<uint8_t> src(3 * kCopyPieceBytes + 64), dst(src.size() + 64);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  for (const size_t n : sizes) {
    for (const size_t offset : {size_t{0}, size_t{8}, size_t{16}, size_t{33}}) {
      std::fill(dst.begin(), dst.end(), uint8_t{0xEE});
      CopyBytes(dst.data() + offset, src.data() + 5, n);
      for (size_t i = 0; i < dst.size(); ++i) {
        const bool inside = i >= offset && i < offset + n;
        ASSERT_EQ(dst[i], inside ? src[5 + i - offset] : 0xEE) << n << " at " << offset << ", " << i;
      }
    }
  }
}

TEST(SdlPixels, StretchesByNearestPixelAndClipsAtTheEdges) {
  // 2x2 source doubled to 4x4, placed one pixel up and left of the
  // destination's corner: the first row and column fall outside.
  std::vector<uint16_t> src = {0x0001, 0x0002, 0x0003, 0x0004};
  Guarded dst(PixelKind::kRgb565, 4, 4);
  FillPixels(dst.view, Rect{0, 0, 4, 4}, 0);
  ASSERT_EQ(BlitPixels(Packed16(&src, 2, 2, PixelKind::kRgb565), Rect{0, 0, 2, 2}, dst.view,
                       Rect{-1, -1, 3, 3}, nullptr),
            kOk);
  const uint16_t want[4][4] = {{1, 2, 2, 0}, {3, 4, 4, 0}, {3, 4, 4, 0}, {0, 0, 0, 0}};
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(dst.At16(x, y), want[y][x]) << x << "," << y;
  EXPECT_TRUE(dst.GuardsIntact());

  // Shrinking samples pixel centres: 4 columns onto 2 take columns 1 and 3.
  std::vector<uint16_t> wide = {10, 11, 12, 13};
  Guarded narrow(PixelKind::kRgb565, 2, 1);
  ASSERT_EQ(BlitPixels(Packed16(&wide, 4, 1, PixelKind::kRgb565), Rect{0, 0, 4, 1}, narrow.view,
                       Rect{0, 0, 2, 1}, nullptr),
            kOk);
  EXPECT_EQ(narrow.At16(0, 0), 11);
  EXPECT_EQ(narrow.At16(1, 0), 13);
  EXPECT_TRUE(narrow.GuardsIntact());
}

TEST(SdlPixels, ConvertsBetweenFormatsWhileBlitting) {
  // 5-6-5 white and pure red into 5-5-5.
  std::vector<uint16_t> src = {0xFFFF, 0xF800};
  Guarded dst(PixelKind::kRgb555, 2, 1);
  ASSERT_EQ(BlitPixels(Packed16(&src, 2, 1, PixelKind::kRgb565), Rect{0, 0, 2, 1}, dst.view,
                       Rect{0, 0, 2, 1}, nullptr),
            kOk);
  EXPECT_EQ(dst.At16(0, 0), 0x7FFF);
  EXPECT_EQ(dst.At16(1, 0), 0x7C00);
  EXPECT_TRUE(dst.GuardsIntact());

  // Palettised through the palette into 5-6-5.
  PaletteEntry palette[256] = {};
  palette[3] = PaletteEntry{255, 0, 255, 0};
  uint8_t index[1] = {3};
  Guarded rgb(PixelKind::kRgb565, 1, 1);
  ASSERT_EQ(BlitPixels(PixelView{index, 1, 1, 1, PixelKind::kPal8}, Rect{0, 0, 1, 1}, rgb.view,
                       Rect{0, 0, 1, 1}, palette),
            kOk);
  EXPECT_EQ(rgb.At16(0, 0), 0xF81F);

  // YUY2 grey pair into 5-6-5: Y 128 gives level 128 in every channel.
  uint8_t yuy2[4] = {128, 128, 128, 128};
  Guarded grey(PixelKind::kRgb565, 2, 1);
  ASSERT_EQ(BlitPixels(PixelView{yuy2, 4, 2, 1, PixelKind::kYuy2}, Rect{0, 0, 2, 1}, grey.view,
                       Rect{0, 0, 2, 1}, nullptr),
            kOk);
  EXPECT_EQ(grey.At16(0, 0), 0x8410);
  EXPECT_EQ(grey.At16(1, 0), 0x8410);
  EXPECT_TRUE(grey.GuardsIntact());

  // No conversion into a palette or into YUY2.
  EXPECT_EQ(BlitPixels(Packed16(&src, 2, 1, PixelKind::kRgb565), Rect{0, 0, 1, 1},
                       PixelView{index, 1, 1, 1, PixelKind::kPal8}, Rect{0, 0, 1, 1}, nullptr),
            DDERR_UNSUPPORTED);
  EXPECT_EQ(BlitPixels(Packed16(&src, 2, 1, PixelKind::kRgb565), Rect{0, 0, 2, 1},
                       PixelView{yuy2, 4, 2, 1, PixelKind::kYuy2}, Rect{0, 0, 2, 1}, nullptr),
            DDERR_UNSUPPORTED);
}

TEST(SdlPixels, ScalesYuy2KeepingEachPairsChroma) {
  // Two pairs: (Y 10, 20; U 1, V 2) and (Y 30, 40; U 3, V 4), doubled.
  uint8_t src[8] = {10, 1, 20, 2, 30, 3, 40, 4};
  Guarded dst(PixelKind::kYuy2, 8, 1);
  ASSERT_EQ(BlitPixels(PixelView{src, 8, 4, 1, PixelKind::kYuy2}, Rect{0, 0, 4, 1}, dst.view,
                       Rect{0, 0, 8, 1}, nullptr),
            kOk);
  const uint8_t want[16] = {10, 1, 10, 2, 20, 1, 20, 2, 30, 3, 30, 4, 40, 3, 40, 4};
  EXPECT_EQ(std::memcmp(dst.bytes.data(), want, 16), 0);
  EXPECT_TRUE(dst.GuardsIntact());
}

TEST(SdlPixels, KeyedPixelsBecomeTransparent) {
  std::vector<uint16_t> src = {0x0001, 0x0002, 0xFFFF};
  uint32_t out[3] = {};
  ConvertToArgb(Packed16(&src, 3, 1, PixelKind::kRgb565), nullptr, ColourKey{true, 1, 1}, out);
  EXPECT_EQ(out[0], 0x00000008u);  // the key colour, alpha 0
  EXPECT_EQ(out[1], 0xFF000010u);
  EXPECT_EQ(out[2], 0xFFFFFFFFu);
}

// Rows converted in blocks and pixel by pixel give the same words as each pixel
// unpacked alone, at every width around the block size, with and without a key,
// into rows wider than the picture (a texture's pitch) left untouched past it.
TEST(SdlPixels, WholeRowsConvertAsSinglePixelsDo) {
  for (PixelKind kind : {PixelKind::kRgb555, PixelKind::kRgb565, PixelKind::kXrgb8888}) {
    const uint32_t bytes = BytesPerPixel(kind);
    for (uint32_t width : {1u, 7u, 8u, 9u, 17u, 31u}) {
      constexpr uint32_t kRows = 2, kStride = 40;
      std::vector<uint8_t> src(size_t{width} * bytes * kRows);
      for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + width);
      const PixelView view{src.data(), static_cast<int32_t>(width * bytes), width, kRows, kind};
      uint32_t firstRaw = 0;
      std::memcpy(&firstRaw, src.data(), bytes);
      for (const ColourKey key : {ColourKey{}, ColourKey{true, firstRaw, firstRaw}}) {
        std::vector<uint32_t> out(kStride * kRows, 0x12345678u);
        ConvertToArgb(view, nullptr, key, out.data(), kStride);
        for (uint32_t y = 0; y < kRows; ++y) {
          for (uint32_t x = 0; x < kStride; ++x) {
            uint32_t want = 0x12345678u;
            if (x < width) {
              uint32_t raw = 0;
              std::memcpy(&raw, &src[(y * width + x) * bytes], bytes);
              const Rgb c = UnpackRgb(kind, raw);
              const bool keyed = key.active && raw == firstRaw;
              want = (keyed ? 0u : 0xFF000000u) | static_cast<uint32_t>(c.r) << 16 |
                     static_cast<uint32_t>(c.g) << 8 | c.b;
            }
            ASSERT_EQ(out[y * kStride + x], want)
                << "kind " << static_cast<int>(kind) << " width " << width << " at " << x << ","
                << y << (key.active ? " keyed" : "");
          }
        }
      }
    }
  }
}

// The SIMD expansion of 16-bit rows gives the scalar twin's words on random
// pixels and on every field's extremes, at widths around each vector size,
// from odd source addresses, and writes nothing past the row.
TEST(SdlPixels, SimdRowsExpandAsTheScalarOnesDo) {
  std::mt19937 random(565);
  std::vector<uint16_t> pixels(300);
  for (uint16_t& p : pixels) p = static_cast<uint16_t>(random());
  const uint16_t extremes[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x7C00, 0x03E0, 0x8000,
                               0x0821, 0x8410, 0x7BEF, 0xFFDF};
  std::copy(std::begin(extremes), std::end(extremes), pixels.begin());
  std::vector<uint8_t> bytes(pixels.size() * 2 + 1);
  test::ForEachSimdTarget([&] {
    for (const bool rgb565 : {true, false}) {
      for (const size_t shift : {size_t{0}, size_t{1}}) {
        std::memcpy(bytes.data() + shift, pixels.data(), pixels.size() * 2);
        for (const uint32_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 299u}) {
          std::vector<uint32_t> want(width + 4, 0xDEADBEEFu), got(width + 4, 0xDEADBEEFu);
          pixel_rows::ExpandRgb16Scalar(rgb565, bytes.data() + shift, want.data(), width);
          pixel_rows::ExpandRgb16Simd(rgb565, bytes.data() + shift, got.data(), width);
          for (size_t x = 0; x < want.size(); ++x) {
            ASSERT_EQ(got[x], want[x]) << (rgb565 ? "565" : "555") << " width " << width
                                       << " shift " << shift << " at " << x;
          }
        }
      }
    }
  });
}

// The SIMD look-up of palettised rows gives the scalar twin's words for every
// index, at widths around each vector size, from odd source addresses, and
// writes nothing past the row.
TEST(SdlPixels, SimdPaletteRowsLookUpAsTheScalarOnesDo) {
  std::mt19937 random(8);
  uint32_t lut[256];
  for (uint32_t& word : lut) word = static_cast<uint32_t>(random());
  lut[0] = 0x80000000u;  // a top bit set, where a signed index would go wrong
  std::vector<uint8_t> indices(301);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = i < 256 ? static_cast<uint8_t>(255 - i) : static_cast<uint8_t>(random());
  test::ForEachSimdTarget([&] {
    for (const size_t shift : {size_t{0}, size_t{1}}) {
      for (const uint32_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 256u, 300u}) {
        std::vector<uint32_t> want(width + 4, 0xDEADBEEFu), got(width + 4, 0xDEADBEEFu);
        pixel_rows::LookUpPal8Scalar(indices.data() + shift, lut, want.data(), width);
        pixel_rows::LookUpPal8Simd(indices.data() + shift, lut, got.data(), width);
        for (size_t x = 0; x < want.size(); ++x)
          ASSERT_EQ(got[x], want[x]) << "width " << width << " shift " << shift << " at " << x;
      }
    }
  });
}

// Fills reach every pixel of the rectangle, in the view's pixel size, and no
// byte outside it.
TEST(SdlPixels, FillsExactlyTheRectangle) {
  struct FillCase {
    PixelKind kind;
    uint32_t colour;
    uint32_t stored;  // the pixel as read back
  };
  const FillCase cases[] = {
      {PixelKind::kPal8, 0x1234u, 0x34u},
      {PixelKind::kRgb565, 0xABCDEFu, 0xCDEFu},
      {PixelKind::kRgb555, 0x7C1Fu, 0x7C1Fu},
      {PixelKind::kXrgb8888, 0x00123456u, 0x00123456u},
      {PixelKind::kYuy2, 0x80108010u, 0x8010u},  // 16 bits a pixel
  };
  const Rect rects[] = {{1, 2, 6, 5}, {0, 0, 7, 6}, {3, 0, 4, 1}, {2, 2, 2, 4}};
  for (const FillCase& c : cases) {
    for (const Rect& r : rects) {
      Guarded dst(c.kind, 7, 6);
      std::fill(dst.bytes.begin(), dst.bytes.end(), Guarded::kGuard);
      FillPixels(dst.view, r, c.colour);
      const uint32_t bpp = c.kind == PixelKind::kYuy2 ? 2 : BytesPerPixel(c.kind);
      for (uint32_t y = 0; y < dst.view.height; ++y) {
        for (uint32_t x = 0; x < dst.view.width; ++x) {
          const bool inside = static_cast<int32_t>(x) >= r.left &&
                              static_cast<int32_t>(x) < r.right &&
                              static_cast<int32_t>(y) >= r.top && static_cast<int32_t>(y) < r.bottom;
          for (uint32_t i = 0; i < bpp; ++i) {
            const uint8_t want = inside ? static_cast<uint8_t>(c.stored >> (8 * i)) : Guarded::kGuard;
            ASSERT_EQ(dst.bytes[y * dst.view.pitch + x * bpp + i], want)
                << "kind " << static_cast<int>(c.kind) << " at " << x << "," << y;
          }
        }
      }
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
}

}  // namespace
}  // namespace kinemor

#endif  // KINEMOR_HAVE_SDL
