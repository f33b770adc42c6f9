// End to end: the real player under Xvfb with SDL's disk audio driver. A
// generated KRN movie with a PCM sound track plays in a window; the picture
// the backend presented is compared with the frames kinemor-tool decodes, the
// sound written by the device with kinemor-tool's WAV, and Escape, sent as a
// real key event, must end the player with status 0. Then one small demo movie
// per codec plays in each display option, full-screen and in a window, and the
// centred picture on a black screen is compared with the decoded frames.
#ifdef KINEMOR_HAVE_SDL

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codecs/krn/krn_encoder.h"
#include "engine/chunk_writer.h"
#include "tests/support/tool_runner.h"

namespace kinemor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 120;          // 8 s at 15 frames a second
constexpr int kRate = 22050;
constexpr int kFramesPerChunk = 1470; // one video frame of sound
constexpr const char* kTitle = "Kinemor v1.50a";

bool OnPath(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

using test::ReadBytes;

// A picture of palette indices: diagonal bands that move, and a square.
std::vector<uint8_t> Picture(int n) {
  std::vector<uint8_t> p(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int v = ((x + y + 2 * n) / 8) % 16;
      const int sx = (n * 4) % (kWidth - 24);
      if (x >= sx && x < sx + 24 && y >= 40 && y < 64) v = 16 + (n % 8);
      p[y * kWidth + x] = static_cast<uint8_t>(v);
    }
  }
  return p;
}

// Audio-led: header, then per frame one PCM chunk and one video chunk.
std::vector<uint8_t> MakeMovie() {
  uint8_t palette[24 * 3];
  for (int i = 0; i < 24; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i * 10);
    palette[3 * i + 1] = static_cast<uint8_t>(255 - i * 9);
    palette[3 * i + 2] = static_cast<uint8_t>((i * 53) & 0xFF);
  }
  ChunkWriter w;
  const std::vector<uint8_t> header = {0, 0, 0, 0, 0xFD, 0x84, 0x02, 0x56, 0x22,
                                       0x82, 0x01, 0x02, 0x83, 0x01, 0x00, 0x8A};
  w.Add(tags::kAudioHeader, header);
  std::vector<uint8_t> previous;
  int sample = 0;
  for (int n = 0; n < kFrames; ++n) {
    std::vector<uint8_t> pcm(4 + kFramesPerChunk * 4);
    for (int i = 0; i < 4; ++i) pcm[i] = static_cast<uint8_t>(kFramesPerChunk >> (8 * i));
    for (int i = 0; i < kFramesPerChunk; ++i, ++sample) {
      // A rising tone, never silent for long, different in each channel.
      const double t = sample / static_cast<double>(kRate);
      const auto left = static_cast<int16_t>(8000 * std::sin(2 * M_PI * (300 + 40 * t) * t) + 3);
      const auto right = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 500 * t) - 5);
      std::memcpy(&pcm[4 + 4 * i], &left, 2);
      std::memcpy(&pcm[6 + 4 * i], &right, 2);
    }
    w.Add(tags::kAudioData, pcm);
    std::vector<uint8_t> picture = Picture(n);
    if (n == 0) {
      w.Add(tags::kKrnKey, KrnEncodeKeyFrame(kWidth, kHeight, picture.data(), palette, 24));
    } else {
      w.Add(tags::kKrnInter,
            KrnEncodeInterFrame(kWidth, kHeight, previous.data(), picture.data()));
    }
    previous = picture;
  }
  w.Add(tags::kEnd, {});
  return w.bytes();
}

class Child {
 public:
  // Runs argv with extra environment entries; stdout and stderr to logPath.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& logPath) {
    pid_ = fork();
    if (pid_ == 0) {
      int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the child has ended within timeout, else -1.
  int Wait(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  bool Running() {
    int status = 0;
    return !done_ && waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

// A private X server; its display number comes back through a pipe.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number and a newline once it is ready.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    // Wait until it takes clients.
    const std::string probe = "DISPLAY=" + display_ + " xdotool getdisplaygeometry >/dev/null 2>&1";
    for (int tries = 0; tries < 100; ++tries) {
      if (std::system(probe.c_str()) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    display_.clear();
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(PlayerEndToEnd, PlaysPictureAndSoundAndQuitsOnEscape) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
  const fs::path dir = fs::temp_directory_path() / ("kinemor_e2e_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "frames");
  const fs::path movie = dir / "movie.krn";
  {
    std::vector<uint8_t> bytes = MakeMovie();
    std::ofstream(movie, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const test::ToolRun frames = test::RunTool(
      "frames " + movie.string() + " " + (dir / "frames").string() + " --format rgb888 --raw", dir);
  ASSERT_EQ(frames.status, 0) << frames.err;
  const test::ToolRun audio =
      test::RunTool("audio " + movie.string() + " " + (dir / "tool.wav").string(), dir);
  ASSERT_EQ(audio.status, 0) << audio.err;

  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const fs::path capture = dir / "capture.ppm";
  const fs::path sound = dir / "sound.raw";
  Child player({KINEMOR_PLAYER_PATH, "-window", "-xres", std::to_string(kWidth), "-yres",
                std::to_string(kHeight), "-32", movie.string()},
               {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=disk",
                "SDL_DISKAUDIOFILE=" + sound.string(), "KINEMOR_CAPTURE_PPM=" + capture.string(),
                "KINEMOR_CAPTURE_AT=20",
                // In a sanitizer build: the X and D-Bus client libraries keep
                // memory to the end; leaks are the unit tests' business.
                "ASAN_OPTIONS=detect_leaks=0"},
               (dir / "player.log").string());

  // The capture is written at the 20th presentation, well inside the 8 s movie.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!fs::exists(capture) && player.Running() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(capture)) << "no picture was presented; see " << dir / "player.log";
  ASSERT_TRUE(player.Running()) << "the movie ended before Escape";

  const std::string key = "DISPLAY=" + x.display() + " xdotool search --name '" + kTitle +
                          "' windowfocus --sync key Escape >/dev/null 2>&1";
  {
    const std::vector<uint8_t> log = ReadBytes(dir / "player.log");
    ASSERT_EQ(std::string(log.begin(), log.end()).find("no display found"), std::string::npos)
        << "the player could not use " << x.display();
  }
  int keyStatus = -1;
  for (int tries = 0; tries < 20 && keyStatus != 0; ++tries) {
    keyStatus = std::system(key.c_str());
    if (keyStatus != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(keyStatus, 0) << "xdotool found no player window; see " << dir / "player.log";
  const auto sent = Clock::now();
  const int status = player.Wait(std::chrono::seconds(10));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  EXPECT_EQ(status, 0) << "see " << dir / "player.log";
  // Within a second on an idle machine; a loaded or sanitized build gets leeway.
  EXPECT_LT(took.count(), 2000) << "Escape took " << took.count() << " ms";

  // The presented picture is one of the decoded frames, pixel for pixel.
  std::vector<uint8_t> ppm = ReadBytes(capture);
  const std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) +
                           "\n255\n";
  ASSERT_GE(ppm.size(), head.size() + kWidth * kHeight * 3);
  ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(head.size())), head);
  const uint8_t* shown = ppm.data() + head.size();
  int matching = -1;
  for (int n = 0; n < kFrames && matching < 0; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.raw", n);
    std::vector<uint8_t> raw = ReadBytes(dir / "frames" / name);
    if (raw.size() != static_cast<size_t>(kWidth * kHeight * 4)) continue;
    bool same = true;
    for (int i = 0; i < kWidth * kHeight && same; ++i) {
      // 32-bit pixels 0x00RRGGBB, little-endian: bytes B, G, R.
      same = shown[3 * i] == raw[4 * i + 2] && shown[3 * i + 1] == raw[4 * i + 1] &&
             shown[3 * i + 2] == raw[4 * i];
    }
    if (same) matching = n;
  }
  EXPECT_GE(matching, 0) << "the presented picture matches no decoded frame";

  // The device's sound is the decoded track from its start, after whatever
  // silence the device played before the first chunk, up to the Escape.
  std::vector<uint8_t> wav = ReadBytes(dir / "tool.wav");
  std::vector<uint8_t> played = ReadBytes(sound);
  ASSERT_GT(wav.size(), 44u);
  const uint8_t* track = wav.data() + 44;
  const size_t trackBytes = wav.size() - 44;
  size_t start = 0;
  while (start + 4 <= played.size() && std::memcmp(&played[start], "\0\0\0\0", 4) == 0) start += 4;
  size_t same = 0;
  while (start + same < played.size() && same < trackBytes &&
         played[start + same] == track[same]) {
    ++same;
  }
  // At least a second of sound matches; Escape came after about 1.3 s of play.
  EXPECT_GE(same, static_cast<size_t>(kRate * 4)) << "played " << played.size() << " bytes";
  if (!HasFailure()) fs::remove_all(dir);  // kept for the log otherwise
}


// ---- display options ---------------------------------------------------------------------

constexpr int kDemoW = 96, kDemoH = 64;        // the demo movies (FEH needs multiples of 16)
constexpr int kScreenW = 320, kScreenH = 240;  // the display mode the player is given

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel
  const uint8_t* At(int x, int y) const { return &rgb[static_cast<size_t>((y * width + x) * 3)]; }
};

// A binary PPM as SaveCapture writes it; empty when incomplete.
RgbPicture ReadPpm(const fs::path& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  RgbPicture p;
  int maxValue = 0, used = 0;
  if (b.size() < 16 || std::sscanf(reinterpret_cast<const char*>(b.data()), "P6 %d %d %d%n", &p.width,
                                   &p.height, &maxValue, &used) != 3) {
    return RgbPicture{};
  }
  const size_t bytes = static_cast<size_t>(p.width) * p.height * 3;
  if (b.size() != static_cast<size_t>(used) + 1 + bytes) return RgbPicture{};
  p.rgb.assign(b.begin() + used + 1, b.end());
  return p;
}

// Appends the frames kinemor-tool decodes from movie in format (rgb888, or yuy2 converted
// by full-range BT.601 as the renderer does); false when the tool fails.
bool DecodeFrames(const fs::path& movie, const std::string& format, const fs::path& dir,
                  std::vector<RgbPicture>* frames) {
  const fs::path out = dir / (movie.stem().string() + "_" + format);
  fs::create_directories(out);
  const test::ToolRun run = test::RunTool(
      "frames " + movie.string() + " " + out.string() + " --format " + format + " --raw", dir);
  if (run.status != 0) return false;
  const bool yuy2 = format == "yuy2";
  const size_t pixels = static_cast<size_t>(kDemoW) * kDemoH;
  for (int n = 0;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.raw", n);
    const std::vector<uint8_t> raw = ReadBytes(out / name);
    if (raw.size() != pixels * (yuy2 ? 2 : 4)) return true;
    RgbPicture p{kDemoW, kDemoH, std::vector<uint8_t>(pixels * 3)};
    for (size_t i = 0; i < pixels; ++i) {
      uint8_t* rgb = &p.rgb[3 * i];
      if (!yuy2) {
        // 0x00RRGGBB little-endian: bytes B, G, R.
        rgb[0] = raw[4 * i + 2], rgb[1] = raw[4 * i + 1], rgb[2] = raw[4 * i];
        continue;
      }
      const uint8_t* pair = &raw[(i & ~size_t{1}) * 2];  // Y0 U Y1 V
      const double luma = pair[(i & 1) * 2], cb = pair[1] - 128.0, cr = pair[3] - 128.0;
      const double v[3] = {luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr,
                           luma + 1.772 * cb};
      for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>(std::clamp(std::lround(v[k]), 0l, 255l));
    }
    frames->push_back(std::move(p));
  }
}

struct DisplayCase {
  const char* codec;
  std::vector<std::string> options;
  int dx = 1, dy = 1;        // columns and lines doubled
  bool skip = false;         // every second line dark
  int xSize = 0, ySize = 0;  // stretch sizes, 0 for none
};

// Mean difference per channel between the shown rectangle and the frame laid out as the
// case asks (nearest neighbour by sample centres, skipped lines black).
double RectError(const RgbPicture& shown, const RgbPicture& frame, const DisplayCase& c, int left, int top,
                 int aw, int ah) {
  const int sw = kDemoW * c.dx, sh = kDemoH * c.dy;
  int64_t sum = 0, count = 0;
  for (int y = std::max(top, 0); y < std::min(top + ah, shown.height); ++y) {
    const int ty = (2 * (y - top) + 1) * sh / (2 * ah);
    for (int x = std::max(left, 0); x < std::min(left + aw, shown.width); ++x) {
      const int tx = (2 * (x - left) + 1) * sw / (2 * aw);
      static const uint8_t kBlack[3] = {0, 0, 0};
      const uint8_t* want = c.skip && (ty & 1) ? kBlack : frame.At(tx / c.dx, ty / c.dy);
      const uint8_t* got = shown.At(x, y);
      for (int k = 0; k < 3; ++k) sum += std::abs(got[k] - want[k]);
      count += 3;
    }
  }
  return count > 0 ? static_cast<double>(sum) / static_cast<double>(count) : 1e9;
}

TEST(PlayerEndToEnd, EveryDisplayOptionShowsTheCentredPictureForEveryCodec) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
  const fs::path dir =
      fs::temp_directory_path() / ("kinemor_e2e_options_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string size = std::to_string(kDemoW) + "x" + std::to_string(kDemoH);
  std::vector<std::vector<RgbPicture>> frames;  // per codec
  const char* codecs[] = {"krn", "blw", "dxr", "feh"};
  for (const char* codec : codecs) {
    const fs::path movie = dir / (std::string(codec) + ".mov");
    const test::ToolRun demo = test::RunTool(
        "demo " + movie.string() + " --codec " + codec + " --seconds 3 --size " + size, dir);
    ASSERT_EQ(demo.status, 0) << demo.err;
    std::vector<RgbPicture> decoded;
    ASSERT_TRUE(DecodeFrames(movie, "rgb888", dir, &decoded));
    ASSERT_GT(decoded.size(), 10u) << codec;
    // DXR plays through a YUY2 overlay that the renderer converts: its frames as YUY2,
    // converted so, are candidates too.
    if (std::string(codec) == "dxr") {
      ASSERT_TRUE(DecodeFrames(movie, "yuy2", dir, &decoded));
    }
    frames.push_back(std::move(decoded));
  }

  std::vector<DisplayCase> cases;
  for (const char* codec : codecs) {
    cases.push_back({codec, {"-window"}});
    cases.push_back({codec, {"-32", "-doublex"}, 2, 1});
    cases.push_back({codec, {"-window", "-32", "-doubley"}, 1, 2});
    cases.push_back({codec, {"-skipy"}, 1, 2, true});
    cases.push_back({codec, {"-window", "-doublex", "-skipy"}, 2, 2, true});
    cases.push_back({codec, {"-window", "-xsize", "200", "-ysize", "150"}, 1, 1, false, 200, 150});
    cases.push_back({codec, {"-32", "-doublex", "-doubley", "-xsize", "300"}, 2, 2, false, 300, 0});
  }
  cases.push_back({"krn", {"-8"}});
  cases.push_back({"krn", {"-8", "-window", "-doublex", "-doubley"}, 2, 2});
  cases.push_back({"krn", {"-8", "-skipy", "-ysize", "100"}, 1, 2, true, 0, 100});
  cases.push_back({"blw", {"-8", "-window"}});  // plays at 16 bits

  // A few players at a time, each on an X server of its own (a player that does not have
  // the focus pauses); each saves its 8th presentation.
  constexpr size_t kTogether = 6;
  for (size_t first = 0; first < cases.size(); first += kTogether) {
    std::vector<std::unique_ptr<Xvfb>> servers;
    std::vector<std::unique_ptr<Child>> players;
    const size_t last = std::min(cases.size(), first + kTogether);
    for (size_t i = first; i < last; ++i) {
      servers.push_back(std::make_unique<Xvfb>());
      const Xvfb& x = *servers.back();
      ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
      const DisplayCase& c = cases[i];
      std::vector<std::string> argv = {KINEMOR_PLAYER_PATH, "-noaudio", "-xres",
                                       std::to_string(kScreenW), "-yres", std::to_string(kScreenH)};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      argv.push_back((dir / (std::string(c.codec) + ".mov")).string());
      const std::string n = std::to_string(i);
      players.push_back(std::make_unique<Child>(
          argv,
          std::vector<std::string>{"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy",
                                   "KINEMOR_CAPTURE_PPM=" + (dir / (n + ".ppm")).string(),
                                   "KINEMOR_CAPTURE_AT=8", "ASAN_OPTIONS=detect_leaks=0"},
          (dir / (n + ".log")).string()));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (size_t i = first; i < last; ++i) {
      const fs::path capture = dir / (std::to_string(i) + ".ppm");
      while (ReadPpm(capture).width == 0 && players[i - first]->Running() &&
             Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    players.clear();  // ends them, then their servers
    servers.clear();
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    const DisplayCase& c = cases[i];
    std::string name = c.codec;
    for (const std::string& o : c.options) name += " " + o;
    SCOPED_TRACE(name + " (see " + (dir / (std::to_string(i) + ".log")).string() + ")");
    const std::string log = test::ReadText(dir / (std::to_string(i) + ".log"));
    const bool eightForAnother = std::string(c.codec) != "krn" &&
                                 std::find(c.options.begin(), c.options.end(), "-8") != c.options.end();
    EXPECT_EQ(log.find("8-bit output is for KRN movies; playing at 16 bits") != std::string::npos,
              eightForAnother);
    const RgbPicture shown = ReadPpm(dir / (std::to_string(i) + ".ppm"));
    ASSERT_EQ(shown.width, kScreenW) << "no picture was presented";
    ASSERT_EQ(shown.height, kScreenH);
    const int aw = c.xSize > 0 ? c.xSize : kDemoW * c.dx;
    const int ah = c.ySize > 0 ? c.ySize : kDemoH * c.dy;
    const int left = (kScreenW - aw) / 2, top = (kScreenH - ah) / 2;
    // The screen around the picture is black (a two-pixel margin for scaling filters).
    int lit = 0;
    for (int y = 0; y < kScreenH; ++y) {
      for (int xx = 0; xx < kScreenW; ++xx) {
        if (xx >= left - 2 && xx < left + aw + 2 && y >= top - 2 && y < top + ah + 2) continue;
        const uint8_t* p = shown.At(xx, y);
        if (std::max({p[0], p[1], p[2]}) > 16) ++lit;
      }
    }
    EXPECT_EQ(lit, 0) << "pixels around the picture are not black";
    // The rectangle holds one of the decoded frames as the options lay it out.
    double best = 1e9;
    const size_t codecIndex =
        static_cast<size_t>(std::find_if(std::begin(codecs), std::end(codecs),
                                         [&](const char* k) { return std::string(k) == c.codec; }) -
                            std::begin(codecs));
    for (const RgbPicture& f : frames[codecIndex]) {
      best = std::min(best, RectError(shown, f, c, left, top, aw, ah));
    }
    // 16-bit pixels and the renderer's scaling of YUY2 pictures differ from the 32-bit
    // frames by a few levels; a picture misplaced, not doubled or not stretched by far more.
    EXPECT_LT(best, 10.0) << "mean difference per channel from the closest decoded frame";
  }
  if (!HasFailure()) fs::remove_all(dir);  // kept for the logs otherwise
}

}  // namespace
}  // namespace kinemor

#endif  // KINEMOR_HAVE_SDL
