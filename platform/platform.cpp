// The process-wide record of platform services.
#include "platform/platform.h"

namespace kinemor {
namespace {
Platform gPlatform;
}  // namespace

Platform& CurrentPlatform() { return gPlatform; }

void SetPlatform(const Platform& platform) { gPlatform = platform; }

void DebugOutput(const char* text) {
  if (gPlatform.debugOutput != nullptr) gPlatform.debugOutput(text);
}

}  // namespace kinemor
