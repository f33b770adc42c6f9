/*
 * Checks the player's command line from the list of words to the movie description. Parse builds
 * an argv, runs the parser and returns settings, result and messages in one value, which the
 * option tests compare with tables of expected outcomes. The mapping tests carry the parsed
 * settings on into FillMovieDesc, so a wrong flag there can come from either step. Printed text is
 * caught in a memory stream and compared as a string.
 */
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

// Takes the words by value because the parser needs writable characters, and this copy owns them
// while it runs. The program name goes in front as argv[0], so one file name gives an argc of 2.
// No null pointer ends the array; the count alone tells its length.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kinemor");
  std::vector<char*> argv;
  // The pointers are taken after the insert above, which may move the strings and leave earlier
  // pointers dangling.
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  p.result = ParseOptions(static_cast<int>(argv.size()), argv.data(), &p.settings);
  if (p.result.fileName != nullptr) p.fileName = p.result.fileName;
  // The strings in args die when this function returns, so the pointer into them is cleared once
  // its text has been copied.
  p.result.fileName = nullptr;
  p.err = p.result.errors;
  return p;
}

// Runs a printing function against a stream that grows in memory. Buffer and size are final only
// after the fclose, so the string is built after it, and the buffer is malloc memory that has to
// be freed here.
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
  // Some values sit on accepted edges: 8192 is the largest size and 0 the smallest gamma. The
  // blanks and plus sign in '  +600' must still give 600.
  Parsed p = Parse({"-xres", "800", "-yres", "  +600", "-xsize", "320", "-ysize", "8192", "-gamma",
                    "0", "-doublex", "-loop", "-window", "-nodoublebuffer", "-noaudio",
                    "-ddraw", "2", "-verbose", "-software", "-8", "a.mov"});
  EXPECT_EQ(p.result.action, ParseAction::kPlay) << p.err;
  EXPECT_EQ(p.fileName, "a.mov");
  const PlayerSettings& s = p.settings;
  EXPECT_EQ(s.displayWidth, 800);
  EXPECT_EQ(s.displayHeight, 600);
  EXPECT_EQ(s.stretchWidth, 320);
  EXPECT_EQ(s.stretchWidthSet, 1);
  EXPECT_EQ(s.stretchHeight, 8192);
  EXPECT_EQ(s.gamma, 0);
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

TEST(Options, CommandLines) {
  // A command line without the program name, which Parse adds. The message is compared in full, so
  // an empty err demands that nothing was reported.
  struct Case {
    std::vector<std::string> args;
    ParseAction action;
    const char* err;
    const char* fileName;  // kPlay only
  };
  // In '-- -- -h' the first '--' ends the options, the second is then a file name and '-h' another
  // one, hence the message about two movies. '/loop' is refused as an option, while
  // '/srv/movies/a.mov' plays as a path. Two unknown options are both reported, in their order.
  const Case cases[] = {
      {{}, ParseAction::kError, "kinemor: no movie file given\n", nullptr},
      {{"-h", "a.mov"}, ParseAction::kHelp, "", nullptr},  // help wins over a file
      {{"-?", "a.mov"}, ParseAction::kHelp, "", nullptr},
      {{"--help"}, ParseAction::kHelp, "", nullptr},
      {{"--version"}, ParseAction::kVersion, "", nullptr},
      {{"--version", "a.mov"}, ParseAction::kVersion, "", nullptr},
      {{"-h", "-zz"}, ParseAction::kError, "unknown option -zz\n", nullptr},  // faults win
      {{"/loop", "a.mov"}, ParseAction::kError, "unknown option /loop\n", nullptr},
      {{"-Loop", "-zz", "a.mov"}, ParseAction::kError,
       "unknown option -Loop\nunknown option -zz\n", nullptr},
      {{"a.mov", "-xres"}, ParseAction::kError, "kinemor: option -xres needs a value\n",
       nullptr},
      {{"-xres", "abc", "a.mov"}, ParseAction::kError,
       "kinemor: option -xres: 'abc' is not a number from 1 to 8192\n", nullptr},
      {{"-xres", "99999999", "a.mov"}, ParseAction::kError,
       "kinemor: option -xres: '99999999' is not a number from 1 to 8192\n", nullptr},
      {{"-yres", "0", "a.mov"}, ParseAction::kError,
       "kinemor: option -yres: '0' is not a number from 1 to 8192\n", nullptr},
      {{"-xsize", "-5", "a.mov"}, ParseAction::kError,
       "kinemor: option -xsize: '-5' is not a number from 1 to 8192\n", nullptr},
      {{"-gamma", "1001", "a.mov"}, ParseAction::kError,
       "kinemor: option -gamma: '1001' is not a number from 0 to 1000\n", nullptr},
      {{"-ddraw", "2x", "a.mov"}, ParseAction::kError,
       "kinemor: option -ddraw: '2x' is not a number from 1 to 99\n", nullptr},
      // A value that looks like an option is still the value, and no number.
      {{"-xres", "-loop", "a.mov"}, ParseAction::kError,
       "kinemor: option -xres: '-loop' is not a number from 1 to 8192\n", nullptr},
      {{"a.mov", "b.mov"}, ParseAction::kError,
       "kinemor: one movie at a time ('a.mov' and 'b.mov' given)\n", nullptr},
      {{"/srv/movies/a.mov"}, ParseAction::kPlay, "", "/srv/movies/a.mov"},  // a path
      {{"/xres", "/srv/a.mov"}, ParseAction::kError, "unknown option /xres\n", nullptr},
      {{"-loop", "--", "-intro.krn"}, ParseAction::kPlay, "", "-intro.krn"},
      {{"--", "--", "-h"}, ParseAction::kError,
       "kinemor: one movie at a time ('--' and '-h' given)\n", nullptr},
      {{"--"}, ParseAction::kError, "kinemor: no movie file given\n", nullptr},
      {{"-xres", "1", "-yres", "8192", "-gamma", "1000", "-ddraw", "99", "m"}, ParseAction::kPlay,
       "", "m"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.result.action, c.action);
    EXPECT_EQ(p.err, c.err);
    // A std::string must not be compared with a null char pointer, so rows without a name skip the
    // check.
    if (c.fileName != nullptr) {
      EXPECT_EQ(p.fileName, c.fileName);
    }
  }
}

// Covers the number reader without an option's range. Leading blanks and a sign are accepted, but
// the whole text has to be used up: '1 ' and '12a' fail on what follows the digits. The limits are
// those of int32_t: 2147483647 passes, and 2147483648 is refused, not wrapped.
TEST(Options, Numbers) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"640", true, 640},        {"+5", true, 5},           {"-1", true, -1},
      {"  7", true, 7},          {"0", true, 0},            {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},                     {"2147483648", false, 0},
      {"99999999999999999999", false, 0},                   {"", false, 0},
      {"-", false, 0},           {"abc", false, 0},         {"12a", false, 0},
      {"1 ", false, 0},          {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // 12345 is no row's expected value, so an accepted text whose result was never stored is
    // caught. After a refusal the variable is not looked at.
    int32_t value = 12345;
    EXPECT_EQ(ParseOptionNumber(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(Options, UsageTextColumns) {
  std::string usage = Capture(PrintUsage);
  // With start 0, rfind can match only at the very beginning, so this is a starts-with test.
  EXPECT_EQ(usage.rfind("usage: kinemor [<options>] videofile\n<options> = \n", 0), 0u);
  EXPECT_NE(usage.find("\n -xres <n>           video mode resolution (x)\n"), std::string::npos);
  EXPECT_NE(usage.find("\n -8                   8bit(krn only)\n"), std::string::npos);
  EXPECT_NE(usage.find(" -gamma <n>          gamma level (default:100%))\n"), std::string::npos);
  EXPECT_NE(usage.find("\n -verbose            output more info.\n"), std::string::npos);
  EXPECT_NE(usage.find("\n --version           print the version\n"), std::string::npos);
}

TEST(Options, Banner) {
  EXPECT_EQ(Capture(PrintBanner),
            "Kinemor v1.50a - Qo/Qo2/KRN/CYN Player\nby the Kinemor developers, Kinemor 1997\n\n");
}

TEST(MovieDescMapping, FlagsFromSettings) {
  // Flags a command line must switch on and flags it must leave off. A flag in neither mask is not
  // checked.
  struct Case {
    std::vector<std::string> args;
    uint32_t setFlags;
    uint32_t clearFlags;
  };
  constexpr uint32_t kAlways = MOVIE_CENTRE_X | MOVIE_CENTRE_Y | MOVIE_DIRECT |
                               MOVIE_WAIT_VBLANK | MOVIE_BACKGROUND | MOVIE_GAMMA |
                               MOVIE_PRIMARY_SIZE;
  // Line skipping beats line doubling in either order of the two options. A window takes away
  // MOVIE_PRIMARY but keeps the back buffer, unless -nodoublebuffer is given as well.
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
      {{"-ysize", "100", "m"}, MOVIE_STRETCH_Y, MOVIE_STRETCH_X},
  };
  // Only whether the pointer arrives is checked, so the address of an int will do; FillMovieDesc
  // may store it but must not read a surface through it.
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
    // The display offers a back surface in every row, so it has to be withheld when the settings
    // drop the flag: with -nodoublebuffer the pointer stays null.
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
  // The rate comes from the full milliseconds, not from the printed seconds: 70 * 1000 / 2345 is
  // 29.850746, where 2.34 seconds would give 29.914530. Zero milliseconds must print a zero rate,
  // not the result of a division by zero.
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
