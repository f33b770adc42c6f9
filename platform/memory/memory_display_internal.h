// State shared by the objects of one memory display (internal to platform/memory/).
#pragma once

#include <mutex>
#include <vector>

#include "platform/memory/memory_display.h"

namespace kinemor {

// Largest surface side the memory display creates: far above any movie, small enough that
// width x height x 4 bytes stays well inside 32-bit arithmetic.
constexpr uint32_t kMaxMemorySurfaceSide = 8192;

struct MemoryDisplayState {
  mutable std::recursive_mutex mutex;
  MemoryDisplayConfig config;
  std::vector<DisplayFault> faults;
  std::vector<DisplayCall> calls;
  std::vector<FlipRecord> flips;
  std::vector<MemorySurface*> surfaces;  // alive, in creation order
  int32_t liveObjects = 0;
  int32_t nextId = 1;
  bool primaryExists = false;
  uint32_t cooperativeLevel = 0;

  // The first fault that matches op on the surface id decides: true (with its code, or
  // *lose set) when this call is to fail. Consumes skips and counts.
  bool TakeFault(DisplayOp op, int32_t surface, Result* code, bool* lose);
  // TakeFault for call->op on the surface, for objects that cannot be lost: any fault
  // fails the call with its code (in call->result). True when the call fails.
  bool FailWithFault(DisplayCall* call, int32_t surface);
  // TakeFault for call->op on the surface: a lose fault sets *lost and lets the call go on,
  // any other fails it with its code (in call->result). True when the call fails.
  bool FailUnlessLost(DisplayCall* call, int32_t surface, bool* lost);
  Result Log(const DisplayCall& call) {
    if (config.keepRecords) calls.push_back(call);
    return call.result;
  }
};

// A rectangle inside a width x height surface, not empty.
inline bool RectInside(const Rect& r, uint32_t width, uint32_t height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         static_cast<int64_t>(r.right) <= width && static_cast<int64_t>(r.bottom) <= height;
}

}  // namespace kinemor
