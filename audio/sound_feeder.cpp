// The sound feeder thread: keeps the streaming buffer filled from the audio
// queue and runs the audio clock, or a simulated play position without a
// buffer.
//
// Only the feeder writes streamWrite, simulatedPlay, the feeder* members and
// the sound marks, advances audioClock and audioReadIndex, publishes
// soundBuffered and audioHeard and empties AudioSlots. It reads the
// streaming state once StartStreaming has published streamingStarted, and a
// slot only after audioQueued says it is filled.
#include "audio/sound_feeder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_decoders.h"
#include "platform/platform.h"

namespace kinemor {
namespace {

// Cycles over which the cursor's largest step is taken (two windows kept).
constexpr int32_t kStepWindowCycles = 32;

int32_t MinNonZero(int32_t a, int32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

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

// The head AudioSlot's next piece that fits in free bytes: all of what is
// left of it, or nothing (a chunk is written only whole), except that a chunk
// larger than the whole buffer goes in pieces of whole frames as the space
// frees up. 0 when nothing fits.
int32_t PieceThatFits(const PlayContext* ctx, const AudioSlot& slot, int32_t free) {
  const int32_t remaining = slot.bytes - ctx->feederSlotDone;
  if (remaining > ctx->streamBytes) return free & ~(kDecodedFrameBytes - 1);
  return free < remaining ? 0 : remaining;
}

// After piece bytes of the head slot went into the buffer: the slot is done
// once all of it has; then it is handed back and the clock set.
void FinishPiece(PlayContext* ctx, AudioSlot& slot, int32_t piece) {
  ctx->feederSlotDone += piece;
  if (ctx->feederSlotDone < slot.bytes) return;
  ctx->feederSlotDone = 0;
  TakeAudioSlot(ctx);
}

// The simulated play position: the free space runs from the write offset up to
// the position (all of the ring when they meet).
void SimulatedCycle(PlayContext* ctx) {
  const int32_t size = ctx->streamBytes;
  ctx->simulatedPlay += kSimulatedBytesPerCycle;
  if (ctx->simulatedPlay >= size) ctx->simulatedPlay -= size;
  const int32_t play = ctx->simulatedPlay;
  const int32_t write = ctx->streamWrite;
  const int32_t free = write < play ? play - write : play - write + size;
  if (ctx->audioQueued.load() != 0) {
    AudioSlot& slot =
        ctx->audioSlots[static_cast<uint32_t>(ctx->audioReadIndex.load()) % kQueueSlots];
    const int32_t piece = PieceThatFits(ctx, slot, free);
    if (piece == 0) return;
    ctx->streamWrite = (write + piece) % size;
    FinishPiece(ctx, slot, piece);
  } else {
    ctx->streamWrite = (write + free) % size;
    ctx->audioClock.fetch_add(1);
  }
}

// Records piece bytes of sound of the chunk stamped frameNumber, newest last;
// a new chunk (first piece) gets a mark of its own, the oldest giving way.
void MarkSound(PlayContext* ctx, int32_t frameNumber, int32_t piece, bool newChunk) {
  constexpr int32_t n = PlayContext::kSoundMarks;
  if (newChunk || ctx->soundMarkCount == 0) {
    if (ctx->soundMarkCount == n) {
      ctx->soundMarkFirst = (ctx->soundMarkFirst + 1) % n;
      --ctx->soundMarkCount;
    }
    ctx->soundMarks[(ctx->soundMarkFirst + ctx->soundMarkCount) % n] = {frameNumber, 0};
    ++ctx->soundMarkCount;
  }
  ctx->soundMarks[(ctx->soundMarkFirst + ctx->soundMarkCount - 1) % n].bytes += piece;
}

// Frame number of the sound at the play cursor, feederSound bytes before the
// end of what was written: the number of the chunk the cursor is in, plus how
// far into the chunk it is, in frame numbers (a chunk reaches up to the next
// chunk's number; the newest one spans one). -1 without any sound written.
int32_t HeardFrame(const PlayContext* ctx) {
  constexpr int32_t n = PlayContext::kSoundMarks;
  if (ctx->soundMarkCount == 0) return -1;
  const PlayContext::SoundMark& newest =
      ctx->soundMarks[(ctx->soundMarkFirst + ctx->soundMarkCount - 1) % n];
  // All played: the end of the newest chunk, then on by one a cycle, as the
  // clock runs on through an underrun.
  if (ctx->feederSound == 0) return newest.frameNumber + 1 + ctx->feederIdleCycles;
  int32_t rest = ctx->feederSound;
  int32_t next = newest.frameNumber + 1;
  for (int32_t k = ctx->soundMarkCount - 1; k >= 0; --k) {
    const PlayContext::SoundMark& m = ctx->soundMarks[(ctx->soundMarkFirst + k) % n];
    if (rest <= m.bytes) {
      const int64_t span = next > m.frameNumber ? next - m.frameNumber : 0;
      const int64_t into = m.bytes - rest;  // bytes of this chunk already played
      return m.frameNumber + static_cast<int32_t>(into * span / m.bytes);
    }
    rest -= m.bytes;
    next = m.frameNumber;
  }
  // Older than the marks kept: the oldest one's start.
  return ctx->soundMarks[ctx->soundMarkFirst].frameNumber;
}

// When the frame number under the cursor (heard, as HeardFrame finds it) can
// next advance, at the earliest, for the playback loop's longer sleeps: the
// sound from the cursor to where heard + 1 starts, less the largest step the
// cursor has been seen to take in one cycle, from now. Packed with heard as
// audioHeardNext holds it; 0 (nothing known) without sound ahead of the cursor.
uint64_t HeardNext(const PlayContext* ctx, int32_t heard) {
  constexpr int32_t n = PlayContext::kSoundMarks;
  ThreadSystem* threads = CurrentPlatform().threads;
  const int64_t bytesPerSecond = int64_t{ctx->audioRate} * kDecodedFrameBytes;
  if (threads == nullptr || bytesPerSecond <= 0 || heard < 0 || ctx->feederSound <= 0 ||
      ctx->soundMarkCount == 0) {
    return 0;
  }
  int32_t rest = ctx->feederSound;
  int32_t next = ctx->soundMarks[(ctx->soundMarkFirst + ctx->soundMarkCount - 1) % n].frameNumber + 1;
  for (int32_t k = ctx->soundMarkCount - 1; k >= 0; --k) {
    const PlayContext::SoundMark& m = ctx->soundMarks[(ctx->soundMarkFirst + k) % n];
    if (rest <= m.bytes) {
      const int64_t span = next > m.frameNumber ? next - m.frameNumber : 0;
      if (span == 0 || m.bytes <= 0) return 0;
      const int64_t into = m.bytes - rest;
      // Where heard + 1 starts in this chunk: its end at the latest, where the
      // next chunk's number (or, after the newest, the end of the sound) is heard.
      const int64_t start = std::min<int64_t>(
          m.bytes, ((int64_t{heard} + 1 - m.frameNumber) * m.bytes + span - 1) / span);
      const uint32_t now = threads->TickMs();
      const int64_t step = std::max(ctx->feederStepMax, ctx->feederStepMaxLast);
      const int64_t ahead = std::max<int64_t>(0, start - into - step);
      uint32_t tick = now + static_cast<uint32_t>(ahead * 1000 / bytesPerSecond);
      // A cursor that moves in blocks: the cursor can reach start no sooner
      // than the blocks it takes after its last move, each a block's time
      // apart, counted from the cycle before that move (the move came after
      // it). The block is the smallest move seen, so a smooth cursor gets a
      // forecast at most a cycle early; one that is later than the step
      // margin's is used.
      const int64_t block = MinNonZero(ctx->feederStepMin, ctx->feederStepMinLast);
      if (block > 0 && ctx->feederMoveKnown != 0 && start > into) {
        const int64_t blocks = (start - into + block - 1) / block;
        const uint32_t byBlocks =
            ctx->feederMoveAfter + static_cast<uint32_t>(blocks * block * 1000 / bytesPerSecond);
        if (static_cast<int32_t>(byBlocks - tick) > 0) tick = byBlocks;
      }
      return (uint64_t{static_cast<uint32_t>(heard)} << 32) | tick;
    }
    rest -= m.bytes;
    next = m.frameNumber;
  }
  return 0;  // older than the marks kept
}

// A real buffer. The sound written and not yet played runs from the play
// cursor to streamWrite (feederSound bytes); everything else is free and kept
// silent, so a cursor that runs past the sound plays silence, and the next
// chunk goes right after the sound, or at the cursor once the sound has played.
void BufferCycle(PlayContext* ctx, SoundBuffer* buffer) {
  const int32_t size = ctx->streamBytes;
  const int32_t last = ctx->feederPlay;
  const int32_t play = PlayCursor(ctx, buffer);
  // The cursor moves far less than the ring in one cycle; a ring that is full
  // and a cursor that has not moved leave no free space.
  const int32_t moved = (play - last + size) % size;
  ctx->feederStepMax = std::max(ctx->feederStepMax, moved);
  const uint32_t now = CurrentPlatform().threads != nullptr ? CurrentPlatform().threads->TickMs() : 0;
  if (moved > 0) {
    if (ctx->feederStepMin == 0 || moved < ctx->feederStepMin) ctx->feederStepMin = moved;
    ctx->feederMoveAfter = ctx->feederCycleTick;
    ctx->feederMoveKnown = ctx->feederCycleTick != 0 ? 1 : 0;
  }
  ctx->feederCycleTick = now;
  if (++ctx->feederStepCycles == kStepWindowCycles) {
    ctx->feederStepMaxLast = ctx->feederStepMax;
    ctx->feederStepMax = 0;
    ctx->feederStepMinLast = ctx->feederStepMin;
    ctx->feederStepMin = 0;
    ctx->feederStepCycles = 0;
  }
  if (moved >= ctx->feederSound) {
    ctx->feederSound = 0;
    ctx->streamWrite = play;
  } else {
    ctx->feederSound -= moved;
  }
  const int32_t write = ctx->streamWrite;
  const int32_t free = size - ctx->feederSound;

  if (ctx->audioQueued.load() != 0) {
    AudioSlot& slot =
        ctx->audioSlots[static_cast<uint32_t>(ctx->audioReadIndex.load()) % kQueueSlots];
    const int32_t piece = PieceThatFits(ctx, slot, free);
    if (piece > 0) {
      // After kLockAttempts failed locks the piece is dropped; the clock goes on.
      if (slot.data != nullptr) CopyToBuffer(buffer, write, slot.data + ctx->feederSlotDone, piece);
      ctx->streamWrite = (write + piece) % size;
      ctx->feederSound += piece;
      MarkSound(ctx, slot.frameNumber, piece, ctx->feederSlotDone == 0);
      FinishPiece(ctx, slot, piece);
    }
  } else {
    // Underrun: silence over the free part; a failed lock leaves the zeros
    // unwritten.
    if (free > 0) SilenceBuffer(buffer, write, free);
    ctx->audioClock.fetch_add(1);
  }

  const int32_t heard = HeardFrame(ctx);
  ctx->audioHeard.exchange(heard);
  ctx->audioHeardNext.exchange(HeardNext(ctx, heard));
  if (ctx->feederSound > 0) {
    ctx->feederIdleCycles = 0;
  } else if (ctx->soundMarkCount > 0) {
    ++ctx->feederIdleCycles;
  }
  ctx->soundBuffered.exchange(ctx->feederSound);
  ctx->feederCycleAt.exchange(now != 0 ? now : 1);
}

}  // namespace

void SoundFeederCycle(PlayContext* ctx) {
  if (std::atomic_ref<int32_t>(ctx->streamingStarted).load(std::memory_order_acquire) == 0) {
    return;
  }
  if (ctx->streamBytes <= 0) return;
  SoundBuffer* buffer = ctx->simulatedClock != 0 ? nullptr : ctx->desc->streamBuffer;
  if (buffer == nullptr) {
    SimulatedCycle(ctx);
  } else {
    BufferCycle(ctx, buffer);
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
