// The real player's exit statuses, messages and reaction to signals, run as a
// program without a display (SDL's dummy video and audio drivers).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/front_end.h"
#include "tests/support/movie_files.h"
#include "tests/support/tool_runner.h"

namespace kinemor::app {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct PlayerRun {
  int status = -1;  // exit status; 128 + n when ended by signal n; -1 when it had to be killed
  std::string out, err;
  milliseconds took{0};  // from the start, or from the signal when one was sent
};

// Runs the player in dir with args. With signal, sends it after delay.
PlayerRun RunPlayerProgram(const std::vector<std::string>& args, const test::ScratchDir& dir,
                           int signal = 0, milliseconds delay = milliseconds(0)) {
  const std::string outPath = (dir / "player_stdout.txt").string();
  const std::string errPath = (dir / "player_stderr.txt").string();
  const auto start = Clock::now();
  // The child becomes the player, and the parent watches it below. Until execv the child leaves
  // only through _exit, which skips the exit handlers and buffered output it inherited from the
  // test program.
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Under AddressSanitizer a leak report at exit would replace the status that the tests
    // compare.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char*> argv;
    std::string program = KINEMOR_PLAYER_PATH;
    argv.push_back(program.data());
    // execv wants writable strings and args is const, so the words are copied. The list must end
    // with a null pointer.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed, since on success it does not return; the run then shows status
    // 127.
    _exit(127);
  }
  PlayerRun run;
  auto from = start;
  // Without a signal this starts true, so the branch that sends one is never entered.
  bool signalled = signal == 0;
  const auto deadline = start + std::chrono::seconds(60);
  for (;;) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the player still runs, so the loop can go on to the
    // signal and the deadline. Asking first also means that no signal goes to a process already
    // collected here.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    const auto now = Clock::now();
    if (!signalled && now - start >= delay) {
      kill(pid, signal);
      signalled = true;
      // From here on the time taken is the reaction to the signal, without the start-up before it.
      from = now;
    }
    if (now > deadline) {
      // After 60 seconds the player is killed and then collected, so that no zombie stays behind;
      // the status keeps its initial -1.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  run.took = std::chrono::duration_cast<milliseconds>(Clock::now() - from);
  run.out = test::ReadText(outPath);
  run.err = test::ReadText(errPath);
  return run;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before a player opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets its own folder with the inputs for the player. '-short.mov' has a name that looks
// like an option, and the FIFO has no writer, so an ordinary blocking open for reading would wait
// on it for ever.
class PlayerExitTest : public ::testing::Test {
 protected:
  PlayerExitTest() : dir_("kinemor_player_exit") {
    WriteFile(dir_ / "short.mov", test::VideoMovie(5));
    WriteFile(dir_ / "-short.mov", test::VideoMovie(5));
    WriteFile(dir_ / "loop.mov", test::VideoMovie(30));
    WriteFile(dir_ / "zeros.bin", std::vector<uint8_t>(100000, 0));
    mkfifo((dir_ / "fifo").c_str(), 0600);
  }
  test::ScratchDir dir_;
};

TEST_F(PlayerExitTest, StatusesAndMessages) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* out;  // found in standard output ("" : anything)
    const char* err;  // found in standard error
  };
  // A movie that cannot be started is reported on standard output, a wrong command line on
  // standard error. An empty string is found in any text, so it checks nothing for that stream.
  const Case cases[] = {
      {"version", {"--version"}, kExitOk, "kinemor ", ""},
      {"help", {"--help"}, kExitOk, "usage: kinemor [<options>] videofile\n", ""},
      {"-h with a movie", {"-h", "short.mov"}, kExitOk, "usage: kinemor", ""},
      {"plays to its end", {"-noaudio", "short.mov"}, kExitOk, "", ""},
      {"a name with '-' after --", {"-noaudio", "--", "-short.mov"}, kExitOk, "", ""},
      {"missing movie", {"missing.mov"}, kExitNoMovie,
       "Failed to start movie:missing.mov (check filename?)\n", ""},
      {"/dev/zero", {"/dev/zero"}, kExitNoMovie, "Failed to start movie:/dev/zero", ""},
      {"zeros in a file", {"zeros.bin"}, kExitNoMovie, "Failed to start movie:zeros.bin", ""},
      {"a FIFO without a writer", {"fifo"}, kExitNoMovie, "Failed to start movie:fifo", ""},
      {"a folder", {"."}, kExitNoMovie, "Failed to start movie:.", ""},
      {"no movie", {}, kExitUsage, "", "usage: kinemor"},
      {"unknown option", {"-bogus", "short.mov"}, kExitUsage, "", "unknown option -bogus\n"},
      {"value missing", {"short.mov", "-xres"}, kExitUsage, "", "-xres needs a value"},
      {"not a number", {"-xres", "abc", "short.mov"}, kExitUsage, "", "'abc' is not a number"},
      {"too large", {"-xres", "99999999", "short.mov"}, kExitUsage, "", "'99999999' is not"},
      {"negative size", {"-ysize", "-5", "short.mov"}, kExitUsage, "", "'-5' is not"},
      {"gamma out of range", {"-gamma", "5000", "short.mov"}, kExitUsage, "", "'5000' is not"},
      {"two movies", {"short.mov", "loop.mov"}, kExitUsage, "", "one movie at a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerRun run = RunPlayerProgram(c.args, dir_);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // After a wrong command line the usage text belongs on standard error; --help prints it to
    // standard output instead.
    if (c.status == kExitUsage) {
      EXPECT_NE(run.err.find("usage: kinemor"), std::string::npos);
      EXPECT_EQ(run.out.find("usage:"), std::string::npos);
    }
    // Nothing waits for input that never comes: generous, but far from hanging.
    EXPECT_LT(run.took.count(), 20000);
  }
}

TEST_F(PlayerExitTest, SignalsStopTheMovieAndEndWith128PlusTheSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // -loop keeps the movie going, so it does not reach an end of its own before the signal at 1.5
    // seconds. That wait also gives the player time to start; the limit of 3 seconds below counts
    // from the signal.
    const PlayerRun run =
        RunPlayerProgram({"-loop", "-noaudio", "loop.mov"}, dir_, signal, milliseconds(1500));
    EXPECT_EQ(run.status, kExitSignalBase + signal) << run.out << run.err;
    // Within a second on an idle machine; a loaded or sanitized build gets leeway.
    EXPECT_LT(run.took.count(), 3000);
  }
}

}  // namespace
}  // namespace kinemor::app
