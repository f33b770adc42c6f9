// A streaming buffer for engine tests: records Stop, Play and status reads and
// plays out a set number of status reads after it leaves looping mode.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sound.h"

namespace kinemor::test {

class FakeSoundBuffer : public SoundBuffer {
 public:
  // Status reads that still report playing after a Play without looping.
  std::atomic<int32_t> playOutReads{2};
  std::atomic<uint32_t> status{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING};
  std::atomic<int32_t> stops{0}, loopingPlays{0}, oncePlays{0}, statusReads{0};
  std::atomic<int32_t> releases{0};
  std::atomic<int32_t> usedAfterRelease{0};
  std::atomic<bool> failStatus{false};  // GetStatus fails

  uint32_t AddRef() override { return 1; }
  uint32_t Release() override {
    releases.fetch_add(1);
    return 0;
  }
  Result GetCaps(SoundBufferDesc*) override { return kOk; }
  Result SetFormat(const WaveFormat&) override { return kOk; }
  Result SetFrequency(uint32_t) override { return kOk; }
  Result SetVolume(int32_t) override { return kOk; }
  Result Play(uint32_t flags) override {
    Used();
    if ((flags & DSBPLAY_LOOPING) != 0) {
      loopingPlays.fetch_add(1);
      status.store(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    } else {
      oncePlays.fetch_add(1);
      status.store(DSBSTATUS_PLAYING);
    }
    return kOk;
  }
  Result Stop() override {
    Used();
    stops.fetch_add(1);
    status.store(0);
    return kOk;
  }
  Result GetStatus(uint32_t* out) override {
    Used();
    statusReads.fetch_add(1);
    if (failStatus.load()) return kFail;
    uint32_t s = status.load();
    *out = s;
    if (s == DSBSTATUS_PLAYING && playOutReads.fetch_sub(1) <= 1) status.store(0);
    return kOk;
  }
  Result GetCurrentPosition(uint32_t* play, uint32_t* write) override {
    *play = *write = 0;
    return kOk;
  }
  Result Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) override {
    return kFail;
  }
  Result Unlock(void*, uint32_t, void*, uint32_t) override { return kOk; }
  Result Restore() override { return kOk; }

 private:
  void Used() {
    if (releases.load() != 0) usedAfterRelease.fetch_add(1);
  }
};

}  // namespace kinemor::test
