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

// The play loop's wait for events where nothing else ends it.
constexpr uint32_t kLoopWaitMs = 30;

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
  const char* fileName = nullptr;  // the movie the command line names
  std::string displayMode;         // for -verbose: "640x480x16, full screen"
  // Events taken while a movie opened, handled once it plays; quitWhileOpening
  // when one of them (Escape, a close) gave the open up.
  std::vector<WindowEvent> heldEvents;
  bool quitWhileOpening = false;
  // How long the play loop waits for an event before it looks at the movie
  // and the interrupt word again. Longer where the platform ends that wait
  // itself when the movie's threads end and at an interrupt signal
  // (PlayerPlatform::loopWaitMs).
  uint32_t loopWaitMs = kLoopWaitMs;
  FILE* out = stdout;
  FILE* err = stderr;
};

FrontEnd& TheFrontEnd();

// Exit statuses of the player (README.md lists them).
constexpr int kExitOk = 0;           // played, or stopped by the user; help, version
constexpr int kExitNoMovie = 1;      // the movie cannot be opened or is not a movie
constexpr int kExitUsage = 2;        // a fault on the command line
constexpr int kExitDisplay = 2;      // the window or the display cannot be set up
constexpr int kExitDisplayLost = 3;  // the connection to the display died during play
constexpr int kExitSignalBase = 128;  // + the signal's number: SIGINT, SIGTERM, SIGHUP

// The window title for a movie: its file name without the folders, then the
// player's name ("intro.krn - Kinemor v1.50a"). Bytes that are not UTF-8 or
// are control characters show as '?'.
std::string WindowTitle(const char* fileName);

// 1, or 0 when the window cannot be created. The title names fe->fileName.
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

// Plays the movie until it ends or the user quits; restarts on Space. The
// exit status: kExitOk, kExitNoMovie (reported on fe->out as "Failed to start
// movie:%s (check filename?)"), or kExitSignalBase + the signal that
// interrupted it (InterruptSignal, app/interrupt.h).
//
// Every event waiting in the queue is taken in each pass: a run of Spaces is
// one restart, and an Escape, a close or a signal among them wins over it.
// A stop is asked for without waiting; the loop goes on taking events until
// the movie has closed, then starts it again or returns. While a movie opens,
// the engine's open callback takes the events too: Escape or a close gives
// the open up (status kExitOk), the others wait for the movie.
int RunPlayer(FrontEnd* fe, const char* fileName);

// For a connection to the display that died: stops the movie (waiting at most
// about two seconds for its thread), writes one line on fe->err, flushes the
// output and gives the exit status, kExitDisplayLost. Called on the main
// thread from the display backend, which then ends the process.
int HandleDisplayLost(FrontEnd* fe);

// main's steps; the exit status. install, when given, brings up the platform
// services once the command line asks for a movie; false ends the program
// with status 1 (it reports why).
int RunFrontEnd(FrontEnd* fe, int argc, char** argv,
                const std::function<bool()>& install = nullptr);

}  // namespace kinemor::app
