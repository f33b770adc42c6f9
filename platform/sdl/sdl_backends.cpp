// Start-up and shutdown of SDL and the Platform record of its backends.
#include "platform/sdl/sdl_backends.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kinemor {

namespace {

// Sets an environment variable (replacing the caller's value, or only where
// it is unset) until Restore, which puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value, bool replace) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) saved_ = old;
    set_ = replace || !had_;
    if (set_) setenv(name, value, 1);
  }
  void Restore() {
    if (!set_) return;
    set_ = false;
    if (had_) {
      setenv(name_, saved_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
  bool set_ = false;
};

// Xlib's handler type, int (*)(Display*), with the display as an opaque pointer.
using XIoErrorHandler = int (*)(void* display);
using SetXIoErrorHandler = XIoErrorHandler (*)(XIoErrorHandler handler);

std::atomic<int (*)(void*)> gLostHandler{nullptr};
std::atomic<void*> gLostContext{nullptr};

int OnXIoError(void*) {
  // Once only: the handler's own calls must not find the dead display again.
  static std::atomic<bool> entered{false};
  int status = 1;
  if (!entered.exchange(true)) {
    if (int (*handler)(void*) = gLostHandler.load(); handler != nullptr) {
      status = handler(gLostContext.load());
    }
  }
  // Returning would let Xlib call exit(), which runs the static destructors
  // while other threads may still be in SDL.
  _exit(status);
}

}  // namespace

std::unique_ptr<SdlBackends> SdlBackends::Create(const SdlDisplayOptions& options,
                                                 std::string* error) {
  // Two costs of SDL_Init that the player has no use for, avoided by the
  // environment of that call alone (put back afterwards; no other thread runs
  // yet):
  // - On X, SDL opens an input method, and Xlib's own one then parses the
  //   locale's whole Compose table (some 6000 lines for a UTF-8 locale, about
  //   20 ms of CPU, an eighth of a millisecond on each frame of a 10-second
  //   movie). The player reads keys and never composed text, and keys do not
  //   go through the table, so it gets an empty one.
  // - Without a session bus (no DBUS_SESSION_BUS_ADDRESS), SDL's D-Bus set-up
  //   has libdbus fork to start one with dbus-launch (some 5 to 15 ms, and a
  //   bus left running where dbus-launch exists). An address of no known kind
  //   fails at once instead; SDL then inhibits the screen saver through X, as
  //   it does whenever there is no bus. A session's own bus is used as before.
  ScopedVariable compose("XCOMPOSEFILE", "/dev/null", true);
  ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "disabled:", false);
  const int init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  compose.Restore();
  bus.Restore();
  if (init != 0) {
    if (error != nullptr) *error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  return std::unique_ptr<SdlBackends>(new SdlBackends(options));
}

SdlBackends::SdlBackends(const SdlDisplayOptions& options)
    : window_(&video_), display_(&video_, options) {}

SdlBackends::~SdlBackends() = default;

Platform SdlBackends::MakePlatform(FileSystem* files, ThreadSystem* threads) {
  Platform p;
  p.files = files;
  p.threads = threads;
  p.display = &display_;
  p.sound = &sound_;
  p.window = &window_;
  p.debugOutput = &SdlDebugOutput;
  return p;
}

const char* SdlBackends::videoDriver() const {
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr ? name : "";
}

bool SdlBackends::CapturePresented(std::vector<uint8_t>* rgb, uint32_t* width, uint32_t* height) {
  return video_.Capture(rgb, width, height);
}

bool SdlBackends::SaveCapture(const char* path) {
  std::vector<uint8_t> rgb;
  uint32_t w = 0, h = 0;
  if (!CapturePresented(&rgb, &w, &h)) return false;
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%u %u\n255\n", w, h);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  return std::fclose(f) == 0 && written;
}

void SdlBackends::SetPresentObserver(SdlVideo::PresentObserver observer, void* context) {
  video_.SetPresentObserver(observer, context);
}

bool SdlBackends::SetDisplayLostHandler(int (*handler)(void* context), void* context) {
  if (std::strcmp(videoDriver(), "x11") != 0) return false;
  // SDL loads libX11 itself; RTLD_NOLOAD finds that copy and loads nothing.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return false;
  auto set = reinterpret_cast<SetXIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
  if (set == nullptr) {
    dlclose(x11);
    return false;
  }
  gLostContext.store(context);
  gLostHandler.store(handler);
  set(OnXIoError);
  // SDL keeps its own reference, so the library stays loaded.
  dlclose(x11);
  return true;
}

void SdlDebugOutput(const char* text) {
  std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
  std::fflush(stderr);
}

}  // namespace kinemor
