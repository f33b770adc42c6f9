// YUV4MPEG2 (Y4M) stream writing: the header line and each frame's "FRAME" line and planes,
// converted from 32-bit RGB pictures with BT.601 in studio range (Y 16-235, Cb/Cr 16-240).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kinemor::tool {

enum class Y4mChroma { k420, k444 };

class Y4mWriter {
 public:
  // Pictures of width x height (both positive); 4:2:0 chroma planes are
  // ceil(width / 2) x ceil(height / 2), each sample the mean of the pixels it covers.
  Y4mWriter(int32_t width, int32_t height, Y4mChroma chroma);

  // "YUV4MPEG2 W.. H.. F num:den Ip A1:1 C..\n".
  std::string Header(uint32_t num, uint32_t den) const;

  // One frame ("FRAME\n", then Y, Cb, Cr) from rows of 0xAARRGGBB pixels (little-endian),
  // pitch bytes apart. The bytes stay valid until the next call.
  const std::vector<uint8_t>& Frame(const uint8_t* pixels, int32_t pitch);

  int32_t chromaWidth() const { return chromaWidth_; }
  int32_t chromaHeight() const { return chromaHeight_; }

 private:
  int32_t width_, height_;
  Y4mChroma chroma_;
  int32_t chromaWidth_, chromaHeight_;
  std::vector<uint8_t> frame_;
};

// Studio-range BT.601 of one 8-bit RGB pixel.
uint8_t LumaOf(int32_t r, int32_t g, int32_t b);
uint8_t CbOf(int32_t r, int32_t g, int32_t b);
uint8_t CrOf(int32_t r, int32_t g, int32_t b);

}  // namespace kinemor::tool
