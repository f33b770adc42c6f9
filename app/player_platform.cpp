// Chooses and installs the player's platform backends.
#include "app/player_platform.h"

#include "platform/platform.h"

namespace kinemor::app {

struct PlayerPlatform::Backends {};

PlayerPlatform::PlayerPlatform() = default;
PlayerPlatform::~PlayerPlatform() { delete backends_; }

bool PlayerPlatform::Install() {
  error_ = "no platform backends were built";
  return false;
}

}  // namespace kinemor::app
