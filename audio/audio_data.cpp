// Audio data chunks: decodes each payload at once into the audio area as
// 16-bit stereo PCM and queues it as one AudioSlot for the sound feeder.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_decoders.h"
#include "audio/audio_flaws.h"
#include "audio/audio_read.h"
#include "base/byte_order.h"

namespace kinemor {
namespace {

constexpr int32_t kCodecPcm = 0;
constexpr int32_t kCodecAdpcm = 7;
constexpr int32_t kCodecIma = 10;
constexpr int32_t kPcmCountBytes = 4;
// Most frames one chunk may decode to: the whole audio area.
constexpr int32_t kMaxFrames = kAudioAreaBytes / kDecodedFrameBytes;

// Bytes the chunk decodes to, bounded by what the payload holds and what the
// area fits; 0 with AUDIO_FLAW_UNKNOWN_CODEC for a codec without samples.
int32_t DecodedBytes(const PlayContext* ctx, int32_t len, uint32_t* flaws) {
  const bool stereo = ctx->audioChannels == 2;
  switch (ctx->audioCodec) {
    case kCodecPcm: {
      if (len < kPcmCountBytes) {
        *flaws |= AUDIO_FLAW_PCM_COUNT;
        return 0;
      }
      uint32_t count = LoadLe32(ctx->audioPayload);
      uint32_t held = static_cast<uint32_t>(len - kPcmCountBytes) / (stereo ? 4 : 2);
      if (count > held) {
        *flaws |= AUDIO_FLAW_PCM_COUNT;
        count = held;
      }
      if (count > static_cast<uint32_t>(kMaxFrames)) {
        *flaws |= AUDIO_FLAW_AREA_CUT;
        count = kMaxFrames;
      }
      return static_cast<int32_t>(count) * kDecodedFrameBytes;
    }
    case kCodecAdpcm: {
      if (len < kAdpcmHeaderBytes) {
        *flaws |= AUDIO_FLAW_ADPCM_SHORT;
        return 0;
      }
      // Leftover bytes that do not fill a block are ignored.
      int32_t blocks =
          (len - kAdpcmHeaderBytes) / (stereo ? kAdpcmStereoBlockBytes : kAdpcmMonoBlockBytes);
      if (blocks > kAudioAreaBytes / kAdpcmBlockOutBytes) {
        *flaws |= AUDIO_FLAW_AREA_CUT;
        blocks = kAudioAreaBytes / kAdpcmBlockOutBytes;
      }
      return blocks * kAdpcmBlockOutBytes;
    }
    case kCodecIma: {
      int32_t frames = len;
      if (frames > kMaxFrames) {
        *flaws |= AUDIO_FLAW_AREA_CUT;
        frames = kMaxFrames;
      }
      return frames * kDecodedFrameBytes;
    }
    default:
      *flaws |= AUDIO_FLAW_UNKNOWN_CODEC;
      return 0;
  }
}

// True when [offset, offset + bytes) of the area overlaps audio that is still
// queued. Only this thread writes the slot records it looks at; a slot the
// feeder takes meanwhile only makes the answer cautious.
bool OverlapsQueued(const PlayContext* ctx, int32_t offset, int32_t bytes) {
  if (bytes == 0) return false;
  const auto end = static_cast<uint32_t>(ctx->audioWriteIndex.load());
  for (auto i = static_cast<uint32_t>(ctx->audioReadIndex.load()); i != end; ++i) {
    int32_t slot = static_cast<int32_t>(i % kQueueSlots);
    int32_t start = ctx->audioSlotOffset[slot];
    int32_t size = ctx->audioSlotBytes[slot];
    if (size > 0 && start < offset + bytes && offset < start + size) return true;
  }
  return false;
}

void Decode(PlayContext* ctx, int32_t len, int32_t bytes, uint8_t* out, uint32_t* flaws) {
  const uint8_t* p = ctx->audioPayload;
  const int32_t frames = bytes / kDecodedFrameBytes;
  switch (ctx->audioCodec) {
    case kCodecPcm:
      if (ctx->audioChannels == 2) {
        std::memcpy(out, p + kPcmCountBytes, static_cast<size_t>(bytes));
      } else {
        for (int32_t i = 0; i < frames; ++i) {
          const uint8_t* s = p + kPcmCountBytes + 2 * i;
          out[4 * i + 0] = out[4 * i + 2] = s[0];
          out[4 * i + 1] = out[4 * i + 3] = s[1];
        }
      }
      break;
    case kCodecAdpcm: {
      if (len < kAdpcmHeaderBytes) break;
      int32_t* h = ctx->adpcmHistory;
      h[0] = LoadLe16Signed(p + 4);
      h[2] = LoadLe16Signed(p + 6);
      h[1] = LoadLe16Signed(p + 8);
      h[3] = LoadLe16Signed(p + 10);
      if (ctx->audioChannels == 2) {
        *flaws |= DecodeAdpcmStereo(frames, h, p + kAdpcmHeaderBytes, &out);
      } else {
        *flaws |= DecodeAdpcmMono(frames, &h[0], &h[2], p + kAdpcmHeaderBytes, &out);
      }
      break;
    }
    case kCodecIma:
      DecodeImaStereo(p, &out, frames, ctx->imaState);
      break;
    default:
      break;
  }
}

}  // namespace

int32_t ReadAudioData(PlayContext* ctx, int32_t payloadLength) {
  MovieDesc* desc = ctx->desc;
  ctx->audioFlaws = 0;
  if (payloadLength < 0) return kAudioReadFailed;

  // The loop point of a looping movie: the header of its first audio data chunk.
  int32_t loopPoint = -1;
  if (ctx->audioChunkNumber.load() == 0 && (desc->flags & MOVIE_LOOP) != 0) {
    int32_t position = desc->file->Seek(0, SeekOrigin::kCurrent);
    if (position >= 8) loopPoint = position - 8;
  }

  const int32_t len = ReadAudioPayload(ctx, payloadLength);
  if (len < 0) return kAudioReadFailed;
  if (len == 0) return kAudioNoBytes;
  if (loopPoint >= 0) ctx->loopOffset = loopPoint;
  if (ctx->audioArea == nullptr || ctx->audioWrite == nullptr) return kAudioReadFailed;

  uint32_t flaws = 0;
  const int32_t bytes = DecodedBytes(ctx, len, &flaws);
  if ((flaws & AUDIO_FLAW_UNKNOWN_CODEC) != 0) {
    // No samples: nothing is queued, and the reader goes on.
    ctx->audioFlaws |= flaws;
    return kAudioDataTaken;
  }

  // Wrap rule: output that would reach or pass the area's end goes to its start.
  ptrdiff_t written = ctx->audioWrite - ctx->audioArea;
  int32_t offset = written >= 0 && written <= kAudioAreaBytes ? static_cast<int32_t>(written) : 0;
  if (offset + bytes >= kAudioAreaBytes) offset = 0;
  // A full queue, or output over audio not yet copied to the sound buffer
  // (possible only with chunks far larger than usual), drops the chunk
  // rather than destroy queued sound.
  if (ctx->audioQueued.load() >= kQueueSlots || OverlapsQueued(ctx, offset, bytes)) {
    ctx->audioFlaws |= flaws | AUDIO_FLAW_DROPPED;
    return kAudioDataTaken;
  }
  uint8_t* out = ctx->audioArea + offset;
  Decode(ctx, len, bytes, out, &flaws);
  ctx->audioFlaws |= flaws;

  // A chunk read right after an audio chunk marks the stream audio only, but
  // only while no video chunk has ever been queued: in an interleaved stream
  // the read-ahead's status can still hold 2 from the step before.
  if (ctx->readStatus == kAudioDataTaken && ctx->frameWriteIndex.load() == 0) {
    desc->audioOnly = 1;
  }
  // In an audio-only stream each audio chunk advances the frame number that
  // the audio clock follows.
  if (desc->audioOnly != 0) ctx->frameNumber.fetch_add(1);

  const int32_t index = ctx->audioWriteIndex.load();
  const int32_t slotIndex = static_cast<int32_t>(static_cast<uint32_t>(index) % kQueueSlots);
  AudioSlot& slot = ctx->audioSlots[slotIndex];
  slot.data = out;
  slot.bytes = bytes;
  slot.frameNumber = ctx->frameNumber.load();
  slot.chunkNumber = ctx->audioChunkNumber.load();
  ctx->audioSlotOffset[slotIndex] = offset;
  ctx->audioSlotBytes[slotIndex] = bytes;

  ctx->audioWrite = out + bytes;
  ctx->audioWriteIndex.fetch_add(1);
  ctx->audioQueued.fetch_add(1);
  ctx->audioChunkNumber.fetch_add(1);
  return kAudioDataTaken;
}

}  // namespace kinemor
