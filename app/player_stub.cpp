// Placeholder until the front end lands.
#include <cstdio>

#include "app/player.h"

namespace kinemor::app {
int PlayerMain(int, char**) {
  std::printf("Kinemor v1.50a - Qo/Qo2/KRN/CYN Player\n");
  return 0;
}
}  // namespace kinemor::app
