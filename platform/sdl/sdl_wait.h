// Waiting on the main thread for the window system or a wake-up from another
// thread, without SDL's own event wait.
//
// SDL's wait costs a round of X calls every time it starts (a flush and
// several reads of the connection), a wake-up from another thread is an X
// message sent to ourselves through the server, and on drivers without a
// real wait (the dummy) it wakes every millisecond to look. The player's
// main thread instead sleeps in poll() on the X connection and a pipe that
// the other threads write a byte to.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

namespace kinemor {

class SdlWaiter {
 public:
  SdlWaiter();
  ~SdlWaiter();
  SdlWaiter(const SdlWaiter&) = delete;
  SdlWaiter& operator=(const SdlWaiter&) = delete;

  // Main thread, once the window exists: learns how to wait for the window
  // system (X11: its connection; the dummy and offscreen drivers: nothing
  // comes from outside). Null: forgets it.
  void Attach(SDL_Window* window);
  // True when Wait may be used; otherwise the caller waits in SDL.
  bool ready() const { return ready_; }
  // Main thread: sleeps until Wake, data on the window system's connection,
  // a signal or ms milliseconds. Call after pumping SDL's events, which also
  // sends what the connection still buffers.
  void Wait(uint32_t ms);
  // Any thread: ends the current or next Wait.
  void Wake();

 private:
  int pipe_[2] = {-1, -1};
  int connection_ = -1;  // the X server connection, or -1
  bool ready_ = false;
  std::atomic<bool> woken_{false};  // a byte is in the pipe
};

}  // namespace kinemor
