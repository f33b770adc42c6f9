// Kinemor's public API in one header.
//
//   MovieReader (kinemor/reader.h): open a movie, pull its pictures into your own
//   surfaces and its sound as PCM; no threads, no devices. Most programs need only this.
//
//   The engine (engine/movie.h, platform/*.h): the player's own playback, on a thread
//   of its own or the caller's, through platform services the program installs
//   (docs/engine.md). The POSIX file and thread services are included here; the
//   headless memory backends are in platform/memory/*.h.
//
// Compile with the include directories of the Kinemor::kinemor target (or `pkg-config
// --cflags kinemor`): include/ and include/kinemor/.
#pragma once

#include "engine/movie.h"
#include "kinemor/reader.h"
#include "kinemor/version.h"
#include "platform/platform.h"
#include "platform/posix/posix_file.h"
#include "platform/posix/posix_thread.h"
