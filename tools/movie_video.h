// The encode command's video: RGB pictures to the chunks of one codec, with
// the quality, key-frame and rate settings of the command line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/demo_video.h"
#include "tools/rgb_image.h"

namespace kinemor::tool {

// Quality scales, per codec as its frame header carries it.
struct QualityRange {
  int32_t finest, coarsest, fallback;  // fallback: the default
};
// BLW 100 (finest) to 0, DXR 100 to 1, FEH 1 (finest) to 127; KRN has none
// (it is lossless given its palette): finest == coarsest == 0.
QualityRange QualityRangeOf(DemoCodec codec);

struct VideoSettings {
  DemoCodec codec = DemoCodec::kKrn;
  int32_t width = 0, height = 0;
  int32_t quality = -1;      // -1: the codec's default
  int32_t keyInterval = 30;  // KRN and FEH: a key frame every N frames; 0: the first only
  int64_t frameBudget = 0;   // bytes a frame may take on average (0: no target)
  int64_t maxChunk = 0;      // bytes no video chunk may pass (0: no limit)
  bool secondTag = false;    // BLW as "MQOf", DXR as "QO2f" instead of "BLWp" / "DXRp"
};

struct VideoChunk {
  const char* tag = nullptr;
  std::vector<uint8_t> payload;
};

class MovieVideoEncoder {
 public:
  virtual ~MovieVideoEncoder() = default;
  // Takes the next picture (of the settings' size) and appends the chunks
  // that are ready (KRN holds a key interval's pictures back to choose their
  // palette). False with a one-line reason in *error when a frame cannot be
  // kept within maxChunk.
  virtual bool Add(const RgbImage& picture, std::vector<VideoChunk>* out, std::string* error) = 0;
  // The chunks still held back.
  virtual bool Flush(std::vector<VideoChunk>* out, std::string* error) {
    (void)out, (void)error;
    return true;
  }
};

std::unique_ptr<MovieVideoEncoder> MakeMovieVideoEncoder(const VideoSettings& settings);

}  // namespace kinemor::tool
