// Reads YUV4MPEG2 (Y4M) streams as 8-bit RGB pictures, for the encoding tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/rgb_image.h"

namespace kinemor::tool {

// A whole decimal number (digits only) within [low, high], for the headers
// and options of the encoding tools; false otherwise.
bool ParseWholeNumber(const std::string& s, int64_t low, int64_t high, int32_t* value);

class Y4mReader {
 public:
  ~Y4mReader();
  // Opens path ("-" for standard input) and reads the stream header. Takes
  // 8-bit 4:2:0 (C420, C420jpeg, C420mpeg2, C420paldv), 4:2:2, 4:4:4 and
  // mono; studio-range BT.601 unless the header says XCOLORRANGE=FULL.
  // False with a one-line reason in *error.
  bool Open(const std::string& path, std::string* error);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The frame rate the header gives (0/0 when it gives none).
  int32_t rateNumerator() const { return rateNum_; }
  int32_t rateDenominator() const { return rateDen_; }

  // The next picture; false at the end of the stream (error empty) or on a
  // damaged frame (error set).
  bool Next(RgbImage* image, std::string* error);

 private:
  FILE* f_ = nullptr;
  bool ownFile_ = false;
  int32_t width_ = 0, height_ = 0;
  int32_t rateNum_ = 0, rateDen_ = 0;
  int32_t chromaShiftX_ = 1, chromaShiftY_ = 1;  // 4:2:0
  bool mono_ = false, fullRange_ = false;
  std::string planes_;  // one frame's bytes
};

}  // namespace kinemor::tool
