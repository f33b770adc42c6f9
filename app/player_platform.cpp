// Chooses and installs the player's platform backends.
#include "app/player_platform.h"

#include <cstdio>
#include <memory>

#include "platform/memory/memory_display.h"
#include "platform/memory/memory_window.h"
#include "platform/platform.h"
#include "platform/posix/posix_file.h"
#include "platform/posix/posix_thread.h"

namespace kinemor::app {
namespace {

void DebugLine(const char* text) { std::fprintf(stderr, "%s\n", text); }

}  // namespace

struct PlayerPlatform::Backends {
  PosixFileSystem files;
  PosixThreadSystem threads;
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
  Platform p;
  p.files = &backends_->files;
  p.threads = &backends_->threads;
  p.debugOutput = DebugLine;
  backends_->display = std::make_unique<MemoryDisplay>();
  backends_->window = std::make_unique<MemoryWindowSystem>(&backends_->threads);
  p.display = backends_->display.get();
  p.window = backends_->window.get();
  SetPlatform(p);
  return true;
}

}  // namespace kinemor::app
