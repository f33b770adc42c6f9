// The demo movies' video: the animation's pictures encoded frame by frame with
// one of the four codecs, as the chunks that carry them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/demo_picture.h"

namespace kinemor::tool {

enum class DemoCodec { kKrn, kBlw, kDxr, kFeh };

// "krn", "blw", "dxr", "feh".
const char* DemoCodecName(DemoCodec codec);
// False for a name that is none of them.
bool DemoCodecFromName(const char* name, DemoCodec* codec);
// Why the codec's encoder cannot make pictures of this size, or "" when it can.
std::string DemoSizeProblem(DemoCodec codec, int32_t width, int32_t height);

// Largest video payload the player can queue 23 of without its 1,200,000-byte
// chunk ring overwriting one still queued: the encoders coarsen their
// quantiser to stay below it where they can.
constexpr int32_t kDemoFrameBudget = 50000;

struct DemoChunk {
  const char* tag = nullptr;  // tags::*
  std::vector<uint8_t> payload;
};

class DemoVideoEncoder {
 public:
  virtual ~DemoVideoEncoder() = default;
  // The chunk of the next frame, from its palette indices and its RGB (3
  // bytes a pixel), both of the picture's size. False when the encoder
  // refused the picture.
  virtual bool Encode(const uint8_t* indices, const uint8_t* rgb, DemoChunk* chunk) = 0;
};

// An encoder for pictures of `picture`; null when the size does not suit the
// codec (see DemoSizeProblem).
std::unique_ptr<DemoVideoEncoder> MakeDemoVideoEncoder(DemoCodec codec, const DemoPicture& picture);

}  // namespace kinemor::tool
