// Y4M stream and frame headers, planes, and YCbCr to RGB.
#include "tools/y4m_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kinemor::tool {
namespace {

// Decodes a Y4M stream from a file or standard input, one picture per call. Open reads the header
// line and fixes the size, rate, chroma layout and range in the members; Next depends on these to
// work out how many bytes a frame has, reads them into planes_ and converts them to RGB. Both
// advance the same stream, so Open must succeed before Next is called, and frames come in stream
// order only.
constexpr size_t kMaxHeaderLine = 1024;  // stream and frame header lines

// One header line without its newline; false when it is longer than the
// limit or the stream ends before a newline.
bool ReadLine(FILE* f, std::string* line, bool* atEnd) {
  line->clear();
  *atEnd = false;
  for (;;) {
    // The newline is tested before the limit, so a line of exactly 1024 characters still passes.
    // At the end of the stream, atEnd tells a clean end (nothing read) from a line cut short.
    const int c = std::fgetc(f);
    if (c == EOF) {
      *atEnd = line->empty();
      return false;
    }
    if (c == '\n') return true;
    if (line->size() >= kMaxHeaderLine) return false;
    line->push_back(static_cast<char>(c));
  }
}

// Rounds and limits as a long before narrowing, so -0.97 gives 0 and 300 gives 255 instead of
// wrapping.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// The first character must be a digit because strtoll itself would accept leading blanks and a
// sign. Trailing text and overflow are refused too, and value is then left untouched. The bounds
// must lie within int32_t for the cast to keep the number.
bool ParseWholeNumber(const std::string& s, int64_t low, int64_t high, int32_t* value) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Standard input is left open, since Open sets ownFile_ only for a file it opened itself.
Y4mReader::~Y4mReader() {
  if (ownFile_ && f_ != nullptr) std::fclose(f_);
}

bool Y4mReader::Open(const std::string& path, std::string* error) {
  if (path == "-") {
    f_ = stdin;
  } else {
    f_ = std::fopen(path.c_str(), "rb");
    ownFile_ = f_ != nullptr;
    if (f_ == nullptr) {
      *error = std::strerror(errno);
      return false;
    }
  }
  std::string line;
  bool atEnd = false;
  if (!ReadLine(f_, &line, &atEnd) || line.rfind("YUV4MPEG2", 0) != 0) {
    *error = "not a Y4M stream";
    return false;
  }
  // The magic word is 9 characters long, so parsing starts right behind it.
  size_t pos = 9;
  std::string colour = "420jpeg";
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      ++pos;
      continue;
    }
    // The last field has no space after it; min turns npos into the line's length. The field is
    // never empty, as line[pos] is not a space here.
    const size_t end = std::min(line.find(' ', pos), line.size());
    const std::string field = line.substr(pos, end - pos);
    pos = end;
    const char key = field[0];
    const std::string value = field.substr(1);
    // A width that parses makes this condition false, and the later branches test for other keys.
    // Fields with unknown keys pass through the whole chain and are ignored.
    if (key == 'W' && !ParseWholeNumber(value, 1, kMaxImageSide, &width_)) {
      *error = "bad width " + value;
      return false;
    } else if (key == 'H' && !ParseWholeNumber(value, 1, kMaxImageSide, &height_)) {
      *error = "bad height " + value;
      return false;
    } else if (key == 'F') {
      const size_t colon = value.find(':');
      if (colon == std::string::npos ||
          !ParseWholeNumber(value.substr(0, colon), 0, 0x7FFFFFFF, &rateNum_) ||
          !ParseWholeNumber(value.substr(colon + 1), 0, 0x7FFFFFFF, &rateDen_)) {
        *error = "bad frame rate " + value;
        return false;
      }
    } else if (key == 'C') {
      colour = value;
    } else if (key == 'X' && value == "COLORRANGE=FULL") {
      fullRange_ = true;
    }
  }
  // Parsed sizes are at least 1, so 0 means that the field never came.
  if (width_ == 0 || height_ == 0) {
    *error = "no picture size in the stream header";
    return false;
  }
  // Multiplied in 64 bits: two sides of 65535 would overflow 32.
  if (static_cast<int64_t>(width_) * height_ > kMaxImagePixels) {
    *error = "picture too large";
    return false;
  }
  // Names are compared whole, so one with a suffix such as 420p10 is refused instead of being read
  // as 8-bit samples.
  if (colour.rfind("420", 0) == 0 &&
      (colour == "420" || colour == "420jpeg" || colour == "420mpeg2" || colour == "420paldv")) {
    chromaShiftX_ = chromaShiftY_ = 1;
  } else if (colour == "422") {
    chromaShiftX_ = 1;
    chromaShiftY_ = 0;
  } else if (colour == "444") {
    chromaShiftX_ = chromaShiftY_ = 0;
  } else if (colour == "mono") {
    mono_ = true;
  } else {
    *error = "colour space C" + colour + " (8-bit 420, 422, 444 and mono are supported)";
    return false;
  }
  return true;
}

bool Y4mReader::Next(RgbImage* image, std::string* error) {
  error->clear();
  std::string line;
  bool atEnd = false;
  // Only an end before the first byte of a frame header counts as the normal end and leaves error
  // empty.
  if (!ReadLine(f_, &line, &atEnd)) {
    if (!atEnd) *error = "damaged frame header";
    return false;
  }
  // Just the prefix is tested; parameters after FRAME are accepted and ignored.
  if (line.rfind("FRAME", 0) != 0) {
    *error = "damaged frame header";
    return false;
  }
  const size_t lumaBytes = static_cast<size_t>(width_) * height_;
  // Rounds up so that an odd edge keeps its chroma: width 5 gives (5 + 1) >> 1 = 3 at shift 1, and
  // 5 at shift 0.
  const int32_t cw = (width_ + (1 << chromaShiftX_) - 1) >> chromaShiftX_;
  const int32_t ch = (height_ + (1 << chromaShiftY_) - 1) >> chromaShiftY_;
  const size_t chromaBytes = mono_ ? 0 : static_cast<size_t>(cw) * ch;
  planes_.resize(lumaBytes + 2 * chromaBytes);
  if (std::fread(planes_.data(), 1, planes_.size(), f_) != planes_.size()) {
    *error = "stream ends inside a frame";
    return false;
  }
  const auto* y = reinterpret_cast<const uint8_t*>(planes_.data());
  const uint8_t* cb = y + lumaBytes;
  const uint8_t* cr = cb + chromaBytes;
  image->width = width_;
  image->height = height_;
  image->rgb.resize(lumaBytes * 3);
  // Studio range: luma 16-235, chroma 16-240 around 128.
  const double ys = fullRange_ ? 1.0 : 255.0 / 219.0, y0 = fullRange_ ? 0 : 16;
  // Stretches chroma to the scale of full range: 240 becomes 112 * 255 / 224 = 127.5.
  const double cs = fullRange_ ? 1.0 : 255.0 / 224.0;
  for (int32_t row = 0; row < height_; ++row) {
    for (int32_t col = 0; col < width_; ++col) {
      const size_t i = static_cast<size_t>(row) * width_ + col;
      const double l = (y[i] - y0) * ys;
      double u = 0, v = 0;
      if (!mono_) {
        // Chroma is repeated, not interpolated: in 4:2:0, row 3 and column 5 use chroma row 1,
        // column 2.
        const size_t c = static_cast<size_t>(row >> chromaShiftY_) * cw + (col >> chromaShiftX_);
        u = (cb[c] - 128) * cs;
        v = (cr[c] - 128) * cs;
      }
      uint8_t* px = image->rgb.data() + 3 * i;
      // Studio-range Y 81, Cb 90, Cr 240 gives l = 75.7, u = -43.3, v = 127.5 and so the pixel
      // 254, 0, 0.
      px[0] = Clamp(l + 1.402 * v);
      px[1] = Clamp(l - 0.344136 * u - 0.714136 * v);
      px[2] = Clamp(l + 1.772 * u);
    }
  }
  return true;
}

}  // namespace kinemor::tool
