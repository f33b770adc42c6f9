// The playback loop: one pass per frame reads ahead, takes the next queued
// frame, has it decoded and shown, counts itself and paces against the audio
// clock; then the end of play and the teardown.
//
// The loop runs on the playback thread (PlaybackThread, MOVIE_BACKGROUND) or
// on the caller's thread inside MovieOpen (PlaybackLoop). Its steps are
// functions of their own so that tests can drive single passes.
#pragma once

#include <cstdint>

#include "base/movie_desc.h"
#include "base/play_context.h"

namespace kinemor {

// Pacing: the loop keeps its pass count this many frame numbers behind the
// audio clock, waits at most kPacingWaits times (a yield and 3 ms each), and
// drops frames while it lags more than kMaxLag passes behind.
// With a sound buffer the loop paces by the sound being played instead: a
// picture is due once the feeder finds its frame's sound at the play cursor.
constexpr int32_t kPacingLead = 5;
constexpr int32_t kPacingWaits = 152;
constexpr int32_t kMaxLag = 2;
// The polling step of the pacing wait, and the longest single sleep it takes
// while the sound at the cursor is known to be far from the next frame.
constexpr int32_t kPaceStepMs = 3;
constexpr int32_t kPaceSleepMaxMs = 100;
// The end of an audio-led movie: the buffer plays out what was written, in
// passes of kDrainStepMs, for at most its own length and kDrainMarginMs more;
// once all is played the device gets kDeviceTailMs for the samples it holds.
constexpr int32_t kDrainStepMs = 10;
constexpr int32_t kDrainMarginMs = 100;
constexpr int32_t kDeviceTailMs = 50;

// The thread routine; argument is the MovieDesc. Plays, tears down, ends.
void PlaybackThread(void* argument);
// The loop on the caller's thread: start, passes, end; returns at PLAY_ENDED.
// The caller then runs PlaybackTeardown.
void PlaybackLoop(MovieDesc* desc);

// Steps 1 to 5 of MovieOpen: context, file and priming, sound and output,
// PLAY_OPENED. The context (also in desc->context), or null with nothing left
// open.
PlayContext* PrepareMovie(const char* fileName, WindowHandle window, MovieDesc* desc);

// Start of the loop: the sound feeder, lag 0, PLAY_STARTING, startTick. 0, or
// non-zero when the feeder could not be started (the loop is then skipped).
int32_t PlaybackStart(PlayContext* ctx);
// One pass. False when the loop is to be left (stop request, end of the
// movie, a frame callback's non-zero result).
bool PlaybackPass(PlayContext* ctx);
// After the loop: endTick and the feeder's stop (when it was started), then
// the stream buffer's release and PLAY_ENDED.
void PlaybackEnd(PlayContext* ctx, bool feederStarted);
// elapsedMs, the buffers, sound and output released, PLAY_CLOSED, context
// null, the PlayContext freed.
void PlaybackTeardown(PlayContext* ctx);

// Takes a gamma level MovieSetGamma posted (if any) and rebuilds the context's
// 128-entry colour tables for it, on the thread that decodes, between frames.
void ApplyPostedGamma(PlayContext* ctx);

// Exchanges the two RGB surfaces (output mode 1) and the two caller buffers
// (MOVIE_USER_BUFFERS) after a frame.
void SwapOutputBuffers(PlayContext* ctx);

// What a pass does with a queued frame of this type at this lag.
enum class FrameAction {
  kShow,        // decode and present
  kDecodeOnly,  // behind: keep the codec's reference picture, show nothing
  kDrop,        // behind: taken from the queue undecoded
};
FrameAction ChooseFrameAction(int32_t lag, int32_t frameType);

}  // namespace kinemor
