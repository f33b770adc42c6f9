// Helpers for the FEH tests: display formats, a decoder context, guarded
// destinations, generated pictures and picture-buffer access.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/output_target.h"
#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/feh/feh.h"
#include "codecs/feh/feh_encoder.h"
#include "codecs/feh/feh_internal.h"
#include "tests/support/guarded_target.h"

namespace kinemor::feh_test {

using Format = DisplayFormat;

// A movie's decoding state for one display format, colour tables built.
class Decoder {
 public:
  explicit Decoder(const Format& f = kRgb565) : format(f) { UseFormat(f, &desc, &ctx); }
  ~Decoder() { FehReleaseBuffers(&ctx); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void Decode(const std::vector<uint8_t>& payload, int32_t frameType, const OutputTarget& t) {
    FehDecodeFrame(&ctx, payload.data(), static_cast<int32_t>(payload.size()), t, frameType);
  }
  void Decode(const std::vector<uint8_t>& payload, int32_t frameType) {
    Decode(payload, frameType, OutputTarget{});
  }

  Format format;
  MovieDesc desc{};
  PlayContext ctx{};
};

// A destination with padBytes of padding after each row and guardRows rows
// (and padBytes) of guard bytes before and after.
class GuardedTarget : public test::GuardedTarget {
 public:
  GuardedTarget(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t padBytes = 20,
                int32_t guardRows = 3)
      : test::GuardedTarget(width, height, bytesPerPixel, padBytes, guardRows, padBytes) {}
};

// Samples of a picture buffer `width` pixels wide.
inline uint8_t Luma(const uint8_t* buffer, int32_t width, int32_t x, int32_t y) {
  return buffer[static_cast<size_t>(y) * 2 * width + (x / 2) * 4 + ((x & 1) ? 2 : 3)];
}
inline uint8_t& LumaRef(uint8_t* buffer, int32_t width, int32_t x, int32_t y) {
  return buffer[static_cast<size_t>(y) * 2 * width + (x / 2) * 4 + ((x & 1) ? 2 : 3)];
}
// Chroma of pixel (x, y): component 1 Cb, 0 Cr.
inline uint8_t Chroma(const uint8_t* buffer, int32_t width, int32_t x, int32_t y, int component) {
  return buffer[static_cast<size_t>(y) * 2 * width + (x / 2) * 4 + component];
}

// A generated scene: a diagonal gradient background with a textured square
// moving by (vx, vy) per frame, everything brightened by `fade` per frame.
inline FehPlanes Scene(int32_t width, int32_t height, int frame, int vx = 3, int vy = 1,
                       int fade = 0) {
  FehPlanes p;
  p.width = width;
  p.height = height;
  p.y.resize(static_cast<size_t>(width) * height);
  p.cb.resize(static_cast<size_t>(width / 2) * (height / 2));
  p.cr.resize(p.cb.size());
  const int32_t sx = 8 + vx * frame, sy = 6 + vy * frame, size = 20;
  auto clamp7 = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 127 ? 127 : v); };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int v = 20 + (x + y) * 60 / (width + height);
      if (x >= sx && x < sx + size && y >= sy && y < sy + size) {
        const int u = x - sx, w = y - sy;
        v = 70 + static_cast<int>(25 * std::sin(u * 0.7) * std::cos(w * 0.5));
      }
      p.y[static_cast<size_t>(y) * width + x] = clamp7(v + fade * frame);
    }
  }
  for (int32_t y = 0; y < height / 2; ++y) {
    for (int32_t x = 0; x < width / 2; ++x) {
      const bool inside = 2 * x >= sx && 2 * x < sx + size && 2 * y >= sy && 2 * y < sy + size;
      const size_t i = static_cast<size_t>(y) * (width / 2) + x;
      p.cb[i] = clamp7(inside ? 40 : 64 + (x * 20) / width);
      p.cr[i] = clamp7(inside ? 90 : 60 + (y * 16) / height);
    }
  }
  return p;
}

// Channel values of a display pixel (8-bit scale).
inline void Channels(const Format& f, uint32_t pixel, int out[3]) {
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = (pixel >> f.shifts[c]) & ((1u << f.bits[c]) - 1);
    out[c] = static_cast<int>(v << (8 - f.bits[c]));
  }
}

// PSNR over the three channels of two renderings of the same size.
inline double Psnr(const Format& f, GuardedTarget& a, GuardedTarget& b, int32_t width,
                   int32_t height) {
  double sum = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int ca[3], cb[3];
      Channels(f, a.Pixel(x, y), ca);
      Channels(f, b.Pixel(x, y), cb);
      for (int c = 0; c < 3; ++c) sum += (ca[c] - cb[c]) * (ca[c] - cb[c]);
    }
  }
  const double mse = sum / (3.0 * width * height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Renders a picture buffer into a target row by row with the FEH writers.
inline void Render(const Format& f, const std::vector<uint8_t>& buffer, int32_t width,
                   int32_t height, GuardedTarget& out) {
  const Decoder colours(f);
  FehChannelTables tables;
  FehBuildChannelTables(&colours.ctx.colour, &tables);
  const OutputTarget t = out.target();
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* row = buffer.data() + static_cast<size_t>(r) * 2 * width;
    uint8_t* dst = t.base + static_cast<size_t>(r) * t.pitch;
    if (f.bytesPerPixel == 2) {
      FehWriteRow16(row, dst, width / 2, tables);
    } else {
      FehWriteRow32(row, dst, width / 2, tables);
    }
  }
}

}  // namespace kinemor::feh_test
