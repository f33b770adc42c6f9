#include "codecs/dxr/dxr_bits.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codecs/dxr/dxr_encoder.h"

namespace kinemor {
namespace {

// The stream as bits, first bit first: word i's bit 31 - j is bit 32i + j.
std::vector<int> BitsOf(const std::vector<uint8_t>& bytes) {
  std::vector<int> bits;
  for (size_t w = 0; w + 4 <= bytes.size(); w += 4) {
    const uint32_t word = bytes[w] | bytes[w + 1] << 8 | bytes[w + 2] << 16 |
                          static_cast<uint32_t>(bytes[w + 3]) << 24;
    for (int j = 31; j >= 0; --j) bits.push_back((word >> j) & 1);
  }
  return bits;
}

TEST(DxrBits, WordsAreLittleEndianReadMostSignificantBitFirst) {
  const uint8_t data[8] = {0x79, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
  const DxrBits bits{data, 8};
  EXPECT_EQ(DxrPeek32(bits, 0), 0x12345679u);
  EXPECT_EQ(DxrPeek32(bits, 4), 0x23456799u);
  // At position 31 the window holds the last bit of the first word and 31 of
  // the second: a 17-bit peek draws 16 bits from the next word.
  EXPECT_EQ(DxrPeek32(bits, 31), 0x80000000u | 0x9ABCDEF0u >> 1);
  EXPECT_EQ(DxrPeek32(bits, 31) >> 15, 0x19ABCu);
  EXPECT_EQ(DxrPeek32(bits, 32), 0x9ABCDEF0u);
}

TEST(DxrBits, PeeksMatchTheBitSequenceAndReadZerosPastTheEnd) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 + 11));
  // Every stream length, including partial final words, in an exact-size
  // heap block so that a load past the end is caught by the sanitizer.
  for (size_t length = 0; length <= bytes.size(); ++length) {
    std::vector<uint8_t> padded(bytes.begin(), bytes.begin() + length);
    padded.resize(bytes.size() + 8, 0);  // what the reader must see: zeros past the end
    const std::vector<int> sequence = BitsOf(padded);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length == 0 ? 1 : length]);
    std::copy(bytes.begin(), bytes.begin() + length, exact.get());
    const DxrBits bits{exact.get(), static_cast<int32_t>(length)};
    for (int pos = 0; pos + 32 <= static_cast<int>(sequence.size()); ++pos) {
      uint32_t expected = 0;
      for (int j = 0; j < 32; ++j) expected = expected << 1 | sequence[pos + j];
      ASSERT_EQ(DxrPeek32(bits, pos), expected) << "length " << length << " pos " << pos;
    }
    EXPECT_EQ(DxrPeek32(bits, 4000), 0u);
    EXPECT_FALSE(DxrOverrun(bits, static_cast<int32_t>(8 * length)));
    EXPECT_TRUE(DxrOverrun(bits, static_cast<int32_t>(8 * length + 1)));
  }
}

TEST(DxrBits, NullStreamReadsZeros) {
  const DxrBits bits{nullptr, 0};
  EXPECT_EQ(DxrPeek32(bits, 0), 0u);
  EXPECT_EQ(DxrPeek32(bits, 77), 0u);
}

TEST(DxrBitWriter, PacksMostSignificantFirstIntoLittleEndianWords) {
  DxrBitWriter w;
  w.Put(0x0, 3);
  w.Put(0x1, 1);
  w.Put(0x2345678, 28);  // completes the first word 0x12345678
  w.Put(0x3, 2);         // 11 then padding
  EXPECT_EQ(w.bitCount(), 34);
  const std::vector<uint8_t> bytes = w.Finish();
  const std::vector<uint8_t> expected = {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0xC0};
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace kinemor
