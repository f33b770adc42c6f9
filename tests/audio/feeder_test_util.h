// Test-side platform pieces for the sound streaming tests: a std::thread
// thread service and a guard that installs services and puts the old ones back.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/thread.h"

namespace kinemor::test {

class StdThreadSystem : public ThreadSystem {
 public:
  ThreadHandle StartThread(ThreadRoutine routine, void* argument) override {
    if (refuse) return nullptr;
    // The handle owns a heap-allocated std::thread, which JoinThread deletes, so each started
    // thread must be joined exactly once.
    return new std::thread(routine, argument);
  }
  Result SetThreadPriority(ThreadHandle, int32_t p) override {
    // Only recorded for tests to check; the real thread's priority stays as it was.
    priority = p;
    return kOk;
  }
  void JoinThread(ThreadHandle thread) override {
    auto* t = static_cast<std::thread*>(thread);
    t->join();
    delete t;
    ++joined;
  }
  void Sleep(uint32_t ms) override {
    ++sleeps;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  uint32_t TickMs() override {
    // The cast keeps the low 32 bits, so ticks wrap after about 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }

  bool refuse = false;
  // Atomic because a started thread can call into this object while the test reads the counts.
  std::atomic<int32_t> priority{-1};
  std::atomic<int32_t> sleeps{0};
  std::atomic<int32_t> joined{0};
};

class PlatformGuard {
 public:
  // saved_ is initialised before SetPlatform runs, so nested guards unwind correctly in reverse
  // order.
  explicit PlatformGuard(const Platform& p) : saved_(CurrentPlatform()) { SetPlatform(p); }
  ~PlatformGuard() { SetPlatform(saved_); }

 private:
  Platform saved_;
};

}  // namespace kinemor::test
