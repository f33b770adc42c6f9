// Sound service: the device, the primary buffer and looping streaming buffers.
//
// Mirrors a DirectSound-style device: a streaming buffer is a ring of 16-bit
// PCM with a play cursor, written through a lock that hands out one or two
// regions (two when the locked range wraps at the buffer's end). Every call
// returns 0 or a non-zero failure code. Objects are reference counted.
//
// Threads: a buffer may be used from several threads at once (the feeder locks
// and writes, the control thread stops and plays, the playback thread reads
// the status); backends make each call safe against the others.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kinemor {

constexpr Result DSERR_BUFFERLOST = static_cast<Result>(0x88780096);
constexpr Result DSERR_INVALIDPARAM = static_cast<Result>(0x80070057);
constexpr Result DSERR_NODRIVER = static_cast<Result>(0x88780078);

// Cooperative levels.
constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;
constexpr uint32_t DSSCL_EXCLUSIVE = 3;

// Device capability bits.
constexpr uint32_t DSCAPS_PRIMARYMONO = 0x1;
constexpr uint32_t DSCAPS_PRIMARYSTEREO = 0x2;
constexpr uint32_t DSCAPS_PRIMARY8BIT = 0x4;
constexpr uint32_t DSCAPS_PRIMARY16BIT = 0x8;

// Buffer description flags.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

// Play flags and status bits.
constexpr uint32_t DSBPLAY_LOOPING = 0x1;
constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;

constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
  uint16_t formatTag = kWaveFormatPcm;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 22050;
  uint32_t avgBytesPerSec = 88200;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
};

struct SoundBufferDesc {
  uint32_t flags = 0;        // DSBCAPS_*
  uint32_t bufferBytes = 0;  // 0 for the primary buffer
  const WaveFormat* format = nullptr;
};

struct SoundDeviceCaps {
  uint32_t flags = 0;  // DSCAPS_*
};

class SoundBuffer {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

  // flags and bufferBytes of the buffer.
  virtual Result GetCaps(SoundBufferDesc* caps) = 0;
  virtual Result SetFormat(const WaveFormat& format) = 0;
  virtual Result SetFrequency(uint32_t samplesPerSec) = 0;
  virtual Result SetVolume(int32_t volume) = 0;
  // Plays from the current position; with DSBPLAY_LOOPING round the ring,
  // otherwise stopping at the buffer's end.
  virtual Result Play(uint32_t flags) = 0;
  // Halts playback, keeping the position.
  virtual Result Stop() = 0;
  virtual Result GetStatus(uint32_t* status) = 0;
  virtual Result GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
  // Locks bytes at offset (wrapping at the end): region 1, and region 2 (null,
  // 0) unless the range wraps.
  virtual Result Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                      void** region2, uint32_t* bytes2, uint32_t flags) = 0;
  virtual Result Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) = 0;
  virtual Result Restore() = 0;

 protected:
  virtual ~SoundBuffer() = default;
};

class SoundDevice {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

  virtual Result SetCooperativeLevel(WindowHandle window, uint32_t level) = 0;
  virtual Result GetCaps(SoundDeviceCaps* caps) = 0;
  virtual Result CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) = 0;

 protected:
  virtual ~SoundDevice() = default;
};

// Creation of the default device (DirectSoundCreate).
class SoundSystem {
 public:
  virtual ~SoundSystem() = default;
  virtual Result CreateDevice(SoundDevice** device) = 0;
};

}  // namespace kinemor
