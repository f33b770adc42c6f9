// The one option grammar of every kinemor-tool subcommand.
//
// A subcommand declares its options in one table of OptionSpec rows; its --help text and
// its parsing both come from that table, so they cannot disagree. The grammar:
//
//   --name value  or  --name=value   an option that takes a value (the next argument is
//                                    taken as it is, also when it begins with '-')
//   --name                           a flag; "--name=..." is an error
//   --help, -h                       the usage text on standard output, exit status 0
//   --                               ends the options: every later argument is positional,
//                                    also one beginning with '-'
//   -                                a positional argument (standard input or output where
//                                    the command allows it)
//   anything else beginning with '-' an unknown option
//
// Names are matched exactly (no abbreviations); an option given twice keeps the last value.
// Integer options are decimal and checked against their range; choice options take one of
// their listed words. Usage errors are one line on standard error and exit status 2.
//
// Typical use in a handler:
//
//   constexpr OptionSpec kOptions[] = {
//       {"every", "N", "one frame in N", "10", OptionType::kInt, 1, 100000},
//       {"quiet", nullptr, "no progress line", nullptr},
//   };
//   constexpr CommandSpec kSpec = {"sheet", "MOVIE OUT.png", 2, 2, "a contact sheet", kOptions};
//   Args args;
//   if (const int status = ParseCommandLine(kSpec, argc, argv, &args); status >= 0) {
//     return status;  // the usage text was printed (0) or a usage error (2)
//   }
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kinemor::tool {

enum class OptionType {
  kFlag,    // no value (valueName is null)
  kString,  // any text
  kInt,     // a decimal integer in [min, max]
  kChoice,  // one of the words of choices, separated by '|' ("krn|blw|dxr|feh")
};

struct OptionSpec {
  const char* name;          // without the leading "--"
  const char* valueName;     // "N", "FMT"; null for a flag
  const char* help;          // one line for the usage text
  const char* defaultValue;  // the value when the option is not given; null for none
  OptionType type = OptionType::kString;
  int64_t min = 0, max = 0;       // kInt: the accepted range
  const char* choices = nullptr;  // kChoice: the accepted words
};

struct CommandSpec {
  const char* name;         // "sheet"
  const char* positionals;  // for the usage line: "MOVIE OUT.png"
  int minPositional = 0;
  int maxPositional = 0;     // -1: no upper limit
  const char* summary = "";  // one line: what the command does
  std::span<const OptionSpec> options = {};
  const char* notes = nullptr;  // more text after the options (lines end with '\n'); may be null
};

// The outcome of parsing one command line.
class Args {
 public:
  // True when the option was given on the command line (not only by its default).
  bool Given(const char* name) const;
  // A flag: true when given.
  bool Flag(const char* name) const { return Given(name); }
  // The value given, else the default, else "".
  std::string Text(const char* name) const;
  // The value of an integer option (given or default), else 0.
  int64_t Int(const char* name) const;
  const std::vector<std::string>& positional() const { return positional_; }

 private:
  friend struct ArgsParser;
  struct Value {
    const OptionSpec* spec;
    bool given;
    std::string text;
  };
  const Value* Find(const char* name) const;
  std::vector<Value> values_;
  std::vector<std::string> positional_;
};

enum class ParseStatus { kOk, kHelp, kError };

struct ParseResult {
  ParseStatus status = ParseStatus::kOk;
  std::string error;  // kError: the reason, one line without the command's name
};

// Parses argv[0..argc) (the arguments after the command's name) by spec into *args.
// Prints nothing.
ParseResult ParseArgs(const CommandSpec& spec, int argc, const char* const* argv, Args* args);

// The usage text of spec: the usage line, the summary, every option with its value name,
// help and default, then the notes.
std::string UsageText(const CommandSpec& spec);

// The exit status of a usage error.
constexpr int kUsageError = 2;

// ParseArgs, then: for --help the usage text on standard output and 0; for an error
// "kinemor-tool NAME: REASON (see kinemor-tool NAME --help)" on standard error and 2;
// -1 when the command goes on.
int ParseCommandLine(const CommandSpec& spec, int argc, char** argv, Args* args);

// Prints "kinemor-tool NAME: message (see kinemor-tool NAME --help)" on standard error
// and returns 2: for the checks a command makes after parsing (two options that exclude
// each other, a value of the wrong shape).
int UsageError(const CommandSpec& spec, const std::string& message);

// Prints "kinemor-tool NAME: message" on standard error and returns 1: for a failure
// that is not a usage error.
int Fail(const char* command, const std::string& message);

}  // namespace kinemor::tool
