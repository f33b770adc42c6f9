// Thread service over native threads, with real sleeps and a steady tick.
#pragma once

#include "platform/thread.h"

namespace kinemor {

class PosixThreadSystem : public ThreadSystem {
 public:
  ThreadHandle StartThread(ThreadRoutine routine, void* argument) override;
  // Best effort: raising a priority needs privileges; kFail when refused.
  Result SetThreadPriority(ThreadHandle thread, int32_t priority) override;
  void JoinThread(ThreadHandle thread) override;
  void Sleep(uint32_t ms) override;
  // Milliseconds of the monotonic clock, wrapping at 2^32.
  uint32_t TickMs() override;
};

}  // namespace kinemor
