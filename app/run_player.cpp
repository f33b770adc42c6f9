// The interactive play loop: start the movie, pump events, map keys to calls.
#include "app/front_end.h"

namespace kinemor::app {
namespace {

constexpr uint32_t kPollMs = 30;
constexpr int32_t kGammaStep = 10;

}  // namespace

void RunPlayer(FrontEnd* fe, const char* fileName) {
  WindowSystem* ws = CurrentPlatform().window;
  bool quit = false;
  for (;;) {
    bool restart = false;
    FillMovieDesc(fe->settings, fe->display, &fe->desc);
    fe->movie = MovieOpen(fileName, fe->window, &fe->desc);
    if (fe->movie == nullptr) {
      std::fprintf(fe->out, "Failed to start movie:%s (check filename?)\n", fileName);
      std::fflush(fe->out);
      return;
    }
    while (!quit && !restart) {
      // At most one event per pass; the wait doubles as the pass's 30 ms sleep
      // so that a backend can present pictures while it waits.
      WindowEvent event;
      if (ws != nullptr && ws->GetEvent(&event, kPollMs)) {
        if (event.kind == EventKind::kKeyDown) {
          switch (event.key) {
            case VK_SHIFT:
              MovieTogglePause(fe->movie);
              break;
            case VK_ESCAPE:
              MovieStop(fe->movie);
              quit = true;
              break;
            case VK_SPACE:
              MovieStop(fe->movie);
              restart = true;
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
        if (event.kind == EventKind::kQuit) {
          // The window is gone: nothing can take keys any more.
          MovieStop(fe->movie);
          quit = true;
        } else {
          PlayerWindowProc(fe, event);
        }
      } else if (ws == nullptr && CurrentPlatform().threads != nullptr) {
        CurrentPlatform().threads->Sleep(kPollMs);
      }
      if (!MovieIsPlaying(fe->movie)) break;
    }
    // A movie that ended by itself is closed already; the stop only joins its
    // playback thread.
    if (!quit && !restart) MovieStop(fe->movie);
    if (quit || !restart) return;
  }
}

int RunFrontEnd(FrontEnd* fe, int argc, char** argv, const std::function<bool()>& install) {
  PrintBanner(fe->out);
  ParseResult parsed = ParseOptions(argc, argv, &fe->settings, fe->err);
  if (parsed.usage) {
    PrintUsage(fe->out);
    std::fflush(fe->out);
    return kExitOk;
  }
  if (install && !install()) return 1;
  // 8-bit output is KRN's alone: another movie plays at the depth the engine names.
  const int32_t depth = MovieDisplayDepth(parsed.fileName, fe->settings.displayDepth);
  if (depth != fe->settings.displayDepth) {
    std::fprintf(fe->err, "kinemor: 8-bit output is for KRN movies; playing at %d bits\n", depth);
    fe->settings.displayDepth = depth;
  }
  if (!CreatePlayerWindow(fe)) return kExitOk;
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
  if (CurrentPlatform().threads != nullptr) CurrentPlatform().threads->Sleep(200);
  RunPlayer(fe, parsed.fileName);
  CloseSoundDevice(fe);
  CloseDisplayDevice(fe);
  if (CurrentPlatform().window != nullptr) CurrentPlatform().window->DestroyWindow(fe->window);
  if (fe->settings.verbose) PrintStatistics(fe->desc, fe->out);
  std::fflush(fe->out);
  return kExitOk;
}

}  // namespace kinemor::app
