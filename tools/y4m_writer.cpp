// Y4M header and frames.
#include "tools/y4m_writer.h"

#include <cstddef>
#include <cstring>

namespace kinemor::tool {
namespace {

// Builds Y4M output in memory and leaves the writing to the caller. The constructor sizes one
// buffer for a frame and puts the FRAME line at its start; each call of Frame then overwrites only
// the planes behind it, taking luma per pixel and chroma from averaged colours. Header gives the
// stream's opening line, which has to be written once, ahead of the frames.
constexpr char kFrameLine[] = "FRAME\n";
// Leaves out the terminating zero, which must not get into the stream.
constexpr size_t kFrameLineBytes = sizeof kFrameLine - 1;

// 8.8 fixed point of the BT.601 studio-range matrix (the usual integer form); the sums
// stay within [-256 * 255, 256 * 255], far inside 32 bits.
uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// White sums to 220 * 255 + 128 = 56228, which shifts to 219 and gives 235; black gives 16.
uint8_t LumaOf(int32_t r, int32_t g, int32_t b) {
  return Clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
// The factors add up to 0, so any grey gives exactly 128; pure blue gives 112 + 128 = 240.
// Negative sums rely on the right shift rounding down.
uint8_t CbOf(int32_t r, int32_t g, int32_t b) {
  return Clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
uint8_t CrOf(int32_t r, int32_t g, int32_t b) {
  return Clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

Y4mWriter::Y4mWriter(int32_t width, int32_t height, Y4mChroma chroma)
    : width_(width),
      height_(height),
      chroma_(chroma),
      chromaWidth_(chroma == Y4mChroma::k420 ? (width + 1) / 2 : width),
      chromaHeight_(chroma == Y4mChroma::k420 ? (height + 1) / 2 : height) {
  const size_t luma = static_cast<size_t>(width_) * height_;
  const size_t chromaPlane = static_cast<size_t>(chromaWidth_) * chromaHeight_;
  // Both chroma planes have the same size, already rounded up for odd sides by the constructor's
  // initialisers.
  frame_.resize(kFrameLineBytes + luma + 2 * chromaPlane);
  std::memcpy(frame_.data(), kFrameLine, kFrameLineBytes);
}

// The rate is written as given, without reducing it. C420jpeg means chroma centred between the
// pixels, which fits the block averages Frame makes.
std::string Y4mWriter::Header(uint32_t num, uint32_t den) const {
  return "YUV4MPEG2 W" + std::to_string(width_) + " H" + std::to_string(height_) + " F" +
         std::to_string(num) + ":" + std::to_string(den) + " Ip A1:1 " +
         (chroma_ == Y4mChroma::k420 ? "C420jpeg" : "C444") + "\n";
}

const std::vector<uint8_t>& Y4mWriter::Frame(const uint8_t* pixels, int32_t pitch) {
  uint8_t* y = frame_.data() + kFrameLineBytes;
  uint8_t* cb = y + static_cast<size_t>(width_) * height_;
  uint8_t* cr = cb + static_cast<size_t>(chromaWidth_) * chromaHeight_;
  // Pixel bytes are blue, green, red, alpha (0xAARRGGBB little-endian).
  auto at = [&](int32_t px, int32_t row) {
    // Offsets are computed in ptrdiff_t, so a large picture does not overflow 32 bits and a
    // negative pitch walks upwards.
    return pixels + static_cast<ptrdiff_t>(pitch) * row + 4 * static_cast<ptrdiff_t>(px);
  };
  for (int32_t row = 0; row < height_; ++row) {
    for (int32_t px = 0; px < width_; ++px) {
      const uint8_t* p = at(px, row);
      y[static_cast<size_t>(row) * width_ + px] = LumaOf(p[2], p[1], p[0]);
    }
  }
  const int32_t step = chroma_ == Y4mChroma::k420 ? 2 : 1;
  for (int32_t cy = 0; cy < chromaHeight_; ++cy) {
    for (int32_t cx = 0; cx < chromaWidth_; ++cx) {
      // The mean colour of the pixels the sample covers (fewer at an odd edge).
      int32_t r = 0, g = 0, b = 0, n = 0;
      // At width 5, the third sample covers column 4 alone. Each sample covers at least one pixel,
      // so n is never 0 in the divisions below.
      for (int32_t dy = 0; dy < step && cy * step + dy < height_; ++dy) {
        for (int32_t dx = 0; dx < step && cx * step + dx < width_; ++dx) {
          const uint8_t* p = at(cx * step + dx, cy * step + dy);
          r += p[2];
          g += p[1];
          b += p[0];
          ++n;
        }
      }
      // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
      r = (r + n / 2) / n;
      g = (g + n / 2) / n;
      b = (b + n / 2) / n;
      const size_t i = static_cast<size_t>(cy) * chromaWidth_ + cx;
      cb[i] = CbOf(r, g, b);
      cr[i] = CrOf(r, g, b);
    }
  }
  return frame_;
}

}  // namespace kinemor::tool
