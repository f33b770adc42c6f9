// Command-line options, banner, usage text, settings-to-descriptor mapping and
// the statistics line.
#include "app/options.h"

#include <cstring>
#include <new>

namespace kinemor::app {
namespace {

// Turns the command line into PlayerSettings, and the settings into the MovieDesc that starts a
// movie; it also prints the usage text, banner and play statistics. ParseOptions looks each
// argument up in one table of names, value flags and ranges, and Apply stores the result through
// the Option found there. Faults are gathered as text, not printed, and the caller acts on the
// ParseAction returned. FillMovieDesc later combines the settings with the display objects, which
// must be open by then for their pointers to reach the descriptor.
enum class Option {
  kXres, kYres, kXsize, kYsize, kGamma, kDoubleX, kDoubleY, kSkipY, kLoop, kWindow,
  kNoDoubleBuffer, kNoAudio, kDdraw, kVerbose, kSoftware, kDepth32, kDepth16, kDepth8, kHelp, kVersion,
};

// One accepted spelling. Several rows may share an Option, as the help spellings do; range is
// looked at only when takesValue is true.
struct OptionRow {
  const char* name;
  Option option;
  bool takesValue;
  OptionRange range;  // of the value
};

constexpr OptionRange kNoValue{0, 0};

// Compared in this order, case-sensitively and in full.
constexpr OptionRow kOptions[] = {
    {"-xres", Option::kXres, true, kScreenSideRange},
    {"-yres", Option::kYres, true, kScreenSideRange},
    {"-xsize", Option::kXsize, true, kScreenSideRange},
    {"-ysize", Option::kYsize, true, kScreenSideRange},
    {"-gamma", Option::kGamma, true, kGammaRange},
    {"-doublex", Option::kDoubleX, false, kNoValue},
    {"-doubley", Option::kDoubleY, false, kNoValue},
    {"-skipy", Option::kSkipY, false, kNoValue},
    {"-loop", Option::kLoop, false, kNoValue},
    {"-window", Option::kWindow, false, kNoValue},
    {"-nodoublebuffer", Option::kNoDoubleBuffer, false, kNoValue},
    {"-noaudio", Option::kNoAudio, false, kNoValue},
    {"-ddraw", Option::kDdraw, true, kDeviceRange},
    {"-verbose", Option::kVerbose, false, kNoValue},
    {"-software", Option::kSoftware, false, kNoValue},
    {"-32", Option::kDepth32, false, kNoValue},
    {"-16", Option::kDepth16, false, kNoValue},
    {"-8", Option::kDepth8, false, kNoValue},
    {"-h", Option::kHelp, false, kNoValue},
    {"-?", Option::kHelp, false, kNoValue},
    {"--help", Option::kHelp, false, kNoValue},
    {"--version", Option::kVersion, false, kNoValue},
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
    " -verbose            output more info.\n"
    " --version           print the version\n"
    " --                  end of options: a file name may begin with '-'\n";

// Help and version are only noted during parsing, so that a fault in a later argument can still
// win over them.
struct Requests {
  bool help = false;
  bool version = false;
};

// Values arrive already checked against their range; options without a value pass 0, which goes
// unused. When options set the same field the last one wins: "-16 -8" gives a depth of 8.
void Apply(Option option, int32_t value, PlayerSettings* s, Requests* requests) {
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
    case Option::kHelp: requests->help = true; break;
    case Option::kVersion: requests->version = true; break;
  }
}

// An option name written with '/' for its first '-' ("/loop"): reported as
// unknown. Any other argument that begins with '/' is an absolute path.
bool IsSlashOption(const char* arg) {
  // Skips the first character on both sides, so "/loop" matches "-loop" and "/-help" matches
  // "--help", while "/films/intro.krn" matches nothing.
  for (const OptionRow& r : kOptions) {
    if (std::strcmp(arg + 1, r.name + 1) == 0) return true;
  }
  return false;
}

}  // namespace

bool ParseOptionNumber(const char* text, int32_t* value) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  // Takes one sign at most: in "--5" the second '-' fails the digit test that follows.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text < '0' || *text > '9') return false;
  int64_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    // Checked after each digit, so v cannot overflow 64 bits however long the text. The limit is
    // one above INT32_MAX to let the digits of -2147483648 through.
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  if (*text != '\0') return false;
  v = negative ? -v : v;
  // Refuses a positive 2147483648, which the looser limit in the loop let pass.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Parsing goes on after a fault, so one run reports them all. Valid options are stored in settings
// as they are met, even when the action turns out to be kError.
ParseResult ParseOptions(int argc, char** argv, PlayerSettings* settings) {
  ParseResult result;
  // An alias into result, so what is appended or assigned here reaches the caller.
  std::string& errors = result.errors;
  const char* fileName = nullptr;
  Requests requests;
  bool optionsEnded = false;
  auto addFile = [&](const char* arg) {
    if (fileName == nullptr) {
      fileName = arg;
    } else {
      errors += std::string("kinemor: one movie at a time ('") + fileName + "' and '" + arg +
                "' given)\n";
    }
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A slash option is kept from being taken as a file; no table name begins with '/', so it ends
    // up reported as unknown. A lone "-" goes the same way.
    if (optionsEnded || (arg[0] != '-' && !(arg[0] == '/' && IsSlashOption(arg)))) {
      addFile(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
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
      errors += std::string("unknown option ") + arg + "\n";
      continue;
    }
    int32_t value = 0;
    if (row->takesValue) {
      if (i + 1 >= argc) {
        errors += std::string("kinemor: option ") + arg + " needs a value\n";
        continue;
      }
      // The next argument is consumed whatever it looks like: "-gamma -loop" reports '-loop' as a
      // bad value and does not turn looping on.
      const char* text = argv[++i];
      if (!ParseOptionNumber(text, &value) || value < row->range.min ||
          value > row->range.max) {
        errors += std::string("kinemor: option ") + arg + ": '" + text +
                  "' is not a number from " + std::to_string(row->range.min) + " to " +
                  std::to_string(row->range.max) + "\n";
        continue;
      }
    }
    Apply(row->option, value, settings, &requests);
  }
  // The order sets the precedence: faults, then help, then version. A missing file is a fault only
  // when neither help nor version was asked for.
  if (!errors.empty()) {
    result.action = ParseAction::kError;
  } else if (requests.help) {
    result.action = ParseAction::kHelp;
  } else if (requests.version) {
    result.action = ParseAction::kVersion;
  } else if (fileName == nullptr) {
    errors = "kinemor: no movie file given\n";
    result.action = ParseAction::kError;
  } else {
    result.action = ParseAction::kPlay;
    result.fileName = fileName;
  }
  return result;
}

void PrintUsage(FILE* out) { std::fputs(kUsage, out); }

const char* PlayerVersion() {
#ifdef KINEMOR_VERSION
  return KINEMOR_VERSION;
#else
  return "0.0.0";
#endif
}

void PrintBanner(FILE* out) {
  std::fputs("Kinemor v1.50a - Qo/Qo2/KRN/CYN Player\n", out);
  std::fputs("by the Kinemor developers, Kinemor 1997\n\n", out);
  // Flushed so that the banner is out before later text on other streams, such as stderr.
  std::fflush(out);
}

void FillMovieDesc(const PlayerSettings& s, const DisplayObjects& display, MovieDesc* desc) {
  // Rebuilds the descriptor in place, so nothing from an earlier start carries over and its
  // address stays the same. No other thread may be using desc meanwhile, as between these two
  // statements no object lives there.
  desc->~MovieDesc();
  new (desc) MovieDesc{};
  uint32_t flags = MOVIE_CENTRE_X | MOVIE_CENTRE_Y | MOVIE_DIRECT | MOVIE_WAIT_VBLANK |
                   MOVIE_BACKGROUND | MOVIE_GAMMA | MOVIE_PRIMARY_SIZE;
  if (s.doubleWidth) flags |= MOVIE_DOUBLE_X;
  if (s.lineDouble) flags |= MOVIE_LINE_DOUBLE;
  if (s.lineSkip) flags = (flags | MOVIE_LINE_SKIP) & ~MOVIE_LINE_DOUBLE;  // skipping wins
  // Each axis has its own flag, so "-xsize 320" alone sets MOVIE_STRETCH_X with xSize 320 and
  // leaves ySize at its default.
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
  // Needs both the setting and a real surface; otherwise flag and pointer are left out together,
  // so the flag never comes with a null surface.
  if (s.doubleBuffer && display.backSurface != nullptr) {
    flags |= MOVIE_BACK_BUFFER;
    desc->backSurface = display.backSurface;
  }
  // "-software" drops the YUV probe and both YUY2 outputs together, leaving RGB as the only mode
  // offered.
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
  // Hundredths are cut, not rounded, and %3f sets a least width, so six decimals appear: 12345 ms
  // and 370 frames print "12.34 seconds, 370 frames, 29.971648 fps".
  std::fprintf(out, "%d.%02d seconds, %d frames, %3f fps\n", static_cast<int>(ms / 1000),
               static_cast<int>((ms % 1000) / 10), desc.frameCount, fps);
}

const char* OutputPathName(const MovieDesc& desc) {
  switch (desc.outputModeUsed) {
    case OUTPUT_RGB:
      // FillMovieDesc sets MOVIE_DIRECT at each start, so for a descriptor it filled, "RGB
      // off-screen" means the flag was cleared afterwards.
      return (desc.flags & MOVIE_DIRECT) != 0 ? "RGB direct" : "RGB off-screen";
    case OUTPUT_OVERLAY:
      return "YUY2 overlay";
    case OUTPUT_YUY2_BLIT:
      return "YUY2 blit";
    default:
      return "none";
  }
}

void PrintPlayReport(const MovieDesc& desc, const std::string& mode, FILE* out) {
  std::fprintf(out, "Display: %s, output %s\n", mode.c_str(), OutputPathName(desc));
  std::fprintf(out, "Frames: %d shown, %d dropped\n", desc.framesShown, desc.framesDropped);
}

}  // namespace kinemor::app
