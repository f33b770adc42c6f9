// Thread services: the POSIX one and the test one with its virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/memory/memory_thread.h"
#include "platform/posix/posix_thread.h"

namespace kinemor {
namespace {

// Runs thread calls against two implementations: real POSIX threads, and a test system that counts
// what it is asked and can keep its own time. Small thread bodies add to an atomic counter, so a
// test starts a thread, joins it and then reads the count. The clock tests sleep, or move the time
// by hand, and compare ticks. The others check what the test system records and the failures it
// can be told to produce.
void AddOne(void* counter) { static_cast<std::atomic<int32_t>*>(counter)->fetch_add(1); }

// Adds one once the test lets it go (so that the thread is still alive).
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int32_t> counter{0};
};
void AddOneWhenOpen(void* raw) {
  auto* gate = static_cast<Gate*>(raw);
  while (!gate->open.load()) std::this_thread::yield();
  gate->counter.fetch_add(1);
}

TEST(PosixThreadTest, StartsJoinsSleepsAndTicks) {
  PosixThreadSystem threads;
  Gate gate;
  ThreadHandle a = threads.StartThread(AddOneWhenOpen, &gate);
  ThreadHandle b = threads.StartThread(AddOneWhenOpen, &gate);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Lowering a priority needs no privilege.
  EXPECT_EQ(threads.SetThreadPriority(a, -1), kOk);
  // Both threads spin until this store, so the priority change above met a thread still running.
  // Without it the joins would never return.
  gate.open.store(true);
  threads.JoinThread(a);
  threads.JoinThread(b);
  EXPECT_EQ(gate.counter.load(), 2);
  EXPECT_EQ(threads.StartThread(nullptr, nullptr), nullptr);
  EXPECT_NE(threads.SetThreadPriority(nullptr, 0), kOk);

  uint32_t before = threads.TickMs();
  threads.Sleep(0);
  threads.Sleep(20);
  // A sleep is never shorter than asked; the tick may round down by 1 ms.
  EXPECT_GE(threads.TickMs() - before, 19u);
}

TEST(MemoryThreadTest, VirtualClockMovesOnlyBySleepsAndTheTest) {
  MemoryThreadSystem threads;
  EXPECT_EQ(threads.TickMs(), 0u);
  threads.Sleep(30);
  threads.Sleep(3);
  threads.Sleep(0);
  EXPECT_EQ(threads.TickMs(), 33u);
  threads.SetYieldAdvanceMs(1);
  threads.Sleep(0);
  threads.AdvanceMs(100);
  // Sleeps of 30 and 3 gave 33; the second zero sleep adds the 1 ms yield step and the manual
  // advance adds 100, hence 134.
  EXPECT_EQ(threads.TickMs(), 134u);
  threads.SetSleepAdvancesClock(false);
  threads.Sleep(20);
  EXPECT_EQ(threads.TickMs(), 134u);
  // Calls are counted even with the clock held: two sleeps of 0 and one each of 30, 3 and 20, five
  // in total.
  EXPECT_EQ(threads.SleepCalls(0), 2);
  EXPECT_EQ(threads.SleepCalls(20), 1);
  EXPECT_EQ(threads.TotalSleeps(), 5);
}

struct HookLog {
  uint32_t total = 0;
  int32_t calls = 0;
  static void OnSleep(uint32_t ms, void* self) {
    auto* log = static_cast<HookLog*>(self);
    log->total += ms;
    ++log->calls;
  }
};

TEST(MemoryThreadTest, SleepHookSeesEverySleep) {
  MemoryThreadSystem threads;
  HookLog log;
  threads.SetSleepHook(HookLog::OnSleep, &log);
  threads.Sleep(10);
  threads.Sleep(0);
  threads.Sleep(20);
  EXPECT_EQ(log.calls, 3);
  EXPECT_EQ(log.total, 30u);
}

TEST(MemoryThreadTest, StartsCanBeMadeToFail) {
  MemoryThreadSystem threads;
  std::atomic<int32_t> counter{0};
  threads.FailNextStarts(2);
  EXPECT_EQ(threads.StartThread(AddOne, &counter), nullptr);
  EXPECT_EQ(threads.StartThread(AddOne, &counter), nullptr);
  ThreadHandle t = threads.StartThread(AddOne, &counter);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(threads.SetThreadPriority(t, 2), kOk);
  EXPECT_EQ(threads.LastPriority(), 2);
  threads.JoinThread(t);
  EXPECT_EQ(counter.load(), 1);
  // The two refused starts neither ran AddOne nor count as started.
  EXPECT_EQ(threads.ThreadsStarted(), 1);
  EXPECT_EQ(threads.ThreadsRunning(), 0);
}

TEST(MemoryThreadTest, RealClockFollowsRealSleeps) {
  MemoryThreadSystem threads(MemoryThreadSystem::Clock::kReal);
  uint32_t before = threads.TickMs();
  threads.Sleep(10);
  EXPECT_GE(threads.TickMs() - before, 9u);
}

}  // namespace
}  // namespace kinemor
