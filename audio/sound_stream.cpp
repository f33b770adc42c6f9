// The sound device at open and the looping streaming buffer of the movie.
#include <atomic>
#include <cstdint>

#include "audio/audio.h"
#include "audio/sound_feeder.h"
#include "platform/platform.h"

namespace kinemor {
namespace {

// Frequency, pan and volume control, accurate play cursor (0x100E0).
constexpr uint32_t kStreamBufferFlags =
    DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
// Largest streaming buffer taken (DirectSound's own limit).
constexpr uint32_t kMaxStreamBytes = 0x0FFFFFFF;

// Publishes the streaming state to the feeder thread, which reads it once it
// sees streamingStarted set.
void PublishStarted(PlayContext* ctx) {
  std::atomic_ref<int32_t>(ctx->streamingStarted).store(1, std::memory_order_release);
}

// The feeder's account of the buffer starts empty (set before the feeder may
// look, see PublishStarted).
void ResetFeederAccount(PlayContext* ctx) {
  ctx->feederSlotDone = 0;
  ctx->feederPlay = 0;
  ctx->feederSound = 0;
  ctx->soundMarkFirst = 0;
  ctx->soundMarkCount = 0;
  ctx->feederIdleCycles = 0;
  ctx->soundBuffered.exchange(0);
  ctx->audioHeard.exchange(-1);
  ctx->audioHeardNext.exchange(0);
  ctx->feederCycleAt.exchange(0);
  ctx->feederStepMax = 0;
  ctx->feederStepMaxLast = 0;
  ctx->feederStepCycles = 0;
  ctx->feederStepMin = 0;
  ctx->feederStepMinLast = 0;
  ctx->feederMoveKnown = 0;
  ctx->feederCycleTick = 0;
  ctx->feederMoveAfter = 0;
}

void StartSimulated(PlayContext* ctx) {
  ctx->desc->streamBuffer = nullptr;
  ctx->simulatedPlay = 0;
  ctx->streamBytes = kSimulatedStreamBytes;
  ctx->simulatedClock = 1;
  ctx->streamWrite = 0;
  ResetFeederAccount(ctx);
  PublishStarted(ctx);
}

}  // namespace

int32_t OpenSound(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if ((desc->flags & MOVIE_AUDIO) == 0) return 0;
  if (desc->directSound == nullptr) {
    ctx->ownsDirectSound = 1;
    SoundSystem* sound = CurrentPlatform().sound;
    SoundDevice* device = nullptr;
    if (sound != nullptr && sound->CreateDevice(&device) == kOk && device != nullptr) {
      if (device->SetCooperativeLevel(desc->window, DSSCL_PRIORITY) != kOk) {
        device->Release();
        device = nullptr;
      }
    } else {
      device = nullptr;
    }
    desc->directSound = device;
  }
  if (desc->directSound == nullptr) {
    desc->primarySoundBuffer = nullptr;
    return 0;
  }
  ctx->streamBufferSize = kStreamBufferBytes;
  if ((desc->flags & MOVIE_PRIMARY_SIZE) != 0 && desc->primarySoundBuffer != nullptr) {
    SoundBufferDesc caps;
    if (desc->primarySoundBuffer->GetCaps(&caps) == kOk) {
      ctx->streamBufferSize = static_cast<int32_t>(caps.bufferBytes);
    }
  }
  return 0;
}

int32_t StartStreaming(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  // Without a size (no MOVIE_AUDIO) no buffer can be made: simulated at once.
  if (desc->directSound == nullptr || ctx->streamBufferSize <= 0) {
    StartSimulated(ctx);
    return 0;
  }
  WaveFormat format;
  format.formatTag = kWaveFormatPcm;
  format.channels = 2;
  format.samplesPerSec = static_cast<uint32_t>(ctx->audioRate);
  format.avgBytesPerSec = static_cast<uint32_t>(ctx->audioRate) * 4;
  format.blockAlign = 4;
  format.bitsPerSample = 16;
  SoundBufferDesc request;
  request.flags = kStreamBufferFlags;
  request.bufferBytes = static_cast<uint32_t>(ctx->streamBufferSize);
  request.format = &format;

  SoundBuffer* buffer = nullptr;
  if (desc->directSound->CreateSoundBuffer(request, &buffer) != kOk || buffer == nullptr) {
    StartSimulated(ctx);
    return 0;
  }
  buffer->SetFrequency(static_cast<uint32_t>(ctx->audioRate));
  if ((desc->flags & MOVIE_VOLUME) != 0) buffer->SetVolume(desc->volume);
  SoundBufferDesc caps;
  // The ring must hold whole frames, or the channels would swap at its end.
  if (buffer->GetCaps(&caps) != kOk || caps.bufferBytes < 4 || caps.bufferBytes % 4 != 0 ||
      caps.bufferBytes > kMaxStreamBytes) {
    buffer->Release();
    StartSimulated(ctx);
    return 0;
  }
  ctx->streamBytes = static_cast<int32_t>(caps.bufferBytes);
  ctx->simulatedClock = 0;
  ctx->streamWrite = 0;
  ResetFeederAccount(ctx);
  if (buffer->Play(DSBPLAY_LOOPING) != kOk) {
    buffer->Release();
    StartSimulated(ctx);
    return 0;
  }
  desc->streamBuffer = buffer;
  PublishStarted(ctx);
  return 0;
}

int32_t ReleaseStreaming(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if (desc->streamBuffer != nullptr) {
    desc->streamBuffer->Release();
    desc->streamBuffer = nullptr;
  }
  return 0;
}

int32_t CloseSound(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if ((desc->flags & MOVIE_AUDIO) == 0) return 0;
  if (ctx->ownsDirectSound != 0 && desc->directSound != nullptr) {
    desc->directSound->Release();
    desc->directSound = nullptr;
  }
  return 0;
}

}  // namespace kinemor
