// Test thread service: real threads, virtual or real clock, counters.
#include "platform/memory/memory_thread.h"

#include <chrono>
#include <new>
#include <thread>

#include "platform/native_thread.h"

namespace kinemor {
namespace {

// The steady clock never steps back, but its starting point is unspecified, so only the difference
// between two readings means anything.
uint64_t SteadyMs() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

// What the started thread runs: the routine, then the running count goes down.
struct MemoryThreadSystem::Start {
  MemoryThreadSystem* owner;
  ThreadRoutine routine;
  void* argument;
};

MemoryThreadSystem::MemoryThreadSystem(Clock clock) : clock_(clock), realStartMs_(SteadyMs()) {}

void MemoryThreadSystem::Run(void* raw) {
  // The new thread owns the heap block: it copies the three fields out and frees the block before
  // the routine starts, however long that then runs.
  Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.routine(start.argument);
  // This touches the owner after the routine has returned, so join every thread before destroying
  // the system.
  start.owner->running_.fetch_sub(1);
}

ThreadHandle MemoryThreadSystem::StartThread(ThreadRoutine routine, void* argument) {
  if (routine == nullptr) return nullptr;
  // The value fetch_sub returns decides between racing callers: with 1 left and two callers past
  // the load, one gets 1 and fails, the other gets 0 and goes on.
  if (failStarts_.load() > 0 && failStarts_.fetch_sub(1) > 0) return nullptr;
  auto* start = new (std::nothrow) Start{this, routine, argument};
  if (start == nullptr) return nullptr;
  // Counted before the start because a short routine may end before StartNativeThread returns; a
  // refused start takes the count back.
  running_.fetch_add(1);
  NativeThread* thread = StartNativeThread(Run, start);
  if (thread == nullptr) {
    running_.fetch_sub(1);
    delete start;
    return nullptr;
  }
  started_.fetch_add(1);
  return thread;
}

Result MemoryThreadSystem::SetThreadPriority(ThreadHandle thread, int32_t priority) {
  if (thread == nullptr) return kFail;
  lastPriority_.store(priority);
  prioritySets_.fetch_add(1);
  return kOk;
}

void MemoryThreadSystem::JoinThread(ThreadHandle thread) {
  JoinNativeThread(static_cast<NativeThread*>(thread));
}

void MemoryThreadSystem::Sleep(uint32_t ms) {
  if (ms < kTrackedSleeps) sleeps_[ms].fetch_add(1);
  totalSleeps_.fetch_add(1);
  // The hook runs before the virtual clock moves, so TickMs called inside it does not yet include
  // this sleep.
  if (hook_ != nullptr) hook_(ms, hookContext_);
  if (clock_ == Clock::kReal) {
    if (ms == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return;
  }
  if (ms == 0) {
    // The yield step is added even when sleepAdvances_ is off.
    virtualMs_.fetch_add(yieldAdvanceMs_.load());
    std::this_thread::yield();
    return;
  }
  if (sleepAdvances_.load()) virtualMs_.fetch_add(ms);
  uint32_t us = realSleepMicros_.load();
  if (us == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
}

uint32_t MemoryThreadSystem::TickMs() {
  if (clock_ == Clock::kReal) return static_cast<uint32_t>(SteadyMs() - realStartMs_);
  return virtualMs_.load();
}

}  // namespace kinemor
