// kinemor-tool sheet, run as the built binary: the grid it lays out, its refusals, and
// that a failed write leaves no sheet behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tool_runner.h"
#include "tools/png_writer.h"

namespace kinemor {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunTool;
using test::ScratchDir;
using test::ToolRun;

// Width and height from a PNG's header; 0 x 0 when it is not a PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::vector<uint8_t>& b) {
  // The signature is 8 bytes, then come the first chunk's length and type, 4 bytes each. Width
  // therefore starts at 16 and height at 20, and 24 bytes are the least that hold both.
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 24 || !std::equal(kSignature, kSignature + 8, b.begin())) return {0, 0};
  auto be32 = [&](size_t i) {
    // PNG integers are big-endian. The top byte is widened to unsigned before the shift, since a
    // value of 0x80 or more would not fit a signed int after moving up 24 bits.
    return static_cast<uint32_t>(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3];
  };
  return {be32(16), be32(20)};
}

// Gives each test a scratch directory with a freshly made demo movie in it. The sheet path is only
// a name at this point; the tests decide whether a file may appear there.
class SheetTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so no test goes on
    // without libpng or without its movie.
    if (!tool::PngAvailable()) GTEST_SKIP() << "no libpng";
    // 30 frames of 160 x 120.
    const ToolRun r = RunTool("demo '" + Movie() + "' --seconds 2 --size 160x120", dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string Movie() const { return (dir_ / "movie.kmv").string(); }
  std::string Sheet() const { return (dir_ / "sheet.png").string(); }

  ScratchDir dir_{"kinemor_sheet"};
};

TEST_F(SheetTool, LaysTheFramesOutInAGrid) {
  struct Case {
    const char* options;
    int tiles, columns, rows;
    uint32_t width, height;  // 16 + columns * W + (columns - 1) * 8, 16 + rows * (H + 12) + ...
  };
  // The outer margins add up to 16, gaps are 8, and each tile is 12 taller than its picture.
  // Default: 16 + 960 + 40 = 1016 wide and 16 + 528 + 24 = 568 high. Pictures keep their 4:3
  // shape, so --width 64 makes them 48 high and --width 100 makes them 75 high.
  const Case cases[] = {
      {"", 24, 6, 4, 16 + 6 * 160 + 5 * 8, 16 + 4 * 132 + 3 * 8},  // 24 frames by default
      {"--count 50", 30, 6, 5, 1016, 16 + 5 * 132 + 4 * 8},        // no more than there are
      {"--every 7", 5, 5, 1, 16 + 5 * 160 + 4 * 8, 16 + 132},      // 0, 7, 14, 21, 28
      {"--count 1 --width 64", 1, 1, 1, 16 + 64, 16 + 48 + 12},
      {"--count=4 --columns 2 --width 100", 4, 2, 2, 16 + 200 + 8, 16 + 2 * (75 + 12) + 8},
  };
  for (const Case& c : cases) {
    // Removes the previous case's sheet, so a run that writes nothing cannot pass on an old file.
    fs::remove(Sheet());
    const ToolRun r =
        RunTool("sheet '" + Movie() + "' '" + Sheet() + "' " + c.options, dir_.path());
    ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.options;
    EXPECT_EQ(PngSize(ReadBytes(Sheet())), std::make_pair(c.width, c.height)) << c.options;
    const std::string summary = Sheet() + ": " + std::to_string(c.tiles) + " of 30 frames, " +
                                std::to_string(c.columns) + " x " + std::to_string(c.rows) +
                                " pictures, " + std::to_string(c.width) + "x" +
                                std::to_string(c.height) + "\n";
    EXPECT_EQ(r.out, summary) << c.options;
  }
  // To standard output: the PNG there, the summary on standard error.
  const ToolRun piped = RunTool("sheet '" + Movie() + "' - --count 1 --width 64", dir_.path());
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(PngSize(std::vector<uint8_t>(piped.out.begin(), piped.out.end())),
            std::make_pair(80u, 76u));
  EXPECT_EQ(piped.err, "-: 1 of 30 frames, 1 x 1 pictures, 80x76\n");
}

TEST_F(SheetTool, RefusalsAndFailuresLeaveNothingBehind) {
  // Kept to compare at the end: one case names the movie as its own output, and its bytes must
  // survive that.
  const std::vector<uint8_t> movie = ReadBytes(Movie());
  struct Case {
    std::string args;
    int status;
    std::string err;
  };
  const std::string m = "'" + Movie() + "'", s = "'" + Sheet() + "'";
  // Status 2 marks options that are wrong in themselves, status 1 a run that fails on its files.
  // The messages are compared whole, so a change of wording in the tool has to be made here too.
  const Case cases[] = {
      {"sheet " + m + " " + s + " --every 2 --count 3", 2,
       "kinemor-tool sheet: --every and --count exclude each other (see kinemor-tool sheet "
       "--help)\n"},
      {"sheet " + m + " " + s + " --every 0", 2,
       "kinemor-tool sheet: --every takes a whole number from 1 to 1000000, not '0' (see "
       "kinemor-tool sheet --help)\n"},
      {"sheet " + m + " " + m, 1,
       "kinemor-tool sheet: '" + Movie() + "' is the input; choose another output\n"},
      {"sheet '" + (dir_ / "none.kmv").string() + "' " + s, 1,
       "kinemor-tool sheet: cannot open '" + (dir_ / "none.kmv").string() +
           "': No such file or directory\n"},
      {"sheet " + m + " '" + (dir_ / "no" / "x.png").string() + "'", 1,
       "kinemor-tool sheet: cannot create '" + (dir_ / "no" / "x.png").string() +
           "': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunTool(c.args, dir_.path());
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_FALSE(fs::exists(Sheet())) << c.args;
  }
  // A disk that fills up while the sheet is written.
  setenv("KINEMOR_TEST_WRITE_LIMIT", "8192", 1);
  const ToolRun full = RunTool("sheet " + m + " " + s, dir_.path());
  unsetenv("KINEMOR_TEST_WRITE_LIMIT");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err,
            "kinemor-tool sheet: cannot write '" + Sheet() + "': No space left on device\n");
  EXPECT_FALSE(fs::exists(Sheet()));
  EXPECT_EQ(ReadBytes(Movie()), movie);
  // Temporaries are recognised by a leading dot in the name, so this loop covers the earlier
  // refusals as well as the full disk.
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary left
  }
}

}  // namespace
}  // namespace kinemor
