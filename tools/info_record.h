// The record kinemor-tool info gathers about a movie, printed as text (cmd_info.cpp) or
// as JSON (info_json.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/movie_scan.h"

namespace kinemor::tool {

struct HeaderInfo {
  int64_t offset = 0;
  bool fixed = false;  // "SOXD"
  int32_t channels = 0, rate = 0, bits = 0, codec = 0;
};

struct TagCount {
  std::string tag;
  const char* kind = "";
  int64_t count = 0;
};

struct Info {
  std::string path;
  int64_t bytes = 0;
  std::string firstTag;
  bool audioLed = false;
  int64_t videoFrames = 0;
  std::map<int32_t, int64_t> frameTypes;
  std::map<std::pair<int32_t, int32_t>, int64_t> sizes;
  int32_t quantMin = -1, quantMax = -1;
  std::vector<HeaderInfo> headers;
  int64_t audioChunks = 0;
  int64_t decodedFrames = 0;  // sound frames the player takes (MovieReader)
  int64_t heldFrames = 0;     // sound frames all the audio data chunks hold
  int32_t playRate = 0;       // the rate of the player's sound buffer
  int32_t playerFrames = 0;   // frames the player shows (MovieReader)
  double framesPerSecond = 0;
  double durationSeconds = 0;
  std::vector<TagCount> counts;
  std::vector<Problem> problems;
  std::vector<ChunkRecord> chunks;
  int64_t chunkTotal = 0;
};

}  // namespace kinemor::tool
