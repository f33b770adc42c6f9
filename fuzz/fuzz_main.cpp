// libFuzzer's entry point for one target, named at build time (KINEMOR_FUZZ_TARGET).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_targets.h"

namespace {

// Looks the build's target name up in kFuzzTargets and aborts on an unknown one. The entry point
// does this once, at its first input, then hands every input to the function found.
int (*FindTarget())(const uint8_t*, size_t) {
  for (const kinemor::fuzz::FuzzTarget& t : kinemor::fuzz::kFuzzTargets) {
    if (std::strcmp(t.name, KINEMOR_FUZZ_TARGET) == 0) return t.run;
  }
  std::fprintf(stderr, "no fuzz target named %s\n", KINEMOR_FUZZ_TARGET);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int (*const run)(const uint8_t*, size_t) = FindTarget();
  return run(data, size);
}
