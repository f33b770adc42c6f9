// The encode command's sound: a WAV file's samples cut into one audio data
// chunk a frame and coded as 16-bit PCM, 4-bit ADPCM or IMA ADPCM.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/audio_encoder.h"
#include "tools/wav_reader.h"

namespace kinemor::tool {

constexpr int32_t kAudioCodecPcm = 0;

// Largest audio data payload the player reads whole.
constexpr int32_t kMaxAudioPayload = 49152;

// Sample frames that accompany frames 0 to frame - 1 at fps frames a second:
// frame * rate / fps, rounded up to whole 28-frame blocks for ADPCM (whose
// chunks hold whole blocks), so that chunk sizes alternate around rate / fps.
int64_t SoundBefore(int64_t frame, int32_t rate, int32_t fps, int32_t audioCodec);

class SoundChunker {
 public:
  // codec: kAudioCodecPcm, kAudioCodecAdpcm or kAudioCodecIma. PCM keeps the
  // channel count; the ADPCM codings are written two-channel (a mono source
  // goes to both). sound must outlive the chunker.
  SoundChunker(const WavSound& sound, int32_t codec, int32_t fps);

  // Pads the sound with silence, where it is shorter, to reach the chunks of
  // `frames` picture frames: an audio-led movie needs a chunk for every
  // frame, or the player stops pacing by its sound.
  void Cover(int64_t frames);

  // The "SCHl" payload.
  std::vector<uint8_t> Header() const;
  int32_t channels() const { return channels_; }
  // The next audio data payload; false when the sound is used up.
  bool Next(std::vector<uint8_t>* payload);
  // Largest payload so far, in bytes, and in decoded sample frames.
  size_t largest() const { return largest_; }
  int64_t largestFrames() const { return largestFrames_; }

 private:
  const WavSound& sound_;
  int32_t codec_, fps_, channels_;
  int64_t total_;  // sample frames to write, padding included
  int64_t chunk_ = 0;
  size_t largest_ = 0;
  int64_t largestFrames_ = 0;
  std::vector<int16_t> work_;  // one chunk's samples in the coding's layout
  ImaEncoder ima_;
  AdpcmEncoder adpcm_;
};

}  // namespace kinemor::tool
