// Chooses and installs the player's platform backends: SDL2 when it was built
// and can start, else headless backends.
#include "app/player_platform.h"

#include <new>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/front_end.h"
#include "app/interrupt.h"

#include "platform/memory/memory_display.h"
#include "platform/memory/memory_window.h"
#include "platform/platform.h"
#include "platform/posix/posix_file.h"
#include "platform/posix/posix_thread.h"
#ifdef KINEMOR_HAVE_SDL
#include "platform/sdl/sdl_backends.h"
#endif

namespace kinemor::app {
namespace {

void DebugLine(const char* text) { std::fprintf(stderr, "%s\n", text); }

#ifdef KINEMOR_HAVE_SDL
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}
#endif

#ifdef KINEMOR_HAVE_SDL
// The play loop's wait where the window system ends it for the movie's end
// and an interrupt (the signal handler ends the wait also when the signal
// came while the main thread was between two waits): a bound only.
constexpr uint32_t kWokenLoopWaitMs = 1000;

// The engine's threads as the SDL player starts them. They leave the
// interrupt signals to the main thread, as SDL's own threads do, so that a
// signal ends the main thread's wait in poll(); and a thread's end posts an
// empty event, which ends that wait too, so that the play loop sees a closed
// movie at once without looking every few milliseconds.
class WakingThreads final : public ThreadSystem {
 public:
  WakingThreads(ThreadSystem* threads, WindowSystem* window) : threads_(threads), window_(window) {}

  ThreadHandle StartThread(ThreadRoutine routine, void* argument) override {
    auto* start = new (std::nothrow) Start{routine, argument, window_};
    if (start == nullptr) return nullptr;
    BlockInterruptSignals(true);
    ThreadHandle thread = threads_->StartThread(Run, start);
    BlockInterruptSignals(false);
    if (thread == nullptr) delete start;
    return thread;
  }
  Result SetThreadPriority(ThreadHandle thread, int32_t priority) override {
    return threads_->SetThreadPriority(thread, priority);
  }
  void JoinThread(ThreadHandle thread) override { threads_->JoinThread(thread); }
  void Sleep(uint32_t ms) override { threads_->Sleep(ms); }
  uint32_t TickMs() override { return threads_->TickMs(); }

 private:
  struct Start {
    ThreadRoutine routine;
    void* argument;
    WindowSystem* window;
  };

  static void Run(void* raw) {
    const Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.routine(start.argument);
    start.window->PostEvent(WindowEvent{EventKind::kNone, 0, 0});
  }

  ThreadSystem* threads_;
  WindowSystem* window_;
};
#endif

}  // namespace

struct PlayerPlatform::Backends {
  PosixFileSystem files;
  PosixThreadSystem threads;
#ifdef KINEMOR_HAVE_SDL
  std::unique_ptr<SdlBackends> sdl;
  std::unique_ptr<WakingThreads> wakingThreads;
  bool windowWaitWakes = false;
  // Test hook: the presentation to save, and where (KINEMOR_CAPTURE_PPM).
  uint64_t captureAt = 0;
  std::string capturePath;
#endif
  // Headless: a display in memory, no sound device (the engine keeps time
  // with its simulated clock) and a window that never sends an event.
  std::unique_ptr<MemoryDisplay> display;
  std::unique_ptr<MemoryWindowSystem> window;
};

PlayerPlatform::PlayerPlatform() = default;
PlayerPlatform::~PlayerPlatform() {
#ifdef KINEMOR_HAVE_SDL
  if (backends_ != nullptr && backends_->windowWaitWakes) SetInterruptWake(nullptr, nullptr);
#endif
  SetPlatform(Platform{});
  delete backends_;
}

bool PlayerPlatform::Install() {
  backends_ = new Backends;
  Backends* b = backends_;
#ifdef KINEMOR_HAVE_SDL
  std::string error;
  b->sdl = SdlBackends::Create(SdlDisplayOptions{}, &error);
  if (b->sdl != nullptr) {
    const char* driver = b->sdl->videoDriver();
    if (!EnvSet("SDL_VIDEODRIVER") &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      std::fprintf(stderr, "kinemor: no display found; playing without a picture (%s)\n", driver);
    }
    if (EnvSet("KINEMOR_CAPTURE_PPM")) {
      // For end-to-end tests: save presentation number KINEMOR_CAPTURE_AT
      // (default 30) as a PPM picture.
      b->capturePath = std::getenv("KINEMOR_CAPTURE_PPM");
      b->captureAt = EnvSet("KINEMOR_CAPTURE_AT")
                         ? std::strtoull(std::getenv("KINEMOR_CAPTURE_AT"), nullptr, 10)
                         : 30;
      b->sdl->SetPresentObserver(
          [](void* context, uint64_t number) {
            auto* backends = static_cast<Backends*>(context);
            if (number == backends->captureAt) {
              backends->sdl->SaveCapture(backends->capturePath.c_str());
            }
          },
          b);
    }
    Platform p = b->sdl->MakePlatform(&b->files, &b->threads);
    // The window system's own wait (SdlWaiter) serves these drivers.
    b->windowWaitWakes = p.window != nullptr && (std::strcmp(driver, "x11") == 0 ||
                                                 std::strcmp(driver, "dummy") == 0 ||
                                                 std::strcmp(driver, "offscreen") == 0);
    if (b->windowWaitWakes) {
      b->wakingThreads = std::make_unique<WakingThreads>(&b->threads, p.window);
      p.threads = b->wakingThreads.get();
      SetInterruptWake([](void* sdl) { static_cast<SdlBackends*>(sdl)->WakeForSignal(); },
                       b->sdl.get());
    }
    SetPlatform(p);
    return true;
  }
  std::fprintf(stderr, "kinemor: no display found (%s); playing without a picture\n",
               error.c_str());
#endif
  Platform p;
  p.files = &b->files;
  p.threads = &b->threads;
  p.debugOutput = DebugLine;
  // Kept no records: they would grow by a picture a flip for as long as the movie plays.
  MemoryDisplayConfig config;
  config.keepRecords = false;
  b->display = std::make_unique<MemoryDisplay>(config);
  b->window = std::make_unique<MemoryWindowSystem>(&b->threads);
  p.display = b->display.get();
  p.window = b->window.get();
  SetPlatform(p);
  return true;
}

uint32_t PlayerPlatform::loopWaitMs() const {
#ifdef KINEMOR_HAVE_SDL
  if (backends_ != nullptr && backends_->windowWaitWakes) return kWokenLoopWaitMs;
#endif
  return kLoopWaitMs;
}

void PlayerPlatform::OnDisplayLost(int (*handler)(void* context), void* context) {
#ifdef KINEMOR_HAVE_SDL
  if (backends_ != nullptr && backends_->sdl != nullptr) {
    backends_->sdl->SetDisplayLostHandler(handler, context);
  }
#else
  (void)handler;
  (void)context;
#endif
}

}  // namespace kinemor::app
