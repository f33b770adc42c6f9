// Native threads for the thread backends: start with one pointer argument,
// join, and a best-effort priority.
#pragma once

#include <cstdint>

#include "platform/thread.h"
#include "platform/types.h"

namespace kinemor {

struct NativeThread;

// Starts routine(argument) on a new thread; null when the system refuses.
NativeThread* StartNativeThread(ThreadRoutine routine, void* argument);
// Waits for the thread to end and frees it.
void JoinNativeThread(NativeThread* thread);
// Maps the priority (-2 lowest to 2 highest, 15 time-critical, -15 idle) to the
// thread's nice value. kFail when the system refuses (raising a priority needs
// privileges); the thread then keeps running at its old priority.
Result SetNativeThreadPriority(NativeThread* thread, int32_t priority);

}  // namespace kinemor
