// Window and event service: the player window, its key and activation events.
//
// Events are those of the player's message queue: key-down with a virtual-key
// code, activation changes, the close request and the quit message. The
// front end looks at the queue without waiting and takes one event at a time.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kinemor {

// Virtual-key codes.
constexpr int32_t VK_SHIFT = 0x10;
constexpr int32_t VK_ESCAPE = 0x1B;
constexpr int32_t VK_SPACE = 0x20;
constexpr int32_t VK_ADD = 0x6B;
constexpr int32_t VK_SUBTRACT = 0x6D;

enum class EventKind {
  kNone,
  kKeyDown,       // key: virtual-key code
  kActivate,      // active: 1 the player came to the foreground, 0 lost it
  kClose,         // the user asked to close the window
  kQuit,          // the quit message
  kPaint,
};

struct WindowEvent {
  EventKind kind = EventKind::kNone;
  int32_t key = 0;
  int32_t active = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Creates the player window with the given title, the size of the screen;
  // null on failure.
  virtual WindowHandle CreatePlayerWindow(const char* title, bool fullScreen) = 0;
  virtual void DestroyWindow(WindowHandle window) = 0;
  // 1 when an event is waiting (not removed), else 0.
  virtual int32_t PeekEvent() = 0;
  // Takes the next event, waiting up to timeoutMs for one (0: no wait); false
  // when none arrived (a backend may also return sooner at a signal).
  virtual bool GetEvent(WindowEvent* event, uint32_t timeoutMs) = 0;
  // Adds an event to the queue (the quit message after a close, say).
  virtual void PostEvent(const WindowEvent& event) = 0;
  virtual void ShowCursor(bool show) = 0;
  // Width and height of the screen in pixels.
  virtual void ScreenSize(int32_t* width, int32_t* height) = 0;
};

}  // namespace kinemor
