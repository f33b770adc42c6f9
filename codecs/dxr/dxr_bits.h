// DXR bit reader: 32-bit little-endian words, most significant bit first, read
// through a 32-bit window built from the word at the position and the next one.
#pragma once

#include <cstdint>

namespace kinemor {

// The frame's bit stream. Positions count bits from the most significant bit
// of the first word. Bytes past `bytes` read as zero: a stream that ends early
// (or a final partial word) continues with zero bits, and no load ever
// touches memory beyond data + bytes.
struct DxrBits {
  const uint8_t* data = nullptr;
  int32_t bytes = 0;
};

// Slow path of DxrPeek32: the two words at byte offset `offset`, first word in
// the high half, each byte past the end taken as zero.
uint64_t DxrLoadWordPairTail(const DxrBits& bits, uint32_t offset);

// The 32 bits starting at bit position pos (pos >= 0), first bit most
// significant. Peeking n bits is DxrPeek32(bits, pos) >> (32 - n).
inline uint32_t DxrPeek32(const DxrBits& bits, int32_t pos) {
  const uint32_t offset = (static_cast<uint32_t>(pos) >> 5) * 4;  // byte of the word holding pos
  uint64_t pair;
  if (static_cast<int64_t>(offset) + 8 <= bits.bytes) {
    const uint8_t* p = bits.data + offset;
    const uint32_t w0 = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    const uint32_t w1 = static_cast<uint32_t>(p[4]) | static_cast<uint32_t>(p[5]) << 8 |
                        static_cast<uint32_t>(p[6]) << 16 | static_cast<uint32_t>(p[7]) << 24;
    pair = static_cast<uint64_t>(w0) << 32 | w1;
  } else {
    pair = DxrLoadWordPairTail(bits, offset);
  }
  // One double-word shift: drop the bits before pos, keep the next 32.
  return static_cast<uint32_t>((pair << (pos & 31)) >> 32);
}

// True once pos has run past the last bit of the stream; positions only grow,
// so the condition is sticky for a decode in progress.
inline bool DxrOverrun(const DxrBits& bits, int32_t pos) {
  return static_cast<int64_t>(pos) > static_cast<int64_t>(bits.bytes) * 8;
}

}  // namespace kinemor
