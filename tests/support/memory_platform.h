// Installs a Platform of memory backends for the life of a test and restores
// the previous one afterwards. Display and sound stay null unless given.
#pragma once

#include "platform/memory/memory_file.h"
#include "platform/memory/memory_thread.h"
#include "platform/memory/memory_window.h"
#include "platform/platform.h"

namespace kinemor::test {

class MemoryPlatform {
 public:
  explicit MemoryPlatform(MemoryThreadSystem::Clock clock = MemoryThreadSystem::Clock::kVirtual)
      : threads(clock), window(&threads), previous_(CurrentPlatform()) {
    Install();
  }
  ~MemoryPlatform() { SetPlatform(previous_); }
  MemoryPlatform(const MemoryPlatform&) = delete;
  MemoryPlatform& operator=(const MemoryPlatform&) = delete;

  // Installs these backends, with the given display and sound services.
  void Install(DisplaySystem* display = nullptr, SoundSystem* sound = nullptr) {
    Platform p;
    p.files = &files;
    p.threads = &threads;
    p.window = &window;
    p.display = display;
    p.sound = sound;
    SetPlatform(p);
  }

  MemoryFileSystem files;
  MemoryThreadSystem threads;
  MemoryWindowSystem window;

 private:
  Platform previous_;
};

}  // namespace kinemor::test
