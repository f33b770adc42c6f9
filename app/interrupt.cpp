// The interrupt word and its signal handler.
#include "app/interrupt.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

namespace kinemor::app {
namespace {

// Records a termination signal in an atomic word that other code polls, and calls an optional wake
// function so that a waiting thread notices it. The handler shares only lock-free atomics with
// normal code. Installing keeps the earlier dispositions for a later restore, and a thread can
// mask the signals for itself.
std::atomic<int32_t> gInterrupt{0};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the handler needs a lock-free word");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];
bool gInstalled = false;
std::atomic<void (*)(void*)> gWake{nullptr};
std::atomic<void*> gWakeContext{nullptr};
static_assert(std::atomic<void (*)(void*)>::is_always_lock_free &&
                  std::atomic<void*>::is_always_lock_free,
              "the handler reads them");

void OnSignal(int number) {
  if (gInterrupt.exchange(number) == 0) {
    // The signal may land between a failed call and its check of errno, which the wake function
    // could overwrite.
    const int saved = errno;
    if (auto* wake = gWake.load()) wake(gWakeContext.load());
    errno = saved;
    return;
  }
  // Asked again while the first is being handled: end now. Both calls are
  // async-signal-safe.
  signal(number, SIG_DFL);
  // A signal is held back while its own handler runs, so this one takes effect when the handler
  // returns.
  raise(number);
}

}  // namespace

const std::atomic<int32_t>& InterruptWord() { return gInterrupt; }

void InstallInterruptHandlers() {
  // A second install would save OnSignal as the earlier disposition, and restoring would then keep
  // it.
  if (gInstalled) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    sigaction(kSignals[i], &action, &gPrevious[i]);
  }
  gInstalled = true;
}

void RestoreInterruptHandlers() {
  if (!gInstalled) return;
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
  gInstalled = false;
}

void ClearInterrupt() { gInterrupt.store(0); }

void SetInterruptWake(void (*wake)(void* context), void* context) {
  // The context goes in before the function that uses it, and out after it.
  gWake.store(nullptr);
  gWakeContext.store(context);
  gWake.store(wake);
}

void BlockInterruptSignals(bool on) {
  // The saved mask belongs to the calling thread, so on and off must pair up there; a second on
  // before off would save the blocked mask.
  thread_local sigset_t before;
  if (!on) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  sigset_t set;
  sigemptyset(&set);
  for (int number : kSignals) sigaddset(&set, number);
  pthread_sigmask(SIG_BLOCK, &set, &before);
}

}  // namespace kinemor::app
