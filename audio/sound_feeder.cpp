// The sound feeder thread: keeps the streaming buffer filled from the audio
// queue and runs the audio clock, or a simulated play position without a
// buffer.
//
// Only the feeder writes streamWrite, simulatedPlay and the feeder* members,
// advances audioClock and audioReadIndex and empties AudioSlots. It reads the
// streaming state once StartStreaming has published streamingStarted, and a
// slot only after audioQueued says it is filled.
#include "audio/sound_feeder.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_decoders.h"
#include "platform/platform.h"

namespace kinemor {
namespace {

void FeederThreadMain(void* argument) { SoundFeeder(static_cast<PlayContext*>(argument)); }

// The play cursor of the buffer. When it cannot be read, the last one moves on
// at the simulated rate, so that the queue and the clock keep moving.
int32_t PlayCursor(PlayContext* ctx, SoundBuffer* buffer) {
  uint32_t play = 0, write = 0;
  if (buffer->GetCurrentPosition(&play, &write) == kOk) {
    ctx->feederPlay = static_cast<int32_t>(play % static_cast<uint32_t>(ctx->streamBytes));
  } else {
    ctx->feederPlay = (ctx->feederPlay + kSimulatedBytesPerCycle) % ctx->streamBytes;
  }
  return ctx->feederPlay;
}

// Copies bytes of data into the buffer at offset, restoring a lost buffer and
// trying the lock again a bounded number of times. False when every try failed.
bool CopyToBuffer(SoundBuffer* buffer, int32_t offset, const uint8_t* data, int32_t bytes) {
  for (int32_t attempt = 0; attempt < kLockAttempts; ++attempt) {
    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    if (buffer->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes), &region1, &bytes1,
                     &region2, &bytes2, 0) == kOk) {
      // Never more than asked for, whatever sizes the regions claim.
      const auto wanted = static_cast<uint32_t>(bytes);
      uint32_t n1 = region1 == nullptr ? 0 : (bytes1 < wanted ? bytes1 : wanted);
      uint32_t n2 = region2 == nullptr ? 0 : (bytes2 < wanted - n1 ? bytes2 : wanted - n1);
      if (n1 > 0) std::memcpy(region1, data, n1);
      if (n2 > 0) std::memcpy(region2, data + n1, n2);
      buffer->Unlock(region1, bytes1, region2, bytes2);
      return true;
    }
    buffer->Restore();
  }
  return false;
}

// Writes silence over bytes at offset; one try only.
void SilenceBuffer(SoundBuffer* buffer, int32_t offset, int32_t bytes) {
  void* region1 = nullptr;
  void* region2 = nullptr;
  uint32_t bytes1 = 0, bytes2 = 0;
  if (buffer->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes), &region1, &bytes1,
                   &region2, &bytes2, 0) != kOk) {
    return;
  }
  if (region1 != nullptr) std::memset(region1, 0, bytes1);
  if (region2 != nullptr) std::memset(region2, 0, bytes2);
  buffer->Unlock(region1, bytes1, region2, bytes2);
}

}  // namespace

void SoundFeederCycle(PlayContext* ctx) {
  if (std::atomic_ref<int32_t>(ctx->streamingStarted).load(std::memory_order_acquire) == 0) {
    return;
  }
  const int32_t size = ctx->streamBytes;
  if (size <= 0) return;
  SoundBuffer* buffer = ctx->simulatedClock != 0 ? nullptr : ctx->desc->streamBuffer;

  int32_t play;
  if (buffer == nullptr) {
    ctx->simulatedPlay += kSimulatedBytesPerCycle;
    if (ctx->simulatedPlay >= size) ctx->simulatedPlay -= size;
    play = ctx->simulatedPlay;
  } else {
    play = PlayCursor(ctx, buffer);
  }
  // Free space from the write offset up to the play cursor; all of the ring
  // when they meet.
  const int32_t write = ctx->streamWrite;
  const int32_t free = write < play ? play - write : play - write + size;

  if (ctx->audioQueued.load() != 0) {
    const auto readIndex = static_cast<uint32_t>(ctx->audioReadIndex.load());
    AudioSlot& slot = ctx->audioSlots[readIndex % kQueueSlots];
    const int32_t remaining = slot.bytes - ctx->feederSlotDone;
    int32_t piece = remaining;
    if (remaining > size) {
      // A chunk larger than the whole buffer never fits: it goes in pieces of
      // whole frames as the space frees up.
      piece = free & ~(kDecodedFrameBytes - 1);
      if (piece == 0) return;
    } else if (free < remaining) {
      return;  // a chunk is written only whole
    }
    if (buffer != nullptr && piece > 0 && slot.data != nullptr) {
      // After kLockAttempts failed locks the piece is dropped; the clock goes on.
      CopyToBuffer(buffer, write, slot.data + ctx->feederSlotDone, piece);
    }
    ctx->streamWrite = (write + piece) % size;
    ctx->feederSlotDone += piece;
    if (ctx->feederSlotDone < slot.bytes) return;
    ctx->feederSlotDone = 0;
    TakeAudioSlot(ctx);
  } else {
    // Underrun: silence up to the play cursor, so the next chunk is written
    // right at the play position; a failed lock leaves the zeros unwritten.
    if (buffer != nullptr) SilenceBuffer(buffer, write, free);
    ctx->streamWrite = (write + free) % size;
    ctx->audioClock.fetch_add(1);
  }
}

AudioSlot* NextAudioSlot(PlayContext* ctx) {
  if (ctx->audioQueued.load() == 0) return nullptr;
  return &ctx->audioSlots[static_cast<uint32_t>(ctx->audioReadIndex.load()) % kQueueSlots];
}

void TakeAudioSlot(PlayContext* ctx) {
  AudioSlot& slot =
      ctx->audioSlots[static_cast<uint32_t>(ctx->audioReadIndex.load()) % kQueueSlots];
  const int32_t frameNumber = slot.frameNumber;
  slot.data = nullptr;
  slot.bytes = 0;
  ctx->audioReadIndex.fetch_add(1);
  ctx->audioClock.exchange(frameNumber);
  ctx->audioQueued.fetch_sub(1);
}

int32_t StartSoundFeeder(PlayContext* ctx) {
  ctx->feederRun.exchange(1);
  ThreadSystem* threads = CurrentPlatform().threads;
  if (threads == nullptr) return 1;
  ThreadHandle thread = threads->StartThread(FeederThreadMain, ctx);
  if (thread == nullptr) return 1;
  ctx->feederThread = thread;
  threads->SetThreadPriority(thread, kThreadPriorityHighest);
  return 0;
}

void SoundFeeder(PlayContext* ctx) {
  ThreadSystem* threads = CurrentPlatform().threads;
  if (threads != nullptr) threads->Sleep(kFeederCycleMs);
  // The controller asks for the end by writing 0; the exchange leaves 1
  // behind as the answer.
  while (ctx->feederRun.exchange(1) != 0) {
    SoundFeederCycle(ctx);
    if (threads != nullptr) threads->Sleep(kFeederCycleMs);
  }
}

int32_t StopSoundFeeder(PlayContext* ctx) {
  if (ctx->feederThread == nullptr) return 1;
  ThreadSystem* threads = CurrentPlatform().threads;
  ctx->feederRun.exchange(0);
  while (ctx->feederRun.exchange(0) == 0) {
    if (threads != nullptr) threads->Sleep(kFeederCycleMs);
  }
  // The feeder has answered and is leaving its loop; once joined it no longer
  // touches the context or the streaming buffer.
  if (threads != nullptr) threads->JoinThread(ctx->feederThread);
  ctx->feederThread = nullptr;
  return 0;
}

}  // namespace kinemor
