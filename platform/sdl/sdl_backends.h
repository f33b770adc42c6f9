// The player's SDL2 backends: display, sound and window services on SDL.
//
// Create them on the main thread, which must then pump the window's events
// (WindowSystem::GetEvent or PeekEvent): that is where pictures handed over by
// the playback thread are presented. Release every device, surface and buffer
// before destroying the backends.
//
// Full screen: create the window with fullScreen, set the display device's
// cooperative level to DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, then the mode; the
// mode's logical screen fills the desktop, scaled with its aspect kept.
// In a window: create the window without fullScreen and set the level to
// DDSCL_NORMAL; SetDisplayMode then makes the window the mode's size, and the
// flip chain and every other surface work as in full screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_sound.h"
#include "platform/sdl/sdl_video.h"
#include "platform/sdl/sdl_window.h"

namespace kinemor {

class SdlBackends {
 public:
  // Starts SDL's video and event subsystems on the calling thread, which
  // becomes the main thread. Null, with SDL's reason in *error, when SDL
  // cannot start (no display and no usable video driver). Sound starts when
  // its device is first created.
  static std::unique_ptr<SdlBackends> Create(const SdlDisplayOptions& options, std::string* error);
  ~SdlBackends();
  SdlBackends(const SdlBackends&) = delete;
  SdlBackends& operator=(const SdlBackends&) = delete;

  DisplaySystem* display() { return &display_; }
  SoundSystem* sound() { return &sound_; }
  WindowSystem* window() { return &window_; }
  // The services as a Platform record, with the caller's files and threads
  // (either may be null) and the debugger output on standard error.
  Platform MakePlatform(FileSystem* files, ThreadSystem* threads);
  // SDL's name of its video driver ("x11", "wayland", "dummy"...).
  const char* videoDriver() const;

  // Main thread: the picture presented last, as RGB bytes at the display
  // mode's size, read back from the renderer (YUY2 converted as shown).
  bool CapturePresented(std::vector<uint8_t>* rgb, uint32_t* width, uint32_t* height);
  // Main thread: the same picture written to path as a binary PPM (P6).
  bool SaveCapture(const char* path);
  // Pictures presented so far.
  uint64_t presentedCount() const { return video_.presentedCount(); }
  // Called on the main thread after each presentation, with its number.
  void SetPresentObserver(SdlVideo::PresentObserver observer, void* context);
  // Async-signal-safe: ends the main thread's wait for events (or its next
  // one) as a signal would: for a signal handler, whose signal may have come
  // while the main thread was between two waits.
  void WakeForSignal() { video_.waiter().WakeForSignal(); }

  // A dead connection to the display (the X server went away, or killed the
  // player's client): SDL itself offers no event for it, and Xlib ends the
  // process from inside whatever call found it, while other threads run on.
  // With the x11 driver this installs an Xlib I/O error handler, through the
  // libX11 that SDL has loaded (no X11 headers or link): it calls
  // handler(context) on the thread of that call (the main thread), then ends
  // the process with _exit and the status the handler returns. False when
  // the driver is not x11 or libX11 cannot be reached; the handler is then
  // never called. On other drivers a compositor that goes away sends SDL_QUIT
  // (a kClose event).
  bool SetDisplayLostHandler(int (*handler)(void* context), void* context);

 private:
  explicit SdlBackends(const SdlDisplayOptions& options);

  // Quits SDL after every member below has been destroyed.
  struct Quit {
    ~Quit() { SDL_Quit(); }
  } quit_;
  SdlVideo video_;
  SdlWindowSystem window_;
  SdlDisplaySystem display_;
  SdlSoundSystem sound_;
};

// Writes one line of debugger output to standard error.
void SdlDebugOutput(const char* text);

}  // namespace kinemor
