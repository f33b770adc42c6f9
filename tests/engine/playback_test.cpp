// Playback loop passes driven one at a time: frame dropping by lag, pacing
// against the audio clock, the end test of an audio-led movie, pause and stop
// seen by a pass. The memory thread service's virtual clock makes every wait
// independent of the machine's speed; the audio clock is set by the tests.
#include "engine/playback.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/chunk_writer.h"
#include "engine/control_guard.h"
#include "engine/movie.h"
#include "tests/support/fake_sound_buffer.h"
#include "tests/support/memory_platform.h"
#include "tests/support/movie_files.h"

namespace kinemor {
namespace {

using test::AddFrame;
using test::FakeSoundBuffer;
using test::MemoryPlatform;

// An audio-led movie: "SOXD", then each frame followed by an audio data chunk
// (so that the read-ahead keeps the stream interleaved), then the end tag.
std::vector<uint8_t> AudioLedMovie(const std::vector<const char*>& frameTags,
                                   bool audioData = true) {
  ChunkWriter w;
  w.Add(tags::kFixedAudioHeader, std::vector<uint8_t>(4, 0));
  for (const char* tag : frameTags) {
    AddFrame(w, tag, 16);
    if (audioData) w.Add(tags::kAudioData, std::vector<uint8_t>(16, 0));
  }
  w.Add(tags::kEnd, {});
  return w.bytes();
}

class PlaybackTest : public ::testing::Test {
 protected:
  // Opens the movie as MovieOpen does, up to PLAY_OPENED, and puts the state
  // where a running loop has it. streamingStarted is set so that no pass
  // starts streaming on its own: the tests hold the audio clock.
  PlayContext* Prepare(const std::vector<uint8_t>& bytes, uint32_t flags = 0) {
    platform_.files.AddFile("movie", bytes);
    desc_.flags = MOVIE_USER_BUFFERS | flags;
    desc_.userBuffer = buffers_[0].data();
    desc_.userBufferSpare = buffers_[1].data();
    ctx_ = PrepareMovie("movie", nullptr, &desc_);
    if (ctx_ == nullptr) return nullptr;
    ctx_->streamingStarted = 1;
    desc_.playState.exchange(PLAY_PLAYING);
    return ctx_;
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      PlaybackEnd(ctx_, false);
      PlaybackTeardown(ctx_);
    }
  }
  int32_t Taken() const { return ctx_->frameReadIndex.load(); }

  MemoryPlatform platform_;
  MovieDesc desc_{};
  PlayContext* ctx_ = nullptr;
  std::vector<uint8_t> buffers_[2] = {std::vector<uint8_t>(4096), std::vector<uint8_t>(4096)};
};

TEST(FrameActionTest, BehindTheClockOnlyReferenceFramesAreDecoded) {
  struct Row {
    int32_t frameType;
    FrameAction behind;
  };
  const Row rows[] = {
      {FRAME_KRN_KEY, FrameAction::kDecodeOnly}, {FRAME_KRN_INTER, FrameAction::kDecodeOnly},
      {FRAME_BLW, FrameAction::kDrop},           {FRAME_DXR, FrameAction::kDrop},
      {FRAME_FEH_KEY, FrameAction::kDecodeOnly}, {FRAME_FEH_MOTION, FrameAction::kDecodeOnly},
      {FRAME_FEH_NOT_KEPT, FrameAction::kDrop},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.frameType);
    EXPECT_EQ(ChooseFrameAction(0, r.frameType), FrameAction::kShow);
    EXPECT_EQ(ChooseFrameAction(2, r.frameType), FrameAction::kShow);
    EXPECT_EQ(ChooseFrameAction(3, r.frameType), r.behind);
  }
}

TEST_F(PlaybackTest, AtLagThreeDxrIsDroppedAndKrnInterDecodedOnly) {
  ASSERT_NE(Prepare(AudioLedMovie({tags::kDxr, tags::kKrnInter, tags::kDxr})), nullptr);
  ASSERT_EQ(desc_.hasAudio, 1);
  ASSERT_EQ(ctx_->framesQueued.load(), 3);
  desc_.lag = 3;
  ctx_->audioClock.store(1000);  // far ahead: no waiting, the lag stays above 2

  ASSERT_TRUE(PlaybackPass(ctx_));
  EXPECT_EQ(Taken(), 1);
  EXPECT_EQ(ctx_->currentFrameType, 0);  // the DXR frame never reached the decoder
  EXPECT_GT(desc_.lag, 2);

  ASSERT_TRUE(PlaybackPass(ctx_));
  EXPECT_EQ(Taken(), 2);
  EXPECT_EQ(ctx_->currentFrameType, FRAME_KRN_INTER);

  // Caught up: the next DXR frame is decoded (and shown).
  desc_.lag = 0;
  ctx_->audioClock.store(desc_.frameCount + 1 + kPacingLead);
  EXPECT_FALSE(PlaybackPass(ctx_));  // last frame; without MOVIE_AUDIO the movie ends
  EXPECT_EQ(ctx_->currentFrameType, FRAME_DXR);
  EXPECT_EQ(desc_.frameCount, 3);
  EXPECT_EQ(desc_.lag, 0);
}

struct PacingCase {
  const char* what;
  int32_t clock;      // audioClock before the pass
  int32_t clockStep;  // added to audioClock at every 3 ms wait
  bool stopInWait;    // a stop request arrives during the wait
  int32_t waits;      // 3 ms sleeps of the pass
  int32_t lag;
};

struct PacingHook {
  PlayContext* ctx;
  int32_t clockStep;
  bool stopInWait;
  static void OnSleep(uint32_t ms, void* self) {
    auto* h = static_cast<PacingHook*>(self);
    if (ms != 3) return;
    h->ctx->audioClock.fetch_add(h->clockStep);
    if (h->stopInWait) h->ctx->desc->playState.exchange(PLAY_STOPPING);
  }
};

TEST_F(PlaybackTest, PacingWaitsForTheAudioClock) {
  const PacingCase cases[] = {
      {"stalled clock: the wait gives up after 152 waits", 0, 0, false, kPacingWaits, 0},
      {"clock moving one frame per wait: 6 waits to be 5 ahead of pass 1", 0, 1, false, 6, 0},
      {"clock far ahead: no wait, lag is the distance", 20, 0, false, 0, 14},
      {"stop request during the wait: the wait runs on", 0, 0, true, kPacingWaits, 0},
  };
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform platform;
    MovieDesc desc{};
    platform.files.AddFile("movie", AudioLedMovie({tags::kBlw, tags::kBlw, tags::kBlw}));
    PlayContext* ctx = PrepareMovie("movie", nullptr, &desc);
    ASSERT_NE(ctx, nullptr);
    ctx->streamingStarted = 1;
    desc.playState.exchange(PLAY_PLAYING);
    ctx->audioClock.store(c.clock);
    PacingHook hook{ctx, c.clockStep, c.stopInWait};
    platform.threads.SetSleepHook(PacingHook::OnSleep, &hook);

    EXPECT_TRUE(PlaybackPass(ctx));
    EXPECT_EQ(platform.threads.SleepCalls(3), c.waits);
    EXPECT_EQ(desc.lag, c.lag);
    EXPECT_EQ(desc.frameCount, 1);
    // A stop request takes effect at the start of the next pass.
    EXPECT_EQ(PlaybackPass(ctx), !c.stopInWait);
    platform.threads.SetSleepHook(nullptr, nullptr);
    PlaybackEnd(ctx, false);
    PlaybackTeardown(ctx);
  }
}

struct DrainHook {
  PlayContext* ctx;
  int32_t playedAt;  // drain step at which the sound has all played (-1: never)
  int32_t stopAt;    // drain step at which a stop request comes (-1: never)
  int32_t steps = 0;
  static void OnSleep(uint32_t ms, void* self) {
    auto* h = static_cast<DrainHook*>(self);
    if (ms != static_cast<uint32_t>(kDrainStepMs)) return;
    ++h->steps;
    if (h->steps == h->playedAt) h->ctx->soundBuffered.exchange(0);
    if (h->steps == h->stopAt) h->ctx->desc->playState.exchange(PLAY_STOPPING);
  }
};

// Once everything is written, the buffer plays out what it holds, looping on
// (it is never switched to play once: that would stop at the ring's end, not
// at the sound's), bounded by its length, and a stop request ends it at once.
TEST_F(PlaybackTest, AudioLedMovieEndsWhenTheBufferHasPlayedOut) {
  struct Case {
    const char* what;
    int32_t buffered;  // sound still in the buffer when the last frame is taken
    int32_t playedAt, stopAt;
    bool playing;  // the buffer's status
    int32_t drainMs;
  };
  const int32_t bufferMs = 32768 * 1000 / (22050 * 4);  // 371
  const int32_t bound = (bufferMs + kDrainMarginMs + kDrainStepMs - 1) / kDrainStepMs * kDrainStepMs;
  const Case cases[] = {
      {"played out already: the device's tail only", 0, -1, -1, true, kDeviceTailMs},
      {"played out after 12 steps, then the tail", 5880, 12, -1, true, 120 + kDeviceTailMs},
      {"never plays out: bounded by the buffer's length", 5880, -1, -1, true, bound},
      {"stop request during the play-out", 5880, -1, 3, true, 30},
      {"buffer stopped (by a pause): bounded", 0, -1, -1, false, bound},
      {"status unreadable", 5880, -1, -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform platform;
    MovieDesc desc{};
    platform.files.AddFile("movie", AudioLedMovie({tags::kBlw}, /*audioData=*/false));
    desc.flags = MOVIE_AUDIO;
    PlayContext* ctx = PrepareMovie("movie", nullptr, &desc);
    ASSERT_NE(ctx, nullptr);
    ctx->streamingStarted = 1;  // no feeder runs: the test holds the sound count
    ctx->streamBytes = 32768;
    ctx->audioRate = 22050;
    desc.playState.exchange(PLAY_PLAYING);
    FakeSoundBuffer buffer;
    if (!c.playing) buffer.status.store(0);
    if (c.drainMs == 0) buffer.failStatus.store(true);
    desc.streamBuffer = &buffer;
    ctx->controlGate.exchange(kControlStream);
    ctx->audioClock.store(1000);
    ctx->soundBuffered.exchange(c.buffered);
    DrainHook hook{ctx, c.playedAt, c.stopAt};
    platform.threads.SetSleepHook(DrainHook::OnSleep, &hook);

    int32_t passes = 1;
    while (PlaybackPass(ctx) && passes < 1000) ++passes;
    EXPECT_EQ(ctx->drainMs, c.drainMs);
    EXPECT_EQ(passes, 1 + c.drainMs / kDrainStepMs);
    EXPECT_EQ(desc.frameCount, c.stopAt > 0 ? passes - 1 : passes);  // every playing pass
    EXPECT_EQ(ctx->frameReadIndex.load(), 1);
    EXPECT_EQ(buffer.oncePlays.load(), 0);

    // After the end no control call touches the buffer.
    platform.threads.SetSleepHook(nullptr, nullptr);
    int32_t calls = buffer.statusReads.load() + buffer.stops.load() + buffer.loopingPlays.load();
    PlaybackEnd(ctx, false);
    EXPECT_EQ(desc.playState.load(), PLAY_ENDED);
    EXPECT_EQ(MovieTogglePause(&desc), 0);
    EXPECT_EQ(buffer.statusReads.load() + buffer.stops.load() + buffer.loopingPlays.load(), calls);
    EXPECT_EQ(buffer.releases.load(), 1);
    EXPECT_EQ(buffer.usedAfterRelease.load(), 0);
    PlaybackTeardown(ctx);
  }
}

TEST_F(PlaybackTest, ToggleTwiceStopsAndRestartsTheBuffer) {
  ASSERT_NE(Prepare(AudioLedMovie({tags::kBlw}), MOVIE_AUDIO), nullptr);
  FakeSoundBuffer buffer;
  desc_.streamBuffer = &buffer;
  // Before streaming has started the buffer is not the control calls' to touch.
  EXPECT_EQ(MovieTogglePause(&desc_), 1);
  EXPECT_EQ(MovieTogglePause(&desc_), 0);
  EXPECT_EQ(buffer.stops.load() + buffer.loopingPlays.load(), 0);

  ctx_->controlGate.exchange(kControlStream);
  EXPECT_EQ(MovieTogglePause(&desc_), 1);
  EXPECT_EQ(desc_.playState.load(), PLAY_PAUSED);
  EXPECT_EQ(buffer.stops.load(), 1);
  EXPECT_EQ(MovieTogglePause(&desc_), 0);
  EXPECT_EQ(desc_.playState.load(), PLAY_PLAYING);
  EXPECT_EQ(buffer.loopingPlays.load(), 1);
  // In any other state the toggle puts the state back.
  desc_.playState.exchange(PLAY_STARTING);
  EXPECT_EQ(MovieTogglePause(&desc_), 0);
  EXPECT_EQ(desc_.playState.load(), PLAY_STARTING);
  EXPECT_EQ(buffer.stops.load(), 1);
  desc_.streamBuffer = nullptr;
}

TEST_F(PlaybackTest, WithoutMovieAudioAnAudioLedMovieEndsWithItsFrames) {
  ASSERT_NE(Prepare(AudioLedMovie({tags::kBlw}, /*audioData=*/false)), nullptr);
  FakeSoundBuffer buffer;
  desc_.streamBuffer = &buffer;
  EXPECT_FALSE(PlaybackPass(ctx_));
  EXPECT_EQ(buffer.statusReads.load(), 0);
  desc_.streamBuffer = nullptr;
}

TEST_F(PlaybackTest, FrameCallbackEndsThePassBeforeTheSlotIsEmptied) {
  ASSERT_NE(Prepare(test::VideoMovie(3), MOVIE_FRAME_CALLBACK), nullptr);
  desc_.frameCallback = [] { return int32_t{1}; };
  EXPECT_FALSE(PlaybackPass(ctx_));
  EXPECT_EQ(Taken(), 0);
  EXPECT_NE(ctx_->frameSlots[0].data, nullptr);
  EXPECT_EQ(desc_.frameCount, 0);
}

TEST_F(PlaybackTest, EachTakenFrameSwapsTheCallersBuffers) {
  ASSERT_NE(Prepare(test::VideoMovie(3)), nullptr);
  uint8_t* first = desc_.userBuffer;
  uint8_t* second = desc_.userBufferSpare;
  ASSERT_TRUE(PlaybackPass(ctx_));
  EXPECT_EQ(desc_.userBuffer, second);
  EXPECT_EQ(desc_.userBufferSpare, first);
  ASSERT_TRUE(PlaybackPass(ctx_));
  EXPECT_EQ(desc_.userBuffer, first);
}

// MovieSetGamma only posts the level; the pass that decodes takes it and
// rebuilds the tables there, before its frame, and only when one was posted.
TEST_F(PlaybackTest, PostedGammaRebuildsTheTablesOnThePlaybackThreadBetweenFrames) {
  ASSERT_NE(Prepare(test::VideoMovie(3)), nullptr);
  const uint32_t built = ctx_->colour.LumaTable[0];
  ctx_->colour.LumaTable[0] = 0;  // a marker that only a rebuild replaces
  EXPECT_EQ(MovieSetGamma(&desc_, 120), 0);
  EXPECT_EQ(desc_.gamma, 120);
  EXPECT_EQ(ctx_->postedGamma.load(), 120);
  EXPECT_EQ(ctx_->colour.LumaTable[0], 0u);  // not on the caller's thread
  ASSERT_TRUE(PlaybackPass(ctx_));
  EXPECT_EQ(ctx_->colour.LumaTable[0], built);
  EXPECT_EQ(ctx_->postedGamma.load(), PlayContext::kNoGammaChange);

  ctx_->colour.LumaTable[0] = 0;
  ASSERT_TRUE(PlaybackPass(ctx_));
  EXPECT_EQ(ctx_->colour.LumaTable[0], 0u);  // nothing posted: nothing rebuilt
}

TEST(SwapOutputBuffersTest, SurfacesOnlyInRgbMode) {
  MovieDesc desc{};
  PlayContext ctx;
  ctx.desc = &desc;
  // Stand-ins that are never dereferenced.
  auto* a = reinterpret_cast<DisplaySurface*>(uintptr_t{0x1000});
  auto* b = reinterpret_cast<DisplaySurface*>(uintptr_t{0x2000});
  desc.frameSurface = a;
  desc.spareSurface = b;
  ctx.outputMode = OUTPUT_YUY2_BLIT;
  SwapOutputBuffers(&ctx);
  EXPECT_EQ(desc.frameSurface, a);
  ctx.outputMode = OUTPUT_RGB;
  SwapOutputBuffers(&ctx);
  EXPECT_EQ(desc.frameSurface, b);
  EXPECT_EQ(desc.spareSurface, a);
}

TEST_F(PlaybackTest, StartingStateMakesAnIdlePass) {
  ASSERT_NE(Prepare(test::VideoMovie(3)), nullptr);
  ASSERT_EQ(PlaybackStart(ctx_), 0);
  EXPECT_EQ(desc_.playState.load(), PLAY_STARTING);
  desc_.playState.exchange(PLAY_STARTING);
  EXPECT_TRUE(PlaybackPass(ctx_));
  EXPECT_EQ(desc_.frameCount, 0);
  EXPECT_EQ(Taken(), 0);
  // The pass left PLAY_PLAYING behind: the next one plays.
  EXPECT_TRUE(PlaybackPass(ctx_));
  EXPECT_EQ(desc_.frameCount, 1);
  PlaybackEnd(ctx_, true);
  PlaybackTeardown(ctx_);
  ctx_ = nullptr;
}

struct PauseHook {
  MovieDesc* desc;
  int32_t after;  // paused sleeps before the state changes
  int32_t to;
  int32_t sleeps = 0;
  static void OnSleep(uint32_t ms, void* self) {
    auto* h = static_cast<PauseHook*>(self);
    if (ms == 20 && ++h->sleeps == h->after) h->desc->playState.exchange(h->to);
  }
};

TEST_F(PlaybackTest, PausedPassWaitsWithoutReadingOrCounting) {
  struct Row {
    const char* what;
    int32_t to;
    bool goesOn;
    int32_t frameCount;
  };
  const Row rows[] = {
      {"resumed after three sleeps", PLAY_PLAYING, true, 1},
      {"stopped while paused", PLAY_STOPPING, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MemoryPlatform platform;
    MovieDesc desc{};
    platform.files.AddFile("movie", test::VideoMovie(3));
    PlayContext* ctx = PrepareMovie("movie", nullptr, &desc);
    ASSERT_NE(ctx, nullptr);
    desc.playState.exchange(PLAY_PAUSED);
    PauseHook hook{&desc, 3, r.to};
    platform.threads.SetSleepHook(PauseHook::OnSleep, &hook);
    EXPECT_EQ(PlaybackPass(ctx), r.goesOn);
    EXPECT_EQ(platform.threads.SleepCalls(20), 3);
    EXPECT_EQ(desc.frameCount, r.frameCount);
    EXPECT_EQ(ctx->frameReadIndex.load(), r.frameCount);
    EXPECT_EQ(desc.playState.load(), r.goesOn ? PLAY_PLAYING : PLAY_STOPPING);
    platform.threads.SetSleepHook(nullptr, nullptr);
    PlaybackEnd(ctx, false);
    PlaybackTeardown(ctx);
  }
}

}  // namespace
}  // namespace kinemor
