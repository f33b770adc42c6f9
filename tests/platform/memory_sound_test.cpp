/*
 * Runs the in-memory sound backend through its DirectSound-style calls and checks ring locks, the
 * play cursor, looping, buffer loss, injected failures and reference counts. The fixture opens a
 * device from its sound system; tests make buffers on it, fill them through Lock and Unlock, and
 * move the cursor by hand with Advance or AdvanceMs, so most results don't depend on timing. What
 * the cursor passed is read back from played(), the ring itself from contents(). The fixture at
 * the end turns on the real-time option, where the clock moves the cursor instead.
 */
#include "platform/memory/memory_sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace kinemor {
namespace {

class MemorySound : public ::testing::Test {
 protected:
  MemorySound() : MemorySound(MemorySoundSystem::Options{}) {}
  // Uses EXPECT because a fatal googletest assertion needs a void function to return from, which a
  // constructor is not.
  explicit MemorySound(const MemorySoundSystem::Options& o) : sound_(o) {
    EXPECT_EQ(sound_.CreateDevice(&device_), kOk);
  }
  // This body runs before sound_ is destroyed, so the device is released while its system still
  // exists.
  ~MemorySound() override {
    if (device_ != nullptr) device_->Release();
  }

  // A streaming buffer of bytes at rate, 16-bit stereo.
  MemorySoundBuffer* Make(uint32_t bytes = 1024, uint32_t rate = 22050) {
    // A frame is 4 bytes (two 16-bit channels), so 22,050 Hz gives 88,200 bytes per second. The
    // other format fields keep their defaults.
    format_.samplesPerSec = rate;
    format_.avgBytesPerSec = rate * 4;
    SoundBufferDesc d;
    d.flags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
    d.bufferBytes = bytes;
    d.format = &format_;
    SoundBuffer* b = nullptr;
    EXPECT_EQ(device_->CreateSoundBuffer(d, &b), kOk);
    // The cast holds because the device comes from a MemorySoundSystem; tests need the concrete
    // type for Advance, played and contents.
    return static_cast<MemorySoundBuffer*>(b);
  }

  // Writes bytes of value at offset through a lock.
  static Result Write(SoundBuffer* b, uint32_t offset, uint32_t bytes, uint8_t value) {
    void *r1, *r2;
    uint32_t n1, n2;
    Result r = b->Lock(offset, bytes, &r1, &n1, &r2, &n2, 0);
    // A refused lock is passed on unchanged, with no memory touched, so that a test can check the
    // reason, such as DSERR_BUFFERLOST.
    if (r != kOk) return r;
    std::memset(r1, value, n1);
    if (r2 != nullptr) std::memset(r2, value, n2);
    return b->Unlock(r1, n1, r2, n2);
  }

  MemorySoundSystem sound_;
  SoundDevice* device_ = nullptr;
  WaveFormat format_;
};

TEST_F(MemorySound, LockHandsOutTwoRegionsWhenTheRangeWraps) {
  MemorySoundBuffer* b = Make(1024);
  void *r1, *r2;
  uint32_t n1, n2;
  // 1000 + 100 passes the end at 1024, so the first region is the last 24 bytes and the second is
  // the first 76 bytes of the ring.
  ASSERT_EQ(b->Lock(1000, 100, &r1, &n1, &r2, &n2, 0), kOk);
  EXPECT_EQ(n1, 24u);
  EXPECT_EQ(n2, 76u);
  ASSERT_NE(r2, nullptr);
  EXPECT_TRUE(b->locked());
  std::memset(r1, 1, n1);
  std::memset(r2, 2, n2);
  ASSERT_EQ(b->Unlock(r1, n1, r2, n2), kOk);
  std::vector<uint8_t> ring = b->contents();
  EXPECT_EQ(ring[1000], 1);
  EXPECT_EQ(ring[1023], 1);
  EXPECT_EQ(ring[0], 2);
  EXPECT_EQ(ring[75], 2);
  EXPECT_EQ(ring[76], 0);
  EXPECT_EQ(b->bytesWritten(), 100u);

  ASSERT_EQ(b->Lock(0, 100, &r1, &n1, &r2, &n2, 0), kOk);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(r2, nullptr);
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(b->Unlock(r1, n1, r2, n2), kOk);
  b->Release();
}

TEST_F(MemorySound, BadLocksAndUnlocksAreRefused) {
  MemorySoundBuffer* b = Make(1024);
  void *r1, *r2;
  uint32_t n1, n2;
  // Offsets run from 0 to 1023, so one equal to the size is already outside. The next two calls
  // ask for more than the ring and for nothing.
  EXPECT_EQ(b->Lock(1024, 4, &r1, &n1, &r2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 1028, &r1, &n1, &r2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 0, &r1, &n1, &r2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Unlock(nullptr, 0, nullptr, 0), DSERR_INVALIDPARAM);  // not locked
  ASSERT_EQ(b->Lock(0, 8, &r1, &n1, &r2, &n2, 0), kOk);
  // Separate pointers keep r1 intact for the unlocks below.
  void *s1, *s2;
  EXPECT_EQ(b->Lock(8, 8, &s1, &n1, &s2, &n2, 0), DSERR_INVALIDPARAM);  // one at a time
  EXPECT_EQ(b->Unlock(r1, 16, nullptr, 0), DSERR_INVALIDPARAM);         // more than locked
  // The refused unlock left the lock in place, so the right one still succeeds.
  EXPECT_EQ(b->Unlock(r1, 8, nullptr, 0), kOk);
  b->Release();
}

TEST_F(MemorySound, CursorPlaysTheRingRoundAndRecordsIt) {
  MemorySoundBuffer* b = Make(1024);
  Write(b, 0, 512, 0xA);
  Write(b, 512, 512, 0xB);
  b->Advance(100);  // not playing: nothing moves
  EXPECT_EQ(b->position(), 0u);
  ASSERT_EQ(b->Play(DSBPLAY_LOOPING), kOk);
  // Together 1,100 bytes: the second step crosses the end of the ring and leaves the cursor at
  // 1100 - 1024 = 76. Byte 1024 of the record is therefore ring byte 0 again.
  b->Advance(1000);
  b->Advance(100);
  EXPECT_EQ(b->position(), 76u);
  std::vector<uint8_t> played = b->played();
  ASSERT_EQ(played.size(), 1100u);
  EXPECT_EQ(played[511], 0xA);
  EXPECT_EQ(played[512], 0xB);
  EXPECT_EQ(played[1024], 0xA);
  uint32_t status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  uint32_t play = 0, write = 0;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), kOk);
  EXPECT_EQ(play, 76u);

  // Stop keeps the position; Play goes on from it.
  b->Stop();
  b->Advance(100);
  EXPECT_EQ(b->position(), 76u);
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  b->Release();
}

TEST_F(MemorySound, PlayedOnceStopsAtTheEnd) {
  MemorySoundBuffer* b = Make(1024);
  b->Play(DSBPLAY_LOOPING);
  b->Advance(1000);
  // Playing again without the loop flag ends the looping but keeps the cursor at 1000. Of the 400
  // bytes asked for next only 24 are left, so 1,024 are recorded and the cursor returns to 0.
  b->Play(0);
  uint32_t status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  b->Advance(400);
  EXPECT_EQ(b->played().size(), 1024u);
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(b->position(), 0u);
  b->Release();
}

TEST_F(MemorySound, AdvanceMsFollowsTheFrequencyWithoutDrift) {
  MemorySoundBuffer* b = Make(32768, 22050);
  b->Play(DSBPLAY_LOOPING);
  // 10 ms at 22,050 Hz is 220.5 frames: 220 and 221 in turn.
  b->AdvanceMs(10);
  EXPECT_EQ(b->position(), 220u * 4);
  b->AdvanceMs(10);
  EXPECT_EQ(b->position(), 441u * 4);
  ASSERT_EQ(b->SetFrequency(44100), kOk);
  // 441 whole frames at the new rate, added to the 441 played before: 882 frames, or 3,528 bytes.
  // The ring holds 8,192 frames, so nothing wraps here.
  b->AdvanceMs(10);
  EXPECT_EQ(b->position(), (441u + 441) * 4);
  EXPECT_EQ(b->SetFrequency(50), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(-10000), kOk);
  b->Release();
}

TEST_F(MemorySound, LostBufferPlaysSilenceUntilRestored) {
  MemorySoundBuffer* b = Make(1024);
  Write(b, 0, 1024, 0x5);
  b->Play(DSBPLAY_LOOPING);
  b->Lose();
  uint32_t status = 0;
  b->GetStatus(&status);
  EXPECT_NE(status & DSBSTATUS_BUFFERLOST, 0u);
  EXPECT_EQ(Write(b, 0, 4, 0x6), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Play(DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  // The cursor still moves over a lost buffer, but the record gets zeros and not the 0x5 written
  // earlier.
  b->Advance(8);
  EXPECT_EQ(b->played(), std::vector<uint8_t>(8, 0));
  ASSERT_EQ(b->Restore(), kOk);
  EXPECT_FALSE(b->lost());
  EXPECT_EQ(b->contents()[100], 0);  // the memory came back empty
  EXPECT_EQ(Write(b, 0, 4, 0x6), kOk);
  b->Release();
}

TEST_F(MemorySound, FailuresCanBeInjectedPerOperation) {
  MemorySoundBuffer* b = Make(1024);
  // Two calls fail with the given code and the third goes through. Refused calls are counted too,
  // hence 3.
  sound_.FailNext(SoundOp::kPlay, 2, DSERR_NODRIVER);
  EXPECT_EQ(b->Play(0), DSERR_NODRIVER);
  EXPECT_EQ(b->Play(0), DSERR_NODRIVER);
  EXPECT_EQ(b->Play(0), kOk);
  EXPECT_EQ(sound_.Calls(SoundOp::kPlay), 3);
  sound_.FailAlways(SoundOp::kGetCurrentPosition);
  uint32_t play, write;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b->GetCurrentPosition(&play, &write), kFail);
  sound_.FailAlways(SoundOp::kGetCurrentPosition, false);
  EXPECT_EQ(b->GetCurrentPosition(&play, &write), kOk);
  sound_.FailNext(SoundOp::kCreateDevice);
  SoundDevice* d = nullptr;
  EXPECT_EQ(sound_.CreateDevice(&d), kFail);
  EXPECT_EQ(d, nullptr);
  b->Release();
}

TEST_F(MemorySound, BufferDescriptionsAreChecked) {
  // A row breaks one rule at a time: 1,026 bytes are 256.5 frames, and alignment 2 does not match
  // two 16-bit channels. Three channels come with their matching alignment of 6, so that the
  // channel count alone is at fault.
  struct Case {
    const char* what;
    uint32_t bytes, rate;
    uint16_t channels, align;
  };
  const Case bad[] = {
      {"no bytes", 0, 22050, 2, 4},
      {"not whole frames", 1026, 22050, 2, 4},
      {"rate from a negative header value", 1024, static_cast<uint32_t>(-21436), 2, 4},
      {"rate too low", 1024, 99, 2, 4},
      {"alignment not matching", 1024, 22050, 2, 2},
      {"three channels", 1024, 22050, 3, 6},
  };
  for (const Case& c : bad) {
    WaveFormat f;
    f.samplesPerSec = c.rate;
    f.channels = c.channels;
    f.blockAlign = c.align;
    SoundBufferDesc d;
    d.bufferBytes = c.bytes;
    d.format = &f;
    // A non-null start value shows that a refused call sets the pointer to null; it is never
    // dereferenced.
    SoundBuffer* b = reinterpret_cast<SoundBuffer*>(1);
    EXPECT_EQ(device_->CreateSoundBuffer(d, &b), DSERR_INVALIDPARAM) << c.what;
    EXPECT_EQ(b, nullptr) << c.what;
  }
  SoundBufferDesc primary;
  primary.flags = DSBCAPS_PRIMARYBUFFER;
  SoundBuffer* p = nullptr;
  ASSERT_EQ(device_->CreateSoundBuffer(primary, &p), kOk);
  SoundBufferDesc caps;
  ASSERT_EQ(p->GetCaps(&caps), kOk);
  EXPECT_EQ(caps.bufferBytes, 16384u);
  EXPECT_EQ(p->SetFormat(WaveFormat{}), kOk);
  p->Release();
}

TEST_F(MemorySound, ObjectsStayInspectableAfterTheirLastRelease) {
  MemorySoundBuffer* b = Make(1024);
  EXPECT_EQ(b->refCount(), 1);
  b->AddRef();
  EXPECT_EQ(b->refCount(), 2);
  b->Release();
  b->Release();
  // The sound system keeps the object after the count reaches 0, so the calls below still read
  // valid memory.
  EXPECT_EQ(b->refCount(), 0);
  EXPECT_EQ(b->bufferBytes(), 1024u);
  EXPECT_EQ(sound_.lastStreamBuffer(), b);
  EXPECT_EQ(sound_.buffers().size(), 1u);
}

class RealTimeSound : public MemorySound {
 protected:
  // Static, because it runs to build the base class's argument, before the object exists.
  static MemorySoundSystem::Options RealTime() {
    MemorySoundSystem::Options o;
    o.realTime = true;
    return o;
  }
  RealTimeSound() : MemorySound(RealTime()) {}
};

TEST_F(RealTimeSound, CursorFollowsTheClock) {
  MemorySoundBuffer* b = Make(88200 * 4, 22050);
  b->Play(DSBPLAY_LOOPING);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  uint32_t play = 0;
  b->GetCurrentPosition(&play, nullptr);
  // At least the 50 ms slept (4,410 bytes); far less than the 4 s ring.
  EXPECT_GE(play, 4400u);
  EXPECT_LT(play, 88200u * 4);
  EXPECT_EQ(play % 4, 0u);
  b->Release();
}

}  // namespace
}  // namespace kinemor
