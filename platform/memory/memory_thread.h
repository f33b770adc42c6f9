// Thread service for tests: real threads, a clock the test controls, and
// counters of every sleep, start and priority change.
//
// With the virtual clock TickMs is a counter that only the test (AdvanceMs)
// and the sleeps (each Sleep(ms) adds ms, a Sleep(0) adds the yield step) move,
// so timing code behaves the same on a fast or a slow machine. A sleep then
// pauses the real thread only briefly (realSleepMicros) so that polling
// threads do not spin. With the real clock the service behaves like the
// system's. Threads started here are real; every call is thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread.h"

namespace kinemor {

class MemoryThreadSystem : public ThreadSystem {
 public:
  enum class Clock { kVirtual, kReal };
  // Called on the sleeping thread before each sleep, with its length.
  using SleepHook = void (*)(uint32_t ms, void* context);

  explicit MemoryThreadSystem(Clock clock = Clock::kVirtual);
  ~MemoryThreadSystem() override = default;

  ThreadHandle StartThread(ThreadRoutine routine, void* argument) override;
  // Records the request; the system's priority is left alone.
  Result SetThreadPriority(ThreadHandle thread, int32_t priority) override;
  void JoinThread(ThreadHandle thread) override;
  void Sleep(uint32_t ms) override;
  uint32_t TickMs() override;

  // ---- test controls (set them before threads that sleep are running) ----
  void AdvanceMs(uint32_t ms) { virtualMs_.fetch_add(ms); }
  void SetSleepAdvancesClock(bool advances) { sleepAdvances_.store(advances); }
  void SetYieldAdvanceMs(uint32_t ms) { yieldAdvanceMs_.store(ms); }
  void SetRealSleepMicros(uint32_t us) { realSleepMicros_.store(us); }
  // The next count StartThread calls fail (return null).
  void FailNextStarts(int32_t count) { failStarts_.store(count); }
  void SetSleepHook(SleepHook hook, void* context) {
    hookContext_ = context;
    hook_ = hook;
  }

  // ---- records -------------------------------------------------------------
  // Sleeps of exactly ms (ms below kTrackedSleeps), and of any length.
  static constexpr uint32_t kTrackedSleeps = 64;
  int32_t SleepCalls(uint32_t ms) const { return ms < kTrackedSleeps ? sleeps_[ms].load() : 0; }
  int32_t TotalSleeps() const { return totalSleeps_.load(); }
  int32_t ThreadsStarted() const { return started_.load(); }
  int32_t ThreadsRunning() const { return running_.load(); }
  int32_t PrioritySets() const { return prioritySets_.load(); }
  int32_t LastPriority() const { return lastPriority_.load(); }

 private:
  struct Start;
  static void Run(void* start);

  Clock clock_;
  std::atomic<uint32_t> virtualMs_{0};
  std::atomic<bool> sleepAdvances_{true};
  std::atomic<uint32_t> yieldAdvanceMs_{0};
  std::atomic<uint32_t> realSleepMicros_{100};
  std::atomic<int32_t> failStarts_{0};
  SleepHook hook_ = nullptr;
  void* hookContext_ = nullptr;
  std::atomic<int32_t> sleeps_[kTrackedSleeps] = {};
  std::atomic<int32_t> totalSleeps_{0};
  std::atomic<int32_t> started_{0};
  std::atomic<int32_t> running_{0};
  std::atomic<int32_t> prioritySets_{0};
  std::atomic<int32_t> lastPriority_{0};
  uint64_t realStartMs_ = 0;
};

}  // namespace kinemor
