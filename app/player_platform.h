// The platform backends the player runs on: SDL2 when it was built, else the
// headless backends (no picture, sound on a simulated clock).
#pragma once

#include <cstdint>

namespace kinemor::app {

class PlayerPlatform {
 public:
  PlayerPlatform();
  ~PlayerPlatform();
  PlayerPlatform(const PlayerPlatform&) = delete;
  PlayerPlatform& operator=(const PlayerPlatform&) = delete;

  // Installs the backends as the current platform; false with error() set.
  bool Install();
  const char* error() const { return error_; }

  // Where the display backend can tell: handler(context) runs on the main
  // thread when the connection to the display has died, and the process
  // ends with the status it returns (the display library allows no return).
  void OnDisplayLost(int (*handler)(void* context), void* context);

  // The play loop's wait for events (FrontEnd::loopWaitMs): longer where the
  // window system's wait ends by itself when a movie's thread ends and at an
  // interrupt signal (SDL under X and on its dummy and offscreen drivers).
  uint32_t loopWaitMs() const;

 private:
  struct Backends;
  Backends* backends_ = nullptr;
  const char* error_ = "";
};

}  // namespace kinemor::app
