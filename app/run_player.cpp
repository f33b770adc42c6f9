// The interactive play loop: start the movie, pump events, map keys to calls.
#include <cinttypes>

#include "app/front_end.h"
#include "app/interrupt.h"

namespace kinemor::app {
namespace {

// While a stop is on its way the loop looks more often, so that a restart
// follows the close closely.
constexpr uint32_t kStoppingPollMs = 5;
// Events taken in one pass at most, so that a flood of events cannot keep the
// loop from looking at the movie and the interrupt word.
constexpr int32_t kEventsPerPass = 256;
constexpr int32_t kGammaStep = 10;
// HandleDisplayLost waits this long for the movie to close.
constexpr uint32_t kLostStopWaitMs = 2000;

// How a start of the movie ended, in rising precedence: a later, stronger
// request replaces a weaker one, never the other way round.
enum class Outcome { kEnded, kRestart, kQuit, kInterrupted };

struct StopRequest {
  Outcome outcome = Outcome::kEnded;
  bool stopping = false;  // a stop has been asked for
};

void Request(FrontEnd* fe, StopRequest* play, Outcome outcome) {
  if (outcome > play->outcome) play->outcome = outcome;
  if (!play->stopping) {
    MovieRequestStop(fe->movie);
    play->stopping = true;
  }
}

void HandleKey(FrontEnd* fe, StopRequest* play, int32_t key) {
  switch (key) {
    case VK_SHIFT:
      if (!play->stopping) MovieTogglePause(fe->movie);
      break;
    case VK_ESCAPE:
      Request(fe, play, Outcome::kQuit);
      break;
    case VK_SPACE:
      Request(fe, play, Outcome::kRestart);
      break;
    case VK_ADD:
      fe->settings.gamma += kGammaStep;
      MovieSetGamma(fe->movie, fe->settings.gamma);
      break;
    case VK_SUBTRACT:
      fe->settings.gamma -= kGammaStep;
      if (fe->settings.gamma < 0) fe->settings.gamma = 0;
      MovieSetGamma(fe->movie, fe->settings.gamma);
      break;
    default:
      break;
  }
}

void HandleEvent(FrontEnd* fe, StopRequest* play, const WindowEvent& event) {
  if (event.kind == EventKind::kKeyDown) HandleKey(fe, play, event.key);
  if (event.kind == EventKind::kQuit || event.kind == EventKind::kClose) {
    // The window is gone or going: nothing can take keys any more.
    Request(fe, play, Outcome::kQuit);
  }
  // A closing movie is neither paused nor resumed for the focus; the next
  // start begins unpaused.
  if (event.kind == EventKind::kActivate && play->stopping) return;
  if (event.kind != EventKind::kQuit) PlayerWindowProc(fe, event);
}

// Events kept from an open at most; quits are always seen.
constexpr size_t kHeldEventsMax = 1024;

// The front end whose movie is being opened (the open callback has no argument).
FrontEnd* gOpening = nullptr;

// MovieDesc::openCallback, on the main thread during a long open: takes the
// waiting events, keeps them for the movie, and gives the open up at an
// Escape, a close or a signal.
int32_t PollWhileOpening() {
  FrontEnd* fe = gOpening;
  WindowSystem* ws = CurrentPlatform().window;
  if (fe == nullptr || InterruptSignal() != 0) return 1;
  WindowEvent event;
  while (ws != nullptr && ws->GetEvent(&event, 0)) {
    const bool quit = event.kind == EventKind::kClose || event.kind == EventKind::kQuit ||
                      (event.kind == EventKind::kKeyDown && event.key == VK_ESCAPE);
    if (fe->heldEvents.size() < kHeldEventsMax || quit) fe->heldEvents.push_back(event);
    if (quit) {
      fe->quitWhileOpening = true;
      return 1;
    }
  }
  return 0;
}

// One start of the movie, from its open to its close.
Outcome PlayOnce(FrontEnd* fe) {
  WindowSystem* ws = CurrentPlatform().window;
  ThreadSystem* threads = CurrentPlatform().threads;
  StopRequest play;
  for (const WindowEvent& held : fe->heldEvents) HandleEvent(fe, &play, held);
  fe->heldEvents.clear();
  for (;;) {
    // The first wait doubles as the pass's sleep, during which a backend
    // presents pictures; then whatever else is waiting, without a wait.
    const uint32_t wait = play.stopping ? kStoppingPollMs : fe->loopWaitMs;
    WindowEvent event;
    int32_t taken = 0;
    while (ws != nullptr && taken < kEventsPerPass && ws->GetEvent(&event, taken == 0 ? wait : 0)) {
      ++taken;
      HandleEvent(fe, &play, event);
    }
    if (ws == nullptr && threads != nullptr) threads->Sleep(wait);
    if (InterruptSignal() != 0) Request(fe, &play, Outcome::kInterrupted);
    if (!MovieIsPlaying(fe->movie)) break;
  }
  // The movie has closed; this only joins its playback thread.
  MovieStop(fe->movie);
  return play.outcome;
}

}  // namespace

int RunPlayer(FrontEnd* fe, const char* fileName) {
  for (;;) {
    if (InterruptSignal() != 0) return kExitSignalBase + InterruptSignal();
    FillMovieDesc(fe->settings, fe->display, &fe->desc);
    fe->desc.abortFlag = &InterruptWord();
    fe->desc.openCallback = PollWhileOpening;
    fe->deactivationPause = 0;
    fe->heldEvents.clear();
    fe->quitWhileOpening = false;
    gOpening = fe;
    fe->movie = MovieOpen(fileName, fe->window, &fe->desc);
    gOpening = nullptr;
    if (fe->movie == nullptr) {
      if (InterruptSignal() != 0) return kExitSignalBase + InterruptSignal();
      if (fe->quitWhileOpening) return kExitOk;
      std::fprintf(fe->out, "Failed to start movie:%s (check filename?)\n", fileName);
      std::fflush(fe->out);
      return kExitNoMovie;
    }
    switch (PlayOnce(fe)) {
      case Outcome::kRestart:
        continue;
      case Outcome::kInterrupted:
        return kExitSignalBase + InterruptSignal();
      case Outcome::kEnded:
      case Outcome::kQuit:
        return kExitOk;
    }
  }
}

int HandleDisplayLost(FrontEnd* fe) {
  std::fprintf(fe->err, "kinemor: the connection to the display was lost\n");
  if (fe->movie != nullptr && MovieIsPlaying(fe->movie)) {
    MovieRequestStop(fe->movie);
    ThreadSystem* threads = CurrentPlatform().threads;
    for (uint32_t waited = 0; MovieIsPlaying(fe->movie) && threads != nullptr &&
                              waited < kLostStopWaitMs;
         waited += 10) {
      threads->Sleep(10);
    }
    // Closed: join its thread. Still running (stuck in a device call): the
    // process ends without touching what the thread uses.
    if (!MovieIsPlaying(fe->movie)) MovieStop(fe->movie);
  }
  std::fflush(fe->out);
  std::fflush(fe->err);
  return kExitDisplayLost;
}

namespace {

// "640x480x16, full screen", from the primary surface as the display made it.
std::string DescribeDisplay(const FrontEnd* fe) {
  uint32_t width = static_cast<uint32_t>(fe->settings.displayWidth);
  uint32_t height = static_cast<uint32_t>(fe->settings.displayHeight);
  uint32_t depth = static_cast<uint32_t>(fe->settings.displayDepth);
  if (DisplaySurface* primary = fe->display.primarySurface; primary != nullptr) {
    SurfaceDesc sd;
    if (primary->GetSurfaceDesc(&sd) == kOk && sd.width > 0 && sd.height > 0) {
      width = sd.width;
      height = sd.height;
    }
    PixelFormat pf;
    if (primary->GetPixelFormat(&pf) == kOk && pf.rgbBitCount > 0) depth = pf.rgbBitCount;
  }
  char text[96];
  std::snprintf(text, sizeof text, "%" PRIu32 "x%" PRIu32 "x%" PRIu32 ", %s", width, height, depth,
                fe->settings.windowed ? "in a window" : "full screen");
  return text;
}

}  // namespace

int RunFrontEnd(FrontEnd* fe, int argc, char** argv, const std::function<bool()>& install) {
  ParseResult parsed = ParseOptions(argc, argv, &fe->settings);
  if (parsed.action == ParseAction::kVersion) {
    std::fprintf(fe->out, "kinemor %s\n", PlayerVersion());
    std::fflush(fe->out);
    return kExitOk;
  }
  PrintBanner(fe->out);
  if (parsed.action == ParseAction::kHelp) {
    PrintUsage(fe->out);
    std::fflush(fe->out);
    return kExitOk;
  }
  if (parsed.action == ParseAction::kError) {
    std::fputs(parsed.errors.c_str(), fe->err);
    PrintUsage(fe->err);
    std::fflush(fe->err);
    return kExitUsage;
  }
  fe->fileName = parsed.fileName;
  if (install && !install()) return 1;
  // 8-bit output is KRN's alone: another movie plays at the depth the engine names.
  const int32_t depth = MovieDisplayDepth(parsed.fileName, fe->settings.displayDepth);
  if (depth != fe->settings.displayDepth) {
    std::fprintf(fe->err, "kinemor: 8-bit output is for KRN movies; playing at %d bits\n", depth);
    fe->settings.displayDepth = depth;
  }
  if (!CreatePlayerWindow(fe)) {
    std::fprintf(fe->err, "kinemor: the player window could not be created\n");
    return kExitDisplay;
  }
  OpenSoundDevice(fe);
  // The display device is opened in a window too ("-window"): the movie is
  // shown there at the display size instead of full-screen.
  int32_t status = OpenDisplayDevice(fe);
  if (status != 0) {
    CloseSoundDevice(fe);
    if (CurrentPlatform().window != nullptr) CurrentPlatform().window->DestroyWindow(fe->window);
    return status;
  }
  ClearSurface(fe->display.primarySurface);
  ClearSurface(fe->display.backSurface);
  if (fe->settings.verbose) fe->displayMode = DescribeDisplay(fe);
  if (CurrentPlatform().threads != nullptr) CurrentPlatform().threads->Sleep(200);
  status = RunPlayer(fe, parsed.fileName);
  CloseSoundDevice(fe);
  CloseDisplayDevice(fe);
  if (CurrentPlatform().window != nullptr) CurrentPlatform().window->DestroyWindow(fe->window);
  if (fe->settings.verbose) {
    PrintStatistics(fe->desc, fe->out);
    PrintPlayReport(fe->desc, fe->displayMode, fe->out);
  }
  std::fflush(fe->out);
  return status;
}

}  // namespace kinemor::app
