// Native threads over pthreads (std::thread would abort on a refused start
// under -fno-exceptions; pthread_create reports it).
#include "platform/native_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace kinemor {

struct NativeThread {
  pthread_t thread{};
  ThreadRoutine routine = nullptr;
  void* argument = nullptr;
  std::atomic<int32_t> tid{0};  // kernel thread id, written by the thread as it starts
};

namespace {

void* Trampoline(void* raw) {
  auto* t = static_cast<NativeThread*>(raw);
  t->tid.store(static_cast<int32_t>(syscall(SYS_gettid)));
  t->routine(t->argument);
  return nullptr;
}

// Nice value for a priority: 2 levels either side of normal, 5 nice steps each.
int NiceFor(int32_t priority) {
  if (priority >= 15) return -20;
  if (priority <= -15) return 19;
  return -5 * std::clamp(priority, -2, 2);
}

}  // namespace

NativeThread* StartNativeThread(ThreadRoutine routine, void* argument) {
  if (routine == nullptr) return nullptr;
  auto* t = new (std::nothrow) NativeThread;
  if (t == nullptr) return nullptr;
  t->routine = routine;
  t->argument = argument;
  if (pthread_create(&t->thread, nullptr, Trampoline, t) != 0) {
    delete t;
    return nullptr;
  }
  return t;
}

void JoinNativeThread(NativeThread* thread) {
  if (thread == nullptr) return;
  pthread_join(thread->thread, nullptr);
  delete thread;
}

Result SetNativeThreadPriority(NativeThread* thread, int32_t priority) {
  if (thread == nullptr) return kFail;
  // The id is written first thing on the new thread; wait the moment it takes.
  int32_t tid = thread->tid.load();
  while (tid == 0) {
    sched_yield();
    tid = thread->tid.load();
  }
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) == 0 ? kOk : kFail;
}

}  // namespace kinemor
