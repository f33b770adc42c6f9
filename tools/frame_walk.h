// Walks a movie file chunk by chunk and hands out its video chunks in file order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kinemor::tool {

struct VideoChunk {
  int32_t index = 0;              // 0-based count of video chunks before this one
  int32_t frameType = 0;          // 1 to 7
  int64_t offset = 0;             // file offset of the chunk header
  const uint8_t* data = nullptr;  // the payload, valid until the next call of Next
  int32_t length = 0;             // payload bytes read (a truncated last payload is shorter)
  bool oversized = false;         // the payload was above kMaxVideoPayload and was not read
};

class FrameWalker {
 public:
  // A video payload larger than the engine's chunk ring could never be queued for play.
  static constexpr int32_t kMaxVideoPayload = 1200000;

  ~FrameWalker();
  // false (with *error) when the file cannot be opened.
  bool Open(const std::string& path, std::string* error);
  // The next video chunk: true, or false at the end of the stream (an end tag, the end of
  // the file, a header cut short, or a chunk size below the 8 header bytes; *warning then
  // says what ended a damaged stream). Non-video chunks, unrecognised tags too, are skipped
  // by their size, as the engine's reader skips them.
  bool Next(VideoChunk* chunk, std::string* warning);

 private:
  FILE* file_ = nullptr;
  int64_t position_ = 0;
  int32_t videoIndex_ = 0;
  std::vector<uint8_t> payload_;
};

}  // namespace kinemor::tool
