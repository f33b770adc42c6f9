// BLW coefficient decoding: LSB-first bit reader, block codes and quantiser table.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

inline int32_t SignedByte(uint64_t word) { return static_cast<int8_t>(word & 0xFF); }

// The reader state in locals, so that stores into the block cannot alias it.
// kWide: while 8 bytes of the payload are left, a refill takes them in one
// load; the bits it leaves above count are those of the bytes at next, which
// later refills put in again at the same places.
template <bool kWide>
struct Bits {
  uint64_t word;
  int32_t count;
  int32_t pad;
  const uint8_t* next;
  const uint8_t* end;

  // Tops the buffer up to at least 56 bits, zeros past the end.
  void Refill() {
    if constexpr (kWide) {
      if (end - next >= 8) {
        uint64_t bytes;
        std::memcpy(&bytes, next, sizeof bytes);  // little-endian: the first byte lowest
        word |= bytes << count;
        next += (63 - count) >> 3;
        count |= 56;  // count + 8 times the bytes taken
        return;
      }
    }
    while (count <= 56) {
      uint64_t byte = 0;
      if (next < end) {
        byte = *next++;
      } else {
        pad += 8;
      }
      word |= byte << count;
      count += 8;
    }
  }
  // Drops n bits (n <= 16), keeping at least 16 in hand.
  void Consume(int32_t n) {
    word >>= n;
    count -= n;
    if (count < 16) Refill();
  }
  // Fewer than 8 bits of the payload after the ones used.
  bool Overrun() const { return (end - next) * 8 + (count - pad) < 8; }
};

// Multi-code table over the next 10 bits: what the codes there do, as many as
// fit, of a run of one- and two-zero codes ended by a +-1 code, or one run or
// 6-bit level code. Entry: bits used (0: take the codes one by one), zeros
// before the level, whether a level follows, the level. (A 4 KB table; 12
// bits, 16 KB, measured slower.)
struct Step {
  uint8_t bits;
  uint8_t zeros;
  uint8_t hasLevel;
  int8_t level;
};
constexpr int kLookBits = 10;

struct StepTable {
  Step steps[1 << kLookBits];
  constexpr StepTable() : steps() {
    for (uint32_t i = 0; i < (1u << kLookBits); ++i) {
      Step s{0, 0, 0, 0};
      const uint32_t c = i & 0xFF;
      if ((c & 1) == 0) {
        int pos = 0, zeros = 0;
        while (pos + 3 <= kLookBits) {
          const uint32_t code = (i >> pos) & 7;
          if (code & 1) break;  // an 8-bit code: the next entry takes it
          pos += 3;
          if (code == 0 || code == 4) {
            zeros += code == 0 ? 1 : 2;
          } else {
            s.hasLevel = 1;
            s.level = code == 2 ? 1 : -1;
            break;
          }
        }
        s.bits = static_cast<uint8_t>(pos);
        s.zeros = static_cast<uint8_t>(zeros);
      } else if ((c & 3) == 1) {
        const uint32_t run = c >> 2;
        if (run >= 2) s = Step{8, static_cast<uint8_t>(run), 0, 0};  // shorter runs: malformed
      } else if (c != kEscape) {
        s = Step{8, 0, 1, static_cast<int8_t>(static_cast<int32_t>((c >> 2) ^ 32) - 32)};
      }
      steps[i] = s;
    }
  }
};
constexpr StepTable kSteps;

static_assert(std::endian::native == std::endian::little, "the wide refill loads bytes in order");

// One code the slow way, at scan position *k (<= 63); block entries start zero.
template <bool kWide>
inline void DecodeOneCode(Bits<kWide>* b, const int32_t* quant, int32_t* block, int32_t* k) {
  const uint32_t c = static_cast<uint32_t>(b->word & 0xFF);
  switch (c & 7) {
    case 0:  // one zero
      ++*k;
      b->Consume(3);
      break;
    case 4:  // two zeros; at position 63 only one fits
      *k = std::min(*k + 2, 64);
      b->Consume(3);
      break;
    case 2:    // +1
    case 6: {  // -1
      const int32_t index = ScanOrder[(*k)++];
      block[index] = (c & 4) ? Product(-1, quant[index]) : quant[index];
      b->Consume(3);
      break;
    }
    case 1:
    case 5: {  // run of r zeros
      int32_t run = static_cast<int32_t>(c >> 2);
      // A run of 0 or 1, or one past position 63, is malformed: the block
      // ends with zeros.
      if (run < 2 || run > 64 - *k) run = 64 - *k;
      *k += run;
      b->Consume(8);
      break;
    }
    default: {  // 3, 7: a 6-bit level or the escape
      int32_t level;
      if (c == kEscape) {
        b->Consume(8);
        level = SignedByte(b->word);
      } else {
        level = static_cast<int32_t>(((c >> 2) ^ 32)) - 32;  // sign-extend 6 bits
      }
      const int32_t index = ScanOrder[(*k)++];
      block[index] = Product(level, quant[index]);
      b->Consume(8);
      break;
    }
  }
}

}  // namespace

void BlwStartReader(BlwBitReader* reader, const uint8_t* data, const uint8_t* end) {
  Bits<false> b{0, 0, 0, data < end ? data : end, end};
  b.Refill();
  reader->word = b.word;
  reader->count = b.count;
  reader->pad = b.pad;
  reader->next = b.next;
  reader->end = end;
  reader->overrun = data >= end;
}

namespace {

template <bool kWide>
void SaveReader(const Bits<kWide>& b, BlwBitReader* reader) {
  reader->word = b.word;
  reader->count = b.count;
  reader->pad = b.pad;
  reader->next = b.next;
  if (b.Overrun()) reader->overrun = true;
}

// kDcOnly: a block whose AC positions come as one run of 63 gets only its
// DC entry written, and the result says so (false).
template <bool kTable, bool kDcOnly = false>
bool DecodeBlock(BlwBitReader* reader, const int32_t* quant, int32_t* block) {
  Bits<kTable> b{reader->word, reader->count, reader->pad, reader->next, reader->end};

  // DC: absolute, a signed byte.
  const int32_t dc = Product(SignedByte(b.word), quant[0]);
  b.Consume(8);
  constexpr uint32_t kRunOf63 = 63 << 2 | 1;
  if constexpr (kDcOnly) {
    if ((b.word & 0xFF) == kRunOf63) {
      block[0] = dc;
      b.Consume(8);
      SaveReader(b, reader);
      return false;
    }
  }
  ClearCoefBlock(block);
  block[0] = dc;

  int32_t k = 1;  // scan position
  while (k <= 63) {
    const Step s = kSteps.steps[b.word & ((1u << kLookBits) - 1)];
    if (!kTable || s.bits == 0 || k + s.zeros + s.hasLevel > 64) {
      DecodeOneCode(&b, quant, block, &k);
      continue;
    }
    // Without a level the entry stores 0 (its level) at the position after
    // its zeros, not yet written, or at 63 when they end the block, which they
    // cover: either way an entry that is already 0.
    k += s.zeros;
    const int32_t index = ScanOrder[std::min(k, 63)];
    block[index] = Product(s.level, quant[index]);
    k += s.hasLevel;
    b.Consume(s.bits);
  }
  SaveReader(b, reader);
  return true;
}

}  // namespace

void BlwDecodeBlock(BlwBitReader* reader, const int32_t* quant, int32_t* block) {
  DecodeBlock<true>(reader, quant, block);
}

bool BlwDecodeBlockUnlessDcOnly(BlwBitReader* reader, const int32_t* quant, int32_t* block) {
  return DecodeBlock<true, true>(reader, quant, block);
}

void BlwDecodeBlockOneByOne(BlwBitReader* reader, const int32_t* quant, int32_t* block) {
  DecodeBlock<false>(reader, quant, block);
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
