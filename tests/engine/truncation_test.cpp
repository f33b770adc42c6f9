// Truncated movies: every demo movie cut at each chunk boundary and at 50 random
// lengths plays through MovieOpen and the playback loop on the memory backends, and
// through `kinemor-tool frames`, without hanging and without showing a frame that the
// whole movie does not have.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_order.h"
#include "base/pixel_format.h"
#include "engine/movie.h"
#include "tests/support/memory_platform.h"
#include "tests/support/tool_runner.h"

namespace kinemor {
namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
constexpr int32_t kRandomCuts = 50;

size_t Hash(const uint8_t* p, size_t bytes) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p), bytes));
}

// What the frame callback sees: the user buffer holding the frame just decoded.
MovieDesc* gDesc = nullptr;
std::vector<size_t>* gHashes = nullptr;

int32_t RecordFrame() {
  const uint8_t* p = gDesc->userBuffer;
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 2;
  gHashes->push_back(Hash(p, bytes));
  return 0;
}

// The hashes of the frames the engine decodes from bytes, in order.
std::vector<size_t> PlayThroughEngine(const std::vector<uint8_t>& bytes) {
  test::MemoryPlatform platform;
  platform.threads.SetYieldAdvanceMs(1);
  platform.files.AddFile("cut.mov", bytes);
  std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(kWidth * kHeight * 2),
                                     std::vector<uint8_t>(kWidth * kHeight * 2)};
  std::vector<size_t> hashes;
  MovieDesc desc{};
  SetPixelFormat(kRgb565, &desc);
  desc.pixelMask = 0xFFFF;
  desc.flags = MOVIE_USER_BUFFERS | MOVIE_FRAME_CALLBACK;
  desc.userBuffer = buffers[0].data();
  desc.userBufferSpare = buffers[1].data();
  desc.frameCallback = RecordFrame;
  gDesc = &desc;
  gHashes = &hashes;
  EXPECT_EQ(MovieOpen("cut.mov", nullptr, &desc), nullptr);
  EXPECT_EQ(desc.playState.load(), PLAY_CLOSED);
  EXPECT_EQ(platform.files.openReaders(), 0);
  gDesc = nullptr;
  gHashes = nullptr;
  return hashes;
}

// Offsets of every chunk boundary after the first chunk, up to the file's end.
std::vector<size_t> ChunkBoundaries(const std::vector<uint8_t>& bytes) {
  std::vector<size_t> cuts;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = LoadLe32(bytes.data() + at + 4);
    if (size < 8 || size > bytes.size() - at) break;
    at += size;
    cuts.push_back(at);
  }
  return cuts;
}

// Runs the tool with a time limit, so that a hang fails the test instead of stalling it.
test::ToolRun RunToolWithin(const std::string& args, const std::filesystem::path& dir) {
  const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string command = "timeout 60 '" + std::string(KINEMOR_TOOL_PATH) + "' " + args +
                              " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  test::ToolRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = test::ReadText(err);
  return r;
}

// The contents of the raw frames the tool wrote into dir, in name order.
std::vector<std::vector<uint8_t>> RawFrames(const std::filesystem::path& dir) {
  std::set<std::filesystem::path> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".raw") names.insert(e.path());
  }
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& n : names) frames.push_back(test::ReadBytes(n));
  return frames;
}

class TruncatedMovie : public ::testing::TestWithParam<const char*> {};

TEST_P(TruncatedMovie, PlaysOnlyFramesOfTheWholeMovie) {
  const std::string codec = GetParam();
  test::ScratchDir dir("truncation_" + codec);
  const std::filesystem::path whole = dir / "whole.mov";
  ASSERT_EQ(RunToolWithin("demo '" + whole.string() + "' --codec " + codec +
                              " --seconds 1 --size " + std::to_string(kWidth) + "x" +
                              std::to_string(kHeight),
                          dir.path())
                .status,
            0);
  const std::vector<uint8_t> bytes = test::ReadBytes(whole);
  ASSERT_GT(bytes.size(), 64u);

  // Every frame of the whole movie, as kinemor-tool decodes them in the same pixel
  // format. The engine's own run may drop frames to keep up with the sound, so the
  // tool's complete set is the reference for both.
  const std::filesystem::path wholeOut = dir / "whole_frames";
  std::filesystem::create_directories(wholeOut);
  ASSERT_EQ(RunToolWithin("frames '" + whole.string() + "' '" + wholeOut.string() +
                              "' --format rgb565 --raw",
                          dir.path())
                .status,
            0);
  const std::vector<std::vector<uint8_t>> toolWhole = RawFrames(wholeOut);
  ASSERT_GT(toolWhole.size(), 5u);
  std::set<size_t> known;
  for (const auto& frame : toolWhole) known.insert(Hash(frame.data(), frame.size()));
  // A pass that drops its frame leaves a buffer that was never drawn: it invents nothing.
  const std::vector<uint8_t> blank(static_cast<size_t>(kWidth) * kHeight * 2, 0);
  known.insert(Hash(blank.data(), blank.size()));
  for (size_t h : PlayThroughEngine(bytes)) ASSERT_TRUE(known.count(h)) << "whole movie";

  std::vector<size_t> cuts = ChunkBoundaries(bytes);
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> length(1, bytes.size() - 1);
  for (int i = 0; i < kRandomCuts; ++i) cuts.push_back(length(random));

  const std::filesystem::path cutFile = dir / "cut.mov";
  const std::filesystem::path cutOut = dir / "cut_frames";
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size()));
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);

    for (size_t h : PlayThroughEngine(part)) EXPECT_TRUE(known.count(h)) << "engine frame";

    {
      std::FILE* f = std::fopen(cutFile.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(part.data(), 1, part.size(), f), part.size());
      std::fclose(f);
    }
    std::filesystem::remove_all(cutOut);
    std::filesystem::create_directories(cutOut);
    const test::ToolRun run = RunToolWithin(
        "frames '" + cutFile.string() + "' '" + cutOut.string() + "' --format rgb565 --raw",
        dir.path());
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
    const std::vector<std::vector<uint8_t>> frames = RawFrames(cutOut);
    EXPECT_LE(frames.size(), toolWhole.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(known.count(Hash(frames[i].data(), frames[i].size()))) << "tool frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, TruncatedMovie,
                         ::testing::Values("krn", "blw", "dxr", "feh"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kinemor
