// Placeholder until the 'audio' command lands.
#include <cstdio>

#include "tools/commands.h"

namespace kinemor::tool {
int RunAudio(int, char**) {
  std::fprintf(stderr, "kinemor-tool: 'audio' is not available yet\n");
  return 1;
}
}  // namespace kinemor::tool
