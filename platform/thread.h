// Threads, sleeping and the millisecond tick.
//
// The engine relies only on: starting a thread with one pointer argument,
// setting its priority, joining it, sleeping for a number of milliseconds (0
// yields) and a millisecond counter. Atomic words are std::atomic<int32_t>.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kinemor {

using ThreadRoutine = void (*)(void* argument);

// Opaque thread handle; null when no thread was started.
using ThreadHandle = void*;

// Priority values passed through unchanged (2: the highest below time-critical).
constexpr int32_t kThreadPriorityNormal = 0;
constexpr int32_t kThreadPriorityHighest = 2;

class ThreadSystem {
 public:
  virtual ~ThreadSystem() = default;
  // Starts routine(argument) on a new thread; null when it cannot be started.
  virtual ThreadHandle StartThread(ThreadRoutine routine, void* argument) = 0;
  virtual Result SetThreadPriority(ThreadHandle thread, int32_t priority) = 0;
  // Waits for the thread to end and frees the handle.
  virtual void JoinThread(ThreadHandle thread) = 0;
  // Sleeps for ms milliseconds; 0 yields the processor.
  virtual void Sleep(uint32_t ms) = 0;
  // Milliseconds since an arbitrary start, wrapping at 2^32.
  virtual uint32_t TickMs() = 0;
};

}  // namespace kinemor
