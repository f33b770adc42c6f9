// Sound chunking and coding for kinemor-tool encode.
#include "tools/movie_sound.h"

#include <algorithm>

#include "base/byte_order.h"

namespace kinemor::tool {

// Positions are computed from the start of the sound, so rounding never accumulates from chunk to
// chunk. At 22050 Hz and 15 fps, ADPCM boundaries fall at 0, 1484 and 2940, giving chunks of 1484
// and then 1456 frames.
int64_t SoundBefore(int64_t frame, int32_t rate, int32_t fps, int32_t audioCodec) {
  const int64_t frames = frame * rate / fps;
  if (audioCodec != kAudioCodecAdpcm) return frames;
  return (frames + kAdpcmFramesPerBlock - 1) / kAdpcmFramesPerBlock * kAdpcmFramesPerBlock;
}

SoundChunker::SoundChunker(const WavSound& sound, int32_t codec, int32_t fps)
    : sound_(sound),
      codec_(codec),
      fps_(fps),
      channels_(codec == kAudioCodecPcm ? sound.channels : 2),
      total_(sound.frames()) {
  if (codec_ == kAudioCodecAdpcm) {
    // Rounding the end up as well keeps the last ADPCM chunk a whole number of blocks.
    total_ = (total_ + kAdpcmFramesPerBlock - 1) / kAdpcmFramesPerBlock * kAdpcmFramesPerBlock;
  }
}

void SoundChunker::Cover(int64_t frames) {
  // Taking the maximum means a sound longer than the picture is never cut.
  total_ = std::max(total_, SoundBefore(frames, sound_.rate, fps_, codec_));
}

std::vector<uint8_t> SoundChunker::Header() const {
  return AudioHeaderPayload(sound_.rate, channels_, codec_);
}

bool SoundChunker::Next(std::vector<uint8_t>* payload) {
  // Both ends are clamped to the total, so the last chunk may be short and the call after it finds
  // nothing left.
  const int64_t from = std::min(SoundBefore(chunk_, sound_.rate, fps_, codec_), total_);
  const int64_t to = std::min(SoundBefore(chunk_ + 1, sound_.rate, fps_, codec_), total_);
  if (from >= total_) return false;
  ++chunk_;
  const auto count = static_cast<int32_t>(to - from);
  // The chunk's samples in the output's channel layout; silence past the source.
  const int64_t have = sound_.frames();
  work_.assign(static_cast<size_t>(count) * channels_, 0);
  // Frames past the source's end keep the zeros assigned above, which is the padding.
  for (int32_t i = 0; i < count && from + i < have; ++i) {
    const int16_t* in = sound_.samples.data() + (from + i) * sound_.channels;
    for (int32_t c = 0; c < channels_; ++c) {
      work_[static_cast<size_t>(i) * channels_ + c] = in[sound_.channels == 1 ? 0 : c];
    }
  }
  if (codec_ == kAudioCodecIma) {
    *payload = ima_.Encode(work_.data(), count);
  } else if (codec_ == kAudioCodecAdpcm) {
    *payload = adpcm_.Encode(work_.data(), count);
  } else {
    // PCM payload: a 32-bit count of sample frames, not of single samples, then the interleaved
    // samples. 1470 stereo frames take 4 + 5880 bytes.
    payload->assign(4 + work_.size() * 2, 0);
    StoreLe32(payload->data(), static_cast<uint32_t>(count));
    for (size_t i = 0; i < work_.size(); ++i) {
      StoreLe16(payload->data() + 4 + 2 * i, static_cast<uint16_t>(work_[i]));
    }
  }
  if (payload->size() > largest_) largest_ = payload->size();
  largestFrames_ = std::max<int64_t>(largestFrames_, count);
  return true;
}

}  // namespace kinemor::tool
