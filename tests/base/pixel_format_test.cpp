#include "base/pixel_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kinemor {
namespace {

// Only every fourth byte of the pixels asked for changes; the channels and the
// bytes after the last pixel keep theirs.
TEST(SetTopBytes, ChangesOnlyTheFourthByteOfEachPixel) {
  for (size_t count : {0u, 1u, 3u, 17u}) {
    for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, uint8_t{0x5A}}) {
      SCOPED_TRACE(testing::Message() << count << " pixels, value " << int{value});
      std::vector<uint8_t> bytes(4 * count + 5);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(37 * i + 11);
      std::vector<uint8_t> expected = bytes;
      for (size_t i = 0; i < count; ++i) expected[4 * i + 3] = value;
      SetTopBytes(bytes.data(), count, value);
      EXPECT_EQ(bytes, expected);
    }
  }
}

}  // namespace
}  // namespace kinemor
