// kinemor-tool: inspect movies, export their frames and sound.
//
// Dispatch from one table of {name, description, handler}; each handler parses its own
// arguments with the grammar of tools/args.h. Exit statuses: 0 success, 1 failure,
// 2 usage error.
#include <cstdio>
#include <cstring>

#include "tools/args.h"
#include "tools/commands.h"

#ifndef KINEMOR_VERSION
// Used only when the build does not define a version itself.
#define KINEMOR_VERSION "0.0.0"
#endif

namespace {

// One row of the table that drives the program. FindCommand looks a row up by name, PrintUsage
// lists the rows, and main returns what run returns as the exit status. To add a command, add a
// row; neither the lookup nor the usage text needs a change.
struct Command {
  const char* name;
  const char* description;
  int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"info", "what a movie holds, as text or JSON", kinemor::tool::RunInfo},
    {"frames", "every frame as a PNG or raw file", kinemor::tool::RunFrames},
    {"audio", "the sound track as a WAV file", kinemor::tool::RunAudio},
    {"video", "the pictures as a Y4M stream", kinemor::tool::RunVideo},
    {"sheet", "a contact sheet: frames in a grid with their numbers and times",
     kinemor::tool::RunSheet},
    {"demo", "a generated demo movie", kinemor::tool::RunDemo},
};

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// wrong.
void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: kinemor-tool COMMAND [ARGS]\n"
               "       kinemor-tool help COMMAND    the options of COMMAND\n"
               "       kinemor-tool --version\n"
               "commands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-7s %s\n", c.name, c.description);
  std::fprintf(out, "exit status: 0 done, 1 failed, 2 usage error\n");
}

// The match is exact, case included; null when no row has the name.
const Command* FindCommand(const char* name) {
  for (const Command& c : kCommands) {
    if (std::strcmp(name, c.name) == 0) return &c;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kinemor::tool::kUsageError;
  }
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("kinemor-tool %s\n", KINEMOR_VERSION);
    return 0;
  }
  if (std::strcmp(first, "help") == 0) {
    if (argc == 2) {
      PrintUsage(stdout);
      return 0;
    }
    const Command* c = FindCommand(argv[2]);
    // Too many arguments are reported ahead of an unknown name, so "help info frames" gets the
    // first message.
    if (c == nullptr || argc > 3) {
      if (argc > 3) {
        std::fprintf(stderr, "kinemor-tool help: one command at a time\n");
      } else {
        std::fprintf(stderr, "kinemor-tool help: no command '%s' (see kinemor-tool --help)\n",
                     argv[2]);
      }
      return kinemor::tool::kUsageError;
    }
    // A writable array, because handlers take char** and a string literal is const. The handler
    // then sees --help as its only argument, with a null after it as in a real argv.
    char help[] = "--help";
    char* args[] = {help, nullptr};
    return c->run(1, args);
  }
  // Handlers get only what follows the command name: for "kinemor-tool info a" run receives argc 1
  // and argv[0] "a", not a program name.
  if (const Command* c = FindCommand(first)) return c->run(argc - 2, argv + 2);
  std::fprintf(stderr, "kinemor-tool: unknown command '%s' (see kinemor-tool --help)\n", first);
  return kinemor::tool::kUsageError;
}
