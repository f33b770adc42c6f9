// Chooses and installs the player's platform backends: SDL2 when it was built
// and can start, else headless backends.
#include "app/player_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/memory/memory_display.h"
#include "platform/memory/memory_window.h"
#include "platform/platform.h"
#include "platform/posix/posix_file.h"
#include "platform/posix/posix_thread.h"
#ifdef KINEMOR_HAVE_SDL
#include "platform/sdl/sdl_backends.h"
#endif

namespace kinemor::app {
namespace {

void DebugLine(const char* text) { std::fprintf(stderr, "%s\n", text); }

#ifdef KINEMOR_HAVE_SDL
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}
#endif

}  // namespace

struct PlayerPlatform::Backends {
  PosixFileSystem files;
  PosixThreadSystem threads;
#ifdef KINEMOR_HAVE_SDL
  std::unique_ptr<SdlBackends> sdl;
  // Test hook: the presentation to save, and where (KINEMOR_CAPTURE_PPM).
  uint64_t captureAt = 0;
  std::string capturePath;
#endif
  // Headless: a display in memory, no sound device (the engine keeps time
  // with its simulated clock) and a window that never sends an event.
  std::unique_ptr<MemoryDisplay> display;
  std::unique_ptr<MemoryWindowSystem> window;
};

PlayerPlatform::PlayerPlatform() = default;
PlayerPlatform::~PlayerPlatform() {
  SetPlatform(Platform{});
  delete backends_;
}

bool PlayerPlatform::Install() {
  backends_ = new Backends;
  Backends* b = backends_;
#ifdef KINEMOR_HAVE_SDL
  std::string error;
  b->sdl = SdlBackends::Create(SdlDisplayOptions{}, &error);
  if (b->sdl != nullptr) {
    const char* driver = b->sdl->videoDriver();
    if (!EnvSet("SDL_VIDEODRIVER") &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      std::fprintf(stderr, "kinemor: no display found; playing without a picture (%s)\n", driver);
    }
    if (EnvSet("KINEMOR_CAPTURE_PPM")) {
      // For end-to-end tests: save presentation number KINEMOR_CAPTURE_AT
      // (default 30) as a PPM picture.
      b->capturePath = std::getenv("KINEMOR_CAPTURE_PPM");
      b->captureAt = EnvSet("KINEMOR_CAPTURE_AT")
                         ? std::strtoull(std::getenv("KINEMOR_CAPTURE_AT"), nullptr, 10)
                         : 30;
      b->sdl->SetPresentObserver(
          [](void* context, uint64_t number) {
            auto* backends = static_cast<Backends*>(context);
            if (number == backends->captureAt) {
              backends->sdl->SaveCapture(backends->capturePath.c_str());
            }
          },
          b);
    }
    SetPlatform(b->sdl->MakePlatform(&b->files, &b->threads));
    return true;
  }
  std::fprintf(stderr, "kinemor: no display found (%s); playing without a picture\n",
               error.c_str());
#endif
  Platform p;
  p.files = &b->files;
  p.threads = &b->threads;
  p.debugOutput = DebugLine;
  b->display = std::make_unique<MemoryDisplay>();
  b->window = std::make_unique<MemoryWindowSystem>(&b->threads);
  p.display = b->display.get();
  p.window = b->window.get();
  SetPlatform(p);
  return true;
}

void PlayerPlatform::OnDisplayLost(int (*handler)(void* context), void* context) {
#ifdef KINEMOR_HAVE_SDL
  if (backends_ != nullptr && backends_->sdl != nullptr) {
    backends_->sdl->SetDisplayLostHandler(handler, context);
  }
#else
  (void)handler;
  (void)context;
#endif
}

}  // namespace kinemor::app
