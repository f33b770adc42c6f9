// The platform services in use by this process.
//
// The front end or a test installs one set of backends before it opens a
// movie; the engine reaches the services only through this record, so nothing
// outside platform/ depends on a backend. Install before starting threads.
#pragma once

#include <cstdio>

#include "platform/display.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace kinemor {

struct Platform {
  FileSystem* files = nullptr;
  ThreadSystem* threads = nullptr;
  DisplaySystem* display = nullptr;  // may be null: no display service
  SoundSystem* sound = nullptr;      // may be null: no sound service
  WindowSystem* window = nullptr;    // may be null outside the player
  // Debugger output: one line per message (stderr on Linux). May be null.
  void (*debugOutput)(const char* text) = nullptr;
};

// The services in use; all null until SetPlatform.
Platform& CurrentPlatform();
void SetPlatform(const Platform& platform);

// Writes text through the platform's debugger output, if any.
void DebugOutput(const char* text);

}  // namespace kinemor
