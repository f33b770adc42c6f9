// The five engine calls: open, stop, pause toggle, gamma, playing test.
#include "engine/movie.h"

#include <new>

#include "base/colour_tables.h"
#include "engine/chunk_reader.h"
#include "engine/chunk_ring.h"
#include "engine/control_guard.h"
#include "engine/playback.h"
#include "platform/platform.h"
#include "video/frame_header.h"

namespace kinemor {
namespace {

void Sleep(uint32_t ms) { CurrentPlatform().threads->Sleep(ms); }

// Undoes PrepareMovie when the playback thread cannot be started.
void CloseUnstarted(PlayContext* ctx) {
  ctx->controlGate.exchange(kControlClosed);
  WaitForControlCalls();
  PlaybackTeardown(ctx);
}

// Waits for the playback thread to confirm its first pass. Each look at the
// state is one control call, so the thread's end cannot overtake it.
void WaitForThread(MovieDesc* desc) {
  for (;;) {
    Sleep(20);
    ControlCall call;
    PlayContext* ctx = LoadContext(desc);
    // The movie has already left its loop (the feeder could not start, or it
    // ended at once): it closes by itself.
    if (ctx == nullptr || ctx->controlGate.load() == kControlClosed) return;
    int32_t prev = desc->playState.exchange(PLAY_STARTING);
    if (prev == PLAY_PLAYING) {
      desc->playState.exchange(PLAY_PLAYING);
      return;
    }
    if (prev != PLAY_OPENED && prev != PLAY_STARTING) {
      // A control call from another thread (a stop, say) got there first.
      desc->playState.exchange(prev);
      return;
    }
  }
}

void JoinPlaybackThread(MovieDesc* desc) {
  if (desc->thread == nullptr) return;
  CurrentPlatform().threads->JoinThread(desc->thread);
  desc->thread = nullptr;
}

}  // namespace

MovieDesc* MovieOpen(const char* fileName, WindowHandle window, MovieDesc* desc) {
  PlayContext* ctx = PrepareMovie(fileName, window, desc);
  if (ctx == nullptr) return nullptr;
  if ((desc->flags & MOVIE_BACKGROUND) == 0) {
    PlaybackLoop(desc);
    PlaybackTeardown(ctx);
    return nullptr;
  }
  ThreadSystem* threads = CurrentPlatform().threads;
  ThreadHandle thread = threads->StartThread(PlaybackThread, desc);
  if (thread == nullptr) {
    CloseUnstarted(ctx);
    return nullptr;
  }
  desc->thread = thread;
  // The priority is set from here: the thread does not know its own handle.
  if ((desc->flags & MOVIE_PRIORITY) != 0) threads->SetThreadPriority(thread, desc->threadPriority);
  WaitForThread(desc);
  return desc;
}

int32_t MovieStop(MovieDesc* desc) {
  if (desc == nullptr) return 0;
  if (LoadContext(desc) != nullptr) {
    if (desc->playState.exchange(PLAY_STOPPING) == PLAY_CLOSED) {
      desc->playState.exchange(PLAY_CLOSED);
    }
    // The thread clears the context right after PLAY_CLOSED; wait for that
    // too, so that the engine is done with desc when this returns.
    while (desc->playState.load() != PLAY_CLOSED || LoadContext(desc) != nullptr) Sleep(10);
  }
  JoinPlaybackThread(desc);
  return 0;
}

int32_t MovieTogglePause(MovieDesc* desc) {
  if (desc == nullptr) return 0;
  ControlCall call;
  PlayContext* ctx = LoadContext(desc);
  if (ctx == nullptr || ctx->controlGate.load() == kControlClosed) return 0;
  int32_t prev = desc->playState.exchange(PLAY_PAUSED);
  // streamBuffer is set before the gate says kControlStream and released only
  // after the gate is closed and this call has left.
  SoundBuffer* buffer = ctx->controlGate.load() == kControlStream ? desc->streamBuffer : nullptr;
  if (prev == PLAY_PLAYING) {
    if (buffer != nullptr) buffer->Stop();
    return 1;
  }
  if (prev == PLAY_PAUSED) {
    desc->playState.exchange(PLAY_PLAYING);
    if (buffer != nullptr) buffer->Play(DSBPLAY_LOOPING);
    return 0;
  }
  desc->playState.exchange(prev);
  return 0;
}

int32_t MovieSetGamma(MovieDesc* desc, int32_t level) {
  if (desc == nullptr) return 0;
  ControlCall call;
  std::atomic_ref<int32_t>(desc->gamma).store(level);
  PlayContext* ctx = LoadContext(desc);
  if (ctx != nullptr && ctx->controlGate.load() != kControlClosed) BuildColourTables(ctx);
  return 0;
}

int32_t MovieIsPlaying(MovieDesc* desc) {
  if (desc == nullptr) return 0;
  return LoadContext(desc) != nullptr && desc->playState.load() != PLAY_CLOSED ? 1 : 0;
}

int32_t MovieProbe(const char* fileName, MovieDesc* desc) {
  if (desc == nullptr) return 1;
  const bool userFile = (desc->flags & MOVIE_USER_FILE) != 0;
  if (userFile && desc->file == nullptr) return 1;
  auto* probe = new (std::nothrow) MovieDesc();
  auto* ctx = new (std::nothrow) PlayContext();
  int32_t result = 1;
  if (probe != nullptr && ctx != nullptr) {
    probe->flags = desc->flags & MOVIE_USER_FILE;
    probe->file = userFile ? desc->file : nullptr;
    ctx->desc = probe;
    const int32_t start = userFile ? desc->file->Seek(0, SeekOrigin::kCurrent) : 0;
    if (start >= 0 && OpenMovieFile(fileName, ctx) == 0) {
      result = 2;
      // The queued frames in file order; KRN inter frames carry no size.
      for (int32_t i = 0; i < ctx->frameWriteIndex.load() && result != 0; ++i) {
        const FrameSlot& slot = ctx->frameSlots[static_cast<uint32_t>(i) % kQueueSlots];
        FrameHeader h;
        if (PeekFrameHeader(slot.frameType, slot.data, slot.length, &h) &&
            PictureSizeValid(h.width, h.height)) {
          desc->movieWidth = h.width;
          desc->movieHeight = h.height;
          result = 0;
        }
      }
    }
    ReleaseChunkBuffers(ctx);
    if (userFile && start >= 0) desc->file->Seek(start, SeekOrigin::kStart);
  }
  delete ctx;
  delete probe;
  return result;
}

}  // namespace kinemor
