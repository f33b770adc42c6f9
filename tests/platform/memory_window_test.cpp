// Scripted window service: events become due on the test's clock.
#include "platform/memory/memory_window.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_thread.h"

namespace kinemor {
namespace {

TEST(MemoryWindowTest, EventsArriveWhenDueInOrder) {
  MemoryThreadSystem clock;
  // Built after the clock it points to, and so destroyed before it.
  MemoryWindowSystem window(&clock);
  // Queued first but due at 100 ms, so the two events queued without a delay overtake it.
  window.QueueKey(VK_SHIFT, 100);
  window.QueueKey(VK_ESCAPE);
  window.QueueActivate(false);
  WindowEvent e;
  EXPECT_EQ(window.PeekEvent(), 1);
  ASSERT_TRUE(window.GetEvent(&e, 0));
  EXPECT_EQ(e.kind, EventKind::kKeyDown);
  EXPECT_EQ(e.key, VK_ESCAPE);
  ASSERT_TRUE(window.GetEvent(&e, 0));
  EXPECT_EQ(e.kind, EventKind::kActivate);
  EXPECT_EQ(e.active, 0);
  // Shift is not due yet: a wait of 30 ms moves the clock, not far enough.
  EXPECT_EQ(window.PeekEvent(), 0);
  // A wait that finds nothing still moves the test's clock by its full 30 ms; the 70 ms added
  // below bring it to 100, when Shift is due.
  EXPECT_FALSE(window.GetEvent(&e, 30));
  EXPECT_EQ(clock.TickMs(), 30u);
  clock.AdvanceMs(70);
  ASSERT_TRUE(window.GetEvent(&e, 0));
  EXPECT_EQ(e.key, VK_SHIFT);
  EXPECT_EQ(window.Taken().size(), 3u);
  EXPECT_EQ(window.EventsLeft(), 0);
}

TEST(MemoryWindowTest, PostedEventsAreDueAtOnce) {
  MemoryThreadSystem clock;
  MemoryWindowSystem window(&clock);
  window.QueueKey(VK_SPACE, 50);
  WindowEvent quit;
  quit.kind = EventKind::kQuit;
  // The key is due only at 50 ms and the clock stands still, so the posted quit is taken first and
  // the key is the one event left.
  window.PostEvent(quit);
  WindowEvent e;
  ASSERT_TRUE(window.GetEvent(&e, 0));
  EXPECT_EQ(e.kind, EventKind::kQuit);
  EXPECT_EQ(window.Posted().size(), 1u);
  EXPECT_EQ(window.EventsLeft(), 1);
}

TEST(MemoryWindowTest, RecordsWindowAndCursor) {
  MemoryWindowSystem window;
  WindowHandle w = window.CreatePlayerWindow("Kinemor", true);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(window.LastTitle(), "Kinemor");
  EXPECT_TRUE(window.LastFullScreen());
  window.ShowCursor(false);
  window.ShowCursor(true);
  // The calls are kept in order, so hiding and then showing reads false, true.
  EXPECT_EQ(window.CursorCalls(), (std::vector<bool>{false, true}));
  window.DestroyWindow(w);
  EXPECT_EQ(window.WindowsOpen(), 0);
  // From here on creation fails and returns null.
  window.SetFailCreate(true);
  EXPECT_EQ(window.CreatePlayerWindow("x", false), nullptr);
  int32_t width = 0, height = 0;
  window.SetScreenSize(800, 600);
  window.ScreenSize(&width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
}

}  // namespace
}  // namespace kinemor
