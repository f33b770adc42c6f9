// Writes a 16-bit stereo PCM WAV file, sizes filled in at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kinemor::tool {

class WavWriter {
 public:
  ~WavWriter();
  // Creates path with a header for rate samples a second; false on failure.
  bool Open(const char* path, uint32_t rate);
  // Changes the rate the header will give when it is written at Close.
  void SetRate(uint32_t rate) { rate_ = rate; }
  // Appends frames of 16-bit little-endian stereo; false on failure or when
  // the file would pass the format's 4 GB limit.
  bool Write(const std::vector<uint8_t>& pcm);
  // Fills in the sizes and closes; false on failure.
  bool Close();
  uint64_t dataBytes() const { return dataBytes_; }

 private:
  FILE* f_ = nullptr;
  uint64_t dataBytes_ = 0;
  uint32_t rate_ = 0;
};

}  // namespace kinemor::tool
