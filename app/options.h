// Player settings and the command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/movie_desc.h"

namespace kinemor::app {

struct PlayerSettings {
  int32_t displayWidth = 640;
  int32_t displayHeight = 480;
  int32_t displayDepth = 16;
  int32_t gamma = 100;
  int32_t stretchWidth = 0;
  int32_t stretchWidthSet = 0;
  int32_t stretchHeight = 0;
  int32_t stretchHeightSet = 0;
  int32_t doubleWidth = 0;
  int32_t lineDouble = 0;
  int32_t lineSkip = 0;
  int32_t loop = 0;
  int32_t windowed = 0;
  int32_t doubleBuffer = 1;
  int32_t audioDisabled = 0;
  int32_t displayDevice = 1;
  int32_t verbose = 0;
  int32_t softwareOnly = 0;
};

// What the command line asks for.
enum class ParseAction {
  kPlay,     // play fileName
  kHelp,     // -h, -?, --help: the usage text on standard output, status 0
  kVersion,  // --version: the version line, status 0
  kError,    // errors holds why: the usage text on standard error, status 2
};

struct ParseResult {
  ParseAction action = ParseAction::kError;
  const char* fileName = nullptr;  // kPlay: the movie (a pointer into argv)
  std::string errors;              // kError: one line per fault, each ending in '\n'
};

// Reads the options after argv[0] into settings. Options are compared in
// full and case-sensitively; a value option takes the next argument, which
// must be a whole decimal number within the option's range. "--" ends the
// options: every later argument is a file name, also one that begins with
// '-'. Exactly one file name is wanted. Faults make the action kError (they
// win over help and version); the messages are "unknown option %s\n" and
// lines that begin "kinemor: ".
ParseResult ParseOptions(int argc, char** argv, PlayerSettings* settings);

// Writes the usage text.
void PrintUsage(FILE* out);

// Writes the two-line banner and the empty line after it.
void PrintBanner(FILE* out);

// The player's version: KINEMOR_VERSION as the build defines it, else "0.0.0".
const char* PlayerVersion();

// Limits of the number options, inclusive.
struct OptionRange {
  int32_t min;
  int32_t max;
};
constexpr OptionRange kScreenSideRange{1, 8192};  // -xres, -yres, -xsize, -ysize
constexpr OptionRange kGammaRange{0, 1000};       // -gamma, percent
constexpr OptionRange kDeviceRange{1, 99};        // -ddraw

// A whole signed decimal number ("640", "+5", "-1"; blanks before it are
// allowed, nothing after it): true with *value set, false when the text is
// not such a number or does not fit in 32 bits.
bool ParseOptionNumber(const char* text, int32_t* value);

// Objects of the front end's display device handed to the engine.
struct DisplayObjects {
  DisplayDevice* directDraw2 = nullptr;
  DisplaySurface* primarySurface = nullptr;
  DisplaySurface* backSurface = nullptr;
};

// Zeroes desc and fills it from the settings for one start of the movie.
void FillMovieDesc(const PlayerSettings& settings, const DisplayObjects& display, MovieDesc* desc);

// The statistics line: "%d.%02d seconds, %d frames, %3f fps\n".
void PrintStatistics(const MovieDesc& desc, FILE* out);

// The display and frame lines that -verbose adds after the statistics line:
// "Display: <mode>, output <path>\n" and "Frames: <n> shown, <n> dropped\n".
// mode describes the display (e.g. "640x480x16, full screen").
void PrintPlayReport(const MovieDesc& desc, const std::string& mode, FILE* out);

// The output path of a movie that has played: "RGB direct", "RGB off-screen",
// "YUY2 overlay", "YUY2 blit", or "none" without video output.
const char* OutputPathName(const MovieDesc& desc);

}  // namespace kinemor::app
