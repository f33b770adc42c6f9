// The demo movies' animation: wavy rainbow bands scrolling sideways, three
// shaded balls bouncing about, and a bar along the bottom with a progress
// strip and the frame number in seven-segment digits. Every picture is drawn
// in one fixed 256-colour palette, so the palettised codec shows it exactly
// and the others get the same picture in RGB. Everything on screen moves by
// whole pixels, so motion search finds exact copies.
#pragma once

#include <cstdint>
#include <vector>

namespace kinemor::tool {

constexpr int32_t kDemoMinWidth = 64;
constexpr int32_t kDemoMinHeight = 48;

class DemoPicture {
 public:
  // Pictures of width x height (at least kDemoMinWidth x kDemoMinHeight) for
  // a movie of `frames` frames (the progress strip is full at the last one).
  DemoPicture(int32_t width, int32_t height, int32_t frames);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // 256 entries of r, g, b.
  const std::vector<uint8_t>& palette() const { return palette_; }

  // Picture `frame` as palette indices, width x height bytes, rows back to
  // back. Depends on the frame number only.
  void Render(int32_t frame, uint8_t* indices) const;
  // Palette indices to r, g, b bytes (3 a pixel, rows back to back).
  void ToRgb(const uint8_t* indices, uint8_t* rgb) const;

 private:
  struct Ball {
    int32_t x0, y0, vx, vy;  // start of the top-left corner, pixels a frame
    int32_t ramp;            // first palette entry of its colour
  };
  void DrawBar(int32_t frame, uint8_t* indices) const;
  void DrawDigit(int32_t digit, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t thick,
                 uint8_t* indices) const;

  int32_t width_, height_, frames_;
  int32_t barHeight_;   // rows of the bottom bar
  int32_t playHeight_;  // rows above it
  int32_t radius_;
  std::vector<uint8_t> palette_;
  std::vector<int32_t> wave_;    // per row: the bands' offset
  std::vector<uint8_t> sprite_;  // (2r + 1)^2 shade levels 1 to 32, 0 outside the ball
  std::vector<Ball> balls_;
};

}  // namespace kinemor::tool
