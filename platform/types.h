// Basic types shared by every platform service.
#pragma once

#include <cstdint>

namespace kinemor {

// 32-bit result of a platform operation: 0 for success, non-zero for failure.
// Display operations use the DirectDraw values of display_result.h.
using Result = int32_t;

constexpr Result kOk = 0;
constexpr Result kFail = static_cast<Result>(0x80004005);  // generic failure

// Opaque handle of the player window (null when there is none).
using WindowHandle = void*;

}  // namespace kinemor
