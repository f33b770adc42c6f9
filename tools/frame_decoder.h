// FrameDecoder: a movie's video chunks decoded by the engine's own dispatch into one
// persistent surface of a chosen pixel format, for the commands that export pictures
// (frames, sheet). Moved out of cmd_frames.cpp so that both use the same set-up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/movie_desc.h"
#include "base/play_context.h"
#include "platform/memory/memory_display.h"
#include "tools/frame_walk.h"

namespace kinemor::tool {

struct Format {
  const char* name;
  PixelFormat (*pixelFormat)();
  bool yuy2;
};

inline constexpr Format kFormats[] = {
    {"rgb888", PixelFormat888, false}, {"rgb565", PixelFormat565, false},
    {"rgb555", PixelFormat555, false}, {"pal8", PixelFormatPal8, false},
    {"yuy2", PixelFormatYuy2, true},
};

// The codecs that can write a format: palette indices only KRN, YUY2 only DXR.
bool CodecWrites(const Format& f, int32_t frameType);

// One movie's decoding set-up: a display of the movie's size and format whose primary
// surface (or, for YUY2, the engine's YUY2 surface) is the persistent destination.
class FrameDecoder {
 public:
  FrameDecoder(const Format& format, int32_t width, int32_t height);
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  bool ready() const { return chain_.primary != nullptr; }

  // Decodes one video chunk (the first one opens the output, as the engine's open does
  // with its first queued frame).
  void Decode(const VideoChunk& chunk);

  const MovieDesc& desc() const { return desc_; }
  int32_t outputMode() const { return ctx_->outputMode; }

  // The whole destination, rows packed; zeros while it does not exist yet.
  std::vector<uint8_t> Pixels();
  // The same into *out, whose storage is reused from call to call.
  void Pixels(std::vector<uint8_t>* out);

 private:
  static MemoryDisplayConfig Config(const Format& format, int32_t width, int32_t height);

  const Format& format_;
  int32_t width_, height_;
  MemoryDisplay display_;
  MemoryDisplay::Chain chain_;
  MovieDesc desc_{};
  std::unique_ptr<PlayContext> ctx_ = std::make_unique<PlayContext>();
  bool opened_ = false;
};

}  // namespace kinemor::tool
