// KRN test helpers: a player record, guarded destinations, generated pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/krn/krn.h"
#include "engine/play_context.h"
#include "video/output_target.h"

namespace kinemor::krn_test {

// Display pixel formats as the output set-up records them.
struct Format {
  const char* name;
  int32_t bitsPerPixel;
  int32_t redBits, greenBits, blueBits;
  int32_t redShift, greenShift, blueShift;
  int32_t bytesPerPixel;  // storage of one display pixel
};
constexpr Format kPal8{"pal8", 8, 0, 0, 0, 0, 0, 0, 1};
constexpr Format kRgb565{"rgb565", 16, 5, 6, 5, 11, 5, 0, 2};
constexpr Format kRgb555{"rgb555", 15, 5, 5, 5, 10, 5, 0, 2};
constexpr Format kRgb888{"rgb888", 24, 8, 8, 8, 16, 8, 0, 4};

// A PlayContext with its own MovieDesc; the KRN buffers go with it.
struct Player {
  MovieDesc desc{};
  PlayContext ctx{};
  Player() {
    ctx.desc = &desc;
    desc.gamma = 100;
    ctx.outputMode = OUTPUT_RGB;
  }
  ~Player() { KrnReleaseBuffers(&ctx); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  void SetFormat(const Format& f) {
    desc.bitsPerPixel = f.bitsPerPixel;
    desc.redBits = f.redBits;
    desc.greenBits = f.greenBits;
    desc.blueBits = f.blueBits;
    desc.redShift = f.redShift;
    desc.greenShift = f.greenShift;
    desc.blueShift = f.blueShift;
  }
  // The dispatch's order for a key frame; false when the header was refused.
  bool Key(const std::vector<uint8_t>& payload) {
    const int32_t length = static_cast<int32_t>(payload.size());
    if (KrnReadKeyHeader(&ctx, payload.data(), length) != 0) return false;
    KrnDecodeKeyFrame(&ctx, payload.data(), length);
    return true;
  }
  void Inter(const std::vector<uint8_t>& payload) {
    KrnDecodeInterFrame(&ctx, payload.data(), static_cast<int32_t>(payload.size()));
  }
  // The decoded picture, width x height bytes.
  std::vector<uint8_t> Picture() const {
    if (ctx.krnCurrent == nullptr) return {};
    return std::vector<uint8_t>(ctx.krnCurrent,
                                ctx.krnCurrent + static_cast<size_t>(ctx.krnWidth) * ctx.krnHeight);
  }
};

// A destination of width x height pixels whose rows are padding bytes longer
// than needed, with guard bytes before, between and after the rows.
class GuardedTarget {
 public:
  static constexpr uint8_t kGuard = 0xA5;
  GuardedTarget(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t padding = 20)
      : width_(width),
        height_(height),
        bpp_(bytesPerPixel),
        pitch_(width * bytesPerPixel + padding),
        bytes_(static_cast<size_t>(pitch_) * (height + 2) + 2 * kLead, kGuard) {}

  OutputTarget target() {
    OutputTarget t;
    t.base = bytes_.data() + kLead + pitch_;
    t.pitch = pitch_;
    t.width = width_;
    t.height = height_;
    t.bytesPerPixel = bpp_;
    return t;
  }
  int32_t pitch() const { return pitch_; }
  const uint8_t* Row(int32_t y) const {
    return bytes_.data() + kLead + pitch_ + static_cast<size_t>(y) * pitch_;
  }
  uint32_t Pixel(int32_t x, int32_t y, int32_t bytes) const {
    uint32_t v = 0;
    std::memcpy(&v, Row(y) + static_cast<size_t>(x) * bytes, bytes);
    return v;
  }
  // True when nothing outside bytes [x0, x1) of rows [y0, y1) was written.
  bool UntouchedOutside(int64_t x0, int64_t x1, int32_t y0, int32_t y1) const {
    const uint8_t* base = Row(0);
    for (size_t i = 0; i < bytes_.size(); ++i) {
      const int64_t rel = static_cast<int64_t>(i) - (base - bytes_.data());
      const int64_t row = rel >= 0 ? rel / pitch_ : -1;
      const int64_t col = rel >= 0 ? rel % pitch_ : -1;
      const bool inside = rel >= 0 && row >= y0 && row < y1 && col >= x0 && col < x1;
      if (!inside && bytes_[i] != kGuard) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kLead = 64;
  int32_t width_, height_, bpp_, pitch_;
  std::vector<uint8_t> bytes_;
};

// Generated palettised pictures.
inline std::vector<uint8_t> NoisePicture(int32_t w, int32_t h, uint32_t seed,
                                         int32_t colours = 256) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(static_cast<size_t>(w) * h);
  for (auto& v : p) v = static_cast<uint8_t>(rng() % colours);
  return p;
}

// Flat areas, stripes, a gradient and a noisy band: material for every token form.
inline std::vector<uint8_t> MixedPicture(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t v;
      if (y < h / 4) {
        v = static_cast<uint8_t>((x / 8 + y / 8) % 5 + 10);  // checks
      } else if (y < h / 2) {
        v = static_cast<uint8_t>((x + y) & 0xFF);  // gradient
      } else if (y < 3 * h / 4) {
        v = (rng() % 8 == 0) ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(40 + x % 3);
      } else {
        v = static_cast<uint8_t>(rng());
      }
      p[static_cast<size_t>(y) * w + x] = v;
    }
  }
  return p;
}

// A palette of count entries with distinct colours.
inline std::vector<uint8_t> Palette(int32_t count) {
  std::vector<uint8_t> rgb(static_cast<size_t>(count) * 3);
  for (int32_t i = 0; i < count; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(i);
    rgb[3 * i + 1] = static_cast<uint8_t>(255 - i);
    rgb[3 * i + 2] = static_cast<uint8_t>(i * 7);
  }
  return rgb;
}

}  // namespace kinemor::krn_test
