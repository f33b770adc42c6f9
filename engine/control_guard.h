// The guard between the control calls and the end of a movie.
//
// The control calls (MovieTogglePause, MovieSetGamma, MovieOpen's wait for the
// thread) run on the caller's thread while the playback thread may be ending
// the movie: releasing streamBuffer, setting the last play states and freeing
// the PlayContext. Each control call counts itself in for its whole duration;
// the playback thread first closes the context's controlGate, then waits until
// no control call is in, and only then releases the buffer or frees the
// context. A call that finds the gate closed (or no context) touches neither
// the buffer, the context nor playState. Words are changed by increment,
// decrement and exchange only; there is no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/movie_desc.h"

namespace kinemor {

// controlGate values.
constexpr int32_t kControlOpen = 0;    // playing, no streamBuffer in use yet
constexpr int32_t kControlStream = 1;  // streamBuffer (if any) may be stopped and played
constexpr int32_t kControlClosed = 2;  // the movie is ending: hands off

// Counts a control call in while it lives (process-wide: covers every movie).
class ControlCall {
 public:
  ControlCall();
  ~ControlCall();
  ControlCall(const ControlCall&) = delete;
  ControlCall& operator=(const ControlCall&) = delete;
};

// Waits, yielding, until no control call is in. Playback thread only.
void WaitForControlCalls();

// MovieDesc::context, read and changed atomically: the caller's thread reads
// it while the playback thread clears it.
PlayContext* LoadContext(MovieDesc* desc);
void StoreContext(MovieDesc* desc, PlayContext* ctx);
PlayContext* ExchangeContext(MovieDesc* desc, PlayContext* ctx);

}  // namespace kinemor
