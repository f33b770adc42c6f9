// The front end on memory backends: device set-up and release, the key loop,
// the automatic pause and the failure exits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/front_end.h"
#include "platform/memory/memory_display.h"
#include "tests/support/memory_platform.h"
#include "tests/support/movie_files.h"

namespace kinemor::app {
namespace {

class Output {
 public:
  Output() : file_(open_memstream(&buffer_, &size_)) {}
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
    free(buffer_);
  }
  FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* file_;
};

class FrontEndTest : public ::testing::Test {
 protected:
  FrontEndTest() {
    platform.Install(&display, nullptr);
    fe.out = out.file();
    fe.err = err.file();
    // A movie that plays until it is stopped, and one that ends by itself.
    platform.files.AddFile("loop.mov", test::VideoMovie(30));
    platform.files.AddFile("short.mov", test::VideoMovie(5));
  }

  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "kinemor");
    args_ = args;
    std::vector<char*> argv;
    for (std::string& a : args_) argv.push_back(a.data());
    return RunFrontEnd(&fe, static_cast<int>(argv.size()), argv.data());
  }

  test::MemoryPlatform platform;
  MemoryDisplay display;
  FrontEnd fe;
  Output out, err;
  std::vector<std::string> args_;
};

TEST_F(FrontEndTest, MissingFileIsReportedOnceAndEverythingIsReleased) {
  EXPECT_EQ(Run({"-verbose", "nofile.mov"}), 0);
  const std::string text = out.Text();
  EXPECT_EQ(text,
            "Kinemor v1.50a - Qo/Qo2/KRN/CYN Player\n"
            "by the Kinemor developers, Kinemor 1997\n\n"
            "Number of Direct Draw Devices = 1 (using Device 1)\n"
            "Direct Draw Device:display(Primary Display Driver)\n\n"
            "Failed to start movie:nofile.mov (check filename?)\n"
            "0.00 seconds, 0 frames, 0.000000 fps\n");
  EXPECT_EQ(display.LiveObjects(), 0);
  EXPECT_EQ(platform.window.WindowsOpen(), 0);
  EXPECT_EQ(platform.window.LastTitle(), "Kinemor v1.50a");
}

TEST_F(FrontEndTest, DisplayFailuresExitWithStatusTwoAndOneLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    DisplayOp failing;
  };
  const Case cases[] = {
      {"device number out of range", {"-ddraw", "2", "short.mov"}, DisplayOp::kEnumerateDevices},
      {"device number zero", {"-ddraw", "0", "short.mov"}, DisplayOp::kEnumerateDevices},
      {"device refused", {"short.mov"}, DisplayOp::kCreateDevice},
      {"exclusive level refused", {"short.mov"}, DisplayOp::kSetCooperativeLevel},
      {"no primary surface", {"short.mov"}, DisplayOp::kCreateSurface},
      {"no back buffer", {"short.mov"}, DisplayOp::kGetAttachedSurface},
  };
  for (const Case& c : cases) {
    MemoryDisplay d;
    platform.Install(&d, nullptr);
    if (c.failing != DisplayOp::kEnumerateDevices) {
      DisplayFault fault;
      fault.op = c.failing;
      fault.times = -1;
      d.AddFault(fault);
    }
    FrontEnd local;
    Output o, e;
    local.out = o.file();
    local.err = e.file();
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "kinemor");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(RunFrontEnd(&local, static_cast<int>(argv.size()), argv.data()), 2) << c.what;
    const std::string message = e.Text();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << c.what << ": " << message;
    EXPECT_EQ(o.Text().find("Failed to start movie"), std::string::npos) << c.what;
    EXPECT_EQ(d.LiveObjects(), 0) << c.what;
  }
}

TEST_F(FrontEndTest, UsageEndsBeforeAnyDeviceIsOpened) {
  EXPECT_EQ(Run({"-h", "short.mov"}), 0);
  EXPECT_NE(out.Text().find("usage: kinemor [<options>] videofile\n"), std::string::npos);
  EXPECT_EQ(platform.window.WindowsCreated(), 0);
}

TEST_F(FrontEndTest, MovieThatEndsByItselfReturnsWithStatistics) {
  EXPECT_EQ(Run({"-verbose", "-noaudio", "short.mov"}), 0);
  EXPECT_EQ(fe.desc.playState.load(), PLAY_CLOSED);
  EXPECT_GE(fe.desc.frameCount, 5);
  EXPECT_NE(out.Text().find(" frames, "), std::string::npos);
  EXPECT_EQ(display.LiveObjects(), 0);
  EXPECT_EQ(platform.threads.ThreadsRunning(), 0);
  // Full-screen: the cursor is hidden.
  ASSERT_FALSE(platform.window.CursorCalls().empty());
  EXPECT_FALSE(platform.window.CursorCalls().front());
}

TEST_F(FrontEndTest, EightBitsAskedForAnotherCodecPlayAtSixteenWithOneLine) {
  EXPECT_EQ(Run({"-8", "-noaudio", "short.mov"}), 0);  // a BLW movie
  const std::string line = "kinemor: 8-bit output is for KRN movies; playing at 16 bits\n";
  EXPECT_EQ(err.Text(), line);
  int32_t modes = 0;
  for (const DisplayCall& call : display.Calls()) {
    if (call.op != DisplayOp::kSetDisplayMode) continue;
    EXPECT_EQ(call.flags, 16u);  // the depth asked for
    ++modes;
  }
  EXPECT_EQ(modes, 1);
  EXPECT_EQ(fe.desc.bitsPerPixel, 16);
}

TEST_F(FrontEndTest, EscapeWhilePausedStopsAndEnds) {
  platform.window.QueueKey(VK_SHIFT, 100);
  platform.window.QueueKey(VK_ESCAPE, 200);
  EXPECT_EQ(Run({"-loop", "loop.mov"}), 0);
  EXPECT_EQ(fe.desc.playState.load(), PLAY_CLOSED);
  EXPECT_EQ(platform.window.EventsLeft(), 0);
  EXPECT_EQ(platform.threads.ThreadsRunning(), 0);
}

TEST_F(FrontEndTest, SpaceRestartsWithTheGammaTheKeysSet) {
  platform.window.QueueKey(VK_ADD, 100);
  platform.window.QueueKey(VK_SPACE, 200);
  platform.window.QueueKey(VK_ESCAPE, 400);
  EXPECT_EQ(Run({"-loop", "-noaudio", "loop.mov"}), 0);
  EXPECT_EQ(fe.settings.gamma, 110);
  EXPECT_EQ(fe.desc.gamma, 110);  // the fresh descriptor of the second start
  // Two starts: each has its playback and sound feeder threads.
  EXPECT_EQ(platform.threads.ThreadsStarted(), 4);
}

TEST_F(FrontEndTest, GammaDownStopsAtZero) {
  platform.window.QueueKey(VK_SUBTRACT, 100);
  platform.window.QueueKey(VK_SUBTRACT, 130);
  platform.window.QueueKey(VK_ESCAPE, 300);
  EXPECT_EQ(Run({"-loop", "-gamma", "5", "loop.mov"}), 0);
  EXPECT_EQ(fe.settings.gamma, 0);
}

TEST_F(FrontEndTest, ClosingTheWindowStopsTheMovieAndEndsNormally) {
  platform.window.QueueEvent(WindowEvent{EventKind::kClose, 0, 0}, 100);
  EXPECT_EQ(Run({"-loop", "loop.mov"}), 0);
  EXPECT_EQ(fe.desc.playState.load(), PLAY_CLOSED);
  ASSERT_EQ(platform.window.Posted().size(), 1u);
  EXPECT_EQ(platform.window.Posted()[0].kind, EventKind::kQuit);
}

// Waits (real time, bounded) until the playback loop sits in its paused wait,
// which sleeps 20 ms at a time, so that a resume cannot meet the loop's own
// brief exchange at the top of the pass that first sees the pause.
void WaitForPausedLoop(MemoryThreadSystem& threads) {
  const int32_t before = threads.SleepCalls(20);
  for (int i = 0; i < 5000 && threads.SleepCalls(20) <= before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The loop's own exchanges show other states for a moment; waits (real time,
// bounded) until the state reads as wanted.
bool WaitForState(const MovieDesc& desc, int32_t wanted) {
  for (int i = 0; i < 5000; ++i) {
    if (desc.playState.load() == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(FrontEndTest, LosingTheForegroundPausesOnlyAPlayingMovie) {
  FillMovieDesc(fe.settings, DisplayObjects{}, &fe.desc);
  fe.desc.flags &= ~(MOVIE_AUDIO | MOVIE_PRIMARY | MOVIE_PROBE_YUV);
  fe.desc.flags |= MOVIE_LOOP;
  fe.movie = MovieOpen("loop.mov", nullptr, &fe.desc);
  ASSERT_NE(fe.movie, nullptr);

  PlayerWindowProc(&fe, WindowEvent{EventKind::kActivate, 0, 0});
  EXPECT_EQ(fe.deactivationPause, 1);
  WaitForPausedLoop(platform.threads);
  EXPECT_EQ(fe.desc.playState.load(), PLAY_PAUSED);
  PlayerWindowProc(&fe, WindowEvent{EventKind::kActivate, 0, 1});
  EXPECT_EQ(fe.deactivationPause, 0);
  EXPECT_TRUE(WaitForState(fe.desc, PLAY_PLAYING));

  // Paused by the user: the focus change leaves it paused.
  ASSERT_EQ(MovieTogglePause(fe.movie), 1);
  WaitForPausedLoop(platform.threads);
  PlayerWindowProc(&fe, WindowEvent{EventKind::kActivate, 0, 0});
  EXPECT_EQ(fe.deactivationPause, 0);
  PlayerWindowProc(&fe, WindowEvent{EventKind::kActivate, 0, 1});
  EXPECT_EQ(fe.desc.playState.load(), PLAY_PAUSED);
  MovieStop(fe.movie);
  EXPECT_EQ(fe.desc.playState.load(), PLAY_CLOSED);
}

}  // namespace
}  // namespace kinemor::app

namespace kinemor::app {
namespace {

TEST_F(FrontEndTest, WindowedPlaysThroughTheWindowsFlipChain) {
  EXPECT_EQ(Run({"-window", "-noaudio", "short.mov"}), 0);
  EXPECT_FALSE(platform.window.LastFullScreen());
  EXPECT_TRUE(platform.window.CursorCalls().empty());
  bool normalLevel = false;
  for (const DisplayCall& call : display.Calls()) {
    if (call.op == DisplayOp::kSetCooperativeLevel) normalLevel = call.flags == DDSCL_NORMAL;
  }
  EXPECT_TRUE(normalLevel);
  EXPECT_NE(fe.desc.flags & MOVIE_BACK_BUFFER, 0u);
  EXPECT_EQ(fe.desc.flags & MOVIE_PRIMARY, 0u);
  EXPECT_EQ(display.LiveObjects(), 0);
}

}  // namespace
}  // namespace kinemor::app
