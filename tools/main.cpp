// kinemor-tool: inspect movies, export their frames and sound.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

struct Command {
  const char* name;
  const char* usage;
  int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"info", "info MOVIE [--chunks] [--json]     what the movie holds", kinemor::tool::RunInfo},
    {"frames", "frames MOVIE OUTDIR --format FMT [--raw]   every frame as PNG or raw",
     kinemor::tool::RunFrames},
    {"audio", "audio MOVIE OUT.wav                 the sound track as a WAV file",
     kinemor::tool::RunAudio},
    {"encode", "encode OUT --codec C FRAMES [--audio W]  a movie (encode --help)", kinemor::tool::RunEncode},
    {"demo", "demo OUT [--codec C] [--audio A] ...  a generated demo movie (demo --help)",
     kinemor::tool::RunDemo},
};

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: kinemor-tool COMMAND ARGS\n");
  for (const Command& c : kCommands) std::fprintf(out, "  kinemor-tool %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "kinemor-tool: unknown command '%s' (try --help)\n", argv[1]);
  return 2;
}
