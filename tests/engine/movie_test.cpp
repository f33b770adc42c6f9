// The engine calls with the playback thread running on the memory backends:
// open with and without MOVIE_BACKGROUND, pause, stop, the end of a movie, a
// frame callback that ends it, looping, and control calls racing the end.
//
// Waits in these tests are on events (frames counted by the callback, sleeps
// counted by the thread service) with a generous real-time limit that only a
// hang reaches.
#include "engine/movie.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/blw/blw.h"
#include "codecs/blw/blw_encoder.h"
#include "engine/chunk_writer.h"
#include "tests/support/memory_platform.h"
#include "tests/support/movie_files.h"

namespace kinemor {
namespace {

using test::MemoryPlatform;
using test::VideoMovie;

template <typename Predicate>
bool WaitUntil(Predicate done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// State of the frame callback (which takes no arguments). Written by the
// thread that runs the loop, read by the test once the movie is closed or
// through the atomics.
std::atomic<int32_t> gFrames{0};
int32_t gEndAt = 0;  // the callback's result is 1 at this call (0: never)
MovieDesc* gDesc = nullptr;
std::vector<int32_t> gLengths;

int32_t CountFrames() {
  int32_t n = gFrames.fetch_add(1) + 1;
  return gEndAt != 0 && n >= gEndAt ? 1 : 0;
}

// Records the payload length of the frame just decoded (the slot is emptied
// after the callback).
int32_t RecordLength() {
  PlayContext* ctx = gDesc->context;
  gLengths.push_back(ctx->frameSlots[ctx->frameReadIndex.load() % kQueueSlots].length);
  return CountFrames();
}

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFrames.store(0);
    gEndAt = 0;
    gDesc = &desc_;
    gLengths.clear();
    desc_.userBuffer = buffers_[0].data();
    desc_.userBufferSpare = buffers_[1].data();
  }
  void TearDown() override {
    MovieStop(&desc_);
    EXPECT_EQ(platform_.files.openReaders(), 0);
    EXPECT_TRUE(WaitUntil([this] { return platform_.threads.ThreadsRunning() == 0; }));
  }
  MovieDesc* Open(const std::vector<uint8_t>& bytes, uint32_t flags) {
    platform_.files.AddFile("movie", bytes);
    desc_.flags = MOVIE_USER_BUFFERS | flags;
    return MovieOpen("movie", nullptr, &desc_);
  }
  bool PausedSleeps(int32_t n, int32_t from) {
    return WaitUntil([&] { return platform_.threads.SleepCalls(20) >= from + n; });
  }

  MemoryPlatform platform_;
  MovieDesc desc_{};
  std::vector<uint8_t> buffers_[2] = {std::vector<uint8_t>(4096), std::vector<uint8_t>(4096)};
};

TEST_F(MovieTest, WithoutBackgroundOpenPlaysTheWholeMovie) {
  platform_.threads.SetYieldAdvanceMs(1);
  EXPECT_EQ(Open(VideoMovie(5), 0), nullptr);
  EXPECT_EQ(desc_.playState.load(), PLAY_CLOSED);
  EXPECT_EQ(desc_.context, nullptr);
  EXPECT_EQ(desc_.frameCount, 5);
  EXPECT_GE(desc_.elapsedMs, 5u);  // at least the yield of each playing pass
  EXPECT_EQ(desc_.file, nullptr);
  EXPECT_EQ(MovieIsPlaying(&desc_), 0);
}

TEST_F(MovieTest, VideoOnlyMovieEndsWhenARunOfOtherChunksDrainsTheQueue) {
  // Priming takes 20 frames; each pass reads one chunk more, and the 40
  // skipped chunks outlast the 22 frames.
  ChunkWriter w;
  w.AddRaw(VideoMovie(22, 16, false));
  for (int i = 0; i < 40; ++i) w.Add(tags::kSkipped, std::vector<uint8_t>(4, 0));
  w.AddRaw(VideoMovie(3));
  EXPECT_EQ(Open(w.bytes(), 0), nullptr);
  EXPECT_EQ(desc_.frameCount, 22);
}

TEST_F(MovieTest, OpenFailuresLeaveNothingBehind) {
  EXPECT_EQ(MovieOpen("missing", nullptr, &desc_), nullptr);
  EXPECT_EQ(desc_.context, nullptr);
  // The playback thread cannot be started.
  platform_.threads.FailNextStarts(1);
  EXPECT_EQ(Open(VideoMovie(3), MOVIE_BACKGROUND), nullptr);
  EXPECT_EQ(desc_.context, nullptr);
  EXPECT_EQ(desc_.playState.load(), PLAY_CLOSED);
  EXPECT_EQ(desc_.file, nullptr);
  EXPECT_EQ(MovieIsPlaying(&desc_), 0);
}

TEST_F(MovieTest, CallsOnADescriptorWithoutAMovie) {
  EXPECT_EQ(MovieStop(&desc_), 0);
  EXPECT_EQ(MovieTogglePause(&desc_), 0);
  EXPECT_EQ(MovieIsPlaying(&desc_), 0);
  EXPECT_EQ(MovieSetGamma(&desc_, 70), 0);
  EXPECT_EQ(desc_.gamma, 70);
  EXPECT_EQ(desc_.playState.load(), PLAY_OPENED);
}

TEST_F(MovieTest, FrameCallbackEndsTheMovie) {
  desc_.frameCallback = CountFrames;
  gEndAt = 3;
  EXPECT_EQ(Open(VideoMovie(10), MOVIE_FRAME_CALLBACK), nullptr);
  EXPECT_EQ(gFrames.load(), 3);
  EXPECT_EQ(desc_.frameCount, 2);  // the pass whose callback ended it is not counted
  EXPECT_EQ(desc_.playState.load(), PLAY_CLOSED);
}

TEST_F(MovieTest, LoopingVideoOnlyMovieStartsAgainFromTheFileStart) {
  desc_.frameCallback = RecordLength;
  gEndAt = 8;
  EXPECT_EQ(Open(VideoMovie(3, 16), MOVIE_FRAME_CALLBACK | MOVIE_LOOP), nullptr);
  EXPECT_EQ(gLengths, (std::vector<int32_t>{16, 17, 18, 16, 17, 18, 16, 17}));
}

TEST_F(MovieTest, BackgroundMovieThatEndsByItself) {
  ASSERT_EQ(Open(VideoMovie(3), MOVIE_BACKGROUND), &desc_);
  ASSERT_TRUE(WaitUntil([this] { return MovieIsPlaying(&desc_) == 0; }));
  EXPECT_EQ(MovieStop(&desc_), 0);
  EXPECT_EQ(desc_.thread, nullptr);
  EXPECT_EQ(desc_.context, nullptr);
  EXPECT_EQ(desc_.playState.load(), PLAY_CLOSED);
  EXPECT_EQ(desc_.frameCount, 3);
  // Control calls after the end change nothing but the gamma level.
  EXPECT_EQ(MovieTogglePause(&desc_), 0);
  EXPECT_EQ(MovieSetGamma(&desc_, 150), 0);
  EXPECT_EQ(desc_.gamma, 150);
  EXPECT_EQ(desc_.playState.load(), PLAY_CLOSED);
  EXPECT_EQ(MovieStop(&desc_), 0);
}

TEST_F(MovieTest, PauseWhilePlayingThenStopWhilePaused) {
  desc_.frameCallback = CountFrames;
  ASSERT_EQ(Open(VideoMovie(4), MOVIE_BACKGROUND | MOVIE_LOOP | MOVIE_FRAME_CALLBACK), &desc_);
  EXPECT_EQ(MovieIsPlaying(&desc_), 1);
  ASSERT_TRUE(WaitUntil([] { return gFrames.load() >= 3; }));

  int32_t sleeps = platform_.threads.SleepCalls(20);
  EXPECT_EQ(MovieTogglePause(&desc_), 1);
  // Once the loop sleeps in its pause, a pass in flight has finished.
  ASSERT_TRUE(PausedSleeps(1, sleeps));
  int32_t frames = gFrames.load();
  ASSERT_TRUE(PausedSleeps(5, sleeps));
  EXPECT_EQ(gFrames.load(), frames);
  EXPECT_EQ(desc_.playState.load(), PLAY_PAUSED);

  EXPECT_EQ(MovieTogglePause(&desc_), 0);  // resumed
  ASSERT_TRUE(WaitUntil([&] { return gFrames.load() > frames + 2; }));

  sleeps = platform_.threads.SleepCalls(20);
  EXPECT_EQ(MovieTogglePause(&desc_), 1);
  ASSERT_TRUE(PausedSleeps(1, sleeps));
  EXPECT_EQ(MovieStop(&desc_), 0);
  EXPECT_EQ(desc_.playState.load(), PLAY_CLOSED);
  EXPECT_EQ(desc_.context, nullptr);
  EXPECT_EQ(MovieIsPlaying(&desc_), 0);
}

TEST_F(MovieTest, StopWhilePlaying) {
  desc_.frameCallback = CountFrames;
  desc_.threadPriority = kThreadPriorityHighest;
  ASSERT_EQ(
      Open(VideoMovie(4), MOVIE_BACKGROUND | MOVIE_LOOP | MOVIE_FRAME_CALLBACK | MOVIE_PRIORITY),
      &desc_);
  EXPECT_GE(platform_.threads.PrioritySets(), 1);
  ASSERT_TRUE(WaitUntil([] { return gFrames.load() >= 10; }));
  EXPECT_EQ(MovieStop(&desc_), 0);
  EXPECT_EQ(desc_.playState.load(), PLAY_CLOSED);
  EXPECT_GE(desc_.frameCount, 9);
}

// Control calls from the caller's thread while the movie ends by itself: the
// final state is PLAY_CLOSED whatever the interleaving (a toggle must never
// put back a state it replaced after the movie has closed).
TEST_F(MovieTest, ControlCallsRacingTheEnd) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    MovieDesc desc{};
    desc.userBuffer = buffers_[0].data();
    desc.userBufferSpare = buffers_[1].data();
    desc.frameCallback = CountFrames;
    gFrames.store(0);
    gEndAt = 5 + round;
    platform_.files.AddFile("race", VideoMovie(4));
    desc.flags = MOVIE_USER_BUFFERS | MOVIE_BACKGROUND | MOVIE_LOOP | MOVIE_FRAME_CALLBACK;
    ASSERT_EQ(MovieOpen("race", nullptr, &desc), &desc);
    while (MovieIsPlaying(&desc) != 0) {
      MovieTogglePause(&desc);
      MovieSetGamma(&desc, 100 + round);
      // Resume if that paused it, so that the callback can end the movie.
      if (desc.playState.load() == PLAY_PAUSED) MovieTogglePause(&desc);
    }
    EXPECT_EQ(MovieStop(&desc), 0);
    EXPECT_EQ(desc.playState.load(), PLAY_CLOSED);
    EXPECT_EQ(desc.context, nullptr);
  }
}

// Two BLW pictures of 32 x 32 (DCT macroblocks), and what each shows on a
// 5-6-5 display when decoded alone.
struct BlwPictures {
  static constexpr int32_t kSide = 32;
  static constexpr size_t kBytes = kSide * kSide * 2;
  std::vector<uint8_t> payload[2];
  std::vector<uint8_t> shown[2];

  BlwPictures() {
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> rgb(3 * kSide * kSide);
      for (size_t p = 0; p < rgb.size(); ++p)
        rgb[p] = static_cast<uint8_t>(40 + (p * (7 + i)) % 170);
      BlwEncodeOptions options;
      options.useFlat = false;
      payload[i] = BlwEncodeFrame(rgb.data(), kSide, kSide, 3 * kSide, nullptr, options);
      MovieDesc desc{};
      PlayContext ctx;
      UseFormat(kRgb565, &desc, &ctx);
      desc.movieWidth = desc.movieHeight = kSide;
      ctx.frameQuantiser = payload[i][4];
      shown[i].assign(kBytes, 0);
      BlwDecodeFrame(&ctx, payload[i].data(), static_cast<int32_t>(payload[i].size()),
                     OutputTarget{shown[i].data(), kSide * 2, kSide, kSide, 2});
    }
  }
};

std::vector<std::vector<uint8_t>> gShown;  // the caller's buffer after each frame

int32_t RecordShown() {
  gShown.emplace_back(gDesc->userBuffer, gDesc->userBuffer + BlwPictures::kBytes);
  return CountFrames();
}

// Keypad + and - while a BLW movie plays in the background: the playback
// thread converts rows from the movie's tables while the caller's thread sets
// the gamma level. Every frame shows what it shows without the key presses
// (and, built with ThreadSanitizer, no race is reported).
TEST_F(MovieTest, GammaKeysWhileABlwMoviePlaysLeaveItsFramesAlone) {
  const BlwPictures pictures;
  ChunkWriter w;
  constexpr int kFrames = 60;
  for (int i = 0; i < kFrames; ++i) w.Add(tags::kBlw, pictures.payload[i % 2]);
  w.Add(tags::kEnd, {});
  gShown.clear();
  gShown.reserve(kFrames);
  SetPixelFormat(kRgb565, &desc_);
  desc_.frameCallback = RecordShown;
  ASSERT_EQ(Open(w.bytes(), MOVIE_BACKGROUND | MOVIE_FRAME_CALLBACK), &desc_);
  int32_t level = 100;
  while (MovieIsPlaying(&desc_) != 0) MovieSetGamma(&desc_, level = level == 100 ? 110 : 100);
  EXPECT_EQ(MovieStop(&desc_), 0);
  ASSERT_EQ(gShown.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(gShown[i], pictures.shown[i % 2]) << i;
}

}  // namespace
}  // namespace kinemor
