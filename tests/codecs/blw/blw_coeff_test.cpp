#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codecs/blw/blw_encoder.h"
#include "codecs/blw/blw_internal.h"
#include "codecs/dct/transform.h"

namespace kinemor {
namespace {

// quant[i] = i + 1, so a stored value names both its level and its index.
struct IndexedQuant {
  int32_t q[64];
  IndexedQuant() {
    for (int i = 0; i < 64; ++i) q[i] = i + 1;
  }
};

// Levels by scan position as the decoder stored them (dividing out quant).
std::vector<int32_t> DecodeLevels(BlwBitReader* reader) {
  IndexedQuant quant;
  int32_t block[64 + 2];
  block[64] = block[65] = 0x7777;  // guards after the CoefBlock
  BlwDecodeBlock(reader, quant.q, block);
  EXPECT_EQ(block[64], 0x7777);
  EXPECT_EQ(block[65], 0x7777);
  std::vector<int32_t> levels(64);
  for (int k = 0; k < 64; ++k) {
    const int32_t index = ScanOrder[k];
    EXPECT_EQ(block[index] % (index + 1), 0) << "k " << k;
    levels[k] = block[index] / (index + 1);
  }
  return levels;
}

std::vector<int32_t> Levels(std::initializer_list<std::pair<int, int32_t>> nonZero) {
  std::vector<int32_t> v(64, 0);
  for (auto [k, level] : nonZero) v[k] = level;
  return v;
}

TEST(BlwDecodeBlock, EveryCodeOfTheTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> levels;
  };
  const std::vector<Case> cases = {
      // DC then one run code of 63 (c = 0xFD).
      {"DC only", {0x05, 0xFD}, Levels({{0, 5}})},
      {"DC -128", {0x80, 0xFD}, Levels({{0, -128}})},
      // 0xFF is always the escape: here with level byte 0xFF = -1, then run 62.
      {"escape of -1", {0x00, 0xFF, 0xFF, 0xF9}, Levels({{1, -1}})},
      {"escape 0x80", {0x00, 0xFF, 0x80, 0xF9}, Levels({{1, -128}})},
      {"escape 0 stores zero", {0x00, 0xFF, 0x00, 0xF9}, Levels({})},
      {"escape 127", {0x00, 0xFF, 0x7F, 0xF9}, Levels({{1, 127}})},
      // 3-bit codes 110 (-1), 010 (+1), 000 (one zero), 100 (two zeros), then
      // run 58: bits 0-2 = 110, 3-5 = 010, 6-8 = 000, 9-11 = 100, 12-19 = run.
      {"3-bit codes", {0x09, 0x16, 0x98, 0x0E}, Levels({{0, 9}, {1, -1}, {2, 1}})},
      // 6-bit levels: L = c >> 2, two's complement; then run 61.
      {"6-bit -32 and 31", {0x00, 0x83, 0x7F, 0xF5}, Levels({{1, -32}, {2, 31}})},
      {"6-bit -2", {0x00, 0xFB, 0xF9}, Levels({{1, -2}})},
      {"6-bit 0 stores zero", {0x00, 0x03, 0xF9}, Levels({})},
  };
  for (const Case& c : cases) {
    BlwBitReader reader;
    BlwStartReader(&reader, c.bytes.data(), c.bytes.data() + c.bytes.size());
    EXPECT_EQ(DecodeLevels(&reader), c.levels) << c.what;
  }
}

TEST(BlwDecodeBlock, ShortestFormsOfTheWriter) {
  struct Case {
    int32_t level;
    int bits;
  } cases[] = {{1, 3},   {-1, 3},  {2, 8},    {-2, 8},   {31, 8},
               {-32, 8}, {32, 16}, {-33, 16}, {127, 16}, {-128, 16}};
  for (const Case& c : cases) {
    BlwBitWriter w;
    BlwPutLevel(&w, c.level);
    EXPECT_EQ(w.bitCount(), c.bits) << c.level;
  }
  for (int n = 1; n <= 63; ++n) {
    BlwBitWriter w;
    BlwPutZeros(&w, n);
    EXPECT_EQ(w.bitCount(), n <= 4 ? 3 * ((n + 1) / 2) : 8) << n;
  }
  BlwBitWriter minusOne;
  BlwPutLevel(&minusOne, -1);
  EXPECT_EQ(minusOne.Finish(), std::vector<uint8_t>{0x06});  // 110, never 0xFF
}

// Random blocks of every code kind through the writer and back, six to a
// stream: blocks start at any bit position, so DC bytes straddle bytes.
TEST(BlwDecodeBlock, ReaderRunsOnAcrossBlocks) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int32_t> any(-128, 127);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::vector<int32_t>> blocks(6, std::vector<int32_t>(64));
    BlwBitWriter w;
    for (auto& b : blocks) {
      for (int k = 0; k < 64; ++k) {
        const int kd = kind(rng);
        b[k] = k == 0 ? any(rng) : kd < 5 ? 0 : kd < 7 ? (kd == 5 ? 1 : -1) : any(rng);
      }
      BlwPutBlock(&w, b.data());
    }
    const std::vector<uint8_t> bytes = w.Finish();
    BlwBitReader reader;
    BlwStartReader(&reader, bytes.data(), bytes.data() + bytes.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      ASSERT_EQ(DecodeLevels(&reader), blocks[i]) << trial << " block " << i;
    }
  }

  // By hand: block 0 = DC, one zero, run 62 (19 bits), so block 1's DC byte
  // (0xC3) is bits 3-7 of byte 2 and bits 0-2 of byte 3.
  const std::vector<uint8_t> bytes = {0x11, 0xC8, 0x1F, 0xEE, 0x07};
  BlwBitReader reader;
  BlwStartReader(&reader, bytes.data(), bytes.data() + bytes.size());
  EXPECT_EQ(DecodeLevels(&reader), Levels({{0, 0x11}}));
  EXPECT_EQ(DecodeLevels(&reader), Levels({{0, -61}}));  // 0xC3
}

TEST(BlwDecodeBlock, MalformedCodesEndTheBlockAtPosition63) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // one block, then a DC-only block with DC 7
    std::vector<int32_t> levels;
  };
  const std::vector<Case> cases = {
      // +1, then run 0: the rest of the block is zero.
      {"run of 0", {0x00, 0x52, 0xC0, 0x41, 0x3F}, Levels({{1, 1}, {2, 1}})},
      {"run of 1", {0x00, 0x05, 0x07, 0xFD}, Levels({})},
      // +1 then run 63 at position 2 would reach 64.
      {"run past 63", {0x00, 0xEA, 0x3F, 0xE8, 0x07}, Levels({{1, 1}})},
  };
  for (const Case& c : cases) {
    BlwBitReader reader;
    BlwStartReader(&reader, c.bytes.data(), c.bytes.data() + c.bytes.size());
    EXPECT_EQ(DecodeLevels(&reader), c.levels) << c.what;
    EXPECT_EQ(DecodeLevels(&reader), Levels({{0, 7}})) << c.what;
  }

  // Two zeros at position 63: only one fits, the block ends.
  BlwBitWriter w;
  w.Put(0, 8);        // DC 0
  BlwPutRun(&w, 62);  // positions 1-62
  w.Put(4, 3);        // two zeros at 63
  w.Put(7, 8);        // next block's DC
  BlwPutRun(&w, 63);
  const std::vector<uint8_t> bytes = w.Finish();
  BlwBitReader reader;
  BlwStartReader(&reader, bytes.data(), bytes.data() + bytes.size());
  EXPECT_EQ(DecodeLevels(&reader), Levels({}));
  EXPECT_EQ(DecodeLevels(&reader), Levels({{0, 7}}));
}

TEST(BlwDecodeBlock, ReadsZerosPastTheEnd) {
  // The stream stops after an escape code byte: the level and every later
  // code read as zero bits (one-zero codes), and the reader says so.
  std::vector<uint8_t> bytes = {0x05, 0xFF};
  BlwBitReader reader;
  BlwStartReader(&reader, bytes.data(), bytes.data() + bytes.size());
  EXPECT_EQ(DecodeLevels(&reader), Levels({{0, 5}}));
  EXPECT_TRUE(reader.overrun);
  EXPECT_EQ(reader.next, bytes.data() + bytes.size());

  BlwStartReader(&reader, bytes.data(), bytes.data());  // nothing at all
  EXPECT_EQ(DecodeLevels(&reader), Levels({}));
  EXPECT_TRUE(reader.overrun);
}

TEST(BlwDecodeBlock, ProductsWrapInThirtyTwoBits) {
  int32_t quant[64];
  for (int32_t& q : quant) q = 0x40000000;
  const std::vector<uint8_t> bytes = {0x7F, 0xFD};  // DC 127
  BlwBitReader reader;
  BlwStartReader(&reader, bytes.data(), bytes.data() + bytes.size());
  int32_t block[64];
  BlwDecodeBlock(&reader, quant, block);
  EXPECT_EQ(block[0], static_cast<int32_t>(0xC0000000u));  // 127 * 2^30 mod 2^32
}

// The table-driven decoder against the one-code-at-a-time one: random
// streams (shaped like real ones: mostly short codes, some runs, levels and
// escapes, malformed runs, DC-only blocks, streams that stop early) and random
// multipliers; the blocks and the reader state must agree after every block.
// The DC-only variant too: its DC-only blocks (false) hold only the DC.
TEST(BlwDecodeBlock, MultiCodeLookupsGiveWhatOneCodeAtATimeGives) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> bytes(rng() % 200);
    const uint32_t bias = rng() % 4;  // how often the short codes' low bit is clear
    for (uint8_t& v : bytes) {
      v = static_cast<uint8_t>(rng());
      if (rng() % 4 < bias) v &= 0xB6;  // more 3-bit codes
      if (rng() % 8 == 0) v = 0xFD;     // a run of 63
    }
    int32_t quant[64];
    for (int32_t& q : quant) q = trial % 2 ? static_cast<int32_t>(rng()) : 1 + rng() % 64;
    BlwBitReader a, b, c;
    BlwStartReader(&a, bytes.data(), bytes.data() + bytes.size());
    BlwStartReader(&b, bytes.data(), bytes.data() + bytes.size());
    BlwStartReader(&c, bytes.data(), bytes.data() + bytes.size());
    for (int block = 0; block < 6; ++block) {
      int32_t fast[64], slow[64], dcOnly[64];
      BlwDecodeBlock(&a, quant, fast);
      BlwDecodeBlockOneByOne(&b, quant, slow);
      ASSERT_TRUE(std::equal(fast, fast + 64, slow)) << trial << " block " << block;
      std::fill(dcOnly, dcOnly + 64, 0x7777);
      if (BlwDecodeBlockUnlessDcOnly(&c, quant, dcOnly)) {
        ASSERT_TRUE(std::equal(fast, fast + 64, dcOnly)) << trial << " block " << block;
      } else {
        ASSERT_EQ(dcOnly[0], fast[0]) << trial;
        ASSERT_TRUE(std::all_of(fast + 1, fast + 64, [](int32_t v) { return v == 0; })) << trial;
        ASSERT_TRUE(std::all_of(dcOnly + 1, dcOnly + 64, [](int32_t v) { return v == 0x7777; }));
      }
      ASSERT_EQ(a.next, c.next) << trial;
      ASSERT_EQ(a.count, c.count) << trial;
      ASSERT_EQ(a.word, c.word) << trial;
      ASSERT_EQ(a.overrun, c.overrun) << trial;
      // The same bit position (the buffers may hold different amounts).
      ASSERT_EQ((a.next - bytes.data()) * 8 + a.pad - a.count,
                (b.next - bytes.data()) * 8 + b.pad - b.count)
          << trial;
      ASSERT_EQ(a.word & 0xFFFF, b.word & 0xFFFF) << trial;
      ASSERT_EQ(a.overrun, b.overrun) << trial;
    }
  }
}

TEST(BlwQuantTable, WeightsForQuantisers0And100And150) {
  struct Case {
    int32_t q, a, b;
  } cases[] = {{100, 8, 10}, {0, 30, 60}, {150, -3, -15}, {255, -26, -67}, {50, 19, 35}};
  for (const Case& c : cases) {
    int32_t table[64];
    BlwBuildQuantTable(c.q, table);
    for (int r = 0; r < 8; ++r) {
      for (int col = 0; col < 8; ++col) {
        // Truncation toward zero, also for the negative steps of q above 100.
        const int32_t weight = c.a + ((r + col) * (c.b - c.a)) / 14;
        EXPECT_EQ(table[8 * r + col], IdctPrescale[8 * r + col] * weight) << c.q << r << col;
      }
    }
    EXPECT_EQ(table[0], 8192 * c.a) << c.q;
    EXPECT_EQ(table[63], 107619 * c.b) << c.q;
  }
  EXPECT_EQ(BlwQuantWeight(100, 8 * 3 + 4), 9);        // r + c = 7: 8 + (2 * 7) / 14
  EXPECT_EQ(BlwQuantWeight(150, 1), -3 + (-12 / 14));  // -3, not -4
  EXPECT_EQ(BlwQuantWeight(150, 2), -4);               // -3 + (-24 / 14)
}

}  // namespace
}  // namespace kinemor
