// KRN test helpers: a player record, guarded destinations, generated pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/output_target.h"
#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/krn/krn.h"
#include "tests/support/guarded_target.h"

namespace kinemor::krn_test {

using Format = DisplayFormat;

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

  void SetFormat(const Format& f) { SetPixelFormat(f, &desc); }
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

// A destination whose rows are padding bytes longer than needed, with a
// guard row and 64 guard bytes before and after the rows.
class GuardedTarget : public test::GuardedTarget {
 public:
  GuardedTarget(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t padding = 20)
      : test::GuardedTarget(width, height, bytesPerPixel, padding, 1, 64) {}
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
