// A movie for lip-sync tests, made with the project's encoders: its pictures
// flash white and its PCM sound clicks at the start of every second.
#pragma once

#include <cstdint>
#include <vector>

#include "base/movie_desc.h"
#include "codecs/krn/krn_encoder.h"
#include "engine/chunk_writer.h"
#include "tools/audio_encoder.h"

namespace kinemor::test {

constexpr int32_t kSyncSide = 16;         // the pictures are 16 x 16 KRN key frames
constexpr int32_t kSyncClickFrames = 64;  // sample frames of each click
constexpr int16_t kSyncClick = 20000;     // the click's samples; all others are 0

struct SyncMovie {
  int32_t fps;
  int32_t rate;
  int32_t channels;
};

// The sound of frame f is samples [f * rate / fps, (f + 1) * rate / fps), in
// one PCM chunk just before the picture, as the demo movies have it. The
// first frame of every second is white, the others black.
inline std::vector<uint8_t> MakeSyncMovie(const SyncMovie& m, int32_t seconds) {
  ChunkWriter w;
  w.Add(tags::kAudioHeader, tool::AudioHeaderPayload(m.rate, m.channels, 0));
  const uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  const std::vector<uint8_t> black(kSyncSide * kSyncSide, 0), white(kSyncSide * kSyncSide, 1);
  for (int32_t f = 0; f < seconds * m.fps; ++f) {
    const int64_t from = int64_t{f} * m.rate / m.fps;
    const int64_t to = int64_t{f + 1} * m.rate / m.fps;
    const auto frames = static_cast<uint32_t>(to - from);
    std::vector<uint8_t> pcm(4);
    for (int i = 0; i < 4; ++i) pcm[i] = static_cast<uint8_t>(frames >> (8 * i));
    for (int64_t s = from; s < to; ++s) {
      const int16_t v = s % m.rate < kSyncClickFrames ? kSyncClick : 0;
      for (int32_t c = 0; c < m.channels; ++c) {
        pcm.push_back(static_cast<uint8_t>(v));
        pcm.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
    w.Add(tags::kAudioData, pcm);
    const bool flash = f % m.fps == 0;
    w.Add(tags::kKrnKey, KrnEncodeKeyFrame(kSyncSide, kSyncSide,
                                           flash ? white.data() : black.data(), palette, 2));
  }
  w.Add(tags::kEnd, {});
  return w.bytes();
}

// The caller's two picture buffers of a sync movie, and the descriptor that
// plays it with sound into them, 5-6-5 (a white pixel is non-zero, a black
// one zero), calling onFrame after every frame.
struct SyncPictures {
  std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(kSyncSide * kSyncSide * 4),
                                     std::vector<uint8_t>(kSyncSide * kSyncSide * 4)};
  void Prepare(MovieDesc* desc, FrameCallback onFrame) {
    desc->flags = MOVIE_AUDIO | MOVIE_USER_BUFFERS | MOVIE_FRAME_CALLBACK;
    desc->userBuffer = buffers[0].data();
    desc->userBufferSpare = buffers[1].data();
    desc->frameCallback = onFrame;
    desc->redBits = 5, desc->greenBits = 6, desc->blueBits = 5;
    desc->redShift = 11, desc->greenShift = 5, desc->blueShift = 0;
    desc->pixelMask = 0xFFFF;
    desc->bitsPerPixel = 16;
  }
};

}  // namespace kinemor::test
