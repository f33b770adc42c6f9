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
  // True when Wait may be used; otherwise the caller waits in SDL. Any
  // thread: while it is true, the main thread waits only in Wait, which Wake
  // ends without an SDL event.
  bool ready() const { return ready_.load(std::memory_order_relaxed); }
  // Main thread: sleeps until Wake, data on the window system's connection,
  // a signal or ms milliseconds. Call after pumping SDL's events, which also
  // sends what the connection still buffers. True when a signal ended it.
  bool Wait(uint32_t ms);
  // Any thread: ends the current or next Wait.
  void Wake();
  // Async-signal-safe (a signal handler may call it): ends the current or
  // next Wait as a signal would, so that a signal that came while the main
  // thread was not yet in its wait ends that wait too.
  void WakeForSignal();

  // Main thread: whether a pump of SDL's events may find news from the window
  // system that no presentation brought (a pump costs a round of reads of the
  // connection): data came on the connection during the last Wait, Xlib holds
  // events that an X call read, or kPumpIntervalMs passed since the last pump
  // (SDL's own periodic work). Always true without a connection.
  bool PumpDue() const;
  // Main thread: SDL's events were just pumped.
  void Pumped();

  static constexpr uint32_t kPumpIntervalMs = 100;

 private:
  int pipe_[2] = {-1, -1};
  int connection_ = -1;  // the X server connection, or -1
  void* display_ = nullptr;  // its Xlib display
  bool readable_ = true;     // the connection had data at the last Wait
  uint32_t lastPump_ = 0;    // SDL_GetTicks of the last pump
  std::atomic<bool> ready_{false};
  std::atomic<bool> woken_{false};  // a byte is in the pipe
  std::atomic<bool> signalled_{false};  // WakeForSignal since the last Wait
  static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
};

}  // namespace kinemor
