// The option grammar of kinemor-tool's subcommands: a table of command lines and what
// each gives (the values, or the one-line error and exit status).
#include "tools/args.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kinemor::tool {
namespace {

// One option of each kind: two bounded integers, a plain text, a choice and a flag. Both bounds
// are inclusive, so --count takes 100 and refuses 101. The null default of --name reads back as an
// empty text. These texts and numbers appear again word for word in the expected errors and usage
// text below, so a change here must be made there too.
constexpr OptionSpec kOptions[] = {
    {"count", "N", "how many", "10", OptionType::kInt, 1, 100},
    {"offset", "N", "where", "0", OptionType::kInt, -5, 5},
    {"name", "TEXT", "a name", nullptr},
    {"codec", "C", "the codec", "krn", OptionType::kChoice, 0, 0, "krn|blw|dxr"},
    {"quiet", nullptr, "no progress", nullptr, OptionType::kFlag},
};
// The 1 and 2 bound the positional arguments: none gives "needs IN [OUT]", and a third is named in
// the "one argument too many" error. The closing text carries its own newline.
constexpr CommandSpec kSpec = {"test",   "IN [OUT]",      1, 2, "a command for the tests",
                               kOptions, "IN may be -.\n"};

// Splits at runs of white space with no quoting, so a row cannot hold an argument with a space in
// it. An empty argument would vanish in the split, hence the '' spelling; an empty string gives no
// arguments at all.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w == "''" ? "" : w);
  return words;
}

// With status 0 or 2 the test stops before the fields from positional on, so those rows fill them
// with placeholders.
struct Case {
  const char* argv;        // split at spaces; '' is an empty argument
  int status;              // of ParseCommandLine: -1 goes on, 0 help, 2 usage error
  // Only the middle of the line; the test adds the "kinemor-tool test: " prefix and the pointer to
  // --help.
  const char* error;       // the reason in the error line
  const char* positional;  // joined with '|'
  // 10, the default, also means that the row does not give --count; see the check of Given.
  int64_t count;
  const char* name;
  bool quiet;
};

// Arguments are taken from left to right and the first error or --help decides: "--bogus --help"
// is an error. Help comes before the count of positional arguments, so --help alone needs no IN.
const Case kCases[] = {
    // values and defaults
    {"in", -1, "", "in", 10, "", false},
    {"in out --count 5", -1, "", "in|out", 5, "", false},
    {"--count=7 in", -1, "", "in", 7, "", false},
    {"in --count 3 --count 4", -1, "", "in", 4, "", false},  // the last one counts
    {"in --count=100 --quiet", -1, "", "in", 100, "", true},
    {"in --name --quiet", -1, "", "in", 10, "--quiet", false},  // a value is taken as it is
    {"in --name=a=b", -1, "", "in", 10, "a=b", false},
    {"in --name=", -1, "", "in", 10, "", false},
    // positional arguments: '-', '--' and names that begin with '-'
    {"- out", -1, "", "-|out", 10, "", false},
    {"-- -in", -1, "", "-in", 10, "", false},
    {"in -- --count", -1, "", "in|--count", 10, "", false},
    {"'' out", -1, "", "|out", 10, "", false},
    // help, also after other arguments
    {"--help", 0, "", "", 0, "", false},
    {"in -h", 0, "", "", 0, "", false},
    {"in --count 5 --help", 0, "", "", 0, "", false},
    // usage errors
    {"", 2, "needs IN [OUT]", "", 0, "", false},
    {"a b c", 2, "one argument too many: 'c'", "", 0, "", false},
    {"in --count", 2, "--count needs a value (N)", "", 0, "", false},
    {"in --count 0", 2, "--count takes a whole number from 1 to 100, not '0'", "", 0, "", false},
    {"in --count 101", 2, "--count takes a whole number from 1 to 100, not '101'", "", 0, "",
     false},
    {"in --count 1x", 2, "--count takes a whole number from 1 to 100, not '1x'", "", 0, "", false},
    {"in --count=", 2, "--count takes a whole number from 1 to 100, not ''", "", 0, "", false},
    {"in --count 99999999999999999999", 2,
     "--count takes a whole number from 1 to 100, not '99999999999999999999'", "", 0, "", false},
    {"in --offset -6", 2, "--offset takes a whole number from -5 to 5, not '-6'", "", 0, "", false},
    {"in --codec mpeg", 2, "--codec takes krn, blw or dxr, not 'mpeg'", "", 0, "", false},
    {"in --quiet=1", 2, "--quiet takes no value", "", 0, "", false},
    {"in --bogus", 2, "unknown option '--bogus'", "", 0, "", false},
    {"in --bogus=3", 2, "unknown option '--bogus'", "", 0, "", false},
    // exact names only, with a hint for an abbreviation, a slip or a single dash
    {"in --Count 3", 2, "unknown option '--Count' (did you mean --count?)", "", 0, "", false},
    {"in --cou 3", 2, "unknown option '--cou' (did you mean --count?)", "", 0, "", false},
    {"in --qiuet", 2, "unknown option '--qiuet' (did you mean --quiet?)", "", 0, "", false},
    {"in --cdec=blw", 2, "unknown option '--cdec' (did you mean --codec?)", "", 0, "", false},
    {"in -count 3", 2, "unknown option '-count' (did you mean --count?)", "", 0, "", false},
    {"in -x", 2, "unknown option '-x'", "", 0, "", false},
    {"in --xyz", 2, "unknown option '--xyz'", "", 0, "", false},
    {"--bogus --help", 2, "unknown option '--bogus'", "", 0, "", false},
};

TEST(Args, CommandLines) {
  for (const Case& c : kCases) {
    // Must outlive argv, which points into these strings.
    const std::vector<std::string> words = Split(c.argv);
    // Holds the arguments alone, with no program or subcommand name before them.
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    // Fresh for each row, so no value carries over from the row before.
    Args args;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = ParseCommandLine(kSpec, static_cast<int>(argv.size()), argv.data(), &args);
    // Both captures end before the first assertion, so that a failure message is printed and not
    // swallowed by the capture.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Stops the whole test on a wrong status, since the status picks which of the checks below
    // make sense.
    ASSERT_EQ(status, c.status) << c.argv << ": " << err;
    if (status == 2) {
      // Compares all of standard error, so a second line or a missing newline fails as well.
      EXPECT_EQ(err,
                "kinemor-tool test: " + std::string(c.error) + " (see kinemor-tool test --help)\n")
          << c.argv;
      EXPECT_EQ(out, "") << c.argv;
      continue;
    }
    EXPECT_EQ(err, "") << c.argv;
    if (status == 0) {
      // Help that was asked for goes to standard output, and standard error stays empty.
      EXPECT_EQ(out, UsageText(kSpec)) << c.argv;
      continue;
    }
    EXPECT_EQ(out, "") << c.argv;
    std::string positional;
    for (size_t i = 0; i < args.positional().size(); ++i) {
      // The bar goes before every argument but the first, so an empty first argument still shows:
      // '' and out give "|out".
      positional += (i == 0 ? "" : "|") + args.positional()[i];
    }
    EXPECT_EQ(positional, c.positional) << c.argv;
    EXPECT_EQ(args.Int("count"), c.count) << c.argv;
    EXPECT_EQ(args.Text("name"), c.name) << c.argv;
    EXPECT_EQ(args.Flag("quiet"), c.quiet) << c.argv;
    // Given tells an option on the command line from its default. A row that spells out --count 10
    // would fail here.
    EXPECT_EQ(args.Given("count"), c.count != 10) << c.argv;
    // No row that goes on sets --codec, so this is the default from the table.
    EXPECT_EQ(args.Text("codec"), "krn") << c.argv;
  }
}

TEST(Args, UsageTextComesFromTheTable) {
  // The help column starts two spaces after the longest entry, "--name TEXT". Integers show their
  // range and choices their list, each with the default; --name has none to show. The --help line
  // is not in kOptions but is added to it.
  EXPECT_EQ(UsageText(kSpec),
            "usage: kinemor-tool test IN [OUT] [options]\n"
            "  a command for the tests\n"
            "options:\n"
            "  --count N    how many (1 to 100, default 10)\n"
            "  --offset N   where (-5 to 5, default 0)\n"
            "  --name TEXT  a name\n"
            "  --codec C    the codec (krn, blw or dxr; default krn)\n"
            "  --quiet      no progress\n"
            "  --help       this text\n"
            "IN may be -.\n");
}

}  // namespace
}  // namespace kinemor::tool
