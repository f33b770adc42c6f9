// KRN inter frames: packed fields, vectors, codebook, block building and refused frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "codecs/krn/krn.h"
#include "codecs/krn/krn_encoder.h"
#include "codecs/krn/krn_internal.h"
#include "tests/codecs/krn/krn_test_util.h"
#include "tests/support/simd_targets.h"

namespace kinemor {
namespace {

using Bytes = std::vector<uint8_t>;
using krn_test::Player;

// LSB-first bit string, written one bit at a time.
struct Bits {
  Bytes bytes;
  size_t n = 0;
  void Put(uint32_t v, int width) {
    for (int i = 0; i < width; ++i, ++n) {
      if (n % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(1 << (n % 8));
    }
  }
};

// A KRNf payload from its parts; raw fields, so that any value can be tried.
struct InterFrame {
  std::vector<std::array<uint32_t, 2>> vectors;  // 10-bit fields (dx, dy)
  std::vector<std::array<uint8_t, 16>> full;
  std::vector<std::pair<std::array<uint8_t, 4>, uint32_t>> four;  // colours, map
  int32_t width = 0;                                              // W
  std::vector<uint32_t> indices;

  Bytes Payload() const {
    Bytes p;
    auto u16 = [&](size_t v) {
      p.push_back(static_cast<uint8_t>(v));
      p.push_back(static_cast<uint8_t>(v >> 8));
    };
    u16(vectors.size());
    u16(full.size());
    u16(four.size());
    u16(width);
    p.insert(p.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    Bits v;
    for (const auto& vec : vectors) {
      v.Put(vec[0], 10);
      v.Put(vec[1], 10);
    }
    v.bytes.resize(KrnVectorAreaBytes(static_cast<int64_t>(vectors.size())), 0);
    p.insert(p.end(), v.bytes.begin(), v.bytes.end());
    for (const auto& b : full) p.insert(p.end(), b.begin(), b.end());
    for (const auto& [c, map] : four) {
      p.insert(p.end(), c.begin(), c.end());
      for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(map >> (8 * i)));
    }
    Bits idx;
    for (uint32_t i : indices) idx.Put(i, width);
    p.insert(p.end(), idx.bytes.begin(), idx.bytes.end());
    return p;
  }
};

uint32_t Field(int32_t v) { return static_cast<uint32_t>(v) & 0x3FF; }

// A key frame whose pixel (x, y) is (x + 16 y) mod 251, so that every 4x4
// block differs from every other.
Bytes Ramp(int32_t w, int32_t h) {
  Bytes p(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p[y * w + x] = static_cast<uint8_t>((x + 16 * y) % 251);
  return p;
}

void KeyOf(Player* player, int32_t w, int32_t h, const Bytes& picture) {
  ASSERT_TRUE(player->Key(KrnEncodeKeyFrame(w, h, picture.data(), nullptr, 0)));
}

// Block (bx, by) of a picture of width w.
std::array<uint8_t, 16> BlockAt(const Bytes& picture, int32_t w, int32_t bx, int32_t by) {
  std::array<uint8_t, 16> b;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) b[4 * r + c] = picture[(4 * by + r) * w + 4 * bx + c];
  return b;
}

TEST(KrnUnpackFields, EveryWidthAtEveryPosition) {
  std::mt19937 rng(5);
  for (int width = 1; width <= 25; ++width) {
    std::vector<uint32_t> values(67);
    Bits bits;
    for (auto& v : values) {
      v = rng() & ((1u << width) - 1);
      bits.Put(v, width);
    }
    // Exactly sized, so that the last fields are read without a byte past the end.
    const Bytes exact = bits.bytes;
    std::vector<int32_t> got(values.size(), -1);
    KrnUnpackFields(got.data(), exact.data(), static_cast<int32_t>(exact.size()),
                    static_cast<int32_t>(values.size()), width);
    for (size_t k = 0; k < values.size(); ++k) {
      ASSERT_EQ(static_cast<uint32_t>(got[k]), values[k]) << "width " << width << " field " << k;
    }
    // Cut the string by one byte: the fields in it are still right, and the
    // bits past its end read as zeros.
    const int32_t cut = static_cast<int32_t>(exact.size()) - 1;
    KrnUnpackFields(got.data(), exact.data(), cut, static_cast<int32_t>(values.size()), width);
    for (size_t k = 0; k < values.size(); ++k) {
      const int64_t endBit = static_cast<int64_t>(k + 1) * width;
      uint32_t expected = values[k];
      const int64_t keep = static_cast<int64_t>(cut) * 8 - static_cast<int64_t>(k) * width;
      if (endBit > cut * 8) expected = keep <= 0 ? 0 : values[k] & ((1u << keep) - 1);
      ASSERT_EQ(static_cast<uint32_t>(got[k]), expected) << "width " << width << " field " << k;
    }
  }
  // Width 0 gives zeros.
  std::vector<int32_t> got(4, 7);
  const uint8_t some[] = {0xFF, 0xFF};
  KrnUnpackFields(got.data(), some, 2, 4, 0);
  EXPECT_EQ(got, std::vector<int32_t>(4, 0));
}

// The SIMD field unpacker gives the scalar one's fields and writes nothing
// past them, on every instruction set: every width, counts around whole
// groups of 8, strings that end early (the missing bits read as zeros) or
// hold many spare bytes.
TEST(KrnUnpackFields, SimdMatchesScalar) {
  test::ForEachSimdTarget([] {
    std::mt19937 rng(23);
    for (int32_t width = 0; width <= kKrnMaxIndexWidth; ++width) {
      for (int32_t count : {0, 1, 7, 8, 9, 16, 31, 64, 133}) {
        const int32_t whole = (count * width + 7) / 8;
        for (int32_t bytes : {0, 1, whole / 2, whole, whole + 3, whole + 40}) {
          Bytes bits(bytes);  // exactly: a read past the string shows under ASan
          for (auto& b : bits) b = static_cast<uint8_t>(rng());
          std::vector<int32_t> scalar(count + 2, -7), simd(count + 2, -7);
          KrnUnpackFieldsScalar(scalar.data(), bits.data(), bytes, count, width);
          simd::KrnUnpackFields(simd.data(), bits.data(), bytes, count, width);
          ASSERT_EQ(simd, scalar) << "width " << width << " count " << count << " bytes " << bytes;
        }
      }
    }
  });
}

// The SIMD block-row copy gives the scalar one's bytes and writes nothing
// else, on every instruction set, for any sources in the picture (here at
// least 12 bytes from its ends, the nearest allowed among them): single
// blocks of their own source and runs of one source of every length around
// the wide copies' 8 and 16 blocks, at every place of the row.
TEST(KrnCopyBlockRow, SimdMatchesScalar) {
  constexpr int32_t kStride = 160, kHeight = 16, kBlocks = kStride / 4;  // 40 blocks
  constexpr int32_t kSize = kStride * kHeight;
  constexpr int32_t kLowest = 12, kHighest = kSize - 3 * kStride - 16;  // source block corners
  const int32_t runs[] = {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 40};
  test::ForEachSimdTarget([&] {
    std::mt19937 rng(5);
    Bytes previous(kSize);  // exactly the picture: reads past it fail under ASan
    for (auto& v : previous) v = static_cast<uint8_t>(rng());
    for (int32_t trial = 0; trial < 400; ++trial) {
      const int32_t count = 1 + static_cast<int32_t>(rng() % kBlocks);
      const int32_t start = 4 * kStride + 4 * static_cast<int32_t>(rng() % (kBlocks - count + 1));
      const int32_t longest = runs[trial % std::size(runs)];
      std::vector<int32_t> offsets(count);
      for (int32_t k = 0; k < count;) {
        const int32_t length = std::min(1 + static_cast<int32_t>(rng() % longest), count - k);
        // One source offset for the run, its first and last blocks' sources
        // inside the allowed range; now and then the range's very ends.
        const int32_t lo = kLowest - (start + 4 * k);
        const int32_t hi = kHighest - (start + 4 * (k + length - 1));
        int32_t offset = lo + static_cast<int32_t>(rng() % (hi - lo + 1));
        if (rng() % 8 == 0) offset = rng() % 2 ? lo : hi;
        if (rng() % 8 == 0) offset = 0;  // the blocks stay as they were
        for (int32_t j = 0; j < length; ++j) offsets[k + j] = offset;
        k += length;
      }
      Bytes scalar(kSize, 0xEE), simd(kSize, 0xEE);
      KrnCopyBlockRowScalar(scalar.data() + start, previous.data() + start, kStride,
                            offsets.data(), count);
      simd::KrnCopyBlockRow(simd.data() + start, previous.data() + start, kStride,
                            offsets.data(), count);
      ASSERT_EQ(simd, scalar) << "trial " << trial;
    }
  });
}

// The SIMD vector-offset look-up stops where the scalar one does and writes
// the same offsets and nothing past them, on every instruction set: runs of
// every length, other indices (codebook blocks, out of range, negative) at
// every place, and tables of 1 to many vectors.
TEST(KrnVectorOffsets, SimdMatchesScalar) {
  test::ForEachSimdTarget([] {
    std::mt19937 rng(17);
    for (int32_t trial = 0; trial < 400; ++trial) {
      const uint32_t vectorCount = 1 + static_cast<uint32_t>(rng() % 300);
      std::vector<int32_t> table(vectorCount);
      for (auto& t : table) t = static_cast<int32_t>(rng()) >> 8;
      const int32_t count = static_cast<int32_t>(rng() % 70);
      std::vector<int32_t> indices(count);
      for (auto& n : indices) n = static_cast<int32_t>(rng() % vectorCount);
      if (count > 0 && trial % 4 != 0) {  // one other index somewhere
        const int32_t other[] = {static_cast<int32_t>(vectorCount),
                                 static_cast<int32_t>(vectorCount + rng() % 1000), -1};
        indices[rng() % count] = other[trial % 3];
      }
      std::vector<int32_t> scalar(count + 1, 0x5A5A5A5A), simd(count + 1, 0x5A5A5A5A);
      const int32_t a = KrnVectorOffsetsScalar(indices.data(), count, vectorCount, table.data(),
                                               scalar.data());
      const int32_t b = simd::KrnVectorOffsets(indices.data(), count, vectorCount, table.data(),
                                               simd.data());
      ASSERT_EQ(a, b) << "trial " << trial;
      ASSERT_EQ(simd, scalar) << "trial " << trial;
      for (int32_t k = 0; k < a; ++k) {
        ASSERT_EQ(scalar[k], table[indices[k]]) << trial << " " << k;
      }
      if (a < count) {
        EXPECT_GE(static_cast<uint32_t>(indices[a]), vectorCount) << "trial " << trial;
      }
    }
  });
}

// Block building on a picture large enough for the wide copies, on every
// instruction set, against the rules applied block by block: motion copies
// (sources leaving the picture keep the block), codebook entries,
// out-of-range indices (keep the block).
TEST(KrnBuildBlocks, MatchesTheBlockByBlockRules) {
  constexpr int32_t kW = 160, kH = 40, kBlocksPerRow = kW / 4, kBlockRows = kH / 4;
  test::ForEachSimdTarget([&] {
    std::mt19937 rng(9);
    Bytes previous(kW * kH);
    for (auto& v : previous) v = static_cast<uint8_t>(rng());
    for (int32_t trial = 0; trial < 48; ++trial) {
      const int32_t vectorCount = 1 + static_cast<int32_t>(rng() % 6);
      const int32_t codebookCount = static_cast<int32_t>(rng() % 4);
      std::vector<std::array<int32_t, 2>> vectors(vectorCount);
      std::vector<int32_t> vectorOffsets(vectorCount);
      for (int32_t i = 0; i < vectorCount; ++i) {
        // Mostly small moves; now and then one that leaves the picture often.
        const int32_t reach = (trial + i) % 7 == 0 ? 60 : 9;
        vectors[i] = {static_cast<int32_t>(rng() % (2 * reach + 1)) - reach,
                      static_cast<int32_t>(rng() % (2 * reach + 1)) - reach};
        vectorOffsets[i] = vectors[i][1] * kW + vectors[i][0];
      }
      std::vector<std::array<uint8_t, 16>> codebook(codebookCount);
      for (auto& e : codebook)
        for (auto& v : e) v = static_cast<uint8_t>(rng());
      std::vector<int32_t> indices(kBlocksPerRow * kBlockRows);
      // Runs of one index, as a pan or a still background gives, of lengths
      // around the wide copies' 16 blocks and across row ends.
      constexpr int32_t kRuns[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 48};
      const int32_t runLength = kRuns[trial % std::size(kRuns)];
      for (size_t b = 0; b < indices.size(); ++b) {
        if (b % runLength == 0 || b == 0) {
          indices[b] = static_cast<int32_t>(rng() % (vectorCount + codebookCount + 2));
        } else {
          indices[b] = indices[b - 1];
        }
      }
      KrnBlockTables tables;
      tables.vectorCount = vectorCount;
      tables.vectors = reinterpret_cast<const int32_t(*)[2]>(vectors.data());
      tables.offsets = vectorOffsets.data();
      tables.codebookCount = codebookCount;
      tables.codebook = reinterpret_cast<const uint8_t(*)[16]>(codebook.data());
      Bytes got(kW * kH, 0xEE);
      KrnBuildBlocks(indices.data(), previous.data(), got.data(), tables, kW, kH, kBlocksPerRow,
                     kBlockRows);

      Bytes want(kW * kH);
      for (int32_t by = 0; by < kBlockRows; ++by) {
        for (int32_t bx = 0; bx < kBlocksPerRow; ++bx) {
          const int32_t n = indices[by * kBlocksPerRow + bx];
          for (int32_t r = 0; r < 4; ++r) {
            for (int32_t c = 0; c < 4; ++c) {
              const int32_t x = 4 * bx + c, y = 4 * by + r;
              uint8_t v = previous[y * kW + x];
              if (n < vectorCount) {
                const int32_t sx = 4 * bx + vectors[n][0], sy = 4 * by + vectors[n][1];
                if (sx >= 0 && sx <= kW - 4 && sy >= 0 && sy <= kH - 4) {
                  v = previous[(sy + r) * kW + sx + c];
                }
              } else if (n < vectorCount + codebookCount) {
                v = codebook[n - vectorCount][4 * r + c];
              }
              want[y * kW + x] = v;
            }
          }
        }
      }
      ASSERT_EQ(got, want) << "trial " << trial;
    }
  });
}

TEST(KrnInterFrame, VectorFieldsAreSignExtendedFromTenBits) {
  Player player;
  KeyOf(&player, 16, 16, Ramp(16, 16));
  InterFrame f;
  f.vectors = {{0x3FF, 0x200}, {0x1FF, 0x000}, {0x001, 0x3FC}};
  f.width = 2;
  f.indices.assign(16, 3);  // no such entry: blocks stay
  player.Inter(f.Payload());
  ASSERT_NE(player.ctx.krnVectors, nullptr);
  EXPECT_EQ(player.ctx.krnVectors[0][0], -1);
  EXPECT_EQ(player.ctx.krnVectors[0][1], -512);
  EXPECT_EQ(player.ctx.krnVectors[1][0], 511);
  EXPECT_EQ(player.ctx.krnVectors[1][1], 0);
  EXPECT_EQ(player.ctx.krnVectors[2][0], 1);
  EXPECT_EQ(player.ctx.krnVectors[2][1], -4);
  // dy x width + dx, through the row offsets.
  EXPECT_EQ(player.ctx.krnVectorOffsets[2], -4 * 16 + 1);
  EXPECT_EQ(player.ctx.krnVectorOffsets[1], 511);
}

TEST(KrnInterFrame, VectorAreaIsRoundedToWholeWords) {
  EXPECT_EQ(KrnVectorAreaBytes(0), 0);
  EXPECT_EQ(KrnVectorAreaBytes(1), 4);
  EXPECT_EQ(KrnVectorAreaBytes(3), 8);
  EXPECT_EQ(KrnVectorAreaBytes(8), 20);
  // With V = 1 the codebook starts at byte 16: a full block there is found.
  Player player;
  KeyOf(&player, 4, 4, Bytes(16, 1));
  InterFrame f;
  f.vectors = {{0, 0}};
  f.full = {{5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8}};
  f.width = 1;
  f.indices = {1};
  const Bytes payload = f.Payload();
  ASSERT_EQ(payload.size(), 12u + 4 + 16 + 1);
  player.Inter(payload);
  EXPECT_EQ(player.Picture(), (Bytes{5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8}));
}

TEST(KrnInterFrame, MotionCopiesAndCodebookEntries) {
  // 16x8: two rows of four blocks.
  const Bytes key = Ramp(16, 8);
  Player player;
  KeyOf(&player, 16, 8, key);
  InterFrame f;
  // V = 3, F = 2, Q = 1: indices 0-2 vectors, 3-4 full blocks, 5 the four-colour block.
  f.vectors = {{0, 0}, {Field(-4), 0}, {Field(4), Field(-4)}};
  std::array<uint8_t, 16> full0, full1;
  for (int i = 0; i < 16; ++i) {
    full0[i] = static_cast<uint8_t>(200 + i);
    full1[i] = static_cast<uint8_t>(100 - i);
  }
  f.full = {full0, full1};
  f.four = {{{10, 20, 30, 40}, 0x1B1B1B1B}};
  f.width = 3;
  f.indices = {0, 1, 3, 5,  // (0,0); left of block 1 = block 0; full 0; four-colour 0
               4, 2, 0, 1};
  player.Inter(f.Payload());
  const Bytes got = player.Picture();
  auto block = [&](int bx, int by) { return BlockAt(got, 16, bx, by); };
  EXPECT_EQ(block(0, 0), BlockAt(key, 16, 0, 0)) << "(0, 0) copies the block unchanged";
  EXPECT_EQ(block(1, 0), BlockAt(key, 16, 0, 0)) << "(-4, 0) copies the block to its left";
  EXPECT_EQ(block(2, 0), full0) << "index V selects full block 0";
  EXPECT_EQ(block(3, 0), (std::array<uint8_t, 16>{10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40,
                                                  10, 20, 30, 40}))
      << "map 0x1B1B1B1B gives every row 10, 20, 30, 40";
  EXPECT_EQ(block(0, 1), full1);
  EXPECT_EQ(block(1, 1), BlockAt(key, 16, 2, 0)) << "(4, -4) copies from up and right";
  EXPECT_EQ(block(2, 1), BlockAt(key, 16, 2, 1));
  EXPECT_EQ(block(3, 1), BlockAt(key, 16, 2, 1));

  // The previous picture is the key picture; the next frame builds on this one.
  EXPECT_EQ(Bytes(player.ctx.krnPrevious, player.ctx.krnPrevious + 128), key);
  InterFrame g;
  g.vectors = {{Field(4), 0}};
  g.width = 1;
  g.indices = {0, 0, 0, 1, 1, 1, 1, 1};  // index 1: no such entry
  player.Inter(g.Payload());
  const Bytes next = player.Picture();
  EXPECT_EQ(BlockAt(next, 16, 0, 0), block(1, 0));
  EXPECT_EQ(BlockAt(next, 16, 2, 0), block(3, 0));
  EXPECT_EQ(BlockAt(next, 16, 3, 0), block(3, 0));
  EXPECT_EQ(Bytes(player.ctx.krnPrevious, player.ctx.krnPrevious + 128), got);
}

TEST(KrnInterFrame, FourColourMapOrder) {
  struct Case {
    uint32_t map;
    std::array<uint8_t, 16> pixels;
  } cases[] = {
      {0x00000000, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {0xC0000000, {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},  // top-left: bits 31-30
      {0x00000002, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}},  // bottom-right: bits 1-0
      {0xE4E4E4E4, {4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1}},
      {0x0055AAFF, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    Player player;
    KeyOf(&player, 4, 4, Bytes(16, 0));
    InterFrame f;
    f.four = {{{1, 2, 3, 4}, c.map}};
    f.width = 1;
    f.indices = {0};
    player.Inter(f.Payload());
    const Bytes got = player.Picture();
    EXPECT_EQ(Bytes(c.pixels.begin(), c.pixels.end()), got) << std::hex << c.map;
  }
}

TEST(KrnInterFrame, IndexAreaOf13BitFieldsFor320x240) {
  // 4800 blocks of 13 bits: 7800 bytes. All indices 0 (a solid codebook
  // block) except the last, 4096, whose only set bit is the area's last bit.
  Player player;
  KeyOf(&player, 320, 240, Bytes(320 * 240, 3));
  InterFrame f;
  f.four = {{{7, 7, 7, 7}, 0}};
  f.width = 13;
  f.indices.assign(4800, 0);
  f.indices.back() = 4096;  // no such entry: the block keeps colour 3
  Bytes payload = f.Payload();
  ASSERT_EQ(payload.size(), 12u + 8 + 7800);
  player.Inter(payload);
  Bytes got = player.Picture();
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[320 * 240 - 1], 3);
  // Without the last byte the field reads as 0.
  payload.pop_back();
  player.Inter(payload);
  got = player.Picture();
  EXPECT_EQ(got[320 * 240 - 1], 7);
}

TEST(KrnInterFrame, OutOfRangeIndicesAndVectorsKeepTheBlock) {
  const Bytes key = Ramp(16, 8);
  struct Case {
    const char* what;
    std::array<uint32_t, 2> vector;
    int32_t bx, by;
  } cases[] = {
      {"left of the picture", {Field(-1), 0}, 0, 0},
      {"above the picture", {0, Field(-1)}, 1, 0},
      {"right of the picture", {Field(1), 0}, 3, 1},
      {"below the picture", {0, Field(1)}, 2, 1},
      {"far beyond the row-offset table", {0, Field(-512)}, 1, 1},
      {"far to the right, wrapping into the next row", {Field(13), 0}, 0, 0},
  };
  for (const Case& c : cases) {
    Player player;
    KeyOf(&player, 16, 8, key);
    InterFrame f;
    f.vectors = {c.vector, {Field(4), 0}};
    f.width = 3;
    f.indices.assign(8, 7);  // beyond V + F + Q = 2: every block stays
    f.indices[c.by * 4 + c.bx] = 0;
    player.Inter(f.Payload());
    EXPECT_EQ(player.Picture(), key) << c.what;
  }
}

TEST(KrnInterFrame, IndexWidthZeroReadsEveryIndexAsZero) {
  Player player;
  KeyOf(&player, 8, 4, Bytes(32, 1));
  InterFrame f;
  f.full = {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
  f.width = 0;
  player.Inter(f.Payload());
  EXPECT_EQ(player.Picture(), Bytes(32, 9));
}

TEST(KrnInterFrame, RefusedFramesLeaveThePicturesAlone) {
  InterFrame good;
  good.full = {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
  good.width = 1;
  good.indices.assign(8, 0);
  const Bytes valid = good.Payload();
  auto withU16 = [&](int offset, int value) {
    Bytes p = valid;
    p[offset] = static_cast<uint8_t>(value);
    p[offset + 1] = static_cast<uint8_t>(value >> 8);
    return p;
  };
  struct Case {
    const char* what;
    Bytes payload;
  } cases[] = {
      {"shorter than the header", Bytes(valid.begin(), valid.begin() + 11)},
      {"index width 26", withU16(6, 26)},
      {"index width 65535", withU16(6, 65535)},
      {"vector area past the payload", withU16(0, 2)},
      {"full blocks past the payload", withU16(2, 2)},
      {"four-colour blocks past the payload", withU16(4, 3)},
      {"counts at their largest", withU16(0, 65535)},
  };
  const Bytes key = Ramp(16, 8);
  for (const Case& c : cases) {
    Player player;
    KeyOf(&player, 16, 8, key);
    const uint8_t* current = player.ctx.krnCurrent;
    player.Inter(c.payload);
    EXPECT_EQ(player.ctx.krnCurrent, current) << c.what;
    EXPECT_EQ(player.Picture(), key) << c.what;
  }
  // Before any key frame there is nothing to build on.
  Player fresh;
  fresh.Inter(valid);
  EXPECT_EQ(fresh.ctx.krnCurrent, nullptr);
  EXPECT_EQ(fresh.ctx.krnCodebook, nullptr);
}

TEST(KrnInterFrame, TablesGrowAndAreKept) {
  Player player;
  KeyOf(&player, 16, 8, Ramp(16, 8));
  InterFrame f;
  f.vectors = {{0, 0}, {0, 0}, {0, 0}};
  f.full.resize(2);
  f.four = {{}, {}, {}};
  f.width = 4;
  f.indices.assign(8, 0);
  player.Inter(f.Payload());
  EXPECT_EQ(player.ctx.krnVectorCapacity, 3);
  EXPECT_EQ(player.ctx.krnCodebookCapacity, 5);
  const auto* vectors = player.ctx.krnVectors;
  const auto* codebook = player.ctx.krnCodebook;
  f.vectors.resize(1);
  f.four.resize(1);
  player.Inter(f.Payload());
  EXPECT_EQ(player.ctx.krnVectors, vectors);
  EXPECT_EQ(player.ctx.krnCodebook, codebook);
  EXPECT_EQ(player.ctx.krnVectorCapacity, 3);
  f.vectors.resize(9);
  f.full.resize(7);
  player.Inter(f.Payload());
  EXPECT_EQ(player.ctx.krnVectorCapacity, 9);
  EXPECT_EQ(player.ctx.krnCodebookCapacity, 8);
  // A key frame keeps them; releasing frees everything.
  KeyOf(&player, 8, 8, Bytes(64, 0));
  EXPECT_EQ(player.ctx.krnVectorCapacity, 9);
  KrnReleaseBuffers(&player.ctx);
  EXPECT_EQ(player.ctx.krnVectors, nullptr);
  EXPECT_EQ(player.ctx.krnVectorOffsets, nullptr);
  EXPECT_EQ(player.ctx.krnCodebook, nullptr);
  EXPECT_EQ(player.ctx.krnCurrent, nullptr);
  EXPECT_EQ(player.ctx.krnPrevious, nullptr);
  EXPECT_EQ(player.ctx.krnRowOffsets, nullptr);
  EXPECT_EQ(player.ctx.krnBlockIndices, nullptr);
  EXPECT_EQ(player.ctx.krnVectorCapacity, 0);
  EXPECT_EQ(player.ctx.krnWidth, 0);
}

TEST(KrnInterFrame, PixelsOutsideWholeBlocksKeepThePreviousPicture) {
  // 10x6: two blocks per row, one block row; columns 8-9 and rows 4-5 are
  // not covered by any block.
  const Bytes key = krn_test::NoisePicture(10, 6, 9);
  Player player;
  KeyOf(&player, 10, 6, key);
  InterFrame f;
  f.four = {{{50, 50, 50, 50}, 0}};
  f.width = 1;
  f.indices.assign(10 * 6 / 16, 0);  // one field per 16 pixels: 3
  player.Inter(f.Payload());
  const Bytes got = player.Picture();
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      const uint8_t expected = (x < 8 && y < 4) ? 50 : key[y * 10 + x];
      ASSERT_EQ(got[y * 10 + x], expected) << x << "," << y;
    }
  }
}

TEST(KrnInterFrame, TruncatedPayloadsNeverReachOutsideTheirBytes) {
  // A real sequence frame from the encoder, cut at every length.
  const int32_t w = 32, h = 16;
  const Bytes a = krn_test::MixedPicture(w, h, 3);
  Bytes b(a.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b[y * w + x] = a[y * w + (x + 3) % w];
  b[5] = 0x77;
  const Bytes payload = KrnEncodeInterFrame(w, h, a.data(), b.data());
  ASSERT_FALSE(payload.empty());
  for (size_t n = 0; n <= payload.size(); ++n) {
    Player player;
    KeyOf(&player, w, h, a);
    const Bytes cut(payload.begin(), payload.begin() + n);
    player.Inter(cut);
    ASSERT_EQ(player.Picture().size(), a.size());
    if (n == payload.size()) {
      EXPECT_EQ(player.Picture(), b);
    }
  }
}

}  // namespace
}  // namespace kinemor
