// Placeholder until the 'info' command lands.
#include <cstdio>

#include "tools/commands.h"

namespace kinemor::tool {
int RunInfo(int, char**) {
  std::fprintf(stderr, "kinemor-tool: 'info' is not available yet\n");
  return 1;
}
}  // namespace kinemor::tool
