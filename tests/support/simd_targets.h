// Runs a check once per instruction set that the SIMD kernels were built for
// and this CPU has, each selected in turn through Highway; once without
// Highway. When targetName is given, the check first asserts that the kernels
// really dispatch to the target selected.
#pragma once

#include <gtest/gtest.h>

#ifdef KINEMOR_HAVE_HWY
#include <hwy/targets.h>
#endif

namespace kinemor::test {

template <typename Check>
void ForEachSimdTarget(Check check, const char* (*targetName)() = nullptr) {
#ifdef KINEMOR_HAVE_HWY
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    if (targetName != nullptr) {
      ASSERT_STREQ(targetName(), hwy::TargetName(target));
    }
    check();
  }
  hwy::SetSupportedTargetsForTest(0);
#else
  (void)targetName;
  check();
#endif
}

}  // namespace kinemor::test
