// The choice between the scalar and the SIMD kernels, made once per process.
#include "platform/simd_choice.h"

#include <cstdlib>
#include <cstring>

namespace kinemor {

bool SimdEnabled() {
#ifdef KINEMOR_HAVE_HWY
  // A function-local static: initialised once, thread-safely, at the first call.
  static const bool enabled = [] {
    const char* v = std::getenv("KINEMOR_SIMD");
    return v == nullptr || std::strcmp(v, "0") != 0;
  }();
  return enabled;
#else
  return false;
#endif
}

}  // namespace kinemor
