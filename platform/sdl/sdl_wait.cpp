// The main thread's wait in poll() on the X connection and a wake-up pipe.
#include "platform/sdl/sdl_wait.h"

#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kinemor {

SdlWaiter::SdlWaiter() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

SdlWaiter::~SdlWaiter() {
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
}

void SdlWaiter::Attach(SDL_Window* window) {
  ready_ = false;
  connection_ = -1;
  display_ = nullptr;
  readable_ = true;
  if (window == nullptr || pipe_[0] < 0) return;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) {
    ready_ = true;  // no window system: only our own wake-ups and signals
    return;
  }
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display != nullptr) {
    connection_ = ConnectionNumber(info.info.x11.display);
    display_ = info.info.x11.display;
    ready_ = connection_ >= 0;
  }
#endif
}

bool SdlWaiter::Wait(uint32_t ms) {
  pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {connection_, POLLIN, 0}};
  const nfds_t count = connection_ >= 0 ? 2 : 1;
  const int ready = poll(fds, count, static_cast<int>(ms));
  const bool signalled = ready < 0 && errno == EINTR;
  // An error or a signal counts as news: the next pump looks.
  if (ready < 0 || (count == 2 && fds[1].revents != 0)) readable_ = true;
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    // Emptied, then cleared: a wake-up from now on writes again. One that
    // comes in between writes nothing, but what it announced was handed over
    // before it, so the caller's look after this wait sees it.
    char bytes[64];
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    woken_.store(false);
  }
  // Looked at after the pipe was emptied: a signal that comes later writes
  // a byte of its own, which ends the next wait at once.
  return signalled_.exchange(false) || signalled;
}

bool SdlWaiter::PumpDue() const {
  if (connection_ < 0 || readable_) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (QLength(static_cast<Display*>(display_)) > 0) return true;
#endif
  return SDL_GetTicks() - lastPump_ >= kPumpIntervalMs;
}

void SdlWaiter::Pumped() {
  readable_ = false;
  lastPump_ = SDL_GetTicks();
}

void SdlWaiter::WakeForSignal() {
  signalled_.store(true);
  // Whatever woken_ says: the handler may have interrupted a Wait between
  // its emptying of the pipe and its clearing of the flag.
  const char byte = 1;
  if (pipe_[1] >= 0) (void)!write(pipe_[1], &byte, 1);
}

void SdlWaiter::Wake() {
  if (pipe_[1] < 0 || woken_.exchange(true)) return;
  const char byte = 1;
  if (write(pipe_[1], &byte, 1) != 1) woken_.store(false);
}

}  // namespace kinemor
