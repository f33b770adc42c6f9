// Command-line options, banner, usage text, settings-to-descriptor mapping and
// the statistics line.
#include "app/options.h"

#include <cstring>
#include <new>

namespace kinemor::app {
namespace {

enum class Option {
  kXres, kYres, kXsize, kYsize, kGamma, kDoubleX, kDoubleY, kSkipY, kLoop, kWindow,
  kNoDoubleBuffer, kNoAudio, kDdraw, kVerbose, kSoftware, kDepth32, kDepth16, kDepth8, kHelp,
};

struct OptionRow {
  const char* name;
  Option option;
  bool takesValue;
};

// Compared in this order, case-sensitively and in full.
constexpr OptionRow kOptions[] = {
    {"-xres", Option::kXres, true},       {"-yres", Option::kYres, true},
    {"-xsize", Option::kXsize, true},     {"-ysize", Option::kYsize, true},
    {"-gamma", Option::kGamma, true},     {"-doublex", Option::kDoubleX, false},
    {"-doubley", Option::kDoubleY, false}, {"-skipy", Option::kSkipY, false},
    {"-loop", Option::kLoop, false},      {"-window", Option::kWindow, false},
    {"-nodoublebuffer", Option::kNoDoubleBuffer, false},
    {"-noaudio", Option::kNoAudio, false}, {"-ddraw", Option::kDdraw, true},
    {"-verbose", Option::kVerbose, false}, {"-software", Option::kSoftware, false},
    {"-32", Option::kDepth32, false},     {"-16", Option::kDepth16, false},
    {"-8", Option::kDepth8, false},       {"-h", Option::kHelp, false},
    {"-?", Option::kHelp, false},         {"--help", Option::kHelp, false},
};

constexpr const char kUsage[] =
    "usage: kinemor [<options>] videofile\n"
    "<options> = \n"
    " -xres <n>           video mode resolution (x)\n"
    " -yres <n>           video mode resolution (y)\n"
    " -gamma <n>          gamma level (default:100%))\n"
    " -doublex            horizontal x2\n"
    " -doubley            line doubled\n"
    " -skipy              line skipped\n"
    " -xsize <n>          stretch movie to x size <n>\n"
    " -ysize <n>          stretch movie to y size <n>\n"
    " -loop               play looping\n"
    " -window             don't use fullscreen\n"
    " -8                   8bit(krn only)\n"
    " -16                 16bit(all formats)\n"
    " -32                 32bit(all formats)\n"
    " -nodoublebuffer     Don't double buffer\n"
    " -software           Disable YUV hardware acceleration\n"
    " -noaudio            disable audio\n"
    " -ddraw <n>          direct draw device <n>\n"
    " -verbose            output more info.\n";

void Apply(Option option, int32_t value, PlayerSettings* s, bool* usage) {
  switch (option) {
    case Option::kXres: s->displayWidth = value; break;
    case Option::kYres: s->displayHeight = value; break;
    case Option::kXsize: s->stretchWidth = value; s->stretchWidthSet = 1; break;
    case Option::kYsize: s->stretchHeight = value; s->stretchHeightSet = 1; break;
    case Option::kGamma: s->gamma = value; break;
    case Option::kDoubleX: s->doubleWidth = 1; break;
    case Option::kDoubleY: s->lineDouble = 1; break;
    case Option::kSkipY: s->lineSkip = 1; break;
    case Option::kLoop: s->loop = 1; break;
    case Option::kWindow: s->windowed = 1; break;
    case Option::kNoDoubleBuffer: s->doubleBuffer = 0; break;
    case Option::kNoAudio: s->audioDisabled = 1; break;
    case Option::kDdraw: s->displayDevice = value; break;
    case Option::kVerbose: s->verbose = 1; break;
    case Option::kSoftware: s->softwareOnly = 1; break;
    case Option::kDepth32: s->displayDepth = 32; break;
    case Option::kDepth16: s->displayDepth = 16; break;
    case Option::kDepth8: s->displayDepth = 8; break;
    case Option::kHelp: *usage = true; break;
  }
}

// An option name written with '/' for its first '-' ("/loop"): reported as
// unknown. Any other argument that begins with '/' is an absolute path.
bool IsSlashOption(const char* arg) {
  for (const OptionRow& r : kOptions) {
    if (std::strcmp(arg + 1, r.name + 1) == 0) return true;
  }
  return false;
}

}  // namespace

int32_t OptionValue(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' ||
         *text == '\r') {
    ++text;
  }
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Accumulate in 32-bit unsigned arithmetic: an overlong number wraps rather
  // than overflowing.
  uint32_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<uint32_t>(*text++ - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

ParseResult ParseOptions(int argc, char** argv, PlayerSettings* settings, FILE* err) {
  ParseResult result;
  const char* fileName = nullptr;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' && !(arg[0] == '/' && IsSlashOption(arg))) {
      fileName = arg;  // the last one wins
      continue;
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptions) {
      if (std::strcmp(arg, r.name) == 0) {
        row = &r;
        break;
      }
    }
    if (row == nullptr) {
      std::fprintf(err, "unknown option %s\n", arg);
      usage = true;
      continue;
    }
    int32_t value = 0;
    if (row->takesValue) {
      // A value option as the last argument has no value: show the usage text.
      if (i + 1 >= argc) {
        usage = true;
        continue;
      }
      value = OptionValue(argv[++i]);
    }
    Apply(row->option, value, settings, &usage);
  }
  if (usage || fileName == nullptr) {
    result.usage = true;
    return result;
  }
  result.fileName = fileName;
  return result;
}

void PrintUsage(FILE* out) { std::fputs(kUsage, out); }

void PrintBanner(FILE* out) {
  std::fputs("Kinemor v1.50a - Qo/Qo2/KRN/CYN Player\n", out);
  std::fputs("by the Kinemor developers, Kinemor 1997\n\n", out);
  std::fflush(out);
}

void FillMovieDesc(const PlayerSettings& s, const DisplayObjects& display, MovieDesc* desc) {
  desc->~MovieDesc();
  new (desc) MovieDesc{};
  uint32_t flags = MOVIE_CENTRE_X | MOVIE_CENTRE_Y | MOVIE_DIRECT | MOVIE_WAIT_VBLANK |
                   MOVIE_BACKGROUND | MOVIE_GAMMA | MOVIE_PRIMARY_SIZE;
  if (s.doubleWidth) flags |= MOVIE_DOUBLE_X;
  if (s.lineDouble) flags |= MOVIE_LINE_DOUBLE;
  if (s.lineSkip) flags = (flags | MOVIE_LINE_SKIP) & ~MOVIE_LINE_DOUBLE;  // skipping wins
  if (s.stretchWidthSet) {
    flags |= MOVIE_STRETCH_X;
    desc->xSize = s.stretchWidth;
  }
  if (s.stretchHeightSet) {
    flags |= MOVIE_STRETCH_Y;
    desc->ySize = s.stretchHeight;
  }
  if (s.loop) flags |= MOVIE_LOOP;
  if (!s.audioDisabled) flags |= MOVIE_AUDIO;
  desc->gamma = s.gamma;
  // In a window the display device still gives a flip chain (the window's);
  // only the full-screen primary needs restoring after another program.
  if (!s.windowed) flags |= MOVIE_PRIMARY;
  if (s.doubleBuffer && display.backSurface != nullptr) {
    flags |= MOVIE_BACK_BUFFER;
    desc->backSurface = display.backSurface;
  }
  if (!s.softwareOnly) {
    flags |= MOVIE_PROBE_YUV;
    desc->outputModes = OUTPUT_RGB | OUTPUT_OVERLAY | OUTPUT_YUY2_BLIT;
  } else {
    desc->outputModes = OUTPUT_RGB;
  }
  desc->directDraw2 = display.directDraw2;
  desc->primarySurface = display.primarySurface;
  desc->flags = flags;
}

void PrintStatistics(const MovieDesc& desc, FILE* out) {
  const uint32_t ms = desc.elapsedMs;
  // A movie that never played has no duration: its rate is printed as 0.
  const double fps = ms == 0 ? 0.0 : desc.frameCount * 1000.0 / ms;
  std::fprintf(out, "%d.%02d seconds, %d frames, %3f fps\n", static_cast<int>(ms / 1000),
               static_cast<int>((ms % 1000) / 10), desc.frameCount, fps);
}

}  // namespace kinemor::app
