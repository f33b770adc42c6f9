// Names of display result codes, for the debugger output.
#pragma once

#include <cstdint>

namespace kinemor {

// The name of a DirectDraw result, or "Uknown Error Code"; a constant text.
const char* DescribeDdResult(int32_t result);

}  // namespace kinemor
