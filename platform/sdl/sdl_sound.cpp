// The SDL sound device, its primary buffer and the streaming ring played by an SDL
// audio callback.
#include "platform/sdl/sdl_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kinemor {
namespace {

bool ValidStreamFormat(const WaveFormat& f) {
  return f.formatTag == kWaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= 100 &&
         f.samplesPerSec <= 200000 && f.blockAlign == f.channels * f.bitsPerSample / 8;
}

// Frames per callback: a power of two near 20 ms (8 to 4096), so the play
// cursor moves in steps small against the feeder's ring, and closing the
// device waits at most about that long for SDL's audio thread, also at the
// lowest rates (64 frames were 640 ms at 100 Hz).
Uint16 CallbackFrames(uint32_t rate) {
  uint32_t frames = 8;
  while (frames < rate / 50 && frames < 4096) frames *= 2;
  return static_cast<Uint16>(frames);
}

}  // namespace

// ---- system and device ----

SdlSoundSystem::~SdlSoundSystem() {
  if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Result SdlSoundSystem::CreateDevice(SoundDevice** device) {
  if (device == nullptr) return DSERR_INVALIDPARAM;
  *device = nullptr;
  if (!audioStarted_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
    audioStarted_ = true;
  }
  *device = new (std::nothrow) SdlSoundDevice(&opened_);
  return *device != nullptr ? kOk : kFail;
}

uint32_t SdlSoundDevice::AddRef() { return ++refs_; }

uint32_t SdlSoundDevice::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

Result SdlSoundDevice::SetCooperativeLevel(WindowHandle, uint32_t level) {
  return level >= DSSCL_NORMAL && level <= DSSCL_EXCLUSIVE ? kOk : DSERR_INVALIDPARAM;
}

Result SdlSoundDevice::GetCaps(SoundDeviceCaps* caps) {
  if (caps == nullptr) return DSERR_INVALIDPARAM;
  caps->flags =
      DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT;
  return kOk;
}

Result SdlSoundDevice::CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) {
  if (buffer == nullptr) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (desc.flags & DSBCAPS_PRIMARYBUFFER) {
    if (desc.bufferBytes != 0) return DSERR_INVALIDPARAM;
    *buffer = new (std::nothrow) SdlPrimaryBuffer(this, desc.flags);
    return *buffer != nullptr ? kOk : kFail;
  }
  if (desc.format == nullptr || !ValidStreamFormat(*desc.format)) return DSERR_INVALIDPARAM;
  const uint32_t block = desc.format->blockAlign;
  if (desc.bufferBytes < 4 || desc.bufferBytes > kMaxStreamBytes || desc.bufferBytes % block != 0)
    return DSERR_INVALIDPARAM;
  auto* b = new (std::nothrow)
      SdlStreamBuffer(this, desc.flags, *desc.format, desc.bufferBytes, opened_);
  if (b == nullptr) return kFail;
  if (!b->Open()) {
    b->Release();
    return kFail;
  }
  *buffer = b;
  return kOk;
}

// ---- streaming buffer ----

SdlStreamBuffer::SdlStreamBuffer(SoundDevice* device, uint32_t flags, const WaveFormat& format,
                                 uint32_t bytes, std::atomic<int32_t>* opened)
    : device_(device), opened_(opened), flags_(flags), format_(format), bytes_(bytes) {
  device_->AddRef();
  silence_ = format.bitsPerSample == 8 ? 0x80 : 0;
}

SdlStreamBuffer::~SdlStreamBuffer() {
  if (audio_ != 0) SDL_CloseAudioDevice(audio_);
  device_->Release();
}

bool SdlStreamBuffer::Open() {
  ring_.reset(new (std::nothrow) uint8_t[bytes_]);
  if (ring_ == nullptr) return false;
  std::memset(ring_.get(), silence_, bytes_);
  return OpenAudio();
}

bool SdlStreamBuffer::OpenAudio() {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format_.samplesPerSec);
  want.format = format_.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(format_.channels);
  want.samples = CallbackFrames(format_.samplesPerSec);
  want.callback = &SdlStreamBuffer::Callback;
  want.userdata = this;
  // No changes allowed: SDL converts to what the hardware takes, so the
  // callback always sees the ring's own format.
  audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (audio_ == 0) return false;
  opened_->fetch_add(1);
  SDL_PauseAudioDevice(audio_, 0);  // silence until Play
  return true;
}

uint32_t SdlStreamBuffer::AddRef() { return ++refs_; }

uint32_t SdlStreamBuffer::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

void SDLCALL SdlStreamBuffer::Callback(void* self, Uint8* stream, int len) {
  static_cast<SdlStreamBuffer*>(self)->Fill(stream, static_cast<uint32_t>(len));
}

void SdlStreamBuffer::Scale(uint8_t* data, uint32_t len, int32_t gain) const {
  if (format_.bitsPerSample == 8) {
    for (uint32_t i = 0; i < len; ++i)
      data[i] = static_cast<uint8_t>((((data[i] - 128) * gain) >> 16) + 128);
    return;
  }
  for (uint32_t i = 0; i + 1 < len; i += 2) {
    const int32_t s = static_cast<int16_t>(data[i] | data[i + 1] << 8);
    const int32_t v = (s * gain) >> 16;  // |s * gain| < 2^31 for gain <= 65536
    data[i] = static_cast<uint8_t>(v);
    data[i + 1] = static_cast<uint8_t>(v >> 8);
  }
}

void SdlStreamBuffer::Fill(uint8_t* out, uint32_t len) {
  uint32_t status = status_.load(std::memory_order_acquire);
  uint32_t pos = play_.load(std::memory_order_relaxed);
  const int32_t gain = gain_.load(std::memory_order_relaxed);
  uint32_t done = 0;
  while (done < len && (status & DSBSTATUS_PLAYING)) {
    const uint32_t n = std::min(len - done, bytes_ - pos);
    std::memcpy(out + done, ring_.get() + pos, n);
    if (gain != 65536) Scale(out + done, n, gain);
    done += n;
    pos += n;
    if (pos == bytes_) {
      pos = 0;
      if (!(status & DSBSTATUS_LOOPING)) {
        // Played once to the end: stop, unless Play or Stop came in between.
        status_.compare_exchange_strong(status, 0);
        break;
      }
    }
  }
  if (done < len) std::memset(out + done, silence_, len - done);
  play_.store(pos, std::memory_order_release);
  handed_.fetch_add(len, std::memory_order_release);
}

Result SdlStreamBuffer::GetCaps(SoundBufferDesc* caps) {
  if (caps == nullptr) return DSERR_INVALIDPARAM;
  caps->flags = flags_;
  caps->bufferBytes = bytes_;
  caps->format = nullptr;
  return kOk;
}

Result SdlStreamBuffer::SetFormat(const WaveFormat&) { return kFail; }  // primary buffers only

Result SdlStreamBuffer::SetFrequency(uint32_t rate) {
  if (rate < 100 || rate > 200000) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(control_);
  if (rate == format_.samplesPerSec) return kOk;
  if (audio_ != 0) {
    // Waits while another thread holds a lock; refuses this thread's own.
    SDL_LockAudioDevice(audio_);
    const bool busy = lockedAudio_.load() != 0;
    SDL_UnlockAudioDevice(audio_);
    if (busy) return kFail;
    SDL_CloseAudioDevice(audio_);
    audio_ = 0;
  }
  format_.samplesPerSec = rate;
  format_.avgBytesPerSec = rate * format_.blockAlign;
  return OpenAudio() ? kOk : kFail;
}

Result SdlStreamBuffer::SetVolume(int32_t volume) {
  if (volume < -10000 || volume > 0) return DSERR_INVALIDPARAM;
  // volume / 100 dB as an amplitude factor: 10^(volume / 2000).
  gain_ = static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
  return kOk;
}

Result SdlStreamBuffer::Play(uint32_t flags) {
  status_ = DSBSTATUS_PLAYING | ((flags & DSBPLAY_LOOPING) ? DSBSTATUS_LOOPING : 0);
  return kOk;
}

Result SdlStreamBuffer::Stop() {
  status_ = 0;
  return kOk;
}

Result SdlStreamBuffer::GetStatus(uint32_t* status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  *status = status_.load();
  return kOk;
}

Result SdlStreamBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  const uint32_t p = play_.load(std::memory_order_acquire);
  if (play != nullptr) *play = p;
  if (write != nullptr) *write = p;
  return kOk;
}

Result SdlStreamBuffer::Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                             void** region2, uint32_t* bytes2, uint32_t) {
  if (region1 == nullptr || bytes1 == nullptr || offset >= bytes_ || bytes == 0 || bytes > bytes_)
    return DSERR_INVALIDPARAM;
  const uint32_t first = std::min(bytes, bytes_ - offset);
  if (first < bytes && (region2 == nullptr || bytes2 == nullptr)) return DSERR_INVALIDPARAM;
  // One lock at a time, refused before taking control_: a thread that holds
  // SDL's lock must never wait for control_.
  if (lockedAudio_.load() != 0) return kFail;
  std::lock_guard<std::mutex> lock(control_);
  if (audio_ == 0) return DSERR_BUFFERLOST;
  SDL_LockAudioDevice(audio_);  // held until Unlock: the callback waits
  lockedAudio_ = audio_;
  *region1 = ring_.get() + offset;
  *bytes1 = first;
  if (region2 != nullptr) *region2 = first < bytes ? ring_.get() : nullptr;
  if (bytes2 != nullptr) *bytes2 = bytes - first;
  return kOk;
}

Result SdlStreamBuffer::Unlock(void*, uint32_t, void*, uint32_t) {
  // Without control_: a reopen waiting in SetFrequency holds it while it
  // waits for this unlock.
  const SDL_AudioDeviceID audio = lockedAudio_.exchange(0);
  if (audio == 0) return DSERR_INVALIDPARAM;
  SDL_UnlockAudioDevice(audio);  // the hold taken by Lock
  return kOk;
}

Result SdlStreamBuffer::Restore() { return kOk; }  // the ring in memory is never lost

// ---- primary buffer ----

SdlPrimaryBuffer::SdlPrimaryBuffer(SoundDevice* device, uint32_t flags)
    : device_(device), flags_(flags) {
  device_->AddRef();
}

SdlPrimaryBuffer::~SdlPrimaryBuffer() { device_->Release(); }

uint32_t SdlPrimaryBuffer::AddRef() { return ++refs_; }

uint32_t SdlPrimaryBuffer::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

Result SdlPrimaryBuffer::GetCaps(SoundBufferDesc* caps) {
  if (caps == nullptr) return DSERR_INVALIDPARAM;
  caps->flags = flags_;
  caps->bufferBytes = kPrimaryBufferBytes;
  caps->format = nullptr;
  return kOk;
}

Result SdlPrimaryBuffer::SetFormat(const WaveFormat& format) {
  if (!ValidStreamFormat(format)) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  format_ = format;
  return kOk;
}

Result SdlPrimaryBuffer::SetFrequency(uint32_t) { return kFail; }
Result SdlPrimaryBuffer::SetVolume(int32_t volume) {
  return volume >= -10000 && volume <= 0 ? kOk : DSERR_INVALIDPARAM;
}
Result SdlPrimaryBuffer::Play(uint32_t) {
  status_ = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;  // the primary buffer always loops
  return kOk;
}
Result SdlPrimaryBuffer::Stop() {
  status_ = 0;
  return kOk;
}
Result SdlPrimaryBuffer::GetStatus(uint32_t* status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  *status = status_.load();
  return kOk;
}
Result SdlPrimaryBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  if (play != nullptr) *play = 0;
  if (write != nullptr) *write = 0;
  return kOk;
}
Result SdlPrimaryBuffer::Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) {
  return kFail;  // the mixer's own buffer is not written by the program
}
Result SdlPrimaryBuffer::Unlock(void*, uint32_t, void*, uint32_t) { return kFail; }
Result SdlPrimaryBuffer::Restore() { return kOk; }

}  // namespace kinemor
