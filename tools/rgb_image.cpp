// The encoding tools' picture scaler: separable, with fixed-point weights.
#include "tools/rgb_image.h"

#include <algorithm>

namespace kinemor::tool {
namespace {

constexpr int32_t kWeightBits = 12;  // the weights of one output sample add up to 4096
constexpr int32_t kWeightOne = 1 << kWeightBits;

struct Tap {
  int32_t source;
  int32_t weight;
};

// Per output position, the source samples and their weights.
std::vector<std::vector<Tap>> Taps(int32_t from, int32_t to) {
  std::vector<std::vector<Tap>> taps(to);
  for (int32_t x = 0; x < to; ++x) {
    std::vector<Tap>& t = taps[x];
    if (to < from) {
      // Area: output x covers [x from, (x + 1) from) in units of 1/to of a source sample.
      const int64_t lo = static_cast<int64_t>(x) * from, hi = lo + from;
      for (int64_t i = lo / to; i * to < hi; ++i) {
        const int64_t overlap = std::min(hi, (i + 1) * to) - std::max(lo, i * to);
        t.push_back({static_cast<int32_t>(i), static_cast<int32_t>(overlap * kWeightOne / from)});
      }
    } else {
      // Bilinear, centres aligned: the source position (x + 1/2) from / to - 1/2,
      // in 1/4096 steps, clamped to the edges.
      const int64_t p = std::max<int64_t>(
          0, ((2 * static_cast<int64_t>(x) + 1) * from - to) * kWeightOne / (2 * to));
      const int32_t i0 = std::min(static_cast<int32_t>(p >> kWeightBits), from - 1);
      const int32_t i1 = std::min(i0 + 1, from - 1);
      const int32_t f = static_cast<int32_t>(p & (kWeightOne - 1));
      t.push_back({i0, kWeightOne - f});
      if (f != 0) t.push_back({i1, f});
    }
    // Rounding leaves the sum a little short: the largest tap takes the rest.
    int32_t sum = 0;
    for (const Tap& tap : t) sum += tap.weight;
    std::max_element(t.begin(), t.end(), [](const Tap& a, const Tap& b) {
      return a.weight < b.weight;
    })->weight += kWeightOne - sum;
  }
  return taps;
}

}  // namespace

void ScaleImage(const RgbImage& src, int32_t width, int32_t height, RgbImage* out) {
  if (src.width == width && src.height == height) {
    *out = src;
    return;
  }
  const auto columns = Taps(src.width, width);
  const auto rows = Taps(src.height, height);
  // Horizontal pass: samples times 4096.
  std::vector<uint32_t> wide(static_cast<size_t>(width) * src.height * 3);
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* in = src.rgb.data() + static_cast<size_t>(y) * src.width * 3;
    uint32_t* o = wide.data() + static_cast<size_t>(y) * width * 3;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (const Tap& t : columns[x]) {
        for (int c = 0; c < 3; ++c)
          sum[c] += in[3 * t.source + c] * static_cast<uint32_t>(t.weight);
      }
      for (int c = 0; c < 3; ++c) o[3 * x + c] = sum[c];
    }
  }
  out->width = width;
  out->height = height;
  out->rgb.resize(static_cast<size_t>(width) * height * 3);
  const size_t rowValues = static_cast<size_t>(width) * 3;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* o = out->rgb.data() + y * rowValues;
    for (size_t i = 0; i < rowValues; ++i) {
      uint64_t sum = 0;  // up to 255 * 2^24
      for (const Tap& t : rows[y])
        sum += static_cast<uint64_t>(wide[t.source * rowValues + i]) * t.weight;
      o[i] = static_cast<uint8_t>(std::min<uint64_t>((sum + (1u << 23)) >> 24, 255));
    }
  }
}

}  // namespace kinemor::tool
