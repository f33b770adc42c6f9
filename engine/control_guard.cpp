// The guard between the control calls and the end of a movie.
#include "engine/control_guard.h"

#include "platform/platform.h"

namespace kinemor {
namespace {
// Control calls in progress. Incremented and decremented by the caller's
// thread, read by playback threads.
std::atomic<int32_t> gControlCalls{0};
}  // namespace

ControlCall::ControlCall() { gControlCalls.fetch_add(1); }
ControlCall::~ControlCall() { gControlCalls.fetch_sub(1); }

void WaitForControlCalls() {
  ThreadSystem* threads = CurrentPlatform().threads;
  while (gControlCalls.load() != 0) {
    if (threads != nullptr) threads->Sleep(0);
  }
}

PlayContext* LoadContext(MovieDesc* desc) {
  return std::atomic_ref<PlayContext*>(desc->context).load();
}

void StoreContext(MovieDesc* desc, PlayContext* ctx) {
  std::atomic_ref<PlayContext*>(desc->context).store(ctx);
}

PlayContext* ExchangeContext(MovieDesc* desc, PlayContext* ctx) {
  return std::atomic_ref<PlayContext*>(desc->context).exchange(ctx);
}

}  // namespace kinemor
