// The demo's ADPCM encoders against the engine's own decoders, and the audio
// header payload against the engine's header reader.
#include "tools/audio_encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_decoders.h"
#include "tests/audio/audio_test_util.h"
#include "tools/demo_sound.h"

namespace kinemor {
namespace {

using tool::AdpcmEncoder;
using tool::AudioHeaderPayload;
using tool::ImaEncoder;

int32_t Le16(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[at] | p[at + 1] << 8));
}

// Interleaved samples as test frames, and back.
test::Frames Split(const std::vector<int16_t>& s, size_t from = 0, size_t count = SIZE_MAX) {
  test::Frames f;
  for (size_t i = from; i < s.size() / 2 && i < from + count; ++i) {
    f.left.push_back(s[2 * i]);
    f.right.push_back(s[2 * i + 1]);
  }
  return f;
}

std::vector<int16_t> Interleave(const test::Frames& f) {
  std::vector<int16_t> s;
  for (size_t i = 0; i < f.size(); ++i) {
    s.push_back(f.left[i]);
    s.push_back(f.right[i]);
  }
  return s;
}

// Signals the encoders must follow: the demo's music, a loud two-tone test
// wave, and full-scale square waves that drive the predictors into clamping.
std::vector<std::vector<int16_t>> Signals(int32_t frames) {
  std::vector<int16_t> square(2 * static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    square[2 * i] = (i / 50) % 2 ? 32767 : -32768;
    square[2 * i + 1] = (i / 77) % 2 ? -32768 : 32767;
  }
  return {tool::DemoSoundTrack(22050, frames), Interleave(test::TestWave(frames, 14000)), square};
}

TEST(DemoAudioEncoder, ImaChunksDecodeToTheSignal) {
  constexpr int32_t kFrames = 1470 * 8;
  // IMA follows a full-scale square wave's edges slowly: each one takes a few
  // samples of growing steps.
  const double floors[] = {30.0, 30.0, 4.0};
  int k = 0;
  for (const std::vector<int16_t>& signal : Signals(kFrames)) {
    ImaEncoder encoder;
    ImaChannelState state[2] = {};  // as in a fresh player
    std::vector<uint8_t> pcm(static_cast<size_t>(kFrames) * 4);
    uint8_t* out = pcm.data();
    // Chunks of uneven length: the state must run on across them.
    for (int32_t from = 0, n = 1; from < kFrames; from += n, n = n * 3 % 2999 + 1) {
      n = std::min(n, kFrames - from);
      const std::vector<uint8_t> payload = encoder.Encode(signal.data() + 2 * from, n);
      ASSERT_EQ(payload.size(), static_cast<size_t>(n));
      DecodeImaStereo(payload.data(), &out, n, state);
    }
    ASSERT_EQ(out, pcm.data() + pcm.size());
    const test::Frames decoded = test::ToFrames(pcm.data(), static_cast<int32_t>(pcm.size()));
    EXPECT_GT(test::SnrDb(Split(signal), decoded, 64), floors[k]) << "signal " << k;
    ++k;
  }
}

TEST(DemoAudioEncoder, AdpcmChunksCarryTheirHistory) {
  constexpr int32_t kFrames = 28 * 53 * 6;
  const double floors[] = {40.0, 40.0, 20.0};
  int k = 0;
  for (const std::vector<int16_t>& signal : Signals(kFrames)) {
    AdpcmEncoder encoder;
    std::vector<uint8_t> pcm;
    int32_t from = 0;
    for (int32_t chunk = 0; from < kFrames; ++chunk) {
      // 52 or 53 blocks a chunk, and a ragged tail that is rounded down.
      const int32_t n = std::min(28 * (52 + chunk % 2) + (chunk == 2 ? 5 : 0), kFrames - from);
      const std::vector<uint8_t> payload = encoder.Encode(signal.data() + 2 * from, n);
      const int32_t blocks = n / 28;
      ASSERT_EQ(payload.size(), 12u + 30u * blocks);
      // The decoder takes the history from the chunk's own header.
      int32_t history[4] = {Le16(payload, 4), Le16(payload, 8), Le16(payload, 6),
                            Le16(payload, 10)};
      std::vector<uint8_t> out(static_cast<size_t>(blocks) * 112);
      uint8_t* o = out.data();
      EXPECT_EQ(DecodeAdpcmStereo(blocks * 28, history, payload.data() + 12, &o), 0u);
      pcm.insert(pcm.end(), out.begin(), out.end());
      from += blocks * 28;  // frames left over start the next chunk
      if (blocks == 0) break;
    }
    const test::Frames decoded = test::ToFrames(pcm.data(), static_cast<int32_t>(pcm.size()));
    EXPECT_GT(test::SnrDb(Split(signal, 0, decoded.size()), decoded), floors[k]) << "signal " << k;
    ++k;
  }
}

TEST(DemoAudioEncoder, HeaderPayloadReadsBack) {
  struct Case {
    int32_t rate, channels, codec;
  };
  // 22050 fits two bytes; 44100 has its top bit set in two, so it takes three;
  // 128 likewise takes two.
  const Case cases[] = {{22050, 2, 10}, {44100, 2, 7}, {128, 1, 7}, {11025, 2, 0}};
  for (const Case& c : cases) {
    test::AudioHarness h;
    ASSERT_EQ(h.Header(AudioHeaderPayload(c.rate, c.channels, c.codec)), 0);
    EXPECT_EQ(h.ctx()->audioRate, c.rate);
    EXPECT_EQ(h.ctx()->audioChannels, c.channels);
    EXPECT_EQ(h.ctx()->audioCodec, c.codec);
    EXPECT_EQ(h.ctx()->audioBits, 16);
    EXPECT_EQ(h.ctx()->audioFlaws, 0u) << c.rate;
  }
  EXPECT_EQ(AudioHeaderPayload(22050, 2, 10),
            (std::vector<uint8_t>{0, 0, 0, 0, 0xFD, 0x84, 0x02, 0x56, 0x22, 0x82, 0x01, 0x02, 0x83,
                                  0x01, 0x0A, 0x8A}));
}

}  // namespace
}  // namespace kinemor
