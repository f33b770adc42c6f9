// Headless sound service: looping rings of PCM whose play cursors follow a
// clock the test drives (or real time), keeping every byte they "played";
// every operation can be made to fail and a buffer can be lost.
//
// Objects are reference counted as the interface says; the system also keeps
// each object it made alive until the system itself is destroyed, so a test
// can look at a buffer after the engine has released it (refCount() counts
// the other references only). Every call is safe against the others from
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound.h"

namespace kinemor {

enum class SoundOp {
  kCreateDevice,
  kSetCooperativeLevel,
  kGetDeviceCaps,
  kCreateSoundBuffer,
  kGetCaps,
  kSetFormat,
  kSetFrequency,
  kSetVolume,
  kPlay,
  kStop,
  kGetStatus,
  kGetCurrentPosition,
  kLock,
  kUnlock,
  kRestore,
  kCount,
};

struct MemorySoundState;
class MemorySoundDevice;

class MemorySoundBuffer : public SoundBuffer {
 public:
  uint32_t AddRef() override;
  uint32_t Release() override;
  Result GetCaps(SoundBufferDesc* caps) override;
  Result SetFormat(const WaveFormat& format) override;
  Result SetFrequency(uint32_t samplesPerSec) override;
  Result SetVolume(int32_t volume) override;
  Result Play(uint32_t flags) override;
  Result Stop() override;
  Result GetStatus(uint32_t* status) override;
  Result GetCurrentPosition(uint32_t* play, uint32_t* write) override;
  // Hands out regions of a staging copy of the ring; Unlock puts them in.
  // One lock at a time.
  Result Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
              uint32_t* bytes2, uint32_t flags) override;
  Result Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) override;
  Result Restore() override;

  // ---- test side ----
  // Moves the play cursor by bytes (whole frames), recording what it passes;
  // nothing happens unless playing. A buffer played once stops at its end,
  // with the cursor back at 0.
  void Advance(uint32_t bytes);
  // Moves the play cursor by the frames of ms milliseconds at the frequency.
  void AdvanceMs(uint32_t ms);
  // Takes the buffer's memory away: DSBSTATUS_BUFFERLOST, Play and Lock fail
  // with DSERR_BUFFERLOST until Restore (which leaves the ring silent). The
  // cursor keeps moving and plays silence meanwhile.
  void Lose();
  std::vector<uint8_t> played() const;    // every byte the cursor has passed
  std::vector<uint8_t> contents() const;  // the ring as it stands
  uint32_t position() const;
  bool playing() const;
  bool looping() const;
  bool lost() const;
  bool locked() const;
  bool primary() const;
  uint32_t bufferBytes() const;
  uint32_t flags() const;
  uint32_t frequency() const;
  int32_t volume() const;
  WaveFormat format() const;
  uint64_t bytesWritten() const;  // bytes put in through Unlock
  int32_t refCount() const;       // references other than the system's own

 private:
  friend class MemorySoundDevice;
  friend struct MemorySoundState;
  struct Impl;
  MemorySoundBuffer(std::shared_ptr<MemorySoundState> state, const SoundBufferDesc& desc,
                    uint32_t bytes);
  ~MemorySoundBuffer() override;
  std::unique_ptr<Impl> impl_;
};

class MemorySoundDevice : public SoundDevice {
 public:
  uint32_t AddRef() override;
  uint32_t Release() override;
  Result SetCooperativeLevel(WindowHandle window, uint32_t level) override;
  Result GetCaps(SoundDeviceCaps* caps) override;
  // Primary buffer: DSBCAPS_PRIMARYBUFFER, bufferBytes 0. Streaming buffer:
  // a PCM format of 1 or 2 channels, 8 or 16 bits, 100 to 200,000 samples a
  // second with a matching block alignment, and 4 bytes to 0x0FFFFFFF of
  // whole frames; anything else gives DSERR_INVALIDPARAM.
  Result CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) override;

  // ---- test side ----
  uint32_t cooperativeLevel() const;
  WindowHandle window() const;
  int32_t refCount() const;

 private:
  friend class MemorySoundSystem;
  friend struct MemorySoundState;
  explicit MemorySoundDevice(std::shared_ptr<MemorySoundState> state);
  ~MemorySoundDevice() override;
  std::shared_ptr<MemorySoundState> state_;
  std::atomic<int32_t> refs_{2};  // the creator's and the system's
  uint32_t level_ = 0;
  WindowHandle window_ = nullptr;
};

class MemorySoundSystem : public SoundSystem {
 public:
  struct Options {
    bool realTime = false;  // cursors follow the steady clock as well as Advance
    uint32_t deviceCaps =
        DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT;
    uint32_t primaryBufferBytes = 16384;  // what a primary buffer reports as its size
  };

  MemorySoundSystem();
  explicit MemorySoundSystem(const Options& options);
  ~MemorySoundSystem() override;
  MemorySoundSystem(const MemorySoundSystem&) = delete;
  MemorySoundSystem& operator=(const MemorySoundSystem&) = delete;

  Result CreateDevice(SoundDevice** device) override;

  // The next count calls of op fail with code, then it works again.
  void FailNext(SoundOp op, int32_t count = 1, Result code = kFail);
  // Every call of op fails with code until called again with on false.
  void FailAlways(SoundOp op, bool on = true, Result code = kFail);
  // Calls of op so far, failed ones included.
  int32_t Calls(SoundOp op) const;

  std::vector<MemorySoundDevice*> devices() const;
  std::vector<MemorySoundBuffer*> buffers() const;
  // The streaming (non-primary) buffer created last; null when none.
  MemorySoundBuffer* lastStreamBuffer() const;

 private:
  std::shared_ptr<MemorySoundState> state_;
};

}  // namespace kinemor
