#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinemor::app {
namespace {

struct Parsed {
  PlayerSettings settings;
  ParseResult result;
  std::string fileName;  // a copy: result.fileName points into the arguments
  std::string err;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kinemor");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  char* buffer = nullptr;
  size_t size = 0;
  FILE* err = open_memstream(&buffer, &size);
  p.result = ParseOptions(static_cast<int>(argv.size()), argv.data(), &p.settings, err);
  if (p.result.fileName != nullptr) p.fileName = p.result.fileName;
  p.result.fileName = nullptr;
  std::fclose(err);
  p.err.assign(buffer, size);
  free(buffer);
  return p;
}

std::string Capture(void (*write)(FILE*)) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  write(out);
  std::fclose(out);
  std::string s(buffer, size);
  free(buffer);
  return s;
}

TEST(Options, Defaults) {
  Parsed p = Parse({"movie.krn"});
  EXPECT_EQ(p.fileName, "movie.krn");
  EXPECT_EQ(p.settings.displayWidth, 640);
  EXPECT_EQ(p.settings.displayHeight, 480);
  EXPECT_EQ(p.settings.displayDepth, 16);
  EXPECT_EQ(p.settings.gamma, 100);
  EXPECT_EQ(p.settings.doubleBuffer, 1);
  EXPECT_EQ(p.settings.displayDevice, 1);
  EXPECT_TRUE(p.err.empty());
}

TEST(Options, ValuesAndSwitches) {
  Parsed p = Parse({"-xres", "800", "-yres", "  +600", "-xsize", "320", "-ysize", "-5", "-gamma",
                    "abc", "-doublex", "-loop", "-window", "-nodoublebuffer", "-noaudio",
                    "-ddraw", "2x", "-verbose", "-software", "-8", "a.mov"});
  EXPECT_EQ(p.fileName, "a.mov");
  const PlayerSettings& s = p.settings;
  EXPECT_EQ(s.displayWidth, 800);
  EXPECT_EQ(s.displayHeight, 600);
  EXPECT_EQ(s.stretchWidth, 320);
  EXPECT_EQ(s.stretchWidthSet, 1);
  EXPECT_EQ(s.stretchHeight, -5);
  EXPECT_EQ(s.gamma, 0);  // no digits
  EXPECT_EQ(s.doubleWidth, 1);
  EXPECT_EQ(s.loop, 1);
  EXPECT_EQ(s.windowed, 1);
  EXPECT_EQ(s.doubleBuffer, 0);
  EXPECT_EQ(s.audioDisabled, 1);
  EXPECT_EQ(s.displayDevice, 2);
  EXPECT_EQ(s.verbose, 1);
  EXPECT_EQ(s.softwareOnly, 1);
  EXPECT_EQ(s.displayDepth, 8);
}

TEST(Options, UsageCases) {
  struct Case {
    std::vector<std::string> args;
    bool usage;
    const char* err;
    const char* fileName;
  };
  const Case cases[] = {
      {{}, true, "", nullptr},                                   // no file name
      {{"-h", "a.mov"}, true, "", nullptr},                      // help wins over a file
      {{"-?", "a.mov"}, true, "", nullptr},
      {{"--help"}, true, "", nullptr},
      {{"/loop", "a.mov"}, true, "unknown option /loop\n", nullptr},  // '/' never matches
      {{"-Loop", "-zz", "a.mov"}, true, "unknown option -Loop\nunknown option -zz\n", nullptr},
      {{"a.mov", "-xres"}, true, "", nullptr},                   // value option without value
      {{"a.mov", "b.mov"}, false, "", "b.mov"},                  // the last file wins
      {{"/srv/movies/a.mov"}, false, "", "/srv/movies/a.mov"},   // an absolute path
      {{"/xres", "/srv/a.mov"}, true, "unknown option /xres\n", nullptr},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.result.usage, c.usage) << c.err;
    EXPECT_EQ(p.err, c.err);
    if (c.fileName != nullptr) {
      EXPECT_EQ(p.fileName, c.fileName);
    }
  }
}

TEST(Options, ValueLooksLikeAnOption) {
  Parsed p = Parse({"-xres", "-loop", "a.mov"});
  EXPECT_EQ(p.settings.displayWidth, 0);
  EXPECT_EQ(p.settings.loop, 0);
  EXPECT_EQ(p.fileName, "a.mov");
}

TEST(Options, UsageTextColumns) {
  std::string usage = Capture(PrintUsage);
  EXPECT_EQ(usage.rfind("usage: kinemor [<options>] videofile\n<options> = \n", 0), 0u);
  EXPECT_NE(usage.find("\n -xres <n>           video mode resolution (x)\n"), std::string::npos);
  EXPECT_NE(usage.find("\n -8                   8bit(krn only)\n"), std::string::npos);
  EXPECT_NE(usage.find(" -gamma <n>          gamma level (default:100%))\n"), std::string::npos);
  EXPECT_EQ(usage.substr(usage.size() - 39), " -verbose            output more info.\n");
}

TEST(Options, Banner) {
  EXPECT_EQ(Capture(PrintBanner),
            "Kinemor v1.50a - Qo/Qo2/KRN/CYN Player\nby the Kinemor developers, Kinemor 1997\n\n");
}

TEST(MovieDescMapping, FlagsFromSettings) {
  struct Case {
    std::vector<std::string> args;
    uint32_t setFlags;
    uint32_t clearFlags;
  };
  constexpr uint32_t kAlways = MOVIE_CENTRE_X | MOVIE_CENTRE_Y | MOVIE_DIRECT |
                               MOVIE_WAIT_VBLANK | MOVIE_BACKGROUND | MOVIE_GAMMA |
                               MOVIE_PRIMARY_SIZE;
  const Case cases[] = {
      {{"m"}, kAlways | MOVIE_AUDIO | MOVIE_PRIMARY | MOVIE_BACK_BUFFER | MOVIE_PROBE_YUV,
       MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP | MOVIE_LOOP | MOVIE_DOUBLE_X},
      {{"-skipy", "-doubley", "m"}, MOVIE_LINE_SKIP, MOVIE_LINE_DOUBLE},
      {{"-doubley", "-skipy", "m"}, MOVIE_LINE_SKIP, MOVIE_LINE_DOUBLE},
      {{"-doubley", "m"}, MOVIE_LINE_DOUBLE, MOVIE_LINE_SKIP},
      {{"-noaudio", "-loop", "-doublex", "m"}, MOVIE_LOOP | MOVIE_DOUBLE_X, MOVIE_AUDIO},
      {{"-nodoublebuffer", "m"}, MOVIE_PRIMARY, MOVIE_BACK_BUFFER},
      {{"-window", "m"}, kAlways | MOVIE_BACK_BUFFER, MOVIE_PRIMARY},
      {{"-window", "-nodoublebuffer", "m"}, kAlways, MOVIE_PRIMARY | MOVIE_BACK_BUFFER},
      {{"-software", "m"}, kAlways, MOVIE_PROBE_YUV},
      {{"-xsize", "100", "m"}, MOVIE_STRETCH_X, MOVIE_STRETCH_Y},
  };
  int fakeBack = 0;
  DisplayObjects display;
  display.backSurface = reinterpret_cast<DisplaySurface*>(&fakeBack);
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    MovieDesc desc;
    desc.lag = 99;  // refilled from scratch
    FillMovieDesc(p.settings, display, &desc);
    EXPECT_EQ(desc.flags & c.setFlags, c.setFlags) << c.args[0];
    EXPECT_EQ(desc.flags & c.clearFlags, 0u) << c.args[0];
    EXPECT_EQ(desc.lag, 0);
    EXPECT_EQ(desc.outputModes, p.settings.softwareOnly ? 1 : 7);
    EXPECT_EQ(desc.backSurface != nullptr, (desc.flags & MOVIE_BACK_BUFFER) != 0);
    EXPECT_EQ(desc.directSound, nullptr);
  }
}

TEST(MovieDescMapping, SizesAndGamma) {
  Parsed p = Parse({"-xsize", "320", "-ysize", "200", "-gamma", "150", "m"});
  MovieDesc desc;
  FillMovieDesc(p.settings, DisplayObjects{}, &desc);
  EXPECT_EQ(desc.xSize, 320);
  EXPECT_EQ(desc.ySize, 200);
  EXPECT_EQ(desc.gamma, 150);
}

TEST(Statistics, Line) {
  struct Case {
    uint32_t ms;
    int32_t frames;
    const char* line;
  };
  const Case cases[] = {
      {2345, 70, "2.34 seconds, 70 frames, 29.850746 fps\n"},
      {0, 0, "0.00 seconds, 0 frames, 0.000000 fps\n"},
      {1000, 15, "1.00 seconds, 15 frames, 15.000000 fps\n"},
  };
  for (const Case& c : cases) {
    MovieDesc desc;
    desc.elapsedMs = c.ms;
    desc.frameCount = c.frames;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    PrintStatistics(desc, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), c.line);
    free(buffer);
  }
}

}  // namespace
}  // namespace kinemor::app
