// DXR bit reader: the bounded load of the last words of a stream.
#include "codecs/dxr/dxr_bits.h"

namespace kinemor {

uint64_t DxrLoadWordPairTail(const DxrBits& bits, uint32_t offset) {
  // Byte i of the pair (0 to 7, memory order) sits at bit 8 * (i % 4) of its
  // little-endian word; word 0 goes into the high half.
  uint64_t pair = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    const int64_t at = static_cast<int64_t>(offset) + i;
    if (bits.data == nullptr || at >= bits.bytes) break;
    const uint32_t shift = (i < 4 ? 32 : 0) + 8 * (i & 3);
    pair |= static_cast<uint64_t>(bits.data[at]) << shift;
  }
  return pair;
}

}  // namespace kinemor
