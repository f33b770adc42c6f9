// OutputFile: outputs complete or absent, never over an input; and the PNG pool that
// writes through it in submission order.
#include "tools/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tool_runner.h"
#include "tools/png_pool.h"
#include "tools/png_writer.h"

namespace kinemor::tool {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::ReadText;
using test::RunTool;
using test::ScratchDir;

// Checks that an output file shows up complete or not at all, first on OutputFile itself, then
// through the PNG pool and finally through a whole tool run. An output is opened with the list of
// inputs it must not overwrite, then written, and takes its final name on Commit; being discarded
// or destroyed before that leaves the folder as it was. The tests judge this by listing the
// folder, sorted, so that a temporary left behind shows up as an extra name.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Returns void because ASSERT needs it. A failed open ends only this function, and the calling
// test goes on with its failure recorded.
void WriteText(const fs::path& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
  ScratchDir dir("kinemor_output");
  const std::string path = (dir / "out.bin").string();
  std::string error;
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(path, {}, &error)) << error;
    ASSERT_TRUE(out.Write("abc", 3, &error)) << error;
    EXPECT_FALSE(fs::exists(path));  // still under its temporary name
    // The one entry is the temporary file, which sits in the same folder as the output to come.
    EXPECT_EQ(Names(dir.path()).size(), 1u);
  }  // dropped without Commit
  EXPECT_TRUE(Names(dir.path()).empty());

  OutputFile out;
  ASSERT_TRUE(out.Open(path, {}, &error)) << error;
  ASSERT_TRUE(out.Write("abc", 3, &error)) << error;
  ASSERT_TRUE(out.Commit(&error)) << error;
  EXPECT_EQ(ReadText(path), "abc");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.bin"});
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The umask can be read only by setting it, so it is set to some value and put back at once.
  // With a mask of 022 the mode expected below is 0644.
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // as a plain open would create it
}

TEST(OutputFile, ReplacesAnExistingFileWholeOrNotAtAll) {
  ScratchDir dir("kinemor_output");
  const fs::path path = dir / "out.bin";
  WriteText(path, "old");
  // A mode that a new file would not get under the common umask of 022, which gives 0644, so
  // finding it after the commit shows that it was carried over.
  chmod(path.c_str(), 0640);
  std::string error;
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(path.string(), {}, &error)) << error;
    ASSERT_TRUE(out.Write("new!", 4, &error));
    // An explicit Discard has to have the same effect as dropping the object: the old file stays
    // untouched.
    out.Discard();
  }
  EXPECT_EQ(ReadText(path), "old");
  OutputFile out;
  ASSERT_TRUE(out.Open(path.string(), {}, &error)) << error;
  ASSERT_TRUE(out.Write("new!", 4, &error));
  ASSERT_TRUE(out.Commit(&error)) << error;
  EXPECT_EQ(ReadText(path), "new!");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions are kept
}

TEST(OutputFile, RefusesAnOutputThatIsAnInput) {
  ScratchDir dir("kinemor_output");
  const fs::path input = dir / "movie.kmv";
  WriteText(input, "the movie");
  // A relative target is resolved from the folder the link is in, so the bare name is enough.
  fs::create_symlink("movie.kmv", dir / "link.kmv");
  // A hard link is no link to follow but a second name for the same file, so comparing resolved
  // paths would not reveal that it is the input.
  fs::create_hard_link(input, dir / "hard.kmv");
  fs::create_symlink("link.kmv", dir / "link2.kmv");  // a chain of links
  const std::vector<std::string> inputs = {input.string()};
  struct Case {
    std::string output;
    const char* message;  // "" when the output is allowed
  };
  const Case cases[] = {
      {input.string(), "is the input; choose another output"},
      {(dir / "." / "movie.kmv").string(), "under another name"},
      {(dir / "link.kmv").string(), "under another name"},
      {(dir / "link2.kmv").string(), "under another name"},
      {(dir / "hard.kmv").string(), "under another name"},
      {(dir / "other.kmv").string(), ""},
  };
  for (const Case& c : cases) {
    OutputFile out;
    std::string error;
    const bool opened = out.Open(c.output, inputs, &error);
    // Open must succeed exactly when the case has no message, so a refusal too many fails here as
    // well as one too few.
    EXPECT_EQ(opened, c.message[0] == '\0') << c.output;
    if (!opened) {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos);
    }
  }
  EXPECT_EQ(ReadText(input), "the movie");
  // other.kmv was allowed and opened but never committed, so it is missing from the list, and no
  // temporary is left either.
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"hard.kmv", "link.kmv", "link2.kmv", "movie.kmv"}));
}

TEST(OutputFile, WritesThroughLinksAndKeepsThem) {
  ScratchDir dir("kinemor_output");
  fs::create_directories(dir / "store");
  // The target is relative to the link's folder. Writing to chain.png thus passes through two
  // links and ends at store/new.png.
  fs::create_symlink("store/new.png", dir / "dangling.png");  // its target does not exist yet
  fs::create_symlink("dangling.png", dir / "chain.png");
  std::string error;
  OutputFile out;
  ASSERT_TRUE(out.Open((dir / "chain.png").string(), {}, &error)) << error;
  ASSERT_TRUE(out.Write("png", 3, &error));
  ASSERT_TRUE(out.Commit(&error)) << error;
  // Had the commit replaced the name it was given, chain.png would now be a plain file and the
  // store folder would be empty.
  EXPECT_TRUE(fs::is_symlink(dir / "chain.png"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.png"));
  EXPECT_EQ(ReadText(dir / "store" / "new.png"), "png");
  EXPECT_EQ(Names(dir / "store"), std::vector<std::string>{"new.png"});
}

TEST(OutputFile, OneLineWithTheReasonOnFailure) {
  ScratchDir dir("kinemor_output");
  // A link to itself never resolves, which the system reports as too many levels of links.
  fs::create_symlink("loop.png", dir / "loop.png");
  fs::create_directories(dir / "folder");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {(dir / "missing" / "x.png").string(),
       "cannot create '" + (dir / "missing" / "x.png").string() + "': No such file or directory"},
      {(dir / "folder").string(), "': Is a directory"},
      {(dir / "loop.png").string(), "Too many levels of symbolic links"},
      {"-", "writes no standard output"},
      {"", "cannot create '': No such file or directory"},
  };
  for (const Case& c : cases) {
    OutputFile out;
    std::string error;
    // All of these fail in Open, before a byte is written, so a caller learns of a bad path before
    // doing any work.
    EXPECT_FALSE(out.Open(c.path, {}, &error)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  // A device that is full: written directly (not replaced), and the failure is the disk's.
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open("/dev/full", {}, &error)) << error;
  // The device accepts the open and refuses the data. Buffering may delay that refusal until
  // Commit, so the two calls are judged together, and && keeps the message of the first one that
  // fails.
  std::vector<char> block(1 << 16, 'x');
  const bool written = out.Write(block.data(), block.size(), &error) && out.Commit(&error);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot write '/dev/full': No space left on device");
}

// The PNG's width, from its header.
uint32_t PngWidth(const fs::path& path) {
  const std::vector<uint8_t> b = ReadBytes(path);
  // The 8-byte signature, the chunk length and the chunk name take 16 bytes; width and height
  // follow, 4 bytes each and high byte first. A shorter file gives 0, which no valid PNG has as
  // its width.
  if (b.size() < 24) return 0;
  return static_cast<uint32_t>(b[16]) << 24 | b[17] << 16 | b[18] << 8 | b[19];
}

// "f<i>.png", appended piece by piece (GCC 12 -O3 misreads "f" + std::to_string(i) as an
// overlapping copy).
std::string PictureName(int i) {
  std::string name = "f";
  name += std::to_string(i);
  name += ".png";
  return name;
}

TEST(PngPool, WritesEveryPictureUnderItsName) {
  if (!PngAvailable()) GTEST_SKIP() << "no libpng";
  ScratchDir dir("kinemor_pool");
  // Large enough for the widest picture: the last one is 40 pixels wide and needs 40 x 8 x 3 = 960
  // of these 1536 bytes.
  std::vector<uint8_t> rgb(64 * 8 * 3);
  PngPool pool(4, kPngDefaultLevel);
  for (int i = 0; i < 40; ++i) {
    // The same buffer is refilled for the next picture, so the test relies on Submit being done
    // with the caller's memory when it returns.
    for (size_t p = 0; p < rgb.size(); ++p) rgb[p] = static_cast<uint8_t>(p * i);
    // Picture i is i + 1 pixels wide, so its file shows which picture went where.
    ASSERT_TRUE(pool.Submit((dir / PictureName(i)).string(), i + 1, 8, rgb.data()));
  }
  std::string error;
  // The pictures may still be in progress until Finish returns, so the count and the files are
  // looked at only after it.
  ASSERT_TRUE(pool.Finish(&error)) << error;
  EXPECT_EQ(pool.written(), 40);
  EXPECT_EQ(Names(dir.path()).size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(PngWidth(dir / PictureName(i)), static_cast<uint32_t>(i + 1));
  }
}

TEST(PngPool, AFailureLeavesTheFilesBeforeItAndNothingAfter) {
  if (!PngAvailable()) GTEST_SKIP() << "no libpng";
  ScratchDir dir("kinemor_pool");
  const fs::path input = dir / "movie.kmv";
  WriteText(input, "movie");
  std::vector<uint8_t> rgb(16 * 16 * 3, 0x80);
  struct Case {
    const char* what;
    std::string failing;  // the name of picture 7
    const char* message;
  };
  const Case cases[] = {
      {"no folder", (dir / "none" / "f7.png").string(), "No such file or directory"},
      {"the input", input.string(), "is the input"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case wrote; otherwise its files would satisfy the checks below.
    // Removing a name that does not exist is no error.
    for (int i = 0; i < 30; ++i) fs::remove(dir / PictureName(i));
    // The third argument lists the inputs to protect, as for OutputFile::Open. Without it the
    // second case would overwrite the movie.
    PngPool pool(4, kPngDefaultLevel, {input.string()});
    for (int i = 0; i < 30; ++i) {
      const std::string path =
          i == 7 ? c.failing : (dir / PictureName(i)).string();
      // Submit can refuse further pictures once a failure is known. How many get in before that
      // depends on timing, so the loop just stops, and the error is taken from Finish.
      if (!pool.Submit(path, 16, 16, rgb.data())) break;
    }
    std::string error;
    EXPECT_FALSE(pool.Finish(&error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    // Pictures 0 to 6 come before the failing one and are kept. Later ones may have been submitted
    // already, but they must not appear under their names.
    EXPECT_EQ(pool.written(), 7) << c.what;
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(fs::exists(dir / PictureName(i)), i < 7) << c.what << " " << i;
    }
    EXPECT_EQ(ReadText(input), "movie");
    // The movie and f0.png to f6.png make eight names.
    EXPECT_EQ(Names(dir.path()).size(), 8u) << c.what;  // no temporary left behind
  }
}

// The write-limit hook runs a whole command against a disk that fills up.
TEST(OutputFile, AFullDiskLeavesNoPartialMovie) {
  ScratchDir dir("kinemor_output");
  const fs::path movie = dir / "demo.kmv";
  // A first run without the limit leaves a complete movie for the second run to endanger.
  const test::ToolRun r = RunTool("demo '" + movie.string() + "' --seconds 1", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> before = ReadBytes(movie);
  // The tool inherits the variable from this process. The longer movie asked for here has to
  // exceed 49152 bytes, or the run would succeed.
  setenv("KINEMOR_TEST_WRITE_LIMIT", "49152", 1);
  const test::ToolRun failed = RunTool("demo '" + movie.string() + "' --seconds 2", dir.path());
  // Cleared before the checks so that no later tool run in this process inherits the limit.
  unsetenv("KINEMOR_TEST_WRITE_LIMIT");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err,
            "kinemor-tool demo: cannot write '" + movie.string() + "': No space left on device\n");
  EXPECT_EQ(ReadBytes(movie), before);  // the old movie is still whole
  // The two text files are the captured output of the tool runs. Next to them only the movie
  // remains, so the failed run removed its temporary.
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"demo.kmv", "tool_stderr.txt", "tool_stdout.txt"}));
}

}  // namespace
}  // namespace kinemor::tool
