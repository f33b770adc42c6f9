// Placeholder until the 'frames' command lands.
#include <cstdio>

#include "tools/commands.h"

namespace kinemor::tool {
int RunFrames(int, char**) {
  std::fprintf(stderr, "kinemor-tool: 'frames' is not available yet\n");
  return 1;
}
}  // namespace kinemor::tool
