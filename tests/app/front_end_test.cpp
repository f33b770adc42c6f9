// The front end on memory backends: device set-up and release, the key loop,
// the automatic pause and the failure exits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "app/front_end.h"
#include "app/interrupt.h"
#include "platform/memory/memory_display.h"
#include "tests/support/endless_file.h"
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

// Runs the front end on the installed platform with the arguments after the
// program's name.
int RunArgs(FrontEnd* fe, std::vector<std::string> args) {
  args.insert(args.begin(), "kinemor");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return RunFrontEnd(fe, static_cast<int>(argv.size()), argv.data());
}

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

  // The looping movie, started straight through the engine, without sound.
  bool StartLoopingMovie() {
    FillMovieDesc(fe.settings, DisplayObjects{}, &fe.desc);
    fe.desc.flags &= ~(MOVIE_AUDIO | MOVIE_PRIMARY | MOVIE_PROBE_YUV);
    fe.desc.flags |= MOVIE_LOOP;
    fe.movie = MovieOpen("loop.mov", nullptr, &fe.desc);
    return fe.movie != nullptr;
  }

  // fe keeps pointers into the arguments: they live as long as the test.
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
  EXPECT_EQ(Run({"-verbose", "nofile.mov"}), kExitNoMovie);
  const std::string text = out.Text();
  EXPECT_EQ(text,
            "Kinemor v1.50a - Qo/Qo2/KRN/CYN Player\n"
            "by the Kinemor developers, Kinemor 1997\n\n"
            "Number of Direct Draw Devices = 1 (using Device 1)\n"
            "Direct Draw Device:display(Primary Display Driver)\n\n"
            "Failed to start movie:nofile.mov (check filename?)\n"
            "0.00 seconds, 0 frames, 0.000000 fps\n"
            "Display: 640x480x16, full screen, output none\n"
            "Frames: 0 shown, 0 dropped\n");
  EXPECT_EQ(display.LiveObjects(), 0);
  EXPECT_EQ(platform.window.WindowsOpen(), 0);
  EXPECT_EQ(platform.window.LastTitle(), "nofile.mov - Kinemor v1.50a");
}

TEST_F(FrontEndTest, NotAMovieFailsWithStatusOne) {
  platform.files.AddFile("zeros.bin", std::vector<uint8_t>(100000, 0));
  EXPECT_EQ(Run({"zeros.bin"}), kExitNoMovie);
  EXPECT_NE(out.Text().find("Failed to start movie:zeros.bin (check filename?)\n"),
            std::string::npos);
  EXPECT_EQ(platform.threads.ThreadsStarted(), 0);
  EXPECT_EQ(display.LiveObjects(), 0);
}

TEST_F(FrontEndTest, WindowTitleNamesTheMovieFile) {
  struct Case {
    const char* path;
    const char* title;
  };
  const Case cases[] = {
      {"intro.krn", "intro.krn - Kinemor v1.50a"},
      {"/srv/movies/intro.krn", "intro.krn - Kinemor v1.50a"},
      {"folder/", "folder/ - Kinemor v1.50a"},
      {"caf\xc3\xa9.krn", "caf\xc3\xa9.krn - Kinemor v1.50a"},     // UTF-8 kept
      {"bad\xff\xc3.krn", "bad??.krn - Kinemor v1.50a"},          // not UTF-8
      {"a\tb\xed\xa0\x80", "a?b??? - Kinemor v1.50a"},           // control, surrogate
      {"\xf0\x9f\x8e\xac", "\xf0\x9f\x8e\xac - Kinemor v1.50a"},  // four bytes
  };
  for (const Case& c : cases) EXPECT_EQ(WindowTitle(c.path), c.title) << c.path;
  EXPECT_EQ(WindowTitle(nullptr), "Kinemor v1.50a");
}

TEST_F(FrontEndTest, DisplayFailuresExitWithStatusTwoAndOneLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    DisplayOp failing;
  };
  const Case cases[] = {
      {"device number out of range", {"-ddraw", "2", "short.mov"}, DisplayOp::kEnumerateDevices},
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
    EXPECT_EQ(RunArgs(&local, c.args), 2) << c.what;
    const std::string message = e.Text();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << c.what << ": " << message;
    EXPECT_EQ(o.Text().find("Failed to start movie"), std::string::npos) << c.what;
    EXPECT_EQ(d.LiveObjects(), 0) << c.what;
  }
}

TEST_F(FrontEndTest, AWindowThatCannotBeCreatedExitsWithStatusTwo) {
  platform.window.SetFailCreate(true);
  EXPECT_EQ(Run({"short.mov"}), kExitDisplay);
  EXPECT_EQ(err.Text(), "kinemor: the player window could not be created\n");
  EXPECT_EQ(display.LiveObjects(), 0);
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
  // The statistics line as it always was, then the display and the frames.
  const std::string text = out.Text();
  const size_t stats = text.find(" frames, ");
  ASSERT_NE(stats, std::string::npos);
  EXPECT_EQ(text.substr(text.find('\n', stats) + 1),
            "Display: 640x480x16, full screen, output RGB direct\n"
            "Frames: 5 shown, 0 dropped\n");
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
  platform.window.QueueKey(VK_ESCAPE, 2000);
  EXPECT_EQ(Run({"-loop", "-noaudio", "loop.mov"}), 0);
  EXPECT_EQ(fe.settings.gamma, 110);
  EXPECT_EQ(fe.desc.gamma, 110);  // the fresh descriptor of the second start
  // Two starts: each has its playback and sound feeder threads.
  EXPECT_EQ(platform.threads.ThreadsStarted(), 4);
}

// Every waiting event is taken in one pass: a run of Spaces is one restart,
// and an Escape behind it wins over it.
TEST_F(FrontEndTest, SpaceStormsAreOneRestartAndEscapeWins) {
  struct Case {
    const char* what;
    uint32_t spacesDue, escapeDue;
    int32_t threadsStarted;  // two per start: playback and sound feeder
  };
  const Case cases[] = {
      {"50 Spaces then Escape, all waiting", 100, 100, 2},
      {"50 Spaces, Escape later", 100, 3000, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::MemoryPlatform local;
    MemoryDisplay d;
    local.Install(&d, nullptr);
    local.files.AddFile("loop.mov", test::VideoMovie(30));
    for (int i = 0; i < 50; ++i) local.window.QueueKey(VK_SPACE, c.spacesDue);
    local.window.QueueKey(VK_ESCAPE, c.escapeDue);
    FrontEnd f;
    Output o, e;
    f.out = o.file();
    f.err = e.file();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunArgs(&f, {"-loop", "loop.mov"}), kExitOk);
    const auto took = std::chrono::steady_clock::now() - start;
    // Real time, with a wide margin: each restart used to take over half a second.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(local.window.EventsLeft(), 0);
    EXPECT_EQ(local.threads.ThreadsStarted(), c.threadsStarted);
    EXPECT_EQ(local.threads.ThreadsRunning(), 0);
    EXPECT_EQ(f.desc.playState.load(), PLAY_CLOSED);
  }
}

TEST_F(FrontEndTest, EscapeOrCloseDuringTheOpenOfEndlessInputEndsIt) {
  const WindowEvent quits[] = {WindowEvent{EventKind::kKeyDown, VK_ESCAPE, 0},
                               WindowEvent{EventKind::kClose, 0, 0}};
  for (const WindowEvent& quit : quits) {
    test::MemoryPlatform local;
    MemoryDisplay d;
    local.Install(&d, nullptr);
    test::EndlessFileSystem endless;
    Platform p = CurrentPlatform();
    p.files = &endless;
    SetPlatform(p);
    local.window.QueueKey(VK_ADD);  // kept for a movie that never comes
    local.window.QueueEvent(quit);
    FrontEnd f;
    Output o, e;
    f.out = o.file();
    f.err = e.file();
    EXPECT_EQ(RunArgs(&f, {"endless.mov"}), kExitOk);
    EXPECT_GT(endless.reader.reads(), 0);
    EXPECT_EQ(o.Text().find("Failed to start movie"), std::string::npos);
    EXPECT_EQ(local.window.EventsLeft(), 0);
    EXPECT_EQ(local.threads.ThreadsStarted(), 0);
    EXPECT_EQ(d.LiveObjects(), 0);
  }
}

// SIGTERM and SIGINT through the player's handler, during the open and the play.
class FrontEndInterruptTest : public FrontEndTest {
 protected:
  void SetUp() override {
    ClearInterrupt();
    InstallInterruptHandlers();
  }
  void TearDown() override {
    RestoreInterruptHandlers();
    ClearInterrupt();
  }
  // Runs the player and sends the signal to the process after delay (real
  // time); the time from the signal to the player's return.
  std::chrono::milliseconds RunAndSignal(std::vector<std::string> args, int signal,
                                         std::chrono::milliseconds delay, int* status) {
    std::atomic<int64_t> sentAt{0};
    std::thread sender([&] {
      std::this_thread::sleep_for(delay);
      sentAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
      kill(getpid(), signal);
    });
    *status = Run(std::move(args));
    const auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
    sender.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::duration(returned - sentAt.load()));
  }
};

TEST_F(FrontEndInterruptTest, SigtermDuringTheOpenOfEndlessInputEndsIt) {
  test::EndlessFileSystem endless;
  Platform p = CurrentPlatform();
  p.files = &endless;
  SetPlatform(p);
  int status = -1;
  const auto took = RunAndSignal({"endless.mov"}, SIGTERM, std::chrono::milliseconds(200), &status);
  EXPECT_EQ(status, kExitSignalBase + SIGTERM);
  EXPECT_LT(took.count(), 3000);  // within a second, with a margin for loaded machines
  EXPECT_GT(endless.reader.reads(), 1000);  // it was reading when the signal came
  EXPECT_EQ(out.Text().find("Failed to start movie"), std::string::npos);
  EXPECT_EQ(platform.threads.ThreadsStarted(), 0);
  EXPECT_EQ(display.LiveObjects(), 0);
}

TEST_F(FrontEndInterruptTest, SigintDuringPlayStopsTheMovie) {
  int status = -1;
  const auto took = RunAndSignal({"-loop", "loop.mov"}, SIGINT, std::chrono::milliseconds(200),
                                 &status);
  EXPECT_EQ(status, kExitSignalBase + SIGINT);
  EXPECT_LT(took.count(), 3000);
  EXPECT_EQ(fe.desc.playState.load(), PLAY_CLOSED);
  EXPECT_EQ(platform.threads.ThreadsRunning(), 0);
  EXPECT_EQ(display.LiveObjects(), 0);
}

TEST_F(FrontEndTest, ALostDisplayStopsThePlayingMovieFirst) {
  ASSERT_TRUE(StartLoopingMovie());
  EXPECT_EQ(HandleDisplayLost(&fe), kExitDisplayLost);
  EXPECT_EQ(fe.desc.playState.load(), PLAY_CLOSED);
  EXPECT_EQ(platform.threads.ThreadsRunning(), 0);
  EXPECT_EQ(err.Text(), "kinemor: the connection to the display was lost\n");
  // Without a movie: the line and the status only.
  FrontEnd idle;
  Output e;
  idle.err = e.file();
  EXPECT_EQ(HandleDisplayLost(&idle), kExitDisplayLost);
  EXPECT_EQ(e.Text(), "kinemor: the connection to the display was lost\n");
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
  ASSERT_TRUE(StartLoopingMovie());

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
