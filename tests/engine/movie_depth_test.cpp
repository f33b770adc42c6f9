/*
 * Builds tiny movies in memory from chunk tags and checks the display depth reported for each:
 * asked for 8 bits, only the KRN movie keeps 8 among those whose video chunk can be reached.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/chunk_writer.h"
#include "engine/movie.h"
#include "tests/support/memory_platform.h"

namespace kinemor {
namespace {

TEST(MovieDisplayDepth, EightBitsAreForKrnMoviesAlone) {
  test::MemoryPlatform platform;
  const std::vector<uint8_t> payload(16, 0);
  auto movie = [&](std::initializer_list<const char*> tags) {
    ChunkWriter w;
    for (const char* tag : tags) w.Add(tag, payload);
    return w.bytes();
  };
  platform.files.AddFile("krn", movie({tags::kKrnKey, tags::kKrnInter}));
  platform.files.AddFile("blw", movie({tags::kBlw}));
  // Audio-led: the header and sound chunks come first.
  platform.files.AddFile("dxr", movie({tags::kAudioHeader, tags::kAudioData, tags::kDxr}));
  platform.files.AddFile("feh", movie({tags::kFehKey}));
  platform.files.AddFile("sound only", movie({tags::kAudioHeader, tags::kAudioData, tags::kEnd}));
  std::vector<uint8_t> cut = movie({tags::kAudioHeader, tags::kBlw});
  // Byte 4 is the low byte of the first chunk's little-endian size, header included: 8 + 16 = 24
  // becomes 3, so the BLW chunk behind it must not raise 8 to 16.
  cut[4] = 3;  // a chunk size below its own header: nothing after it is read
  platform.files.AddFile("damaged", cut);

  struct Case {
    const char* file;
    int32_t asked, played;
  };
  // Requests above 8 come back unchanged, as does 8 when no video chunk is found.
  const Case cases[] = {
      {"krn", 8, 8},          {"blw", 8, 16},        {"dxr", 8, 16},
      {"feh", 8, 16},         {"blw", 32, 32},       {"krn", 16, 16},
      {"sound only", 8, 8},   {"damaged", 8, 8},     {"no such file", 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(MovieDisplayDepth(c.file, c.asked), c.played);
  }
}

}  // namespace
}  // namespace kinemor
