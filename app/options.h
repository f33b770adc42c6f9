// Player settings and the command line.
#pragma once

#include <cstdint>
#include <cstdio>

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

struct ParseResult {
  const char* fileName = nullptr;  // the movie to play; null when the usage text is due
  bool usage = false;              // print the usage text and exit with status 0
};

// Reads the options after argv[0] into settings. Unknown options are reported
// on err ("unknown option %s\n") and make the usage text due.
ParseResult ParseOptions(int argc, char** argv, PlayerSettings* settings, FILE* err);

// Writes the usage text.
void PrintUsage(FILE* out);

// Writes the two-line banner and the empty line after it.
void PrintBanner(FILE* out);

// Signed decimal conversion of an option value: leading blanks and a sign,
// digits up to the first other character; no digits give 0.
int32_t OptionValue(const char* text);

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

}  // namespace kinemor::app
