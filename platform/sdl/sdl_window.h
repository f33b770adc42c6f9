// The player window and its event queue on SDL.
//
// Main thread only, except PostEvent. F11 and Alt+Enter switch between full
// screen and a window here, without an event. Waiting for events is also when
// the presenter runs: GetEvent and PeekEvent hand every picture that the playback
// thread submitted to the screen as soon as its wake-up event arrives.
#pragma once

#include <SDL.h>

#include <deque>
#include <mutex>

#include "platform/sdl/sdl_video.h"
#include "platform/window.h"

namespace kinemor {

// Size of a window created for windowed play, before the display mode sets it.
constexpr int32_t kWindowedWidth = 640;
constexpr int32_t kWindowedHeight = 480;

class SdlWindowSystem : public WindowSystem {
 public:
  explicit SdlWindowSystem(SdlVideo* video);

  // Full screen: a window covering the desktop. Windowed: a window of
  // kWindowedWidth x kWindowedHeight, which the display device's
  // SetDisplayMode at DDSCL_NORMAL resizes to the mode. One window at a time.
  WindowHandle CreatePlayerWindow(const char* title, bool fullScreen) override;
  void DestroyWindow(WindowHandle window) override;
  int32_t PeekEvent() override;
  bool GetEvent(WindowEvent* event, uint32_t timeoutMs) override;
  void PostEvent(const WindowEvent& event) override;
  void ShowCursor(bool show) override;
  void ScreenSize(int32_t* width, int32_t* height) override;

 private:
  // F11, or Enter with Alt.
  static bool IsFullScreenToggle(const SDL_KeyboardEvent& key);
  // Full screen to window or back; the cursor shows in a window only.
  void ToggleFullScreen();
  void Handle(const SDL_Event& event);
  void Push(const WindowEvent& event);
  bool Pop(WindowEvent* event);
  void Drain();
  // Handles the events SDL has queued, without pumping for more.
  void TakeQueued();

  SdlVideo* video_;
  uint64_t pumpedRenders_ = 0;  // SdlVideo::renderCount() at the last pump (main thread)
  Uint32 postedEvent_ = 0;      // wakes the main thread after a PostEvent
  bool closeReported_ = false;  // one kClose per window, for its close and SDL's quit
  bool windowedSizeKnown_ = false;  // SDL has a windowed size of ours to go back to
  std::mutex mutex_;
  std::deque<WindowEvent> queue_;
};

}  // namespace kinemor
