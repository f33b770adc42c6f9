// The process-wide choice between the scalar and the SIMD kernels: SIMD
// unless the environment variable KINEMOR_SIMD is "0" when first asked, or the
// build has no Highway. The codecs and the SDL presenter both follow it.
#pragma once

namespace kinemor {

// True when the SIMD kernels are in use (read once, at the first call).
bool SimdEnabled();

}  // namespace kinemor
