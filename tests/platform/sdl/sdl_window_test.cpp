/*
 * Tests the SDL window backend: key translation, the event queue, waiting with a time-out, and
 * start-up's effect on the environment. The window tests share a fixture that starts the backends
 * headless, opens one player window and empties the queue. A test then feeds in raw SDL events, or
 * posts WindowEvents from a second thread, and reads the results back through GetEvent. Order
 * matters throughout, since each GetEvent takes one event and a final call that returns false
 * shows nothing was left over.
 */
#ifdef KINEMOR_HAVE_SDL

#include "platform/sdl/sdl_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/sdl/sdl_keys.h"
#include "tests/platform/sdl/sdl_test_env.h"

namespace kinemor {
namespace {

TEST(SdlKeys, MapsThePlayersKeysToTheirVirtualKeyCodes) {
  struct Case {
    SDL_Keycode key;
    int32_t code;
  };
  // Several SDL keys may share one code, as both shifts do. F1 is 0x70 and F12 eleven further on
  // at 0x7B; F13 is expected to give 0, the value for a key without a code.
  const Case cases[] = {
      {SDLK_LSHIFT, VK_SHIFT},
      {SDLK_RSHIFT, VK_SHIFT},
      {SDLK_ESCAPE, VK_ESCAPE},
      {SDLK_SPACE, VK_SPACE},
      {SDLK_KP_PLUS, VK_ADD},
      {SDLK_KP_MINUS, VK_SUBTRACT},
      {SDLK_EQUALS, VK_ADD},
      {SDLK_PLUS, VK_ADD},  // main row: + / = and -
      {SDLK_MINUS, VK_SUBTRACT},
      {SDLK_RETURN, 0x0D},
      {SDLK_a, 'A'},
      {SDLK_z, 'Z'},
      {SDLK_0, '0'},
      {SDLK_9, '9'},
      {SDLK_F1, 0x70},
      {SDLK_F12, 0x7B},
      {SDLK_KP_0, 0x60},
      {SDLK_LEFT, 0x25},
      {SDLK_F13, 0},
      {SDLK_CAPSLOCK, 0},  // no code: no event
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOf(c.key), c.code) << SDL_GetKeyName(c.key);
}

class SdlWindowTest : public ::testing::Test {
 protected:
  // Draining last removes whatever opening the window queued, so the first event a test reads is
  // one it caused.
  void SetUp() override {
    sdl_ = sdltest::StartHeadless();
    ASSERT_NE(sdl_, nullptr);
    ws_ = sdl_->window();
    window_ = ws_->CreatePlayerWindow("Kinemor v1.50a", true);
    ASSERT_NE(window_, nullptr);
    sdltest::DrainEvents(ws_);
  }
  // Runs even when SetUp failed part-way; window_ is then still null and ws_ is not touched. The
  // window goes while sdl_, which supplied ws_, is still alive.
  void TearDown() override {
    if (window_ != nullptr) ws_->DestroyWindow(window_);
  }

  // SDL_PushEvent returns 1 only when the event was queued. A failed ASSERT here leaves just this
  // helper, and the test body carries on.
  void PushKey(SDL_Keycode key, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window_));
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void PushWindowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window_));
    e.window.event = what;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  std::unique_ptr<SdlBackends> sdl_;
  WindowSystem* ws_ = nullptr;
  WindowHandle window_ = nullptr;
};

TEST_F(SdlWindowTest, OneWindowWithTheTitleGiven) {
  EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(window_)), "Kinemor v1.50a");
  // SDL's desktop fullscreen flag includes this bit, so either kind of fullscreen passes.
  EXPECT_NE(SDL_GetWindowFlags(static_cast<SDL_Window*>(window_)) & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(ws_->CreatePlayerWindow("second", true), nullptr);
  int32_t w = 0, h = 0;
  ws_->ScreenSize(&w, &h);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  ws_->ShowCursor(false);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  ws_->ShowCursor(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(SdlWindowTest, KeyPressesArriveInOrderRepeatsIncluded) {
  PushKey(SDLK_LSHIFT, false);
  PushKey(SDLK_LSHIFT, true);
  PushKey(SDLK_CAPSLOCK, false);  // no code: dropped
  PushKey(SDLK_EQUALS, false);
  // Three deliverable events wait, yet the answer is 1: it tells that something is there, not how
  // many, and takes nothing.
  EXPECT_EQ(ws_->PeekEvent(), 1);
  const int32_t want[] = {VK_SHIFT, VK_SHIFT, VK_ADD};
  for (int32_t code : want) {
    WindowEvent e;
    ASSERT_TRUE(ws_->GetEvent(&e, 0));
    EXPECT_EQ(e.kind, EventKind::kKeyDown);
    EXPECT_EQ(e.key, code);
  }
  WindowEvent e;
  EXPECT_FALSE(ws_->GetEvent(&e, 0));
  EXPECT_EQ(ws_->PeekEvent(), 0);
}

TEST_F(SdlWindowTest, FocusChangesAndOneCloseForTheCloseButton) {
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  SDL_Event quit{};
  quit.type = SDL_QUIT;  // SDL follows the last window's close with a quit
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  WindowEvent e;
  ASSERT_TRUE(ws_->GetEvent(&e, 0));
  EXPECT_EQ(e.kind, EventKind::kActivate);
  EXPECT_EQ(e.active, 0);
  ASSERT_TRUE(ws_->GetEvent(&e, 0));
  EXPECT_EQ(e.kind, EventKind::kActivate);
  EXPECT_EQ(e.active, 1);
  ASSERT_TRUE(ws_->GetEvent(&e, 0));
  EXPECT_EQ(e.kind, EventKind::kClose);
  // The quit pushed after the close must not turn up as a second kClose. The next test shows that
  // a quit on its own does give one.
  EXPECT_FALSE(ws_->GetEvent(&e, 0));
}

TEST_F(SdlWindowTest, AnInterruptAsksToClose) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  WindowEvent e;
  ASSERT_TRUE(ws_->GetEvent(&e, 0));
  EXPECT_EQ(e.kind, EventKind::kClose);
}

TEST_F(SdlWindowTest, PostedEventsFromAnotherThreadWakeTheWait) {
  std::atomic<bool> waiting{false};
  std::thread poster([&] {
    while (!waiting) std::this_thread::yield();
    SDL_Delay(20);
    ws_->PostEvent(WindowEvent{EventKind::kQuit, 0, 0});
  });
  waiting = true;
  WindowEvent e;
  bool got = false;
  // The wait ends with the posted event, long before the time-out.
  const Uint32 start = SDL_GetTicks();
  got = ws_->GetEvent(&e, 10000);
  // Joined before the ASSERT, which returns from the test on failure: destroying a thread that is
  // still joinable would terminate the program.
  poster.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(e.kind, EventKind::kQuit);
  // Half the 10000 ms time-out, so a slow machine passes but a wait that ran to its end does not.
  EXPECT_LT(SDL_GetTicks() - start, 5000u);
}

TEST_F(SdlWindowTest, EveryLaterPostWakesTheWaitAgain) {
  // Each wake-up after the first must still end a wait: none may be left
  // marked as sent with nothing to wake on.
  for (int round = 0; round < 5; ++round) {
    std::atomic<bool> waiting{false};
    std::thread poster([&] {
      while (!waiting) std::this_thread::yield();
      SDL_Delay(5);
      ws_->PostEvent(WindowEvent{EventKind::kKeyDown, VK_ESCAPE, 0});
    });
    waiting = true;
    WindowEvent e;
    const Uint32 start = SDL_GetTicks();
    const bool got = ws_->GetEvent(&e, 10000);
    poster.join();
    ASSERT_TRUE(got) << round;
    EXPECT_EQ(e.key, VK_ESCAPE);
    EXPECT_LT(SDL_GetTicks() - start, 5000u) << round;
    // One post must give exactly one event; a leftover would satisfy the next round's wait without
    // any wake-up.
    EXPECT_FALSE(ws_->GetEvent(&e, 0));
  }
}

TEST_F(SdlWindowTest, WaitsNoLongerThanAskedWhenNothingComes) {
  WindowEvent e;
  const Uint32 start = SDL_GetTicks();
  EXPECT_FALSE(ws_->GetEvent(&e, 30));
  EXPECT_GE(SDL_GetTicks() - start, 30u);
}

// Start-up changes the environment of SDL_Init only (an empty Compose table,
// no D-Bus autolaunch): the caller's values are left as they were, set or not.
TEST(SdlBackendsStart, LeavesTheEnvironmentAsItWas) {
  for (const char* name : {"XCOMPOSEFILE", "DBUS_SESSION_BUS_ADDRESS"}) {
    const char* original = std::getenv(name);
    // Copied because setenv and unsetenv below may invalidate the pointer getenv returned.
    // Afterwards original is only compared with null.
    const std::string kept = original != nullptr ? original : "";
    // Null stands for an unset variable. The cast gives both elements one type, which the braced
    // list needs.
    for (const char* before : {static_cast<const char*>(nullptr), "unix:path=/tmp/mine"}) {
      SCOPED_TRACE(name);
      if (before != nullptr) {
        setenv(name, before, 1);
      } else {
        unsetenv(name);
      }
      std::unique_ptr<SdlBackends> sdl = sdltest::StartHeadless();
      ASSERT_NE(sdl, nullptr);
      const char* after = std::getenv(name);
      // Unset must stay unset: a variable left behind with an empty value would fail here.
      if (before == nullptr) {
        EXPECT_EQ(after, nullptr);
      } else {
        ASSERT_NE(after, nullptr);
        EXPECT_STREQ(after, before);
      }
    }
    if (original != nullptr) {
      setenv(name, kept.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

}  // namespace
}  // namespace kinemor

#endif  // KINEMOR_HAVE_SDL
