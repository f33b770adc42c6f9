// Headless sound service with test-driven play cursors and injectable faults.
#include "platform/memory/memory_sound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace kinemor {
namespace {

// Simulates a sound service in memory: each buffer is a byte ring whose play cursor moves when
// told to or, with realTime set, by the steady clock. Calls that can be made to fail pass through
// MemorySoundState::Enter first, which counts them and may return an injected error. System,
// devices and buffers share that state by shared_ptr, so devices and buffers may outlive the
// system. Elapsed time is settled by Pump before playing, frequency or lost changes, so it counts
// under the old settings. No method holds the state's mutex and a buffer's mutex together.
constexpr uint32_t kMinFrequency = 100;
constexpr uint32_t kMaxFrequency = 200000;
constexpr uint32_t kMinBufferBytes = 4;
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
constexpr int32_t kMinVolume = -10000;  // hundredths of a decibel
constexpr int32_t kMaxVolume = 0;

// The blockAlign test ties the frame size to the other fields, for example 2 channels * 16 bits /
// 8 = 4. An accepted format therefore has a non-zero blockAlign, which CreateSoundBuffer divides
// by.
bool ValidFormat(const WaveFormat& f) {
  return f.formatTag == kWaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= kMinFrequency &&
         f.samplesPerSec <= kMaxFrequency && f.blockAlign == f.channels * f.bitsPerSample / 8;
}

}  // namespace

struct MemorySoundState {
  struct Fault {
    int32_t next = 0;
    Result nextCode = kFail;
    bool always = false;
    Result alwaysCode = kFail;
  };

  // Set in the system's constructor before any device exists and not changed afterwards, so it is
  // read without the mutex.
  MemorySoundSystem::Options options;
  mutable std::mutex mutex;
  Fault faults[static_cast<int>(SoundOp::kCount)];
  int32_t calls[static_cast<int>(SoundOp::kCount)] = {};
  bool systemAlive = true;
  std::vector<MemorySoundDevice*> devices;  // each holds one reference for the system
  std::vector<MemorySoundBuffer*> buffers;  // likewise
  // The newest buffer that is not primary. It holds no reference of its own and relies on the one
  // kept by the buffers list.
  MemorySoundBuffer* lastStream = nullptr;

  // Counts a call of op; the failure to report, or kOk.
  Result Enter(SoundOp op) {
    std::lock_guard<std::mutex> lock(mutex);
    auto i = static_cast<int>(op);
    ++calls[i];
    // A standing fault wins over a counted one and does not use up its count, so pending FailNext
    // failures remain for when it is switched off.
    if (faults[i].always) return faults[i].alwaysCode;
    if (faults[i].next > 0) {
      --faults[i].next;
      return faults[i].nextCode;
    }
    return kOk;
  }
};

// ---- buffer ------------------------------------------------------------------

struct MemorySoundBuffer::Impl {
  std::shared_ptr<MemorySoundState> state;
  std::atomic<int32_t> refs{2};  // the creator's and the system's
  mutable std::mutex mutex;
  bool isPrimary = false;
  uint32_t flags = 0;
  WaveFormat format;
  uint32_t frequency = 0;
  int32_t volume = 0;
  std::vector<uint8_t> ring;
  std::vector<uint8_t> staging;  // what Lock hands out
  // Byte offset into the ring. It is below the ring's size between calls, because AdvanceFrames
  // wraps it to 0 on reaching the end.
  uint32_t position = 0;
  bool playing = false, looping = false, lost = false;
  bool isLocked = false;
  uint32_t lockOffset = 0, lockBytes1 = 0, lockBytes2 = 0;
  std::vector<uint8_t> played;
  // Sums the sizes passed to Unlock, which may be smaller than the sizes locked.
  uint64_t written = 0;
  uint64_t msRemainder = 0;    // of ms * frequency / 1000
  uint64_t realRemainder = 0;  // of ns * frequency / 1e9
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();

  // A primary buffer is created without a format. Returning 1 for a zero blockAlign keeps the
  // division in Advance defined.
  uint32_t FrameBytes() const { return format.blockAlign == 0 ? 1 : format.blockAlign; }

  // Moves the cursor by frames while playing, recording the bytes passed.
  void AdvanceFrames(uint64_t frames) {
    // An empty ring has to be refused here: the loop below could take no bytes from it and, when
    // looping, would not end.
    if (!playing || ring.empty()) return;
    uint64_t bytes = frames * FrameBytes();
    const auto size = static_cast<uint32_t>(ring.size());
    // A looping ring passed many times over records each pass.
    while (bytes > 0) {
      // Takes at most the bytes up to the ring's end. In an 8-byte looping ring at position 6,
      // advancing 5 bytes records 2, wraps, then records 3 and stops at position 3. Without
      // looping, playback ends after the first 2 bytes, the position returns to 0 and the rest is
      // dropped.
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(bytes, size - position));
      if (lost) {
        // A lost buffer goes on playing as zero bytes, so the cursor and the length of the record
        // still follow time.
        played.insert(played.end(), n, 0);
      } else {
        played.insert(played.end(), ring.begin() + position, ring.begin() + position + n);
      }
      position += n;
      bytes -= n;
      if (position == size) {
        position = 0;
        if (!looping) {
          playing = false;
          break;
        }
      }
    }
  }

  // Real time: moves the cursor by the time since the last call.
  void Pump() {
    auto now = std::chrono::steady_clock::now();
    if (state->options.realTime && playing) {
      auto ns = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count());
      // The remainder carries the part of a frame that is left over, so frequent short calls do
      // not lose time. At 44100 Hz, 30000 ns gives 1323000000, which is 1 frame with 323000000
      // carried on.
      uint64_t total = ns * frequency + realRemainder;
      realRemainder = total % 1000000000u;
      AdvanceFrames(total / 1000000000u);
    }
    // Updated even while stopped, so idle time is not played once playback starts.
    last = now;
  }
};

MemorySoundBuffer::MemorySoundBuffer(std::shared_ptr<MemorySoundState> state,
                                     const SoundBufferDesc& desc, uint32_t bytes)
    : impl_(std::make_unique<Impl>()) {
  impl_->state = std::move(state);
  impl_->isPrimary = (desc.flags & DSBCAPS_PRIMARYBUFFER) != 0;
  impl_->flags = desc.flags;
  // The format is copied, so the caller's structure need not outlive the call.
  if (desc.format != nullptr) impl_->format = *desc.format;
  impl_->frequency = impl_->format.samplesPerSec;
  impl_->ring.assign(bytes, 0);
}

MemorySoundBuffer::~MemorySoundBuffer() = default;

uint32_t MemorySoundBuffer::AddRef() { return static_cast<uint32_t>(++impl_->refs); }

uint32_t MemorySoundBuffer::Release() {
  // The count is kept in a local because the delete below destroys impl_, and with it refs.
  int32_t left = --impl_->refs;
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

Result MemorySoundBuffer::GetCaps(SoundBufferDesc* caps) {
  // Enter comes before the argument checks here and in the other service calls, so a call with bad
  // arguments is counted too and an injected error takes precedence.
  if (Result r = impl_->state->Enter(SoundOp::kGetCaps)) return r;
  if (caps == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  caps->flags = impl_->flags;
  caps->bufferBytes = static_cast<uint32_t>(impl_->ring.size());
  caps->format = nullptr;
  return kOk;
}

Result MemorySoundBuffer::SetFormat(const WaveFormat& format) {
  if (Result r = impl_->state->Enter(SoundOp::kSetFormat)) return r;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Only the primary buffer's format can be changed.
  if (!impl_->isPrimary || !ValidFormat(format)) return DSERR_INVALIDPARAM;
  // Time already passed must be played at the old rate and frame size, so this comes before both
  // change.
  impl_->Pump();
  impl_->format = format;
  impl_->frequency = format.samplesPerSec;
  return kOk;
}

Result MemorySoundBuffer::SetFrequency(uint32_t samplesPerSec) {
  if (Result r = impl_->state->Enter(SoundOp::kSetFrequency)) return r;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if ((impl_->flags & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_INVALIDPARAM;
  // 0 goes back to the format's own rate.
  if (samplesPerSec == 0) samplesPerSec = impl_->format.samplesPerSec;
  // Checked after 0 has been replaced, so the format's own rate has to lie in the range as well.
  if (samplesPerSec < kMinFrequency || samplesPerSec > kMaxFrequency) return DSERR_INVALIDPARAM;
  impl_->Pump();
  impl_->frequency = samplesPerSec;
  return kOk;
}

// The volume is only stored. The bytes recorded in played are not scaled by it.
Result MemorySoundBuffer::SetVolume(int32_t volume) {
  if (Result r = impl_->state->Enter(SoundOp::kSetVolume)) return r;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if ((impl_->flags & DSBCAPS_CTRLVOLUME) == 0) return DSERR_INVALIDPARAM;
  if (volume < kMinVolume || volume > kMaxVolume) return DSERR_INVALIDPARAM;
  impl_->volume = volume;
  return kOk;
}

// Playback goes on from the current position, since neither Play nor Stop rewinds. Calling Play on
// a playing buffer changes just the looping flag.
Result MemorySoundBuffer::Play(uint32_t flags) {
  if (Result r = impl_->state->Enter(SoundOp::kPlay)) return r;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->lost) return DSERR_BUFFERLOST;
  // Has to run before playing is set. On a stopped buffer it only resets the clock mark;
  // afterwards it would count the idle time as played.
  impl_->Pump();
  impl_->playing = true;
  impl_->looping = (flags & DSBPLAY_LOOPING) != 0;
  return kOk;
}

Result MemorySoundBuffer::Stop() {
  if (Result r = impl_->state->Enter(SoundOp::kStop)) return r;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Pump();
  impl_->playing = false;
  return kOk;
}

Result MemorySoundBuffer::GetStatus(uint32_t* status) {
  if (Result r = impl_->state->Enter(SoundOp::kGetStatus)) return r;
  if (status == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // In real time a buffer that does not loop may have reached its end since the last call, and
  // this lets the status show it.
  impl_->Pump();
  *status = (impl_->playing ? DSBSTATUS_PLAYING : 0) |
            (impl_->playing && impl_->looping ? DSBSTATUS_LOOPING : 0) |
            (impl_->lost ? DSBSTATUS_BUFFERLOST : 0);
  return kOk;
}

Result MemorySoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  if (Result r = impl_->state->Enter(SoundOp::kGetCurrentPosition)) return r;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Pump();
  if (play != nullptr) *play = impl_->position;
  // The write cursor equals the play cursor; no gap between them is simulated.
  if (write != nullptr) *write = impl_->position;
  return kOk;
}

Result MemorySoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                               void** region2, uint32_t* bytes2, uint32_t /*flags*/) {
  if (Result r = impl_->state->Enter(SoundOp::kLock)) return r;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& b = *impl_;
  if (b.lost) return DSERR_BUFFERLOST;
  const auto size = static_cast<uint32_t>(b.ring.size());
  // One lock at a time: a second Lock fails until Unlock succeeds.
  if (b.isLocked || region1 == nullptr || bytes1 == nullptr || offset >= size || bytes == 0 ||
      bytes > size) {
    return DSERR_INVALIDPARAM;
  }
  // A range that runs past the end wraps to the start. In a 1000-byte ring, offset 900 with 300
  // bytes gives regions of 100 and 200.
  uint32_t first = std::min(bytes, size - offset);
  uint32_t second = bytes - first;
  // A wrapping range needs somewhere to report its second part. A caller that passes null for it
  // can lock only ranges that do not wrap.
  if (second > 0 && (region2 == nullptr || bytes2 == nullptr)) return DSERR_INVALIDPARAM;
  b.Pump();
  // The staging copy starts as the ring's bytes, so what is not written stays.
  b.staging.assign(b.ring.begin() + offset, b.ring.begin() + offset + first);
  // Both regions lie end to end in one vector. The pointers are taken after this insert, as it may
  // move the storage.
  b.staging.insert(b.staging.end(), b.ring.begin(), b.ring.begin() + second);
  b.isLocked = true;
  b.lockOffset = offset;
  b.lockBytes1 = first;
  b.lockBytes2 = second;
  *region1 = b.staging.data();
  *bytes1 = first;
  if (region2 != nullptr) *region2 = second > 0 ? b.staging.data() + first : nullptr;
  if (bytes2 != nullptr) *bytes2 = second;
  return kOk;
}

// Copies the written bytes from staging into the ring; until then they are not heard. The sizes
// may be smaller than those locked, and bytes beyond them are discarded. If the arguments do not
// match the lock, the call fails and the buffer stays locked.
Result MemorySoundBuffer::Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
  if (Result r = impl_->state->Enter(SoundOp::kUnlock)) return r;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& b = *impl_;
  if (!b.isLocked || region1 != b.staging.data() || bytes1 > b.lockBytes1 ||
      bytes2 > b.lockBytes2 || (bytes2 > 0 && region2 != b.staging.data() + b.lockBytes1)) {
    return DSERR_INVALIDPARAM;
  }
  // Runs before the copy so that time already passed records the old ring bytes, not the new ones.
  b.Pump();
  b.isLocked = false;
  if (b.lost) return kOk;  // the memory is gone; what was written is lost with it
  std::memcpy(b.ring.data() + b.lockOffset, b.staging.data(), bytes1);
  // The second region begins at the ring's start, and in staging it follows the full first region
  // even if bytes1 is smaller.
  std::memcpy(b.ring.data(), b.staging.data() + b.lockBytes1, bytes2);
  b.written += bytes1 + bytes2;
  return kOk;
}

Result MemorySoundBuffer::Restore() {
  if (Result r = impl_->state->Enter(SoundOp::kRestore)) return r;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Pump();
  // Only a lost buffer is cleared; restoring an intact one keeps its contents. Position and
  // playing state are untouched, so a buffer that was playing continues with silence until it is
  // refilled.
  if (impl_->lost) {
    impl_->lost = false;
    std::fill(impl_->ring.begin(), impl_->ring.end(), 0);
  }
  return kOk;
}

void MemorySoundBuffer::Advance(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Pump();
  // Whole frames only: with 4-byte frames, 10 bytes advance the cursor by 8 and the other 2 are
  // dropped, not carried over.
  impl_->AdvanceFrames(bytes / impl_->FrameBytes());
}

void MemorySoundBuffer::AdvanceMs(uint32_t ms) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Pump();
  // The remainder makes many small steps add up to one large one. At 44100 Hz, 1 ms is 44 frames
  // with 100 carried, and ten such calls give exactly 441 frames.
  uint64_t total = static_cast<uint64_t>(ms) * impl_->frequency + impl_->msRemainder;
  impl_->msRemainder = total % 1000;
  impl_->AdvanceFrames(total / 1000);
}

// Neither stops playback nor releases a lock. Play and Lock then fail with DSERR_BUFFERLOST until
// Restore, while an Unlock still succeeds but discards its data.
void MemorySoundBuffer::Lose() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Pump();
  impl_->lost = true;
}

// Returns the whole record since creation and does not clear it, so repeated calls return the
// earlier bytes again.
std::vector<uint8_t> MemorySoundBuffer::played() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Pump();
  return impl_->played;
}

// Shows the ring alone: bytes written under an open lock do not appear before Unlock.
std::vector<uint8_t> MemorySoundBuffer::contents() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->ring;
}

uint32_t MemorySoundBuffer::position() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Pump();
  return impl_->position;
}

bool MemorySoundBuffer::playing() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Pump();
  return impl_->playing;
}

bool MemorySoundBuffer::looping() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The flag of the last successful Play, kept after playback ends. GetStatus reports looping only
  // while playing.
  return impl_->looping;
}

bool MemorySoundBuffer::lost() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lost;
}

bool MemorySoundBuffer::locked() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->isLocked;
}

// Needs no lock, because the value is set in the constructor and not changed afterwards; the same
// holds for flags.
bool MemorySoundBuffer::primary() const { return impl_->isPrimary; }

uint32_t MemorySoundBuffer::bufferBytes() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<uint32_t>(impl_->ring.size());
}

uint32_t MemorySoundBuffer::flags() const { return impl_->flags; }

uint32_t MemorySoundBuffer::frequency() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->frequency;
}

int32_t MemorySoundBuffer::volume() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->volume;
}

WaveFormat MemorySoundBuffer::format() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->format;
}

uint64_t MemorySoundBuffer::bytesWritten() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->written;
}

int32_t MemorySoundBuffer::refCount() const {
  std::lock_guard<std::mutex> lock(impl_->state->mutex);
  // Leaves out the system's own reference while the system is alive, so the result is what clients
  // hold. The state's mutex is taken because it guards systemAlive.
  return impl_->refs.load() - (impl_->state->systemAlive ? 1 : 0);
}

// ---- device ------------------------------------------------------------------

MemorySoundDevice::MemorySoundDevice(std::shared_ptr<MemorySoundState> state)
    : state_(std::move(state)) {}

MemorySoundDevice::~MemorySoundDevice() = default;

uint32_t MemorySoundDevice::AddRef() { return static_cast<uint32_t>(++refs_); }

uint32_t MemorySoundDevice::Release() {
  int32_t left = --refs_;
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

Result MemorySoundDevice::SetCooperativeLevel(WindowHandle window, uint32_t level) {
  if (Result r = state_->Enter(SoundOp::kSetCooperativeLevel)) return r;
  // A range test, so any value from DSSCL_NORMAL to DSSCL_EXCLUSIVE is accepted. The window is
  // stored without being checked.
  if (level < DSSCL_NORMAL || level > DSSCL_EXCLUSIVE) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(state_->mutex);
  window_ = window;
  level_ = level;
  return kOk;
}

Result MemorySoundDevice::GetCaps(SoundDeviceCaps* caps) {
  if (Result r = state_->Enter(SoundOp::kGetDeviceCaps)) return r;
  if (caps == nullptr) return DSERR_INVALIDPARAM;
  caps->flags = state_->options.deviceCaps;
  return kOk;
}

Result MemorySoundDevice::CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) {
  if (Result r = state_->Enter(SoundOp::kCreateSoundBuffer)) return r;
  if (buffer == nullptr) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  const bool primary = (desc.flags & DSBCAPS_PRIMARYBUFFER) != 0;
  uint32_t bytes = desc.bufferBytes;
  if (primary) {
    // A primary buffer must be requested without size or format. Its size comes from the options,
    // and its format can be set later with SetFormat.
    if (bytes != 0 || desc.format != nullptr) return DSERR_INVALIDPARAM;
    bytes = state_->options.primaryBufferBytes;
  } else {
    // The size must be a whole number of frames, so the ring's end does not split one. ValidFormat
    // is tested before the remainder, which keeps the divisor from being zero.
    if (desc.format == nullptr || !ValidFormat(*desc.format) || bytes < kMinBufferBytes ||
        bytes > kMaxBufferBytes || bytes % desc.format->blockAlign != 0) {
      return DSERR_INVALIDPARAM;
    }
  }
  // Starts with two references, one for the caller and one for the system's list, so the caller's
  // Release does not destroy it while the system lives.
  auto* made = new MemorySoundBuffer(state_, desc, bytes);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->buffers.push_back(made);
    if (!primary) state_->lastStream = made;
  }
  *buffer = made;
  return kOk;
}

uint32_t MemorySoundDevice::cooperativeLevel() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return level_;
}

WindowHandle MemorySoundDevice::window() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return window_;
}

int32_t MemorySoundDevice::refCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return refs_.load() - (state_->systemAlive ? 1 : 0);
}

// ---- system ------------------------------------------------------------------

MemorySoundSystem::MemorySoundSystem() : MemorySoundSystem(Options{}) {}

MemorySoundSystem::MemorySoundSystem(const Options& options)
    : state_(std::make_shared<MemorySoundState>()) {
  state_->options = options;
}

// The lists are emptied under the mutex but released after it is dropped. Objects that clients
// still hold survive, and with systemAlive false their refCount no longer subtracts the system's
// share.
MemorySoundSystem::~MemorySoundSystem() {
  std::vector<MemorySoundDevice*> devices;
  std::vector<MemorySoundBuffer*> buffers;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->systemAlive = false;
    devices.swap(state_->devices);
    buffers.swap(state_->buffers);
    state_->lastStream = nullptr;
  }
  for (MemorySoundBuffer* b : buffers) b->Release();
  for (MemorySoundDevice* d : devices) d->Release();
}

Result MemorySoundSystem::CreateDevice(SoundDevice** device) {
  if (Result r = state_->Enter(SoundOp::kCreateDevice)) return r;
  if (device == nullptr) return DSERR_INVALIDPARAM;
  auto* made = new MemorySoundDevice(state_);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->devices.push_back(made);
  }
  *device = made;
  return kOk;
}

// Sets the count instead of adding to it, so 0 cancels pending failures. Faults belong to the
// operation, not to one object: any buffer's call may use one up.
void MemorySoundSystem::FailNext(SoundOp op, int32_t count, Result code) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto& f = state_->faults[static_cast<int>(op)];
  f.next = count;
  f.nextCode = code;
}

void MemorySoundSystem::FailAlways(SoundOp op, bool on, Result code) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto& f = state_->faults[static_cast<int>(op)];
  f.always = on;
  f.alwaysCode = code;
}

// Includes calls that failed, whether through an injected fault or bad arguments.
int32_t MemorySoundSystem::Calls(SoundOp op) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->calls[static_cast<int>(op)];
}

// The pointers carry no added reference. They stay valid while the system lives, or longer if the
// caller uses AddRef.
std::vector<MemorySoundDevice*> MemorySoundSystem::devices() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->devices;
}

std::vector<MemorySoundBuffer*> MemorySoundSystem::buffers() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->buffers;
}

// Null until a buffer that is not primary has been created.
MemorySoundBuffer* MemorySoundSystem::lastStreamBuffer() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lastStream;
}

}  // namespace kinemor
