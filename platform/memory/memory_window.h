// Window service for tests: a scripted event queue and a record of what the
// front end asked of the window (creation, cursor, destruction).
//
// Events are queued with the tick at which they become due (0: at once);
// PeekEvent and GetEvent see only due events, oldest due first, using the
// clock of the given thread service (without one every event is due). A
// GetEvent that finds nothing due sleeps through that service for its timeout
// and looks once more, so a virtual clock moves while the front end waits.
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/window.h"

namespace kinemor {

class MemoryWindowSystem : public WindowSystem {
 public:
  explicit MemoryWindowSystem(ThreadSystem* clock = nullptr) : clock_(clock) {}

  WindowHandle CreatePlayerWindow(const char* title, bool fullScreen) override;
  void DestroyWindow(WindowHandle window) override;
  int32_t PeekEvent() override;
  bool GetEvent(WindowEvent* event, uint32_t timeoutMs) override;
  void PostEvent(const WindowEvent& event) override;
  void ShowCursor(bool show) override;
  void ScreenSize(int32_t* width, int32_t* height) override;

  // ---- script ---------------------------------------------------------------
  void QueueEvent(const WindowEvent& event, uint32_t dueTickMs = 0);
  void QueueKey(int32_t virtualKey, uint32_t dueTickMs = 0);
  void QueueActivate(bool active, uint32_t dueTickMs = 0);
  void SetFailCreate(bool fail);
  void SetScreenSize(int32_t width, int32_t height);

  // ---- records ---------------------------------------------------------------
  int32_t WindowsCreated() const;
  int32_t WindowsOpen() const;  // created and not destroyed
  std::string LastTitle() const;
  bool LastFullScreen() const;
  std::vector<bool> CursorCalls() const;    // the argument of every ShowCursor
  std::vector<WindowEvent> Taken() const;   // every event GetEvent handed out
  std::vector<WindowEvent> Posted() const;  // every event PostEvent received
  int32_t EventsLeft() const;               // queued, due or not

 private:
  struct Pending {
    WindowEvent event;
    uint32_t due;
    uint64_t order;
  };
  // Index of the event to deliver now, or -1. Called with mutex_ held.
  int32_t NextDue() const;

  ThreadSystem* clock_;
  mutable std::mutex mutex_;
  std::vector<Pending> queue_;
  uint64_t nextOrder_ = 0;
  bool failCreate_ = false;
  int32_t screenWidth_ = 640, screenHeight_ = 480;
  int32_t created_ = 0, destroyed_ = 0;
  std::string lastTitle_;
  bool lastFullScreen_ = false;
  std::vector<bool> cursor_;
  std::vector<WindowEvent> taken_;
  std::vector<WindowEvent> posted_;
};

}  // namespace kinemor
