// BLW coefficient decoding: LSB-first bit reader, block codes and quantiser table.
#include <cstdint>

#include "codecs/blw/blw_internal.h"
#include "codecs/dct/transform.h"

namespace kinemor {
namespace {

// Codes by their low three bits (c0 is the first bit in the stream):
//   xx000  one zero            xx100  two zeros          (3 bits)
//   xx010  level +1            xx110  level -1           (3 bits)
//   rrrrrr01  run of r zeros, r = 2 to 63                (8 bits)
//   LLLLLL11  6-bit level L (two's complement, not -1)   (8 bits)
//   11111111 BBBBBBBB  escape: signed byte level B       (16 bits)
constexpr uint32_t kEscape = 0xFF;

inline int32_t Product(int32_t level, int32_t multiplier) {
  // Plain 32-bit product, wrapping on overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(level) * static_cast<uint32_t>(multiplier));
}

inline int32_t SignedByte(uint32_t word) { return static_cast<int8_t>(word & 0xFF); }

// The reader state in locals, so that stores into the block cannot alias it.
struct Bits {
  uint32_t word;
  int32_t count;
  const uint8_t* next;
  const uint8_t* end;
  bool overrun;

  // Drops n bits (n <= 8) and tops the buffer up to at least 8 bits.
  void Consume(int32_t n) {
    word >>= n;
    count -= n;
    if (count < 8) {
      uint32_t byte = 0;
      if (next < end) {
        byte = *next++;
      } else {
        overrun = true;  // past the payload: zero bits
      }
      word |= byte << count;
      count += 8;
    }
  }
};

}  // namespace

void BlwStartReader(BlwBitReader* reader, const uint8_t* data, const uint8_t* end) {
  reader->end = end;
  reader->count = 8;
  reader->overrun = false;
  if (data < end) {
    reader->word = *data;
    reader->next = data + 1;
  } else {
    reader->word = 0;
    reader->next = end;
    reader->overrun = true;
  }
}

void BlwDecodeBlock(BlwBitReader* reader, const int32_t* quant, int32_t* block) {
  Bits b{reader->word, reader->count, reader->next, reader->end, reader->overrun};

  // DC: absolute, a signed byte.
  block[0] = Product(SignedByte(b.word), quant[0]);
  b.Consume(8);

  int32_t k = 1;  // scan position
  while (k <= 63) {
    const uint32_t c = b.word & 0xFF;
    switch (c & 7) {
      case 0:  // one zero
        block[ScanOrder[k++]] = 0;
        b.Consume(3);
        break;
      case 4:  // two zeros; at position 63 only one fits
        block[ScanOrder[k++]] = 0;
        if (k <= 63) block[ScanOrder[k++]] = 0;
        b.Consume(3);
        break;
      case 2:    // +1
      case 6: {  // -1
        const int32_t index = ScanOrder[k++];
        block[index] = (c & 4) ? -quant[index] : quant[index];
        b.Consume(3);
        break;
      }
      case 1:
      case 5: {  // run of r zeros
        int32_t run = static_cast<int32_t>(c >> 2);
        // A run of 0 or 1, or one past position 63, is malformed: the block
        // ends with zeros.
        if (run < 2 || run > 64 - k) run = 64 - k;
        for (int32_t i = 0; i < run; ++i) block[ScanOrder[k + i]] = 0;
        k += run;
        b.Consume(8);
        break;
      }
      default: {  // 3, 7: a 6-bit level or the escape
        int32_t level;
        if (c == kEscape) {
          b.Consume(8);
          level = SignedByte(b.word);
        } else {
          level = static_cast<int32_t>(((c >> 2) ^ 32)) - 32;  // sign-extend 6 bits
        }
        const int32_t index = ScanOrder[k++];
        block[index] = Product(level, quant[index]);
        b.Consume(8);
        break;
      }
    }
  }

  reader->word = b.word;
  reader->count = b.count;
  reader->next = b.next;
  reader->overrun = b.overrun;
}

int32_t BlwQuantWeight(int32_t q, int32_t index) {
  // 64-bit so that any quantiser value stays defined; the byte gives 0 to 255.
  const int64_t a = 22 * (100 - static_cast<int64_t>(q)) / 100 + 8;   // at DC
  const int64_t b = 50 * (100 - static_cast<int64_t>(q)) / 100 + 10;  // at r + c = 14
  const int64_t rc = index / 8 + index % 8;
  return static_cast<int32_t>(a + (rc * (b - a)) / 14);
}

void BlwBuildQuantTable(int32_t q, int32_t* table) {
  for (int32_t i = 0; i < 64; ++i) table[i] = Product(IdctPrescale[i], BlwQuantWeight(q, i));
}

}  // namespace kinemor
