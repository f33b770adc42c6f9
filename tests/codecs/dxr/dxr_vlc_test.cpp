/*
 * Compares the decoder's AC and DC size lookups with the MPEG-1 code lists over whole ranges of
 * peeked bits. Each expected entry comes from a linear search for the code that prefixes the peek,
 * so it does not depend on how the lookup tables are laid out.
 */
#include "codecs/dxr/dxr_vlc.h"

#include <gtest/gtest.h>

#include "codecs/dct/mpeg1_tables.h"

namespace kinemor {
namespace {

// Entries hold the run plus one, so run 0 is stored as 1; end of block and escape have their own
// marker values instead.
uint8_t RunPlus1(const Mpeg1RunLevelCode& c) {
  if (c.run == kMpeg1Eob) return kDxrAcEob;
  if (c.run == kMpeg1Escape) return kDxrAcEscape;
  return static_cast<uint8_t>(c.run + 1);
}

// Every 17-bit peek from 32 up starts exactly one code, and the lookup gives
// that code's length, run and level; below 32 (twelve leading zeros) none.
TEST(DxrVlc, AcLookupFindsTheCodeAtTheStartOfEveryPeek) {
  for (uint32_t w = 32; w < (1u << 17); ++w) {
    const Mpeg1RunLevelCode* match = nullptr;
    for (int i = 0; i < kMpeg1DctCoeffNextCount; ++i) {
      const Mpeg1RunLevelCode& c = kMpeg1DctCoeffNext[i];
      // The shift keeps the peek's first c.length bits: a 2-bit code is compared with w >> 15.
      if ((w >> (17 - c.length)) == c.bits) {
        ASSERT_EQ(match, nullptr) << "two codes start peek " << w;
        match = &c;
      }
    }
    ASSERT_NE(match, nullptr) << "no code starts peek " << w;
    const DxrAcEntry& e = DxrLookupAc(w);
    ASSERT_EQ(e.length, match->length) << w;
    ASSERT_EQ(e.runPlus1, RunPlus1(*match)) << w;
    ASSERT_EQ(e.level, match->level) << w;
  }
}

struct DcCase {
  const char* name;
  const Mpeg1DcSizeCode* codes;
  const uint8_t* table;
  // Index width of the table: 7 bits cover peeks 0 to 127.
  int peekBits;
};

TEST(DxrVlc, DcSizeLookupPacksSizeAndLengthAndAllOnesIsNoCode) {
  const DcCase cases[] = {
      {"luma", kMpeg1DcSizeLuma, kDxrVlc.dcLuma, 7},
      {"chroma", kMpeg1DcSizeChroma, kDxrVlc.dcChroma, 8},
  };
  for (const DcCase& c : cases) {
    const uint32_t allOnes = (1u << c.peekBits) - 1;
    for (uint32_t peek = 0; peek <= allOnes; ++peek) {
      uint8_t expected = 0;  // the all-ones pattern: nothing consumed, size 0
      for (int s = 0; s < 9; ++s) {
        const Mpeg1DcSizeCode& code = c.codes[s];
        if ((peek >> (c.peekBits - code.length)) == code.bits) {
          expected = DcSizeEntry(code.length, code.size);
        }
      }
      // An expected value still at 0 means no code matched, which only the all-ones peek may do.
      if (peek != allOnes) {
        ASSERT_NE(expected, 0) << c.name << " " << peek;
      }
      ASSERT_EQ(c.table[peek], expected) << c.name << " " << peek;
    }
  }
}

}  // namespace
}  // namespace kinemor
