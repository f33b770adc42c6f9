// The front end's devices, window procedure and interactive play loop.
//
// Everything here runs on the main thread. The state is one process-wide
// record, as the player has one window and one movie at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "engine/movie.h"
#include "platform/platform.h"

namespace kinemor::app {

struct DisplayDeviceRecord {
  char driverName[30] = {};
  char description[82] = {};
  const void* id = nullptr;  // null for the primary display driver
};

struct FrontEnd {
  PlayerSettings settings;
  WindowHandle window = nullptr;
  SoundDevice* directSound = nullptr;
  SoundBuffer* primarySoundBuffer = nullptr;
  std::vector<DisplayDeviceRecord> devices;
  DisplayObjects display;
  int32_t deactivationPause = 0;
  MovieDesc desc;
  MovieDesc* movie = nullptr;  // the handle MovieOpen returned; kept after the end
  FILE* out = stdout;
  FILE* err = stderr;
};

FrontEnd& TheFrontEnd();

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitDisplay = 2;

// 1, or 0 when the window cannot be created.
int32_t CreatePlayerWindow(FrontEnd* fe);
// Handles one event taken from the window's queue.
void PlayerWindowProc(FrontEnd* fe, const WindowEvent& event);
void OpenSoundDevice(FrontEnd* fe);
int32_t CloseSoundDevice(FrontEnd* fe);
// 0 when the display is ready; otherwise the exit status (2), with one line
// on fe->err naming the reason.
int32_t OpenDisplayDevice(FrontEnd* fe);
Result ClearSurface(DisplaySurface* surface);
int32_t CloseDisplayDevice(FrontEnd* fe);

// Plays the movie until it ends or the user quits; restarts on Space.
void RunPlayer(FrontEnd* fe, const char* fileName);

// main's steps; the exit status. install, when given, brings up the platform
// services once the command line asks for a movie; false ends the program
// with status 1 (it reports why).
int RunFrontEnd(FrontEnd* fe, int argc, char** argv,
                const std::function<bool()>& install = nullptr);

}  // namespace kinemor::app
