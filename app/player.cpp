// The player's main: installs the platform backends and runs the front end.
#include "app/player.h"

#include "app/front_end.h"
#include "app/player_platform.h"

namespace kinemor::app {

int PlayerMain(int argc, char** argv) {
  PlayerPlatform platform;
  // The banner and the usage text come before any device is looked for.
  return RunFrontEnd(&TheFrontEnd(), argc, argv, [&platform] {
    if (platform.Install()) return true;
    std::fprintf(stderr, "kinemor: %s\n", platform.error());
    return false;
  });
}

}  // namespace kinemor::app
