// The main thread's wait on the wake-up pipe: what ends it, and what it says.
#ifdef KINEMOR_HAVE_SDL

#include "platform/sdl/sdl_wait.h"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kinemor {
namespace {

void Ignore(int) {}

// A signal ends the wait and is told apart from a wake-up and a timeout, so
// that the play loop looks at the interrupt word at once.
TEST(SdlWaiter, TellsASignalFromAWakeUpAndATimeout) {
  SdlWaiter waiter;  // no window: the pipe alone
  EXPECT_FALSE(waiter.Wait(1));
  waiter.Wake();
  EXPECT_FALSE(waiter.Wait(5000));

  struct sigaction action {}, before {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  const pthread_t self = pthread_self();
  const auto start = std::chrono::steady_clock::now();
  // Sent again until the wait ends, in case one comes before the wait begins.
  std::atomic<bool> done{false};
  std::thread sender([self, &done] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!done.load()) pthread_kill(self, SIGUSR1);
    }
  });
  const bool signalled = waiter.Wait(10000);
  const auto took = std::chrono::steady_clock::now() - start;
  done.store(true);
  sender.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_TRUE(signalled);
  EXPECT_LT(took, std::chrono::seconds(5));
}

SdlWaiter* gWaiter = nullptr;
void WakeWaiter(int) { gWaiter->WakeForSignal(); }

// A signal that comes while the main thread is not yet in its wait (here:
// handled before it) ends the next wait as a signal, once.
TEST(SdlWaiter, ASignalBeforeTheWaitEndsItThroughThePipe) {
  SdlWaiter waiter;
  gWaiter = &waiter;
  struct sigaction action {}, before {};
  action.sa_handler = WakeWaiter;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  raise(SIGUSR1);
  const auto start = std::chrono::steady_clock::now();
  const bool signalled = waiter.Wait(10000);
  const auto took = std::chrono::steady_clock::now() - start;
  sigaction(SIGUSR1, &before, nullptr);
  gWaiter = nullptr;
  EXPECT_TRUE(signalled);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(waiter.Wait(1));
}

}  // namespace
}  // namespace kinemor

#endif  // KINEMOR_HAVE_SDL
