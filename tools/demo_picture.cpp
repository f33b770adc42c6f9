// Drawing of the demo animation in its fixed palette.
#include "tools/demo_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kinemor::tool {
namespace {

// Palette layout: a hue wheel for the background and the progress strip, three
// shading ramps for the balls (dark to a near-white highlight), greys.
constexpr int32_t kHueFirst = 0;
constexpr int32_t kHueCount = 128;
constexpr int32_t kRampFirst = 128;
constexpr int32_t kRampLength = 32;
constexpr int32_t kGreyFirst = 224;
constexpr int32_t kGreyCount = 32;

// Every channel of the palette lies within [kLow, kHigh]: BLW's colour tables
// add up without clamping, so its encoder pulls whole macroblocks towards grey
// where a channel (after the transform's ringing) would leave about
// [11, 244]; with this margin the pictures keep their colour in every codec.
constexpr int32_t kLow = 24;
constexpr int32_t kHigh = 231;

constexpr int32_t kScroll = 3;  // pixels a frame the bands move left
constexpr int32_t kDigits = 4;  // frame number modulo 10,000

// Seven-segment patterns of 0 to 9: bit 0 top, 1 top right, 2 bottom right,
// 3 bottom, 4 bottom left, 5 top left, 6 middle.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// A channel intensity 0 to 1 as a level kLow to kHigh.
uint8_t Level(double v) { return static_cast<uint8_t>(kLow + std::lround((kHigh - kLow) * v)); }

void PutHsv(double h, double s, double v, uint8_t* rgb) {
  h = (h - std::floor(h)) * 6.0;
  const int32_t sector = static_cast<int32_t>(h) % 6;
  const double f = h - std::floor(h);
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r = v, g = t, b = p;
  switch (sector) {
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    case 5:
      r = v, g = p, b = q;
      break;
    default:
      break;
  }
  rgb[0] = Level(r);
  rgb[1] = Level(g);
  rgb[2] = Level(b);
}

// Bounces a coordinate between 0 and span: a triangle wave of period 2 span.
int32_t Reflect(int64_t v, int32_t span) {
  if (span <= 0) return 0;
  const int64_t period = 2 * static_cast<int64_t>(span);
  const int64_t m = ((v % period) + period) % period;
  return static_cast<int32_t>(m <= span ? m : period - m);
}

void FillRect(uint8_t* indices, int32_t stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              uint8_t colour) {
  for (int32_t y = y0; y < y1; ++y) {
    std::memset(indices + static_cast<size_t>(y) * stride + x0, colour,
                static_cast<size_t>(std::max(x1 - x0, 0)));
  }
}

}  // namespace

DemoPicture::DemoPicture(int32_t width, int32_t height, int32_t frames)
    : width_(std::max(width, kDemoMinWidth)),
      height_(std::max(height, kDemoMinHeight)),
      frames_(std::max(frames, 1)) {
  barHeight_ = std::max(12, height_ / 10);
  playHeight_ = height_ - barHeight_;
  radius_ = std::max(4, std::min(width_, playHeight_) / 9);

  palette_.resize(256 * 3);
  for (int32_t i = 0; i < kHueCount; ++i) {
    PutHsv(static_cast<double>(i) / kHueCount, 0.7, 0.95, &palette_[3 * (kHueFirst + i)]);
  }
  const double rampHues[3] = {0.01, 0.33, 0.60};  // red, green, blue
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t j = 0; j < kRampLength; ++j) {
      const double l = (j + 1.0) / kRampLength;
      const double v = 0.1 + 0.9 * std::min(1.0, l / 0.8);
      const double s = l < 0.8 ? 0.9 : 0.9 * (1 - 4 * (l - 0.8));  // towards white on top
      PutHsv(rampHues[r], s, v, &palette_[3 * (kRampFirst + r * kRampLength + j)]);
    }
  }
  for (int32_t j = 0; j < kGreyCount; ++j) {
    std::memset(&palette_[3 * (kGreyFirst + j)], Level(j / (kGreyCount - 1.0)), 3);
  }

  // The bands drift sideways only; their shape down the picture is a slope
  // with a swell, fixed per row.
  wave_.resize(static_cast<size_t>(playHeight_));
  for (int32_t y = 0; y < playHeight_; ++y) {
    wave_[y] = y / 3 + static_cast<int32_t>(std::lround(
                           12 * std::sin(2 * M_PI * 1.5 * y / std::max(playHeight_, 1))));
  }

  // A ball lit from the upper left: diffuse shading over the sphere's normal.
  const int32_t r = radius_, side = 2 * r + 1;
  const double lx = -0.45, ly = -0.55, lz = 0.70;
  const double ln = std::sqrt(lx * lx + ly * ly + lz * lz);
  sprite_.assign(static_cast<size_t>(side) * side, 0);
  for (int32_t dy = -r; dy <= r; ++dy) {
    for (int32_t dx = -r; dx <= r; ++dx) {
      if (dx * dx + dy * dy >= r * r) continue;  // no lone pixels at the poles
      const double nx = dx / (r + 0.5), ny = dy / (r + 0.5);
      const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
      const double diffuse = std::max(0.0, (lx * nx + ly * ny + lz * nz) / ln);
      const double level = std::clamp(0.12 + 0.88 * diffuse, 0.0, 1.0);
      sprite_[static_cast<size_t>(dy + r) * side + (dx + r)] =
          static_cast<uint8_t>(1 + std::lround(level * (kRampLength - 1)));
    }
  }
  balls_ = {
      {width_ / 8, playHeight_ / 6, 3, 2, kRampFirst},
      {width_ / 2, playHeight_ / 2, -2, 3, kRampFirst + kRampLength},
      {3 * width_ / 4, playHeight_ / 4, 3, -3, kRampFirst + 2 * kRampLength},
  };
}

void DemoPicture::Render(int32_t frame, uint8_t* indices) const {
  const int32_t w = width_;
  const int64_t shift = static_cast<int64_t>(kScroll) * frame;
  for (int32_t y = 0; y < playHeight_; ++y) {
    uint8_t* row = indices + static_cast<size_t>(y) * w;
    const int64_t offset = wave_[y];
    for (int32_t x = 0; x < w; ++x) {
      row[x] = static_cast<uint8_t>(kHueFirst + ((((x + shift) >> 1) + offset) & (kHueCount - 1)));
    }
  }

  const int32_t side = 2 * radius_ + 1;
  for (const Ball& b : balls_) {
    const int32_t bx = Reflect(b.x0 + static_cast<int64_t>(b.vx) * frame, w - side);
    const int32_t by = Reflect(b.y0 + static_cast<int64_t>(b.vy) * frame, playHeight_ - side);
    for (int32_t sy = 0; sy < side; ++sy) {
      uint8_t* row = indices + static_cast<size_t>(by + sy) * w + bx;
      const uint8_t* shade = &sprite_[static_cast<size_t>(sy) * side];
      for (int32_t sx = 0; sx < side; ++sx) {
        if (shade[sx] != 0) row[sx] = static_cast<uint8_t>(b.ramp + shade[sx] - 1);
      }
    }
  }
  DrawBar(frame, indices);
}

void DemoPicture::DrawBar(int32_t frame, uint8_t* indices) const {
  const int32_t w = width_, top = playHeight_;
  FillRect(indices, w, 0, top, w, height_, kGreyFirst + 4);
  FillRect(indices, w, 0, top, w, top + 1, kGreyFirst + 20);  // a light edge

  const int32_t margin = std::max(2, barHeight_ / 6);
  const int32_t digitH = barHeight_ - 2 * margin;
  const int32_t digitW = std::max(3, digitH * 5 / 9);
  const int32_t thick = std::max(1, digitH / 7);
  const int32_t gap = std::max(1, digitW / 3);
  const int32_t digitsW = kDigits * digitW + (kDigits - 1) * gap;

  // Progress strip: a rainbow uncovered from the left, full at the last frame.
  const int32_t x0 = margin, x1 = std::max(x0, w - 2 * margin - digitsW);
  const int64_t done = static_cast<int64_t>(x1 - x0) * std::min(frame + 1, frames_) / frames_;
  const int32_t xDone = x0 + static_cast<int32_t>(done);
  FillRect(indices, w, x0, top + margin, x1, height_ - margin, kGreyFirst + 8);
  for (int32_t y = top + margin; y < height_ - margin; ++y) {
    uint8_t* row = indices + static_cast<size_t>(y) * w;
    for (int32_t x = x0; x < xDone; ++x) {
      row[x] = static_cast<uint8_t>(kHueFirst + x * kHueCount / w);
    }
  }

  int32_t n = frame;
  for (int32_t d = kDigits - 1; d >= 0; --d, n /= 10) {
    DrawDigit(n % 10, w - margin - digitsW + d * (digitW + gap), top + margin, digitW, digitH,
              thick, indices);
  }
}

void DemoPicture::DrawDigit(int32_t digit, int32_t x0, int32_t y0, int32_t w, int32_t h,
                            int32_t thick, uint8_t* indices) const {
  const int32_t mid = y0 + (h - thick) / 2;
  const int32_t x1 = x0 + w, y1 = y0 + h;
  const int32_t rects[7][4] = {
      {x0, y0, x1, y0 + thick},           // top
      {x1 - thick, y0, x1, mid + thick},  // top right
      {x1 - thick, mid, x1, y1},          // bottom right
      {x0, y1 - thick, x1, y1},           // bottom
      {x0, mid, x0 + thick, y1},          // bottom left
      {x0, y0, x0 + thick, mid + thick},  // top left
      {x0, mid, x1, mid + thick},         // middle
  };
  // Unlit segments in a dim grey first, then the lit ones in white.
  for (int32_t lit = 0; lit < 2; ++lit) {
    for (int32_t s = 0; s < 7; ++s) {
      if (((kSegments[digit] >> s) & 1) != lit) continue;
      FillRect(indices, width_, rects[s][0], rects[s][1], rects[s][2], rects[s][3],
               static_cast<uint8_t>(lit ? kGreyFirst + kGreyCount - 1 : kGreyFirst + 7));
    }
  }
}

void DemoPicture::ToRgb(const uint8_t* indices, uint8_t* rgb) const {
  const size_t pixels = static_cast<size_t>(width_) * height_;
  for (size_t i = 0; i < pixels; ++i) std::memcpy(rgb + 3 * i, &palette_[3 * indices[i]], 3);
}

}  // namespace kinemor::tool
