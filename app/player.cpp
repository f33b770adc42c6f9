// The player's main: installs the platform backends and runs the front end.
#include "app/player.h"

#include "app/front_end.h"
#include "app/interrupt.h"
#include "app/player_platform.h"

namespace kinemor::app {

int PlayerMain(int argc, char** argv) {
  InstallInterruptHandlers();
  PlayerPlatform platform;
  // The banner and the usage text come before any device is looked for.
  const int status = RunFrontEnd(&TheFrontEnd(), argc, argv, [&platform] {
    if (!platform.Install()) {
      std::fprintf(stderr, "kinemor: %s\n", platform.error());
      return false;
    }
    platform.OnDisplayLost([](void*) { return HandleDisplayLost(&TheFrontEnd()); }, nullptr);
    TheFrontEnd().loopWaitMs = platform.loopWaitMs();
    return true;
  });
  RestoreInterruptHandlers();
  return status;
}

}  // namespace kinemor::app
