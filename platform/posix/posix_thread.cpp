// Thread service over native threads.
#include "platform/posix/posix_thread.h"

#include <chrono>
#include <thread>

#include "platform/native_thread.h"

namespace kinemor {

ThreadHandle PosixThreadSystem::StartThread(ThreadRoutine routine, void* argument) {
  // The handle is the NativeThread pointer itself, which the priority and join calls cast back; it
  // is null for a null routine or a refused start.
  return StartNativeThread(routine, argument);
}

Result PosixThreadSystem::SetThreadPriority(ThreadHandle thread, int32_t priority) {
  return SetNativeThreadPriority(static_cast<NativeThread*>(thread), priority);
}

void PosixThreadSystem::JoinThread(ThreadHandle thread) {
  // Joining also frees the thread record, so the handle must not be used afterwards.
  JoinNativeThread(static_cast<NativeThread*>(thread));
}

void PosixThreadSystem::Sleep(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

uint32_t PosixThreadSystem::TickMs() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cut to 32 bits wraps about every 49.7 days. Unsigned subtraction still gives the elapsed
  // time across a wrap: from 4294967290 to 5 is 11 ms.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace kinemor
