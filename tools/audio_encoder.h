// Encoders of the two ADPCM sound codings, IMA ADPCM (codec 10) and the 4-bit
// predictive ADPCM (codec 7), and the audio header payload that announces them.
// Each encoder runs the decoder's own arithmetic, so it knows exactly what the
// player will hear and carries that state from chunk to chunk.
#pragma once

#include <cstdint>
#include <vector>

namespace kinemor::tool {

constexpr int32_t kAudioCodecAdpcm = 7;
constexpr int32_t kAudioCodecIma = 10;
constexpr int32_t kAdpcmFramesPerBlock = 28;

// Input to both encoders: 16-bit stereo sample frames, left first, interleaved.

// Codec 10: one byte per stereo frame, the left code in the high nibble. The
// state starts at zero, as in a fresh player, and runs on across calls, as the
// decoder's does across chunks; so every chunk of a movie must come from one
// encoder, in order.
class ImaEncoder {
 public:
  // An "SCDl" payload of `frames` bytes.
  std::vector<uint8_t> Encode(const int16_t* stereo, int32_t frames);

 private:
  struct Channel {
    int32_t predictor = 0;  // -32768 to 32767
    int32_t index = 0;      // step index 0 to 88
  };
  Channel channels_[2];
};

// Codec 7, two channels: a 12-byte header (4 unused bytes, then left previous,
// left before, right previous, right before, signed 16-bit) and 30-byte blocks
// of 28 frames. Each chunk carries the history the previous one ended with, so
// the sound runs on without a seam.
class AdpcmEncoder {
 public:
  // An "SCDl" payload; frames is rounded down to whole 28-frame blocks.
  std::vector<uint8_t> Encode(const int16_t* stereo, int32_t frames);

 private:
  struct History {
    int32_t y1 = 0, y2 = 0;  // the last decoded sample and the one before
  };
  History history_[2];
};

// An "SCHl" payload: 4 unused bytes, the 0xFD marker, the rate (0x84),
// channel (0x82) and codec (0x83) records, and the 0x8A end byte. rate > 0.
std::vector<uint8_t> AudioHeaderPayload(int32_t rate, int32_t channels, int32_t codec);

}  // namespace kinemor::tool
