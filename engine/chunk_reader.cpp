// The chunk reader.
#include "engine/chunk_reader.h"

#include <algorithm>

#include "audio/audio.h"
#include "base/byte_order.h"
#include "engine/chunk_ring.h"
#include "engine/chunk_tags.h"
#include "platform/platform.h"

namespace kinemor {
namespace {

// Reads length bytes into the scratch area, a piece at a time, keeping none of
// them. The bytes delivered, or -1 when a read failed.
int64_t DiscardPayload(PlayContext* ctx, uint32_t length) {
  FileReader* file = ctx->desc->file;
  int64_t total = 0;
  while (length > 0) {
    int32_t piece = static_cast<int32_t>(std::min<uint32_t>(length, PlayContext::kScratchBytes));
    int32_t n = file->Read(ctx->scratch, piece);
    if (n < 0) return -1;
    if (n == 0) break;
    total += n;
    length -= static_cast<uint32_t>(n);
  }
  return total;
}

// A skipped chunk ("SCCl", "SCLl"): 4, or -2 when its payload could not be read.
int32_t TakeSkipped(PlayContext* ctx, uint32_t length) {
  if (DiscardPayload(ctx, length) < 0) {
    ctx->readFailed = 1;
    return kChunkRefused;
  }
  return kChunkSkipped;
}

// "SOXD": the payload is dropped and the fixed parameters set. 0; -1 when the
// payload delivered no bytes, -2 when its read failed.
int32_t TakeFixedAudioHeader(PlayContext* ctx, uint32_t length) {
  int64_t n = DiscardPayload(ctx, length);
  if (n < 0) {
    ctx->readFailed = 1;
    return kChunkRefused;
  }
  if (n == 0) return kChunkEnd;
  SetFixedAudioParams(ctx);
  return kChunkHeader;
}

// A chunk nothing takes: its payload is stepped over. Always -2.
int32_t Refuse(PlayContext* ctx, uint32_t length) {
  SkipPayload(ctx, length);
  return kChunkRefused;
}

void SeekToLoop(PlayContext* ctx) {
  ThreadSystem* threads = CurrentPlatform().threads;
  if (threads != nullptr) threads->Sleep(0);
  ctx->desc->file->Seek(ctx->loopOffset, SeekOrigin::kStart);
}

}  // namespace

int32_t ReadChunk(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  uint8_t header[kChunkHeaderBytes];
  int32_t got = desc->file->Read(header, kChunkHeaderBytes);
  if (got == 0) return kChunkEnd;
  if (got < 0) ctx->readFailed = 1;
  if (got != kChunkHeaderBytes) return kChunkRefused;

  uint32_t size = LoadLe32(header + 4);
  // The size counts the header; anything smaller holds no payload to skip.
  if (size < static_cast<uint32_t>(kChunkHeaderBytes)) return kChunkRefused;
  uint32_t length = size - kChunkHeaderBytes;
  TagInfo info = ClassifyTag(LoadLe32(header));
  // The readers take 32-bit signed lengths; no movie has a chunk near 2 GB.
  if (length > static_cast<uint32_t>(INT32_MAX) && info.kind != ChunkKind::kEnd) {
    return Refuse(ctx, length);
  }
  const auto payload = static_cast<int32_t>(length);

  switch (info.kind) {
    case ChunkKind::kVideo:
      return QueueVideoChunk(ctx, payload, info.frameType);
    case ChunkKind::kAudioHeader: {
      int32_t r = ReadAudioHeader(ctx, payload);
      if (r == kChunkRefused) ctx->readFailed = 1;
      return r;
    }
    case ChunkKind::kFixedAudioHeader:
      return TakeFixedAudioHeader(ctx, length);
    case ChunkKind::kAudioData: {
      if (!desc->hasAudio) return Refuse(ctx, length);
      int32_t r = ReadAudioData(ctx, payload);
      if (r == kChunkRefused) ctx->readFailed = 1;
      return r;
    }
    case ChunkKind::kSkipped:
      return TakeSkipped(ctx, length);
    case ChunkKind::kEnd:
      return kChunkEnd;
    case ChunkKind::kUnknown:
      break;
  }
  return Refuse(ctx, length);
}

int32_t OpenMovieFile(const char* fileName, PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if ((desc->flags & MOVIE_USER_FILE) == 0) {
    FileSystem* files = CurrentPlatform().files;
    desc->file =
        files != nullptr && fileName != nullptr ? files->OpenForReading(fileName) : nullptr;
  }
  if (desc->file == nullptr) return 1;
  if (desc->file->SetBuffer(kFileBufferBytes) != kOk) return 1;

  // The first tag decides whether the stream is audio-led; the chunk itself is
  // read again in full below. A file shorter than a tag is not audio-led.
  uint8_t first[4];
  int32_t got = desc->file->Read(first, 4);
  if (got > 0) desc->file->Seek(-got, SeekOrigin::kCurrent);
  desc->hasAudio = got == 4 && IsAudioLeadTag(LoadLe32(first)) ? 1 : 0;

  if (SetUpChunkBuffers(ctx) != 0) return 2;
  ctx->readStatus = kChunkSkipped;

  // A failed read stops the priming: a file that fails at one place would
  // otherwise be retried there for ever. The end of the stream met here is kept
  // in readStatus, as the read-ahead keeps it: a short movie, whose end the
  // priming reaches, then ends there as a long one does, instead of having the
  // read-ahead read on past its end tag into whatever follows it.
  auto read = [ctx] {
    const int32_t r = ReadChunk(ctx);
    if (r == kChunkEnd) ctx->readStatus = kChunkEnd;
    return r;
  };
  if (desc->hasAudio) {
    auto primed = [ctx] {
      return ctx->audioQueued.load() >= kPrimeAudioChunks ||
             ctx->framesQueued.load() >= kPrimeAudioLedFrames || ctx->readFailed;
    };
    while (!primed()) {
      if (read() == kChunkEnd || primed() || read() == kChunkEnd) break;
    }
  } else {
    while (ctx->framesQueued.load() < kPrimeVideoChunks && !ctx->readFailed) {
      if (read() == kChunkEnd) break;
    }
  }
  desc->audioOnly = ctx->frameNumber.load() == 0 ? 1 : 0;
  return 0;
}

void ReadAhead(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  const bool loop = (desc->flags & MOVIE_LOOP) != 0;
  if (ctx->readStatus == kChunkEnd && loop) {
    SeekToLoop(ctx);
    ctx->readStatus = ReadChunk(ctx);
  }
  if (ctx->readStatus == kChunkEnd || ctx->audioQueued.load() >= kReadAheadLimit ||
      ctx->framesQueued.load() >= kReadAheadLimit) {
    return;
  }
  int32_t r = ReadChunk(ctx);
  ctx->lastReadResult = r;
  switch (r) {
    case kChunkVideo:
      if (desc->hasAudio) {
        ctx->readStatus = ReadChunk(ctx);
        // Two video chunks in a row: the stream is not interleaved after all
        // and plays on without audio pacing.
        if (ctx->readStatus == kChunkVideo) desc->hasAudio = 0;
      }
      break;
    case kChunkAudio:
      if (desc->audioOnly && ctx->audioQueued.load() >= kReadAheadLimit) return;
      ctx->readStatus = ReadChunk(ctx);
      break;
    case kChunkEnd:
      if (loop) {
        SeekToLoop(ctx);
        ctx->readStatus = ReadChunk(ctx);
      } else {
        ctx->readStatus = kChunkEnd;
      }
      break;
    default:
      break;
  }
}

}  // namespace kinemor
