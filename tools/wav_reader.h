// Reads PCM WAV files (8- or 16-bit, one or two channels) for the encoding tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kinemor::tool {

// Sound data beyond this is refused before it is read: over an hour of
// 48 kHz 16-bit stereo.
constexpr int64_t kMaxWavDataBytes = int64_t{1} << 30;

struct WavSound {
  int32_t rate = 0;
  int32_t channels = 0;          // 1 or 2
  int32_t bits = 0;              // 8 or 16, as stored
  std::vector<int16_t> samples;  // 16-bit, channels interleaved, 8-bit ones widened
  int64_t frames() const {
    return channels == 0 ? 0 : static_cast<int64_t>(samples.size()) / channels;
  }
};

// False with a one-line reason in *error for a missing, damaged or
// unsupported file (another coding than integer PCM, other depths or channel
// counts, a rate of 0 or above 0x7FFFFFFF).
bool ReadWav(const std::string& path, WavSound* sound, std::string* error);

}  // namespace kinemor::tool
