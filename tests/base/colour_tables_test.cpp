/*
 * Checks the lookup tables that UseFormat fills in a play context for the 565, 555 and 888 display
 * formats, mostly by comparing chosen entries with values written out by hand. Luma, Cb and Cr
 * entries are made to be added together, so a chroma entry can be a negative offset that borrows
 * from its neighbours. The tests share one context, so the tables hold the format built last and
 * each test builds its own before reading.
 */
#include "base/colour_tables.h"

#include <gtest/gtest.h>

#include "base/pixel_format.h"
#include "base/play_context.h"

namespace kinemor {
namespace {

// The tables are the context's own; one context serves the whole file.
MovieDesc gDesc;
PlayContext gCtx;
// A reference, not a copy, so it shows the new values after each Build.
const ColourTables& T = gCtx.colour;

void Build(const DisplayFormat& f) { UseFormat(f, &gDesc, &gCtx); }

struct Entry {
  const char* what;
  const uint32_t* table;
  int index;
  uint32_t expected;
};

void ExpectEntries(const DisplayFormat& f, std::initializer_list<Entry> entries) {
  Build(f);
  for (const Entry& e : entries) {
    EXPECT_EQ(e.table[e.index], e.expected) << e.what << "[" << e.index << "]";
  }
}

// The 7-bit luma index is signed: y = 129 + 2 * i, so index 64 is i = -64 and y = 1. The low half
// of an entry holds the rounded colour and the high half the truncated one: 23 / 8 gives 3
// (0x1800) and 2 (0x1000).
TEST(ColourTables, Display565) {
  ExpectEntries(kRgb565, {
                             {"Luma", T.LumaTable, 0, 0x84108410},   // y 129
                             {"Luma", T.LumaTable, 63, 0xFFFFFFFF},  // y 255
                             {"Luma", T.LumaTable, 64, 0},           // y 1
                             {"Luma", T.LumaTable, 127,
                              0x7BEF8410},  // y 127: rounded 0x8410, truncated 0x7BEF
                             {"Cb", T.CbTable, 1, 0x00000001},  // Gu -1, Bu 5
                             {"Cb", T.CbTable, 0, 0},           // Gu 0, Bu 2
                             {"Cr", T.CrTable, 1, 0x000007E0},  // Rv 4, Gv -2: borrow into red
                             {"RedOut", T.RedOut, 305, 0xF800F800},
                             {"RedOut", T.RedOut, 100, 0x10001800},  // i 23: rounded 3, truncated 2
                         });
}

TEST(ColourTables, Display555SetsTheTopBitOfBothHalves) {
  Build(kRgb555);
  // Here y is 1, which is 0 in five bits either way, so only the top bits are left.
  EXPECT_EQ(T.LumaTable[64], 0x80008000u);
  for (int k = 0; k < 128; ++k) {
    for (const uint32_t* t : {T.LumaTable, T.CbTable, T.CrTable}) {
      EXPECT_EQ(t[k] & 0x80008000u, 0x80008000u) << k;
    }
  }
}

// With eight bits a channel nothing is rounded, so 23 is stored as 0x17. Sums wrap: 0xFF818181 +
// 0xFFFFFFFE = 0xFF81817F takes 2 from blue and leaves the top byte at 0xFF.
TEST(ColourTables, Display888) {
  ExpectEntries(kRgb888, {
                             {"Luma", T.LumaTable, 0, 0xFF818181},
                             {"Luma", T.LumaTable, 64, 0xFF010101},
                             {"Cb", T.CbTable, 0, 0x00000002},
                             {"Cb", T.CbTable, 127, 0xFFFFFFFE},
                             {"Cr", T.CrTable, 127, 0xFFFF0100},
                             {"RedOut", T.RedOut, 100, 0x170000},
                             {"RedOut", T.RedOut, 305, 0xFF0000},
                             {"GreenOut", T.GreenOut, 67, 0x100},
                             {"BlueOut", T.BlueOut, 113, 0x1},
                             {"RedOut", T.RedOut, 88, 0},
                         });
}

// PackedY takes i as index - 320 modulo 512, so index 0 gives -320 + 512 = 192.
TEST(ColourTables, FormatIndependentTables) {
  ExpectEntries(kRgb565, {
                             {"PackedY", T.PackedY, 320, 0x4883D8A9},  // i 0
                             {"PackedY", T.PackedY, 256, 0x2881D869},  // i -64
                             {"PackedY", T.PackedY, 383, 0x6805D0E8},  // i 63
                             {"PackedY", T.PackedY, 0, 0x6805D0E8},    // i 192, clamped to 63
                             {"PackedCb", T.PackedCb, 320, 0x00000001},
                             {"PackedCr", T.PackedCr, 320, 0x00800000},
                             {"Yuy2Clamp", T.Yuy2ClampTable, 640, 128},
                             {"Yuy2Clamp", T.Yuy2ClampTable, 767, 255},
                             {"Yuy2Clamp", T.Yuy2ClampTable, 512, 0},
                             {"Yuy2Clamp", T.Yuy2ClampTable, 0, 255},
                             {"Yuy2Clamp", T.Yuy2ClampTable, 128, 0},
                         });
}

TEST(ColourTables, Yuy2ClampSeenFromTheMiddle) {
  Build(kRgb888);
  // Covers the even indexes 128 to 1022. For v = 200 the index is 912 and 400 is clamped to 255.
  for (int v = -192; v <= 255; ++v) {
    EXPECT_EQ(T.Yuy2ClampTable[512 + 2 * v], static_cast<uint32_t>(std::clamp(2 * v, 0, 255))) << v;
  }
}

TEST(ColourTables, RebuildWritesTheSameValues) {
  Build(kRgb565);
  uint32_t before[128];
  // The copy must be taken before the second build, which writes to the same storage. Entries that
  // were added to instead of assigned would differ.
  std::copy(std::begin(T.CrTable), std::end(T.CrTable), before);
  Build(kRgb565);
  EXPECT_TRUE(std::equal(std::begin(T.CrTable), std::end(T.CrTable), before));
}

}  // namespace
}  // namespace kinemor
