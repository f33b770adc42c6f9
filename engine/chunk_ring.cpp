// The chunk ring, the frame queue and their buffers.
#include "engine/chunk_ring.h"

#include <new>

#include "engine/chunk_tags.h"

namespace kinemor {
namespace {

// True when [a, a + aLength) and [b, b + bLength) share a byte.
bool Overlaps(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) {
  if (aLength <= 0 || bLength <= 0) return false;
  return a < b + bLength && b < a + aLength;
}

// True when a payload of length bytes at `at` would overwrite a queued payload.
bool OverlapsQueued(const PlayContext* ctx, const uint8_t* at, int32_t length) {
  int32_t first = ctx->frameReadIndex.load();
  int32_t last = ctx->frameWriteIndex.load();
  for (int32_t i = first; i != last; ++i) {
    const FrameSlot& slot = ctx->frameSlots[static_cast<uint32_t>(i) % kQueueSlots];
    if (slot.data != nullptr && Overlaps(at, length, slot.data, slot.length)) return true;
  }
  return false;
}

void ClearSlots(PlayContext* ctx) {
  for (FrameSlot& slot : ctx->frameSlots) slot = FrameSlot{};
  for (AudioSlot& slot : ctx->audioSlots) slot = AudioSlot{};
}

}  // namespace

int32_t SetUpChunkBuffers(PlayContext* ctx) {
  ClearSlots(ctx);
  ctx->ring = new (std::nothrow) uint8_t[kRingBytes]();
  ctx->audioArea = new (std::nothrow) uint8_t[kAudioAreaBytes]();
  ctx->scratch = new (std::nothrow) uint8_t[PlayContext::kScratchBytes]();
  if (ctx->ring == nullptr || ctx->audioArea == nullptr || ctx->scratch == nullptr) return 2;
  ctx->ringWrite = ctx->ring;
  ctx->audioWrite = ctx->audioArea;
  ctx->frameNumber.store(0);
  ctx->audioChunkNumber.store(0);
  ctx->frameReadIndex.store(0);
  ctx->frameWriteIndex.store(0);
  ctx->framesQueued.store(0);
  ctx->audioQueued.store(0);
  return 0;
}

bool SkipPayload(PlayContext* ctx, uint32_t length) {
  FileReader* file = ctx->desc->file;
  // Relative seeks take 32-bit signed offsets.
  while (length > 0) {
    uint32_t step = length > INT32_MAX ? INT32_MAX : length;
    if (file->Seek(static_cast<int32_t>(step), SeekOrigin::kCurrent) < 0) return false;
    length -= step;
  }
  return true;
}

int32_t QueueVideoChunk(PlayContext* ctx, int32_t payloadLength, int32_t frameType) {
  if (payloadLength < 0) return kChunkRefused;
  if (ctx->ring == nullptr || payloadLength > kRingBytes ||
      ctx->framesQueued.load() >= kQueueSlots) {
    SkipPayload(ctx, static_cast<uint32_t>(payloadLength));
    return kChunkRefused;
  }
  // A payload is never split: one that would reach the ring's end goes to its
  // start. Queued payloads stay untouched until taken, so a payload without
  // room is refused rather than written over them.
  int64_t offset = ctx->ringWrite - ctx->ring;
  if (offset + payloadLength >= kRingBytes) offset = 0;
  uint8_t* at = ctx->ring + offset;
  if (OverlapsQueued(ctx, at, payloadLength)) {
    SkipPayload(ctx, static_cast<uint32_t>(payloadLength));
    return kChunkRefused;
  }
  int32_t n = ctx->desc->file->Read(at, payloadLength);
  if (n == 0) return kChunkEnd;
  if (n < 0) {
    ctx->readFailed = 1;
    return kChunkRefused;
  }
  // A short read (the file ends inside the payload) is taken as the payload.
  FrameSlot& slot =
      ctx->frameSlots[static_cast<uint32_t>(ctx->frameWriteIndex.load()) % kQueueSlots];
  slot.data = at;
  slot.frameType = frameType;
  slot.length = n;
  ctx->ringWrite = at + payloadLength;
  ctx->frameWriteIndex.fetch_add(1);
  ctx->framesQueued.fetch_add(1);
  ctx->frameNumber.fetch_add(1);
  return kChunkVideo;
}

FrameSlot* NextFrameSlot(PlayContext* ctx) {
  FrameSlot& slot =
      ctx->frameSlots[static_cast<uint32_t>(ctx->frameReadIndex.load()) % kQueueSlots];
  return slot.data != nullptr ? &slot : nullptr;
}

void TakeFrameSlot(PlayContext* ctx) {
  FrameSlot& slot =
      ctx->frameSlots[static_cast<uint32_t>(ctx->frameReadIndex.load()) % kQueueSlots];
  slot.data = nullptr;
  ctx->frameReadIndex.fetch_add(1);
  ctx->framesQueued.fetch_sub(1);
}

void ReleaseChunkBuffers(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if ((desc->flags & MOVIE_USER_FILE) == 0 && desc->file != nullptr) {
    desc->file->Close();
    desc->file = nullptr;
  }
  delete[] ctx->ring;
  delete[] ctx->audioArea;
  delete[] ctx->scratch;
  ctx->ring = ctx->audioArea = ctx->scratch = nullptr;
  ctx->ringWrite = ctx->audioWrite = nullptr;
  ClearSlots(ctx);
}

}  // namespace kinemor
