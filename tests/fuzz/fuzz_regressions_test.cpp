// Replays every input that ever failed a fuzz target (fuzz/regressions/<target>/) through
// the target's own entry point, so that the normal and the sanitizer builds keep them
// fixed. A target aborts on the fault it found; the file being replayed is named first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace kinemor {
namespace {

std::vector<std::filesystem::path> Inputs(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzRegressions : public testing::TestWithParam<fuzz::FuzzTarget> {};

TEST_P(FuzzRegressions, EveryKeptInputRunsClean) {
  const fuzz::FuzzTarget& target = GetParam();
  for (const std::filesystem::path& file :
       Inputs(std::filesystem::path(KINEMOR_FUZZ_REGRESSIONS) / target.name)) {
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    // An exact-size heap copy, as libFuzzer hands inputs over.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    EXPECT_EQ(target.run(copy.get(), bytes.size()), 0) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, testing::ValuesIn(fuzz::kFuzzTargets),
                         [](const testing::TestParamInfo<fuzz::FuzzTarget>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kinemor
