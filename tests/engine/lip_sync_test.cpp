// Lip sync: a movie whose pictures flash white and whose sound clicks at the
// same moment once a second, played through the memory sound device on the
// virtual clock, at several frame and sample rates. Each flash must appear
// within kSyncToleranceMs of its click being played.
//
// One thread plays everything: the playback passes run on the test thread,
// and each of their sleeps moves the virtual time on, advancing the device's
// play cursor with it and running a feeder cycle every 10 ms, as the device
// and the feeder thread would. So the result does not depend on the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/sound_feeder.h"
#include "engine/playback.h"
#include "platform/memory/memory_sound.h"
#include "tests/support/memory_platform.h"
#include "tests/support/sync_movie.h"

namespace kinemor {
namespace {

constexpr int32_t kSyncToleranceMs = 45;
constexpr int32_t kSeconds = 5;
constexpr int16_t kClick = test::kSyncClick;
using test::SyncMovie;

// What the player did, seen from the frame callback and the sleeps.
struct SyncRig {
  test::MemoryPlatform* platform = nullptr;
  MemorySoundSystem* sound = nullptr;
  PlayContext* ctx = nullptr;
  uint32_t cursorStepFrames = 0;  // 0: the cursor moves every ms; else in blocks
  // Device time run so far, and when the buffer started playing.
  uint32_t simulatedMs = 0;
  int64_t playStartMs = -1;
  uint64_t framesDue = 0;  // sample frames the device has reached (block mode)
  MemorySoundBuffer* buffer = nullptr;
  std::vector<int64_t> flashMs;  // times at which white pictures were shown

  // Moves the device on to until: its cursor, and a feeder cycle at every
  // 10 ms mark.
  void RunUntil(uint32_t until) {
    if (buffer == nullptr) buffer = sound->lastStreamBuffer();
    while (simulatedMs < until) {
      // Up to the next feeder cycle at most.
      uint32_t end = simulatedMs + 1;
      if (simulatedMs % kFeederCycleMs != 0) {
        end = std::min(until, (simulatedMs / kFeederCycleMs + 1) * kFeederCycleMs);
      }
      if (buffer != nullptr && buffer->playing()) {
        if (playStartMs < 0) playStartMs = simulatedMs;
        if (cursorStepFrames == 0) {
          buffer->AdvanceMs(end - simulatedMs);
        } else {
          // A device that takes a block at the start of each block's time.
          const uint64_t now =
              static_cast<uint64_t>(end - 1 - playStartMs) * buffer->frequency() / 1000;
          while (framesDue <= now) {
            buffer->Advance(cursorStepFrames * 4);
            framesDue += cursorStepFrames;
          }
        }
      }
      if (simulatedMs % kFeederCycleMs == 0) SoundFeederCycle(ctx);
      simulatedMs = end;
    }
  }
  static void OnSleep(uint32_t ms, void* self) {
    auto* rig = static_cast<SyncRig*>(self);
    rig->RunUntil(rig->platform->threads.TickMs() + ms);
  }
};

SyncRig* g_rig = nullptr;

int32_t OnFrame() {
  PlayContext* ctx = g_rig->ctx;
  // A picture is shown unless the loop is too far behind (then only decoded).
  if (ChooseFrameAction(ctx->desc->lag, FRAME_KRN_KEY) == FrameAction::kShow &&
      ctx->desc->userBuffer[0] != 0) {
    g_rig->flashMs.push_back(g_rig->platform->threads.TickMs());
  }
  return 0;
}

struct SyncResult {
  std::vector<int64_t> offsetsMs;  // picture time minus sound time, per mark
  int32_t flashes = 0;
  int32_t clicks = 0;
  int32_t passes = 0;
  int32_t pollingSteps = 0;  // the pacing's short sleeps
};

SyncResult PlaySyncMovie(const SyncMovie& m, uint32_t cursorStepFrames) {
  test::MemoryPlatform platform;
  MemorySoundSystem sound;
  platform.Install(nullptr, &sound);
  platform.files.AddFile("sync", test::MakeSyncMovie(m, kSeconds));
  test::SyncPictures pictures;
  MovieDesc desc{};
  pictures.Prepare(&desc, OnFrame);

  SyncRig rig;
  rig.platform = &platform;
  rig.sound = &sound;
  rig.cursorStepFrames = cursorStepFrames;
  g_rig = &rig;
  rig.ctx = PrepareMovie("sync", nullptr, &desc);
  EXPECT_NE(rig.ctx, nullptr);
  SyncResult result;
  if (rig.ctx == nullptr) return result;
  // The loop as PlaybackLoop runs it, with the feeder's cycles run by the
  // sleeps instead of a thread of its own.
  platform.threads.SetSleepHook(SyncRig::OnSleep, &rig);
  platform.threads.SetRealSleepMicros(0);  // one thread: nobody to wait for
  desc.playState.exchange(PLAY_PLAYING);
  int32_t passes = 0;
  while (passes < 100000 && PlaybackPass(rig.ctx)) ++passes;
  result.passes = passes;
  result.pollingSteps = platform.threads.SleepCalls(kPaceStepMs);
  platform.threads.SetSleepHook(nullptr, nullptr);
  PlaybackEnd(rig.ctx, false);
  PlaybackTeardown(rig.ctx);
  g_rig = nullptr;

  // Clicks: where each burst starts in what the device played.
  std::vector<int64_t> clickMs;
  const std::vector<uint8_t> played = rig.buffer != nullptr ? rig.buffer->played()
                                                            : std::vector<uint8_t>{};
  bool inClick = false;
  for (size_t i = 0; i + 1 < played.size(); i += 4) {
    const auto left = static_cast<int16_t>(played[i] | played[i + 1] << 8);
    if (left == kClick && !inClick) {
      clickMs.push_back(rig.playStartMs + static_cast<int64_t>(i / 4) * 1000 / m.rate);
    }
    inClick = left == kClick;
  }
  result.flashes = static_cast<int32_t>(rig.flashMs.size());
  result.clicks = static_cast<int32_t>(clickMs.size());
  // The first flash is shown before any sound plays; the marks after it count.
  for (size_t k = 1; k < rig.flashMs.size() && k < clickMs.size(); ++k) {
    result.offsetsMs.push_back(rig.flashMs[k] - clickMs[k]);
  }
  return result;
}

TEST(LipSyncTest, EachFlashAppearsWithItsClickAtEveryRate) {
  struct Case {
    SyncMovie movie;
    uint32_t cursorStepFrames;
  };
  const Case cases[] = {
      {{15, 22050, 2}, 0},   {{30, 22050, 2}, 0},    {{15, 44100, 2}, 0},
      {{15, 22050, 1}, 0},   {{30, 44100, 2}, 0},    {{10, 11025, 1}, 0},
      {{25, 22050, 2}, 0},   {{12, 22050, 2}, 0},
      // A device that takes its samples in blocks of about 23 ms, as SDL's does.
      {{15, 22050, 2}, 512}, {{30, 44100, 2}, 1024},
  };
  const bool report = std::getenv("KINEMOR_SYNC_REPORT") != nullptr;
  for (const Case& c : cases) {
    const SyncMovie& m = c.movie;
    const std::string name = std::to_string(m.fps) + " fps, " + std::to_string(m.rate) + " Hz " +
                             (m.channels == 2 ? "stereo" : "mono") +
                             (c.cursorStepFrames != 0 ? ", block cursor" : "");
    SCOPED_TRACE(name);
    const SyncResult r = PlaySyncMovie(m, c.cursorStepFrames);
    EXPECT_EQ(r.clicks, kSeconds) << "the whole track was played";
    EXPECT_EQ(r.flashes, kSeconds);
    ASSERT_EQ(r.offsetsMs.size(), size_t{kSeconds - 1});
    std::string offsets;
    for (int64_t o : r.offsetsMs) {
      offsets += ' ';
      offsets += std::to_string(o);
      EXPECT_LE(o, kSyncToleranceMs) << "picture late";
      EXPECT_GE(o, -kSyncToleranceMs) << "picture early";
    }
    // The wait sleeps through most of each frame at once instead of polling
    // all of it (about 330 polling steps a second) where the cursor moves
    // smoothly and the frames are long enough to leave room for it.
    if (c.cursorStepFrames == 0 && m.fps <= 25) {
      EXPECT_LT(r.pollingSteps, kSeconds * 1000 / kPaceStepMs / 2);
    }
    if (report) {
      std::printf("lip sync %-36s offsets (ms):%s, %d polling steps in %d passes\n", name.c_str(),
                  offsets.c_str(), r.pollingSteps, r.passes);
    }
  }
}

}  // namespace
}  // namespace kinemor
