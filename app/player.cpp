// The player's main: installs the platform backends and runs the front end.
#include "app/player.h"

#include "app/front_end.h"
#include "app/player_platform.h"

namespace kinemor::app {

int PlayerMain(int argc, char** argv) {
  PlayerPlatform platform;
  if (!platform.Install()) {
    std::fprintf(stderr, "kinemor: %s\n", platform.error());
    return 1;
  }
  return RunFrontEnd(&TheFrontEnd(), argc, argv);
}

}  // namespace kinemor::app
