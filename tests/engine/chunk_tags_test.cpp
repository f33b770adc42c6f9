/*
 * Checks how the four tag bytes of a chunk decide its kind and frame type, and which tags make a
 * stream audio-led. Both tests turn text into the integer form with FileTag and compare the
 * classifier's answer.
 */
#include "engine/chunk_tags.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kinemor {
namespace {

// Copies the bytes as they lie in memory, so the integer matches a tag loaded straight from a
// file. The text needs at least four characters.
uint32_t FileTag(const char* s) {
  uint32_t v = 0;
  std::memcpy(&v, s, 4);
  return v;
}

// A frameType of 0 goes with the kinds that are not video.
struct TagCase {
  const char* inFile;
  ChunkKind kind;
  int32_t frameType;
};

TEST(ChunkTags, RecognisesEachTagInItsAcceptedOrders) {
  const TagCase cases[] = {
      {"SCHl", ChunkKind::kAudioHeader, 0}, {"lHCS", ChunkKind::kAudioHeader, 0},
      {"1SNh", ChunkKind::kAudioHeader, 0}, {"hNS1", ChunkKind::kUnknown, 0},
      {"SOXD", ChunkKind::kFixedAudioHeader, 0}, {"DXOS", ChunkKind::kUnknown, 0},
      {"SCDl", ChunkKind::kAudioData, 0},   {"CDNS", ChunkKind::kAudioData, 0},
      {"SCCl", ChunkKind::kSkipped, 0},     {"lLCS", ChunkKind::kSkipped, 0},
      {"SCEl", ChunkKind::kEnd, 0},         {"lECS", ChunkKind::kUnknown, 0},
      {"SEND", ChunkKind::kEnd, 0},         {"KRNk", ChunkKind::kVideo, 1},
      {"fNRK", ChunkKind::kVideo, 2},       {"BLWp", ChunkKind::kUnknown, 0},
      {"pWLB", ChunkKind::kVideo, 3},       {"MQOf", ChunkKind::kVideo, 3},
      {"DXRp", ChunkKind::kUnknown, 0},     {"pRXD", ChunkKind::kVideo, 4},
      {"QO2f", ChunkKind::kVideo, 4},       {"FEHk", ChunkKind::kVideo, 5},
      {"mHEF", ChunkKind::kVideo, 6},       {"FEHe", ChunkKind::kVideo, 7},
      {"XXXX", ChunkKind::kUnknown, 0},
  };
  for (const TagCase& c : cases) {
    TagInfo info = ClassifyTag(FileTag(c.inFile));
    EXPECT_EQ(info.kind, c.kind) << c.inFile;
    EXPECT_EQ(info.frameType, c.frameType) << c.inFile;
  }
}

// A reversed SCHl still classifies as an audio header, but it does not count as a lead tag.
TEST(ChunkTags, OnlyShownOrderMakesAStreamAudioLed) {
  EXPECT_TRUE(IsAudioLeadTag(FileTag("SCHl")));
  EXPECT_TRUE(IsAudioLeadTag(FileTag("SOXD")));
  EXPECT_TRUE(IsAudioLeadTag(FileTag("1SNh")));
  EXPECT_FALSE(IsAudioLeadTag(FileTag("lHCS")));
  EXPECT_FALSE(IsAudioLeadTag(FileTag("KRNk")));
}

}  // namespace
}  // namespace kinemor
