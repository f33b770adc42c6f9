// Shared pieces of the codec fuzzers: the input's layout, the display set-up and the
// guarded destination.
//
// A codec fuzzer's input is two set-up bytes and then frame records:
//   byte 0: display pixel format (low two bits) and output mode (bit 2: YUY2, DXR only);
//   byte 1: MOVIE_DOUBLE_X (bit 0), line doubling (bit 1), output offset (bits 2-4, times
//           3 pixels), shrink of the destination below the picture's size (bits 5-7);
//   then records of one type byte, a 16-bit little-endian length and that many payload
//   bytes (the last record takes what is left when it is shorter).
// Each payload is decoded from its own exact-size heap copy, so that a read past its end
// is caught by AddressSanitizer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/output_target.h"
#include "base/pixel_format.h"
#include "base/play_context.h"
#include "video/frame_header.h"

namespace kinemor::fuzz {

// Pictures above this are not decoded: 640 x 480 is the formats' largest, and small
// pictures keep each run fast.
constexpr int64_t kMaxFuzzPixels = 640 * 480;
// Frames decoded from one input.
constexpr int32_t kMaxFuzzFrames = 12;

struct Record {
  uint8_t type = 0;
  std::vector<uint8_t> payload;  // exact size; data() may be null when empty
};

struct Input {
  uint8_t format = 0;
  uint8_t layout = 0;
  std::vector<Record> records;
};

inline Input ParseInput(const uint8_t* data, size_t size) {
  Input in;
  if (size < 2) return in;
  in.format = data[0];
  in.layout = data[1];
  size_t pos = 2;
  while (pos + 3 <= size && static_cast<int32_t>(in.records.size()) < kMaxFuzzFrames) {
    Record r;
    r.type = data[pos];
    size_t length = data[pos + 1] | static_cast<size_t>(data[pos + 2]) << 8;
    pos += 3;
    if (length > size - pos) length = size - pos;
    r.payload.assign(data + pos, data + pos + length);
    pos += length;
    in.records.push_back(std::move(r));
  }
  return in;
}

// An exact-size heap copy of a payload (a zero-length one is still a valid pointer).
inline std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& payload) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[payload.empty() ? 1 : payload.size()]);
  if (!payload.empty()) std::memcpy(copy.get(), payload.data(), payload.size());
  return copy;
}

// A destination of width x height pixels whose rows are padded by 12 bytes, with 64
// guard bytes before the first row and after the last; every byte starts as kFill.
class GuardedTarget {
 public:
  static constexpr uint8_t kFill = 0xA5;
  static constexpr int32_t kPadding = 12, kGuard = 64;

  GuardedTarget(int32_t width, int32_t height, int32_t bytesPerPixel)
      : width_(width),
        height_(height),
        bpp_(bytesPerPixel),
        pitch_(width * bytesPerPixel + kPadding),
        bytes_(2 * kGuard + static_cast<size_t>(pitch_) * height, kFill) {}

  OutputTarget target() {
    return OutputTarget{bytes_.data() + kGuard, pitch_, width_, height_, bpp_};
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const uint8_t* Row(int32_t y) const {
    return bytes_.data() + kGuard + static_cast<size_t>(y) * pitch_;
  }

 private:
  int32_t width_, height_, bpp_, pitch_;
  std::vector<uint8_t> bytes_;
};

inline constexpr const DisplayFormat* kFormats[4] = {&kRgb565, &kRgb555, &kRgb888, &kPal8};

// The colour tables of each format, built once per process.
inline const ColourTables& BuiltTables(const DisplayFormat& f) {
  static std::unique_ptr<PlayContext> built[4];
  int32_t i = 0;
  while (i < 3 && kFormats[i] != &f) ++i;
  if (built[i] == nullptr) {
    MovieDesc desc{};
    built[i] = std::make_unique<PlayContext>();
    UseFormat(f, &desc, built[i].get());
    built[i]->desc = nullptr;
  }
  return built[i]->colour;
}

inline const DisplayFormat& FormatFor(uint8_t byte, bool allowPal8) {
  const int32_t i = byte & 3;
  return i == 3 && !allowPal8 ? kRgb565 : *kFormats[i];
}

// A PlayContext with its own MovieDesc and its own colour tables, built for the chosen
// format (copied from a context kept per format, so that each input does not rebuild them).
struct Player {
  MovieDesc desc{};
  std::unique_ptr<PlayContext> ctx = std::make_unique<PlayContext>();

  Player(const Input& in, bool allowPal8) {
    desc.gamma = 100;
    ctx->outputMode = OUTPUT_RGB;
    const DisplayFormat& f = FormatFor(in.format, allowPal8);
    SetPixelFormat(f, &desc);
    ctx->desc = &desc;
    ctx->colour = BuiltTables(f);
    desc.flags = MOVIE_DIRECT;
    if (in.layout & 1) desc.flags |= MOVIE_DOUBLE_X;
    if (in.layout & 2) desc.flags |= MOVIE_LINE_DOUBLE;
    ctx->outputX = ctx->outputY = 3 * ((in.layout >> 2) & 7);
    shrink = in.layout >> 5;
  }
  int32_t shrink = 0;  // destination pixels (x5) and rows (x3) below the picture's size
};

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// True when no byte outside the target's pixels was written: the guards before and after
// the rows and each row's padding (GuardedTarget::GuardsIntact, without a division a byte).
inline bool GuardsIntact(const GuardedTarget& t, int32_t bytesPerPixel) {
  const std::vector<uint8_t>& bytes = t.bytes();
  const uint8_t* begin = bytes.data();
  const uint8_t* end = begin + bytes.size();
  const size_t rowBytes = static_cast<size_t>(t.width()) * bytesPerPixel;
  auto filled = [](const uint8_t* from, const uint8_t* to) {
    for (const uint8_t* q = from; q < to; ++q) {
      if (*q != GuardedTarget::kFill) return false;
    }
    return true;
  };
  if (!filled(begin, t.Row(0))) return false;
  for (int32_t y = 0; y < t.height(); ++y) {
    const uint8_t* next = y + 1 < t.height() ? t.Row(y + 1) : end;
    if (!filled(t.Row(y) + rowBytes, next)) return false;
  }
  return true;
}

// A guarded destination for a width x height picture written with unitBytes bytes a
// picture pixel into pixels of pixelBytes, every rowStep rows, at the output offset; made
// smaller by the input's shrink (a decoder clips to whatever destination it is given).
inline GuardedTarget MakeTarget(const Player& p, int32_t width, int32_t height, int32_t pixelBytes,
                                int32_t unitBytes, int32_t rowStep, bool offset) {
  const int32_t x = offset ? p.ctx->outputX : 0, y = offset ? p.ctx->outputY : 0;
  const int32_t shrink = p.shrink;
  int64_t w = (static_cast<int64_t>(x) + width) * unitBytes / pixelBytes - 5 * shrink;
  int64_t h = y + static_cast<int64_t>(height - 1) * rowStep + 1 - 3 * shrink;
  return GuardedTarget(static_cast<int32_t>(w < 1 ? 1 : w), static_cast<int32_t>(h < 1 ? 1 : h),
                       pixelBytes);
}

}  // namespace kinemor::fuzz
