// The sound service on SDL: one SDL audio device per streaming buffer.
//
// A streaming buffer is a ring of PCM in memory. Its SDL audio callback copies
// from the ring at the play cursor into the device and advances the cursor by
// what it handed over, round the ring while looping, or to the ring's end and
// then stops when playing once. Lock hands out one or two regions of the ring
// and keeps the callback out until Unlock, so the writer and the device never
// touch the same bytes at once. The primary buffer only records its format
// and opens nothing: the streaming buffer's device is the movie's only one.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/sound.h"

namespace kinemor {

// Largest streaming buffer: 16 MB, over a minute and a half of 44.1 kHz
// 16-bit stereo, far more than a feeder keeps queued.
constexpr uint32_t kMaxStreamBytes = 16u << 20;
// Byte size the primary buffer reports (the engine's default ring).
constexpr uint32_t kPrimaryBufferBytes = 32768;

class SdlSoundSystem : public SoundSystem {
 public:
  SdlSoundSystem() = default;
  ~SdlSoundSystem() override;
  SdlSoundSystem(const SdlSoundSystem&) = delete;
  SdlSoundSystem& operator=(const SdlSoundSystem&) = delete;

  // Main thread. Starts SDL's audio subsystem; DSERR_NODRIVER when it cannot
  // start. No SDL audio device is opened here: only a streaming buffer opens
  // one, so a movie opens the device once (a missing output shows then, and
  // the engine runs its simulated clock).
  Result CreateDevice(SoundDevice** device) override;

  // SDL audio devices opened so far by the buffers of this system's devices.
  int32_t devicesOpened() const { return opened_.load(); }

 private:
  bool audioStarted_ = false;
  std::atomic<int32_t> opened_{0};  // incremented by any thread that opens one
};

class SdlSoundDevice final : public SoundDevice {
 public:
  // opened counts the SDL audio devices its buffers open; it must outlive them.
  explicit SdlSoundDevice(std::atomic<int32_t>* opened) : opened_(opened) {}
  uint32_t AddRef() override;
  uint32_t Release() override;
  Result SetCooperativeLevel(WindowHandle window, uint32_t level) override;
  Result GetCaps(SoundDeviceCaps* caps) override;
  // The primary buffer (DSBCAPS_PRIMARYBUFFER, size 0), or a streaming buffer
  // of 8- or 16-bit mono or stereo PCM, a whole number of blocks from 4 bytes
  // to kMaxStreamBytes, on an SDL audio device opened at the format's rate.
  Result CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) override;

 private:
  ~SdlSoundDevice() override = default;
  std::atomic<uint32_t> refs_{1};
  std::atomic<int32_t>* opened_;
};

class SdlStreamBuffer final : public SoundBuffer {
 public:
  // Holds a reference on device. Call Open before use. Each SDL audio device
  // opened increments *opened.
  SdlStreamBuffer(SoundDevice* device, uint32_t flags, const WaveFormat& format, uint32_t bytes,
                  std::atomic<int32_t>* opened);
  // Allocates the silent ring and opens the SDL device; false on failure.
  bool Open();

  uint32_t AddRef() override;
  uint32_t Release() override;
  Result GetCaps(SoundBufferDesc* caps) override;
  Result SetFormat(const WaveFormat& format) override;
  // Reopens the SDL device at the new rate (refused while locked).
  Result SetFrequency(uint32_t samplesPerSec) override;
  // Hundredths of a decibel, -10000 (silent) to 0 (as recorded).
  Result SetVolume(int32_t volume) override;
  Result Play(uint32_t flags) override;
  Result Stop() override;
  Result GetStatus(uint32_t* status) override;
  // play: the byte offset of the next byte the device is handed; write: the
  // same, since every byte before it has gone to the device already.
  Result GetCurrentPosition(uint32_t* play, uint32_t* write) override;
  Result Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
              uint32_t* bytes2, uint32_t flags) override;
  Result Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) override;
  Result Restore() override;

  // Bytes the SDL device has been handed since it opened, silence included
  // (what the disk driver has written to its file). Any thread.
  uint64_t bytesHanded() const { return handed_.load(std::memory_order_acquire); }

 private:
  ~SdlStreamBuffer() override;
  bool OpenAudio();
  static void SDLCALL Callback(void* self, Uint8* stream, int len);
  void Fill(uint8_t* out, uint32_t len);
  void Scale(uint8_t* data, uint32_t len, int32_t gain) const;

  SoundDevice* device_;
  std::atomic<int32_t>* opened_;
  const uint32_t flags_;
  WaveFormat format_;
  const uint32_t bytes_;
  std::unique_ptr<uint8_t[]> ring_;
  uint8_t silence_ = 0;
  std::atomic<uint32_t> refs_{1};
  // Written by the callback alone (the device thread); read by any thread.
  std::atomic<uint32_t> play_{0};
  // DSBSTATUS_PLAYING | DSBSTATUS_LOOPING: set by Play and Stop, cleared by
  // the callback when a single play reaches the end.
  std::atomic<uint32_t> status_{0};
  std::atomic<uint64_t> handed_{0};   // written by the callback alone
  std::atomic<int32_t> gain_{65536};  // 16.16 amplitude factor of the volume
  std::mutex control_;                // guards audio_ against a reopen
  SDL_AudioDeviceID audio_ = 0;
  // The device whose lock Lock holds, 0 when unlocked; set and cleared by the
  // thread holding SDL's lock of it.
  std::atomic<SDL_AudioDeviceID> lockedAudio_{0};
};

class SdlPrimaryBuffer final : public SoundBuffer {
 public:
  SdlPrimaryBuffer(SoundDevice* device, uint32_t flags);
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
  Result Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
              uint32_t* bytes2, uint32_t flags) override;
  Result Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) override;
  Result Restore() override;

 private:
  ~SdlPrimaryBuffer() override;
  SoundDevice* device_;
  const uint32_t flags_;
  std::atomic<uint32_t> refs_{1};
  std::atomic<uint32_t> status_{0};
  std::mutex mutex_;
  WaveFormat format_;
};

}  // namespace kinemor
