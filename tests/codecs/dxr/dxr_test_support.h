// Test support for the DXR decoder: display formats, a decoding harness with
// guarded destinations, generated pictures, pixel readers and PSNR.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/output_target.h"
#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/dct/transform.h"
#include "codecs/dxr/dxr.h"
#include "codecs/dxr/dxr_encoder.h"
#include "tests/support/guarded_target.h"

namespace kinemor::dxr_test {

// A display format and the output mode the decoder writes it in. YUY2
// destinations hold two bytes a pixel whatever the display's RGB layout.
struct Format : DisplayFormat {
  int32_t outputMode;
};

inline constexpr Format kOutRgb888{::kinemor::kRgb888, OUTPUT_RGB};
inline constexpr Format kOutRgb565{::kinemor::kRgb565, OUTPUT_RGB};
inline constexpr Format kOutRgb555{::kinemor::kRgb555, OUTPUT_RGB};
inline constexpr Format kYuy2Overlay{{"yuy2-overlay", {5, 6, 5}, {11, 5, 0}, 16, 2},
                                     OUTPUT_OVERLAY};
inline constexpr Format kYuy2Blit{{"yuy2-blit", {8, 8, 8}, {16, 8, 0}, 24, 2}, OUTPUT_YUY2_BLIT};
inline constexpr Format kAllFormats[] = {kOutRgb888, kOutRgb565, kOutRgb555, kYuy2Overlay, kYuy2Blit};

inline bool IsYuy2(const Format& f) { return f.outputMode != OUTPUT_RGB; }

using test::GuardedTarget;

// A PlayContext and MovieDesc for one display format, with its colour tables.
struct Harness {
  MovieDesc desc{};
  PlayContext ctx{};
  Format format;

  explicit Harness(const Format& f) : format(f) {
    ctx.outputMode = f.outputMode;
    UseFormat(f, &desc, &ctx);
  }

  // Reads the header as the frame dispatch does, then decodes.
  void Decode(const std::vector<uint8_t>& payload, const OutputTarget& target) {
    Decode(payload.data(), static_cast<int32_t>(payload.size()), target);
  }
  void Decode(const uint8_t* payload, int32_t length, const OutputTarget& target) {
    if (length >= 8) {
      desc.movieWidth = static_cast<int16_t>(payload[0] | payload[1] << 8);
      desc.movieHeight = static_cast<int16_t>(payload[2] | payload[3] << 8);
      ctx.frameQuantiser = payload[4];
      ctx.dxrClampOutput = payload[7] & 2;
    }
    DxrDecodeFrame(&ctx, payload, length, target);
  }
};

struct Rgb {
  int r, g, b;
};

// Widens an n-bit channel to 8 bits.
inline int Widen(uint32_t v, int n) {
  if (n >= 8) return static_cast<int>(v);
  return static_cast<int>((v << (8 - n)) | (v >> (2 * n - 8 > 0 ? 2 * n - 8 : 0)));
}

// Pixel (x, y) of an RGB destination, channels widened to 8 bits.
inline Rgb ReadRgb(const GuardedTarget& buf, const Format& f, int32_t x, int32_t y) {
  const uint8_t* p = buf.Row(y) + x * f.bytesPerPixel;
  uint32_t v = 0;
  for (int i = f.bytesPerPixel - 1; i >= 0; --i) v = v << 8 | p[i];
  auto channel = [&](int c) {
    return Widen((v >> f.shifts[c]) & ((1u << f.bits[c]) - 1), f.bits[c]);
  };
  return {channel(0), channel(1), channel(2)};
}

// Luma, Cb, Cr levels of pixel (x, y) of a YUY2 destination.
inline Rgb ReadYuv(const GuardedTarget& buf, int32_t x, int32_t y) {
  const uint8_t* pair = buf.Row(y) + (x / 2) * 4;
  return {pair[x % 2 == 0 ? 0 : 2], pair[1], pair[3]};
}

inline double Psnr(double sumSquares, double count) {
  if (sumSquares == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * count / sumSquares);
}

// A smooth RGB test picture with edges and saturated areas.
inline std::vector<uint8_t> MakeRgbPicture(int32_t width, int32_t height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const double cx = x - width / 2.0, cy = y - height / 2.0;
      const bool disc = cx * cx + cy * cy < (width * width) / 16.0;
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0 + y / 23.0));
      p[1] = static_cast<uint8_t>(255 * y / (height > 1 ? height - 1 : 1));
      p[2] = disc ? 230 : static_cast<uint8_t>(40 + (x * 3) % 160);
    }
  }
  return rgb;
}

inline DxrPicture MakePicture(int32_t width, int32_t height) {
  const std::vector<uint8_t> rgb = MakeRgbPicture(width, height);
  return DxrPictureFromRgb(rgb.data(), width, height, width * 3);
}

// A picture of flat planes.
inline DxrPicture FlatPicture(int32_t width, int32_t height, uint8_t y, uint8_t cb, uint8_t cr) {
  DxrPicture p;
  p.width = width;
  p.height = height;
  p.y.assign(static_cast<size_t>(width) * height, y);
  p.cb.assign(static_cast<size_t>(p.chromaWidth()) * p.chromaHeight(), cb);
  p.cr.assign(p.cb.size(), cr);
  return p;
}

// The picture's exact samples (levels halved) converted by the writers'
// row converters: what a lossless DXR frame would show.
inline void RenderReference(const DxrPicture& pic, const Format& f, GuardedTarget* out) {
  const Harness tables(f);
  OutputTarget t = out->target();
  const RowConverter convert = IsYuy2(f)              ? ConvertRowYuy2
                               : f.bytesPerPixel == 4 ? ConvertRowClamp32
                                                      : ConvertRowClamp16;
  const int32_t pixelBytes = IsYuy2(f) ? 2 : f.bytesPerPixel;
  auto at = [](const std::vector<uint8_t>& plane, int32_t w, int32_t h, int32_t x, int32_t y) {
    x = std::min(x, w - 1);
    y = std::min(y, h - 1);
    return static_cast<int32_t>(plane[static_cast<size_t>(y) * w + x] >> 1);
  };
  for (int32_t my = 0; my < pic.height; my += 16) {
    for (int32_t mx = 0; mx < pic.width; mx += 16) {
      int32_t s[kMacroblockSamples];
      for (int32_t r = 0; r < 16; ++r) {
        for (int32_t c = 0; c < 16; ++c)
          s[16 * r + c] = at(pic.y, pic.width, pic.height, mx + c, my + r);
      }
      for (int32_t r = 0; r < 8; ++r) {
        for (int32_t c = 0; c < 8; ++c) {
          const int32_t cx = mx / 2 + c, cy = my / 2 + r;
          s[kSamplesCb + 8 * r + c] = at(pic.cb, pic.chromaWidth(), pic.chromaHeight(), cx, cy);
          s[kSamplesCr + 8 * r + c] = at(pic.cr, pic.chromaWidth(), pic.chromaHeight(), cx, cy);
        }
      }
      for (int32_t r = 0; r < 16 && my + r < t.height; ++r) {
        uint8_t row[64];
        convert(&tables.ctx.colour, s + 16 * r, s + kSamplesCb + 8 * (r / 2), row);
        const int32_t bytes = std::min<int32_t>(16, t.width - mx) * pixelBytes;
        if (bytes > 0) std::memcpy(t.base + (my + r) * t.pitch + mx * pixelBytes, row, bytes);
      }
    }
  }
}

// PSNR over all channels of two destinations of the same format.
inline double ComparePsnr(const GuardedTarget& a, const GuardedTarget& b, const Format& f) {
  double sum = 0, count = 0;
  for (int32_t y = 0; y < a.height(); ++y) {
    for (int32_t x = 0; x < a.width(); ++x) {
      const Rgb p = IsYuy2(f) ? ReadYuv(a, x, y) : ReadRgb(a, f, x, y);
      const Rgb q = IsYuy2(f) ? ReadYuv(b, x, y) : ReadRgb(b, f, x, y);
      sum += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
      count += 3;
    }
  }
  return Psnr(sum, count);
}

}  // namespace kinemor::dxr_test
