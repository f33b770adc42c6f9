// kinemor-tool's own command line: the command table, help, --version, exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/tool_runner.h"

namespace kinemor {
namespace {

using test::RunTool;
using test::ScratchDir;
using test::ToolRun;

// The usage text goes to standard output when asked for, and the same text goes to standard error
// with status 2 when no command is given.
TEST(ToolCli, HelpAndVersion) {
  ScratchDir dir("kinemor_cli");
  const ToolRun usage = RunTool("--help", dir.path());
  EXPECT_EQ(usage.status, 0);
  for (const char* command : {"info", "frames", "audio", "demo"}) {
    // Looks for a whole table row, a line break, two spaces, the name and a space, so a command
    // mentioned in running text does not count.
    EXPECT_NE(usage.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
  const ToolRun bare = RunTool("", dir.path());
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.err, usage.out);

  const ToolRun version = RunTool("--version", dir.path());
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the start, which makes it a prefix test; the version
  // after the name is left open.
  EXPECT_EQ(version.out.rfind("kinemor-tool ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');

  const ToolRun help = RunTool("help demo", dir.path());
  // Both spellings must print the same help, so checking the start of one covers the other.
  const ToolRun own = RunTool("demo --help", dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, own.out);
  EXPECT_EQ(help.out.rfind("usage: kinemor-tool demo OUT", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}

TEST(ToolCli, UsageErrorsExitWithTwo) {
  ScratchDir dir("kinemor_cli");
  struct Case {
    const char* args;
    const char* err;
  };
  // The prefix names whoever refuses: the tool itself for an unknown command, the command for its
  // own arguments.
  const Case cases[] = {
      {"bogus", "kinemor-tool: unknown command 'bogus' (see kinemor-tool --help)\n"},
      {"help bogus", "kinemor-tool help: no command 'bogus' (see kinemor-tool --help)\n"},
      {"help demo info", "kinemor-tool help: one command at a time\n"},
      {"demo", "kinemor-tool demo: needs OUT (see kinemor-tool demo --help)\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

}  // namespace
}  // namespace kinemor
