// The playback loop, its pacing and the end of play.
#include "engine/playback.h"

#include <algorithm>
#include <new>

#include "audio/audio.h"
#include "audio/audio_decoders.h"
#include "audio/sound_feeder.h"
#include "base/colour_tables.h"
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

enum class EndState {
  kPlaying,   // sound still queued: the passes go on with their pacing
  kDraining,  // all sound written: the buffer plays out what it holds
  kEnded,
};

// The buffer's length in ms at the stream's rate: the longest a play-out can
// take.
int32_t BufferMs(const PlayContext* ctx) {
  const int64_t rate = ctx->audioRate > 0 ? ctx->audioRate : 22050;
  return static_cast<int32_t>(int64_t{ctx->streamBytes} * 1000 / (rate * kDecodedFrameBytes));
}

// The end test, once the frame queue is empty. An audio-led movie ends when
// its sound has all been written and then played: the feeder counts the sound
// still in the buffer, and the buffer goes on looping (over silence) until
// that is 0 and the device has had kDeviceTailMs to play its own last
// samples. The play-out is bounded by the buffer's length; a buffer whose
// status cannot be read ends the movie at once. One that is not playing (a
// pause has just stopped it) plays nothing meanwhile, so its sound is not
// counted as played.
EndState EndTest(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if (!desc->hasAudio || (desc->flags & MOVIE_AUDIO) == 0) return EndState::kEnded;
  if (ctx->audioQueued.load() != 0) return EndState::kPlaying;
  SoundBuffer* buffer = desc->streamBuffer;
  if (buffer == nullptr) return EndState::kEnded;
  uint32_t status = 0;
  if (buffer->GetStatus(&status) != kOk) return EndState::kEnded;
  if (ctx->drainMs >= BufferMs(ctx) + kDrainMarginMs) return EndState::kEnded;
  if (ctx->drainPlayedMs < 0 && (status & DSBSTATUS_PLAYING) != 0 &&
      ctx->soundBuffered.load() == 0) {
    ctx->drainPlayedMs = ctx->drainMs;
  }
  if (ctx->drainPlayedMs >= 0 && ctx->drainMs - ctx->drainPlayedMs >= kDeviceTailMs) {
    return EndState::kEnded;
  }
  return EndState::kDraining;
}

// Where the pictures are due: the frame number whose sound is at the play
// cursor, as the feeder counts it; without it (simulated clock, nothing
// written yet) kPacingLead frame numbers behind the sound written.
int64_t PacingTarget(const PlayContext* ctx) {
  const int32_t heard = ctx->audioHeard.load();
  if (heard >= 0) return heard;
  return static_cast<int64_t>(ctx->audioClock.load()) - kPacingLead;
}

// How long the pacing may sleep at once while the pictures wait for the sound
// at the cursor: until one polling step before the earliest moment the feeder
// may find the next frame number there (it cannot be heard sooner, whatever
// frame is due), at most kPaceSleepMaxMs. 0 when that is not known (no
// buffer, nothing written, the estimate of another cycle) or too near to be
// worth more than the polling steps.
uint32_t PaceSleepMs(const PlayContext* ctx, int64_t target) {
  const uint64_t next = ctx->audioHeardNext.load();
  if (next == 0 || static_cast<int32_t>(next >> 32) != target) return 0;
  const auto ahead = static_cast<int32_t>(static_cast<uint32_t>(next) - Tick());
  const int32_t sleep = std::min(ahead, kPaceSleepMaxMs) - kPaceStepMs;
  return sleep >= 2 * kPaceStepMs ? static_cast<uint32_t>(sleep) : 0;
}

// One polling step: the heard frame number changes only when the feeder runs
// a cycle, so the step lasts until 1 ms after the feeder's next cycle is due
// (1 ms while it is a little overdue), kPaceStepMs when nothing is known of
// its cycles or it is long overdue.
int32_t PollStepMs(const PlayContext* ctx) {
  const uint32_t at = ctx->feederCycleAt.load();
  if (at == 0) return kPaceStepMs;
  const auto due = static_cast<int32_t>(at + kFeederCycleMs + 1 - Tick());
  // A clock gone back, or a feeder long overdue: the plain step.
  if (due > static_cast<int32_t>(kFeederCycleMs) + 1 || due <= -kPaceStepMs) return kPaceStepMs;
  return std::max(due, 1);
}

// Waits until the pass count has reached the pacing target, then updates lag.
// A long way from it, one sleep covers most of the way; the last stretch goes
// in polling steps of a yield and kPaceStepMs, so that a picture is released
// as soon after its sound as before. A long sleep counts as the polling steps
// it takes the place of, so the wait keeps its bound in time.
void Pace(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  // 64-bit differences: the clock comes from another thread and may be anything.
  int64_t target = PacingTarget(ctx);
  for (int32_t waits = 0; desc->frameCount - target >= 1 && waits < kPacingWaits;) {
    const uint32_t ms = ctx->audioHeard.load() == target ? PaceSleepMs(ctx, target) : 0;
    if (ms != 0) {
      const int32_t steps = static_cast<int32_t>(ms / kPaceStepMs);
      Sleep(std::min<uint32_t>(ms, static_cast<uint32_t>(kPacingWaits - waits) * kPaceStepMs));
      waits += steps;
    } else {
      const int32_t step = PollStepMs(ctx);
      Sleep(0);
      Sleep(static_cast<uint32_t>(step));
      waits += std::max(1, step / kPaceStepMs);
    }
    target = PacingTarget(ctx);
  }
  desc->lag = static_cast<int32_t>(std::clamp<int64_t>(target - desc->frameCount, 0, INT32_MAX));
}

}  // namespace

void ApplyPostedGamma(PlayContext* ctx) {
  if (ctx->postedGamma.exchange(PlayContext::kNoGammaChange) == PlayContext::kNoGammaChange) return;
  if (ctx->outputReady) BuildColourTables(ctx);
}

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
  ctx->drainMs = 0;
  ctx->drainPlayedMs = -1;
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
    ApplyPostedGamma(ctx);
    switch (ChooseFrameAction(desc->lag, slot->frameType)) {
      case FrameAction::kShow:
        DecodeFrame(ctx, *slot);
        PresentFrame(ctx);
        ++desc->framesShown;
        break;
      case FrameAction::kDecodeOnly:
        DecodeFrame(ctx, *slot);
        ++desc->framesDropped;
        break;
      case FrameAction::kDrop:
        ++desc->framesDropped;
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

  if (ctx->framesQueued.load() == 0) {
    switch (EndTest(ctx)) {
      case EndState::kEnded:
        return false;
      case EndState::kDraining:
        // No frame left to pace: short steps, so a stop request is seen at once.
        Sleep(kDrainStepMs);
        ctx->drainMs += kDrainStepMs;
        return true;
      case EndState::kPlaying:
        break;
    }
  }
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
  desc->outputModeUsed = ctx->outputReady ? ctx->outputMode : 0;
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
