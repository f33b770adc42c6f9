// The playback loop, its pacing and the end of play.
#include "engine/playback.h"

#include <algorithm>
#include <new>

#include "audio/audio.h"
#include "engine/chunk_reader.h"
#include "engine/chunk_ring.h"
#include "engine/control_guard.h"
#include "platform/platform.h"
#include "video/dispatch.h"
#include "video/output.h"

namespace kinemor {
namespace {

void Sleep(uint32_t ms) { CurrentPlatform().threads->Sleep(ms); }
uint32_t Tick() { return CurrentPlatform().threads->TickMs(); }

// Waits while the movie is paused. Returns the state that ended the pause,
// which is left in place.
int32_t WaitWhilePaused(MovieDesc* desc) {
  desc->playState.exchange(PLAY_PAUSED);
  int32_t state;
  do {
    Sleep(20);
    state = desc->playState.exchange(PLAY_PAUSED);
  } while (state == PLAY_PAUSED);
  desc->playState.exchange(state);
  return state;
}

// The end test, once the frame queue is empty. True when the movie has ended.
bool Ended(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if (!desc->hasAudio || (desc->flags & MOVIE_AUDIO) == 0) return true;
  if (ctx->audioQueued.load() != 0) return false;
  SoundBuffer* buffer = desc->streamBuffer;
  if (buffer == nullptr) return true;
  // Let the buffer play out: out of looping mode it stops at its end. Both
  // tests use the one status reading; a failed reading ends the movie.
  uint32_t status = 0;
  if (buffer->GetStatus(&status) != kOk) return true;
  if ((status & DSBSTATUS_LOOPING) != 0) buffer->Play(0);
  return (status & DSBSTATUS_PLAYING) == 0;
}

// Waits until the audio clock is at least kPacingLead frame numbers ahead of
// the pass count, then updates lag.
void Pace(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  // 64-bit differences: the clock comes from another thread and may be anything.
  int64_t target = static_cast<int64_t>(ctx->audioClock.load()) - kPacingLead;
  for (int32_t waits = 0; desc->frameCount - target >= 1 && waits < kPacingWaits; ++waits) {
    Sleep(0);
    Sleep(3);
    target = static_cast<int64_t>(ctx->audioClock.load()) - kPacingLead;
  }
  desc->lag = static_cast<int32_t>(std::clamp<int64_t>(target - desc->frameCount, 0, INT32_MAX));
}

}  // namespace

FrameAction ChooseFrameAction(int32_t lag, int32_t frameType) {
  if (lag <= kMaxLag) return FrameAction::kShow;
  switch (frameType) {
    case FRAME_KRN_KEY:
    case FRAME_KRN_INTER:
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
      return FrameAction::kDecodeOnly;  // later frames are built on these
    default:
      return FrameAction::kDrop;
  }
}

void SwapOutputBuffers(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if (desc->spareSurface != nullptr && ctx->outputMode == OUTPUT_RGB) {
    std::swap(desc->frameSurface, desc->spareSurface);
  }
  if ((desc->flags & MOVIE_USER_BUFFERS) != 0) std::swap(desc->userBuffer, desc->userBufferSpare);
}

PlayContext* PrepareMovie(const char* fileName, WindowHandle window, MovieDesc* desc) {
  if (desc == nullptr || CurrentPlatform().threads == nullptr) return nullptr;
  auto* ctx = new (std::nothrow) PlayContext();
  if (ctx == nullptr) return nullptr;
  ctx->desc = desc;
  desc->window = window;
  if (OpenMovieFile(fileName, ctx) != 0) {
    ReleaseChunkBuffers(ctx);
    delete ctx;
    return nullptr;
  }
  StoreContext(desc, ctx);
  OpenSound(ctx);
  OpenOutput(ctx);
  desc->playState.exchange(PLAY_OPENED);
  return ctx;
}

int32_t PlaybackStart(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if (StartSoundFeeder(ctx) != 0) return 1;
  desc->lag = 0;
  desc->playState.exchange(PLAY_STARTING);
  ctx->startTick = Tick();
  return 0;
}

bool PlaybackPass(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  int32_t prev = desc->playState.exchange(PLAY_PLAYING);
  if (prev == PLAY_PAUSED) prev = WaitWhilePaused(desc);
  if (prev == PLAY_STOPPING) return false;
  // PLAY_STARTING while MovieOpen still waits for the thread.
  if (prev != PLAY_PLAYING) return true;

  Sleep(0);
  ReadAhead(ctx);
  if (!ctx->streamingStarted && desc->hasAudio) {
    StartStreaming(ctx);
    ctx->audioClock.exchange(0);
    // From here on the control calls may stop and restart the buffer.
    ctx->controlGate.exchange(kControlStream);
  }

  if (FrameSlot* slot = NextFrameSlot(ctx); slot != nullptr) {
    switch (ChooseFrameAction(desc->lag, slot->frameType)) {
      case FrameAction::kShow:
        DecodeFrame(ctx, *slot);
        PresentFrame(ctx);
        break;
      case FrameAction::kDecodeOnly:
        DecodeFrame(ctx, *slot);
        break;
      case FrameAction::kDrop:
        break;
    }
    if ((desc->flags & MOVIE_FRAME_CALLBACK) != 0 && desc->frameCallback != nullptr &&
        desc->frameCallback() != 0) {
      return false;  // the slot stays; the teardown empties it
    }
    TakeFrameSlot(ctx);
    SwapOutputBuffers(ctx);
  }
  ++desc->frameCount;  // every playing pass, shown or not

  if (ctx->framesQueued.load() == 0 && Ended(ctx)) return false;
  if (desc->hasAudio) Pace(ctx);
  return true;
}

void PlaybackEnd(PlayContext* ctx, bool feederStarted) {
  MovieDesc* desc = ctx->desc;
  if (feederStarted) {
    ctx->endTick = Tick();
    StopSoundFeeder(ctx);
  }
  // No control call may be using streamBuffer while it is released, nor
  // change playState from here on.
  ctx->controlGate.exchange(kControlClosed);
  WaitForControlCalls();
  ReleaseStreaming(ctx);
  desc->playState.exchange(PLAY_ENDED);
}

void PlaybackTeardown(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  desc->elapsedMs = ctx->endTick - ctx->startTick;
  ReleaseChunkBuffers(ctx);
  CloseSound(ctx);
  CloseOutput(ctx);
  desc->playState.exchange(PLAY_CLOSED);
  ExchangeContext(desc, nullptr);
  // A control call that read the context before it became null may still be
  // looking at its gate.
  WaitForControlCalls();
  delete ctx;
}

void PlaybackLoop(MovieDesc* desc) {
  PlayContext* ctx = desc->context;
  bool started = PlaybackStart(ctx) == 0;
  if (started) {
    while (PlaybackPass(ctx)) {
    }
  }
  PlaybackEnd(ctx, started);
}

void PlaybackThread(void* argument) {
  auto* desc = static_cast<MovieDesc*>(argument);
  PlayContext* ctx = desc->context;
  PlaybackLoop(desc);
  PlaybackTeardown(ctx);
}

}  // namespace kinemor
