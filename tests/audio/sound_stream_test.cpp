/*
 * Runs OpenSound, StartStreaming, ReleaseStreaming and CloseSound, in that order, against an
 * in-memory sound system and reads the result back from the movie description, the play context
 * and the recorded devices and buffers. A run ends either with a looping buffer that plays or with
 * simulatedClock set to 1, and the checked calls return 0 in both cases. The fixture installs its
 * sound system before it builds the context, and tests that need other services put a second guard
 * on top.
 */
#include <gtest/gtest.h>

#include "audio/audio.h"
#include "platform/memory/memory_sound.h"
#include "tests/audio/audio_test_util.h"
#include "tests/audio/feeder_test_util.h"

namespace kinemor {
namespace {

using test::AudioHarness;
using test::PlatformGuard;

class SoundSetup : public ::testing::Test {
 protected:
  SoundSetup() : guard_(Services()) {
    ctx()->audioRate = 22050;
    // Only the address matters: the device must report the same pointer back.
    h_.desc()->window = &windowTag_;
  }
  Platform Services() {
    Platform p;
    p.sound = &sound_;
    return p;
  }
  PlayContext* ctx() { return h_.ctx(); }
  MovieDesc* desc() { return h_.desc(); }

  // Members are built in this order and destroyed in reverse. guard_ is given the address of
  // sound_, so sound_ has to come first, and the harness goes away before either of them.
  MemorySoundSystem sound_;
  PlatformGuard guard_;
  AudioHarness h_;
  int windowTag_ = 0;
};

TEST_F(SoundSetup, CreatesItsOwnDeviceAndALoopingStreamingBuffer) {
  desc()->flags = MOVIE_AUDIO | MOVIE_VOLUME;
  desc()->volume = -600;
  // Replaces the fixture's 22050. With 2 channels of 16 bits a sample frame is 2 * 2 = 4 bytes,
  // hence the 11025 * 4 = 44100 bytes a second below.
  ctx()->audioRate = 11025;
  EXPECT_EQ(OpenSound(ctx()), 0);
  ASSERT_NE(desc()->directSound, nullptr);
  EXPECT_EQ(ctx()->ownsDirectSound, 1);
  EXPECT_EQ(ctx()->streamBufferSize, 32768);
  MemorySoundDevice* device = sound_.devices().at(0);
  EXPECT_EQ(device->cooperativeLevel(), DSSCL_PRIORITY);
  EXPECT_EQ(device->window(), &windowTag_);

  EXPECT_EQ(StartStreaming(ctx()), 0);
  MemorySoundBuffer* buffer = sound_.lastStreamBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(desc()->streamBuffer, buffer);
  EXPECT_EQ(buffer->flags(), 0x100E0u);
  EXPECT_EQ(buffer->bufferBytes(), 32768u);
  WaveFormat f = buffer->format();
  EXPECT_EQ(f.formatTag, kWaveFormatPcm);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 11025u);
  EXPECT_EQ(f.avgBytesPerSec, 44100u);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(buffer->frequency(), 11025u);
  EXPECT_EQ(buffer->volume(), -600);
  EXPECT_TRUE(buffer->playing());
  EXPECT_TRUE(buffer->looping());
  EXPECT_EQ(ctx()->streamingStarted, 1);
  EXPECT_EQ(ctx()->simulatedClock, 0);
  EXPECT_EQ(ctx()->streamBytes, 32768);

  EXPECT_EQ(ReleaseStreaming(ctx()), 0);
  EXPECT_EQ(desc()->streamBuffer, nullptr);
  // The raw pointer is still read after the release, so the memory sound system must keep released
  // objects readable.
  EXPECT_EQ(buffer->refCount(), 0);
  EXPECT_EQ(CloseSound(ctx()), 0);
  EXPECT_EQ(desc()->directSound, nullptr);
  EXPECT_EQ(device->refCount(), 0);
}

TEST_F(SoundSetup, PrimarySizeAndTheCallersDevice) {
  SoundDevice* own = nullptr;
  ASSERT_EQ(sound_.CreateDevice(&own), kOk);
  SoundBufferDesc primaryDesc;
  primaryDesc.flags = DSBCAPS_PRIMARYBUFFER;
  SoundBuffer* primary = nullptr;
  ASSERT_EQ(own->CreateSoundBuffer(primaryDesc, &primary), kOk);
  desc()->directSound = own;
  desc()->primarySoundBuffer = primary;
  // With this flag and a primary buffer supplied, the stream is 16384 bytes instead of the 32768
  // in the test above.
  desc()->flags = MOVIE_AUDIO | MOVIE_PRIMARY_SIZE;
  OpenSound(ctx());
  EXPECT_EQ(ctx()->ownsDirectSound, 0);
  EXPECT_EQ(ctx()->streamBufferSize, 16384);
  StartStreaming(ctx());
  EXPECT_EQ(ctx()->streamBytes, 16384);
  ReleaseStreaming(ctx());
  CloseSound(ctx());
  // The caller's objects are never released by the engine.
  EXPECT_EQ(desc()->directSound, own);
  // The one reference left is the one CreateDevice handed to this test.
  EXPECT_EQ(sound_.devices().at(0)->refCount(), 1);
  primary->Release();
  own->Release();
}

TEST_F(SoundSetup, EveryFailureFallsBackToTheSimulatedClock) {
  struct Case {
    const char* what;
    uint32_t flags;
    SoundOp failing;  // kCount: none
    int32_t rate;
    bool hasDevice;
  };
  // A device that cannot be created or set up is not kept, while a buffer failure leaves it in
  // place until CloseSound. The last rate is 44100 read as a signed 16-bit value: 44100 - 65536 =
  // -21436.
  const Case cases[] = {
      {"no MOVIE_AUDIO", 0, SoundOp::kCount, 22050, false},
      {"device cannot be created", MOVIE_AUDIO, SoundOp::kCreateDevice, 22050, false},
      {"cooperative level refused", MOVIE_AUDIO, SoundOp::kSetCooperativeLevel, 22050, false},
      {"buffer cannot be created", MOVIE_AUDIO, SoundOp::kCreateSoundBuffer, 22050, true},
      {"buffer caps unreadable", MOVIE_AUDIO, SoundOp::kGetCaps, 22050, true},
      {"buffer does not play", MOVIE_AUDIO, SoundOp::kPlay, 22050, true},
      {"negative rate from a sign-extended header", MOVIE_AUDIO, SoundOp::kCount, -21436, true},
  };
  for (const Case& c : cases) {
    // A new sound system and harness for each row keep failures and reference counts from carrying
    // over.
    MemorySoundSystem sound;
    Platform p;
    p.sound = &sound;
    PlatformGuard guard(p);
    if (c.failing != SoundOp::kCount) sound.FailAlways(c.failing);
    AudioHarness h;
    h.desc()->flags = c.flags;
    h.ctx()->audioRate = c.rate;
    EXPECT_EQ(OpenSound(h.ctx()), 0) << c.what;
    EXPECT_EQ(h.desc()->directSound != nullptr, c.hasDevice) << c.what;
    EXPECT_EQ(StartStreaming(h.ctx()), 0) << c.what;
    EXPECT_EQ(h.desc()->streamBuffer, nullptr) << c.what;
    EXPECT_EQ(h.ctx()->simulatedClock, 1) << c.what;
    EXPECT_EQ(h.ctx()->streamBytes, 32768) << c.what;
    EXPECT_EQ(h.ctx()->streamingStarted, 1) << c.what;
    // ReleaseStreaming is left out on purpose of the check: streamBuffer is already null, so a
    // buffer that failed after its creation must be let go without it.
    CloseSound(h.ctx());
    // Whatever was made has been released again.
    for (MemorySoundBuffer* b : sound.buffers()) EXPECT_EQ(b->refCount(), 0) << c.what;
    for (MemorySoundDevice* d : sound.devices()) EXPECT_EQ(d->refCount(), 0) << c.what;
  }
}

TEST_F(SoundSetup, CallersDeviceWithoutMovieAudioIsNotUsed) {
  SoundDevice* own = nullptr;
  ASSERT_EQ(sound_.CreateDevice(&own), kOk);
  desc()->directSound = own;
  OpenSound(ctx());
  StartStreaming(ctx());
  EXPECT_EQ(ctx()->simulatedClock, 1);
  // The simulated clock is chosen before a buffer is asked for, not after a failed attempt.
  EXPECT_EQ(sound_.Calls(SoundOp::kCreateSoundBuffer), 0);
  own->Release();
}

TEST_F(SoundSetup, NoSoundServiceAtAll) {
  // Goes on top of the fixture's guard and is destroyed before it.
  PlatformGuard none{Platform{}};
  desc()->flags = MOVIE_AUDIO;
  EXPECT_EQ(OpenSound(ctx()), 0);
  EXPECT_EQ(desc()->directSound, nullptr);
  EXPECT_EQ(desc()->primarySoundBuffer, nullptr);
  StartStreaming(ctx());
  EXPECT_EQ(ctx()->simulatedClock, 1);
  // Nothing was opened or started, yet both calls still have to return 0.
  EXPECT_EQ(ReleaseStreaming(ctx()), 0);
  EXPECT_EQ(CloseSound(ctx()), 0);
}

}  // namespace
}  // namespace kinemor
