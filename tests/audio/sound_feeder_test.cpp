#include "audio/sound_feeder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/audio.h"
#include "platform/memory/memory_sound.h"
#include "platform/memory/memory_thread.h"
#include "tests/audio/audio_test_util.h"
#include "tests/audio/feeder_test_util.h"

namespace kinemor {
namespace {

using test::AudioHarness;
using test::PlatformGuard;
using test::StdThreadSystem;

constexpr int32_t kChunkFrames = 1470;  // 5,880 decoded bytes

// PCM stereo chunk whose every sample is value.
std::vector<uint8_t> Chunk(int16_t value, int32_t frames = kChunkFrames) {
  test::Frames f;
  f.left.assign(frames, value);
  f.right.assign(frames, value);
  return test::WritePcm(f, true);
}

class FeederTest : public ::testing::Test {
 protected:
  FeederTest() : guard_(Services()) {
    h_.ctx()->audioCodec = 0;
    h_.ctx()->audioChannels = 2;
    h_.ctx()->audioRate = 22050;
  }

  ~FeederTest() override {
    ReleaseStreaming(ctx());
    CloseSound(ctx());
  }

  Platform Services() {
    Platform p;
    p.sound = &sound_;
    p.threads = &threads_;
    return p;
  }

  // Opens sound with MOVIE_AUDIO and starts the streaming buffer.
  MemorySoundBuffer* StartWithBuffer(uint32_t flags = MOVIE_AUDIO) {
    h_.desc()->flags = flags;
    EXPECT_EQ(OpenSound(ctx()), 0);
    EXPECT_EQ(StartStreaming(ctx()), 0);
    return sound_.lastStreamBuffer();
  }

  // Queues chunks of the given sample values, as the data reader does.
  void Queue(std::initializer_list<int16_t> values) {
    for (int16_t v : values) {
      ctx()->frameNumber.fetch_add(1);  // a video chunk between audio chunks
      ASSERT_EQ(h_.Data(Chunk(v)), 2);
    }
  }

  void Cycles(int n) {
    for (int i = 0; i < n; ++i) SoundFeederCycle(ctx());
  }

  PlayContext* ctx() { return h_.ctx(); }

  MemorySoundSystem sound_;
  StdThreadSystem threads_;
  PlatformGuard guard_;
  AudioHarness h_;
};

TEST_F(FeederTest, SimulatedClockTakesA5880ByteChunkInThe7thCycle) {
  EXPECT_EQ(StartStreaming(ctx()), 0);  // no MOVIE_AUDIO: simulated
  EXPECT_EQ(ctx()->simulatedClock, 1);
  EXPECT_EQ(ctx()->streamBytes, 32768);
  EXPECT_EQ(ctx()->streamingStarted, 1);
  Queue({1, 2, 3, 4, 5, 6, 7, 8});
  ctx()->audioClock = 0;
  // Chunk k is taken in the first cycle c with 882 c >= 5880 k.
  std::vector<int> takenAt;
  for (int cycle = 1; cycle <= 60; ++cycle) {
    int32_t before = ctx()->audioQueued.load();
    SoundFeederCycle(ctx());
    if (ctx()->audioQueued.load() < before) takenAt.push_back(cycle);
  }
  EXPECT_EQ(takenAt, (std::vector<int>{7, 14, 20, 27, 34, 40, 47, 54}));
  // The clock is the frame number recorded with the chunk taken last, plus
  // one per cycle that found the queue empty since.
  EXPECT_EQ(ctx()->audioClock.load(), 8 + (60 - 54));
  EXPECT_EQ(ctx()->simulatedPlay, 60 * 882 % 32768);
}

TEST_F(FeederTest, NothingHappensBeforeStreamingStarts) {
  Queue({1});
  Cycles(3);
  EXPECT_EQ(ctx()->audioQueued.load(), 1);
  EXPECT_EQ(ctx()->audioClock.load(), 0);
}

TEST_F(FeederTest, BufferIsKeptAsFullAsTheQueueAllows) {
  MemorySoundBuffer* buffer = StartWithBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(ctx()->simulatedClock, 0);
  EXPECT_TRUE(buffer->playing());
  EXPECT_TRUE(buffer->looping());
  Queue({0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666});
  // A fresh buffer (cursor and write offset both 0) is all free: the first
  // chunk goes in at once, then one per cycle while the free space holds it.
  Cycles(1);
  EXPECT_EQ(ctx()->audioClock.load(), 1);
  EXPECT_EQ(ctx()->streamWrite, 5880);
  Cycles(5);
  EXPECT_EQ(ctx()->audioQueued.load(), 1);  // 5 x 5,880 written, 3,368 bytes free
  EXPECT_EQ(ctx()->audioClock.load(), 5);
  buffer->Advance(2600);
  Cycles(1);
  EXPECT_EQ(ctx()->audioQueued.load(), 0);
  EXPECT_EQ(ctx()->audioClock.load(), 6);
  // What plays is the chunks in order.
  buffer->Advance(5880 * 6 - 2600);
  std::vector<uint8_t> played = buffer->played();
  ASSERT_EQ(played.size(), 5880u * 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(played[5880 * i], 0x11 * (i + 1));
    EXPECT_EQ(played[5880 * i + 5879], 0x11 * (i + 1));
  }
  EXPECT_EQ(ctx()->audioSlots[0].data, nullptr);
  EXPECT_EQ(ctx()->audioSlots[0].bytes, 0);
}

TEST_F(FeederTest, UnderrunAdvancesTheClockAndSilencesThePlayedPart) {
  MemorySoundBuffer* buffer = StartWithBuffer();
  Queue({0x3333});
  Cycles(1);
  ctx()->audioClock = 10;
  for (int i = 0; i < 3; ++i) {
    buffer->Advance(1000);
    Cycles(1);
  }
  EXPECT_EQ(ctx()->audioClock.load(), 13);
  EXPECT_EQ(ctx()->streamWrite, 5880);  // the end of the sound written
  EXPECT_EQ(ctx()->soundBuffered.load(), 5880 - 3000);
  std::vector<uint8_t> ring = buffer->contents();
  EXPECT_EQ(ring[0], 0);
  EXPECT_EQ(ring[2999], 0);
  EXPECT_EQ(ring[3000], 0x33);  // not yet played: kept
  EXPECT_EQ(ring[5879], 0x33);
  EXPECT_EQ(ring[5880], 0);  // beyond the sound: silence
  EXPECT_EQ(ring[32767], 0);
  // The next chunk follows the sound without a gap, even when the cursor has
  // not moved since the last cycle (the ring is not all free then).
  Queue({0x4444});
  Cycles(2);
  EXPECT_EQ(buffer->contents()[3000], 0x33);
  EXPECT_EQ(buffer->contents()[5880], 0x44);
  EXPECT_EQ(ctx()->streamWrite, 5880 * 2);
  // Once the cursor has passed all of it, the next chunk goes at the cursor.
  buffer->Advance(20000);
  Cycles(1);
  EXPECT_EQ(ctx()->soundBuffered.load(), 0);
  EXPECT_EQ(ctx()->streamWrite, 23000);
  Queue({0x5555});
  Cycles(1);
  EXPECT_EQ(buffer->contents()[23000], 0x55);
  buffer->Advance(5880);
  std::vector<uint8_t> played = buffer->played();
  ASSERT_EQ(played.size(), 28880u);
  EXPECT_EQ(played[5879], 0x33);
  EXPECT_EQ(played[5880], 0x44);
  EXPECT_EQ(played[5880 * 2], 0);  // the underrun
  EXPECT_EQ(played[23000], 0x55);
}

// A full ring whose cursor has not moved since the last cycle has no free
// space: its sound must not be silenced nor written over.
TEST_F(FeederTest, FullRingWithAStillCursorKeepsItsSound) {
  MemorySoundBuffer* buffer = StartWithBuffer();
  ctx()->frameNumber = 3;
  // 8,192 frames: exactly the 32,768-byte ring.
  ASSERT_EQ(h_.Data(Chunk(0x0909, 8192)), 2);
  Cycles(1);
  ASSERT_EQ(ctx()->audioQueued.load(), 0);
  EXPECT_EQ(ctx()->streamWrite, 0);
  Cycles(3);  // underruns while the cursor stands still
  Queue({0x0A0A});
  Cycles(3);
  EXPECT_EQ(ctx()->audioQueued.load(), 1);
  EXPECT_EQ(ctx()->soundBuffered.load(), 32768);
  std::vector<uint8_t> ring = buffer->contents();
  EXPECT_TRUE(std::all_of(ring.begin(), ring.end(), [](uint8_t b) { return b == 0x09; }));
}

TEST_F(FeederTest, ChunkIsWrittenAcrossTheRingEndInTwoRegions) {
  MemorySoundBuffer* buffer = StartWithBuffer();
  buffer->Advance(30000);
  Cycles(1);  // underrun: the write offset follows the cursor to 30,000
  Queue({0x5555});
  Cycles(1);
  EXPECT_EQ(ctx()->streamWrite, (30000 + 5880) % 32768);
  std::vector<uint8_t> ring = buffer->contents();
  EXPECT_EQ(ring[30000], 0x55);
  EXPECT_EQ(ring[32767], 0x55);
  EXPECT_EQ(ring[0], 0x55);
  EXPECT_EQ(ring[(30000 + 5880) % 32768 - 1], 0x55);
}

TEST_F(FeederTest, LockFailuresAreRetriedBoundedly) {
  struct Case {
    const char* what;
    int32_t failures;
    bool copied;
  };
  const Case cases[] = {
      {"one failure, restored and locked again", 1, true},
      {"fails until the last try", kLockAttempts - 1, true},
      {"never locks: the chunk is dropped", 1000, false},
  };
  for (const Case& c : cases) {
    MemorySoundSystem sound;
    Platform p;
    p.sound = &sound;
    PlatformGuard guard(p);
    AudioHarness h;
    h.ctx()->audioChannels = 2;
    h.ctx()->audioRate = 22050;
    h.desc()->flags = MOVIE_AUDIO;
    OpenSound(h.ctx());
    StartStreaming(h.ctx());
    h.ctx()->frameNumber = 4;
    h.Data(Chunk(0x66));
    sound.FailNext(SoundOp::kLock, c.failures);
    SoundFeederCycle(h.ctx());
    EXPECT_EQ(h.ctx()->audioQueued.load(), 0) << c.what;
    EXPECT_EQ(h.ctx()->audioClock.load(), 4) << c.what;
    EXPECT_EQ(h.ctx()->streamWrite, 5880) << c.what;
    EXPECT_EQ(sound.lastStreamBuffer()->contents()[0], c.copied ? 0x66 : 0) << c.what;
    EXPECT_EQ(sound.Calls(SoundOp::kLock), std::min(c.failures + 1, kLockAttempts)) << c.what;
    ReleaseStreaming(h.ctx());
    CloseSound(h.ctx());
  }
}

TEST_F(FeederTest, LostBufferIsRestoredAndTheChunkCopied) {
  MemorySoundBuffer* buffer = StartWithBuffer();
  Queue({0x77});
  buffer->Lose();
  Cycles(1);
  EXPECT_FALSE(buffer->lost());
  EXPECT_EQ(buffer->contents()[0], 0x77);
  EXPECT_EQ(sound_.Calls(SoundOp::kRestore), 1);
}

TEST_F(FeederTest, FailedUnderrunLockStillAdvances) {
  MemorySoundBuffer* buffer = StartWithBuffer();
  buffer->Advance(4000);
  sound_.FailAlways(SoundOp::kLock);
  Cycles(1);
  EXPECT_EQ(ctx()->audioClock.load(), 1);
  EXPECT_EQ(ctx()->streamWrite, 4000);
  EXPECT_EQ(sound_.Calls(SoundOp::kLock), 1);  // not retried
}

TEST_F(FeederTest, UnreadablePlayCursorMovesOnAtTheSimulatedRate) {
  StartWithBuffer();
  Queue({1, 2, 3, 4, 5, 6});
  Cycles(5);  // five chunks fill the fresh buffer up to 3,368 free bytes
  EXPECT_EQ(ctx()->audioQueued.load(), 1);
  sound_.FailAlways(SoundOp::kGetCurrentPosition);
  // The stand-in cursor frees 882 bytes a cycle, as on the simulated clock:
  // 3,368 + 3 x 882 >= 5,880.
  Cycles(2);
  EXPECT_EQ(ctx()->audioQueued.load(), 1);
  Cycles(1);
  EXPECT_EQ(ctx()->audioQueued.load(), 0);
}

TEST_F(FeederTest, ChunkLargerThanTheBufferGoesInPieces) {
  MemorySoundBuffer* buffer = StartWithBuffer();
  ctx()->frameNumber = 9;
  // 10,000 frames: 40,000 bytes, more than the 32,768-byte ring holds.
  ASSERT_EQ(h_.Data(Chunk(0x0808, 10000)), 2);
  Cycles(1);
  EXPECT_EQ(ctx()->audioQueued.load(), 1);
  EXPECT_EQ(ctx()->audioClock.load(), 0);
  EXPECT_EQ(ctx()->streamWrite, 0);  // the whole ring was written
  buffer->Advance(16384);
  Cycles(1);
  EXPECT_EQ(ctx()->audioQueued.load(), 0);
  EXPECT_EQ(ctx()->audioClock.load(), 9);
  EXPECT_EQ(ctx()->streamWrite, 40000 - 32768);
  buffer->Advance(40000 - 16384);
  std::vector<uint8_t> played = buffer->played();
  ASSERT_EQ(played.size(), 40000u);
  EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](uint8_t b) { return b == 0x08; }));
}

// The count of sound still buffered and the frame number under the cursor,
// as the playback loop reads them: at the end of a movie it waits for the
// count to reach 0, and it paces its pictures by the frame number.
TEST_F(FeederTest, CountsTheSoundStillBufferedAndTheFrameUnderTheCursor) {
  MemorySoundBuffer* buffer = StartWithBuffer();
  EXPECT_EQ(ctx()->audioHeard.load(), -1);
  Queue({0x0101, 0x0202});  // stamped with frame numbers 1 and 2
  Cycles(2);
  ASSERT_EQ(ctx()->audioQueued.load(), 0);
  EXPECT_EQ(ctx()->soundBuffered.load(), 11760);
  EXPECT_EQ(ctx()->audioHeard.load(), 1);
  struct Step {
    uint32_t advance;
    int32_t buffered, heard;
  };
  const Step steps[] = {
      {2940, 11760 - 2940, 1},  // half way through the first chunk
      {2940, 5880, 2},          // the second one starts
      {5876, 4, 2},
      {4, 0, 3},                // all played: the end of the second chunk
      {1000, 0, 4},             // then on by one a cycle
  };
  for (const Step& st : steps) {
    buffer->Advance(st.advance);
    Cycles(1);
    EXPECT_EQ(ctx()->soundBuffered.load(), st.buffered) << buffer->position();
    EXPECT_EQ(ctx()->audioHeard.load(), st.heard) << buffer->position();
  }
  // The buffer loops on over silence; what it played is the two chunks.
  EXPECT_TRUE(buffer->looping());
  buffer->Advance(30000);
  std::vector<uint8_t> played = buffer->played();
  EXPECT_EQ(played[0], 0x01);
  EXPECT_EQ(played[5880], 0x02);
  EXPECT_EQ(played[11759], 0x02);
  EXPECT_TRUE(std::all_of(played.begin() + 11760, played.end(), [](uint8_t b) { return b == 0; }));
}

// The earliest tick at which the frame number under the cursor may next
// advance, which the playback loop sleeps towards: never later than the
// advance the feeder then finds, for a cursor that moves smoothly and for one
// that takes its sound in blocks (as SDL's device does), and close enough to
// it to be worth a sleep.
TEST(FeederForecastTest, NextAdvanceIsNeverForetoldTooLate) {
  for (const uint32_t blockBytes : {0u, 2048u, 4096u}) {
    SCOPED_TRACE(blockBytes);
    MemorySoundSystem sound;
    MemoryThreadSystem threads;
    Platform p;
    p.sound = &sound;
    p.threads = &threads;
    PlatformGuard guard(p);
    AudioHarness h;
    h.ctx()->audioCodec = 0;
    h.ctx()->audioChannels = 2;
    h.ctx()->audioRate = 22050;
    h.desc()->flags = MOVIE_AUDIO;
    ASSERT_EQ(OpenSound(h.ctx()), 0);
    ASSERT_EQ(StartStreaming(h.ctx()), 0);
    MemorySoundBuffer* buffer = sound.lastStreamBuffer();
    ASSERT_NE(buffer, nullptr);
    PlayContext* ctx = h.ctx();

    const uint32_t bytesPerMs = 22050 * 4 / 1000;  // 88.2: the cursor runs 88 or 89 a ms
    int32_t heard = -1;
    uint64_t foretold = 0;  // the last forecast for the current heard value
    int32_t advances = 0, closeForecasts = 0;
    uint64_t played = 0;  // bytes the device has reached
    for (uint32_t ms = 0; ms < 3000; ++ms) {
      while (ctx->audioQueued.load() < 4) {
        ctx->frameNumber.fetch_add(1);
        ASSERT_EQ(h.Data(Chunk(0x0101)), 2);
      }
      // The device: smoothly, or a block at the start of each block's time.
      const uint64_t due = uint64_t{ms} * 22050 * 4 / 1000;
      while (played < due + blockBytes) {
        const uint32_t step = blockBytes == 0 ? static_cast<uint32_t>(due - played) : blockBytes;
        if (step == 0) break;
        buffer->Advance(step);
        played += step;
      }
      if (ms % kFeederCycleMs == 0) {
        SoundFeederCycle(ctx);
        const int32_t now = ctx->audioHeard.load();
        if (now != heard && heard >= 0 && foretold != 0) {
          ++advances;
          const auto early = static_cast<int32_t>(static_cast<uint32_t>(foretold) - threads.TickMs());
          EXPECT_LE(early, 0) << "advance to " << now << " at " << ms << " ms foretold for later";
          if (early >= -2 * static_cast<int32_t>(kFeederCycleMs + blockBytes / bytesPerMs)) {
            ++closeForecasts;
          }
        }
        const uint64_t next = ctx->audioHeardNext.load();
        if (now >= 0 && next != 0) {
          EXPECT_EQ(static_cast<int32_t>(next >> 32), now);
          // The first forecast for a value is the one a sleep would have used.
          if (now != heard || foretold == 0) foretold = next;
        }
        heard = now;
      }
      threads.AdvanceMs(1);
    }
    EXPECT_GT(advances, 30);
    EXPECT_GT(closeForecasts, advances * 9 / 10);
    ReleaseStreaming(ctx);
    CloseSound(ctx);
  }
}

TEST_F(FeederTest, PausedBufferHoldsItsPositionWhileTheClockRuns) {
  MemorySoundBuffer* buffer = StartWithBuffer();
  Queue({0x0303});
  Cycles(1);
  buffer->Advance(1000);
  ASSERT_EQ(h_.desc()->streamBuffer->Stop(), kOk);
  const int32_t clock = ctx()->audioClock.load();
  buffer->Advance(5000);
  Cycles(3);
  EXPECT_EQ(buffer->position(), 1000u);
  EXPECT_EQ(ctx()->audioClock.load(), clock + 3);
  // The sound not yet played when the pause came is kept, and still counted;
  // the frame under the cursor stays where it was.
  EXPECT_EQ(ctx()->soundBuffered.load(), 4880);
  EXPECT_EQ(ctx()->audioHeard.load(), 1);
  ASSERT_EQ(h_.desc()->streamBuffer->Play(DSBPLAY_LOOPING), kOk);
  EXPECT_TRUE(buffer->looping());
  buffer->Advance(4880);
  std::vector<uint8_t> played = buffer->played();
  ASSERT_EQ(played.size(), 5880u);
  EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](uint8_t b) { return b == 0x03; }));
}

TEST_F(FeederTest, StopWithoutAFeederReturnsAtOnce) {
  EXPECT_EQ(StopSoundFeeder(ctx()), 1);
  EXPECT_EQ(threads_.sleeps.load(), 0);
}

TEST_F(FeederTest, FeederThreadThatCannotStart) {
  threads_.refuse = true;
  EXPECT_NE(StartSoundFeeder(ctx()), 0);
  EXPECT_EQ(ctx()->feederThread, nullptr);
  EXPECT_EQ(StopSoundFeeder(ctx()), 1);
}

TEST_F(FeederTest, FeederThreadStreamsWhileTheReaderQueues) {
  MemorySoundSystem::Options o;
  o.realTime = true;
  MemorySoundSystem sound(o);
  Platform p;
  p.sound = &sound;
  p.threads = &threads_;
  PlatformGuard guard(p);

  h_.desc()->flags = MOVIE_AUDIO;
  OpenSound(ctx());
  ASSERT_EQ(StartSoundFeeder(ctx()), 0);
  EXPECT_EQ(threads_.priority.load(), kThreadPriorityHighest);
  StartStreaming(ctx());
  ctx()->audioClock = 0;
  // This thread is the reader: it queues while the feeder drains, keeping
  // the queue below the read-ahead's limit. Generous deadlines: 12 chunks
  // play in 0.8 s.
  constexpr int kChunks = 12;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 1; i <= kChunks; ++i) {
    while (ctx()->audioQueued.load() >= 4 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Queue({static_cast<int16_t>(i)});
  }
  while (ctx()->audioQueued.load() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ctx()->audioQueued.load(), 0);
  EXPECT_GE(ctx()->audioClock.load(), kChunks);
  EXPECT_EQ(StopSoundFeeder(ctx()), 0);
  EXPECT_EQ(ctx()->feederThread, nullptr);
  EXPECT_EQ(threads_.joined.load(), 1);
  MemorySoundBuffer* buffer = sound.lastStreamBuffer();
  EXPECT_GE(buffer->bytesWritten(), uint64_t{kChunks} * 5880);
  ReleaseStreaming(ctx());
  CloseSound(ctx());
  EXPECT_EQ(buffer->refCount(), 0);
}

TEST_F(FeederTest, FeederThreadStopsPromptlyOnTheSimulatedClock) {
  Queue({1});
  ASSERT_EQ(StartSoundFeeder(ctx()), 0);
  StartStreaming(ctx());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(StopSoundFeeder(ctx()), 0);
  EXPECT_EQ(StopSoundFeeder(ctx()), 1);
}

}  // namespace
}  // namespace kinemor
