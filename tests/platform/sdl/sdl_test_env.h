// Headless SDL for the backend tests: the dummy video and audio drivers.
#pragma once

#ifdef KINEMOR_HAVE_SDL

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/sdl/sdl_backends.h"

namespace kinemor::sdltest {

// Starts the backends on SDL's dummy drivers (set before SDL starts, whatever
// the environment says), so the tests run without a display or sound card.
inline std::unique_ptr<SdlBackends> StartHeadless(const SdlDisplayOptions& options = {},
                                                  const char* audioDriver = "dummy") {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", audioDriver, 1);
  std::string error;
  std::unique_ptr<SdlBackends> sdl = SdlBackends::Create(options, &error);
  EXPECT_NE(sdl, nullptr) << error;
  return sdl;
}

// Takes every event waiting, presenting what was handed over.
inline void DrainEvents(WindowSystem* ws) {
  WindowEvent e;
  while (ws->GetEvent(&e, 0)) {
  }
}

}  // namespace kinemor::sdltest

#endif  // KINEMOR_HAVE_SDL
