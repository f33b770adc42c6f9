// DXR code lookup: builds the DC size and dct_coeff_next lookup tables.
#include "codecs/dxr/dxr_vlc.h"

#include "codecs/dct/mpeg1_tables.h"

namespace kinemor {
namespace {

// Fills every index of a table of `indexBits`-bit indices that starts with
// the `length`-bit code `bits`.
template <typename T>
void FillPrefix(T* table, int indexBits, uint32_t bits, int length, T value) {
  const int free = indexBits - length;
  const uint32_t first = bits << free;
  for (uint32_t i = 0; i < (1u << free); ++i) table[first + i] = value;
}

// One of the AC lookup tables: the 17-bit peeks from `low` up are looked up
// by their top `indexBits` bits.
struct AcRange {
  uint32_t low;
  int indexBits;
  DxrAcEntry* table;
};

DxrVlcTables Build() {
  DxrVlcTables t = {};
  for (const Mpeg1DcSizeCode& c : kMpeg1DcSizeLuma) {
    FillPrefix<uint8_t>(t.dcLuma, 7, c.bits, c.length, DcSizeEntry(c.length, c.size));
  }
  for (const Mpeg1DcSizeCode& c : kMpeg1DcSizeChroma) {
    FillPrefix<uint8_t>(t.dcChroma, 8, c.bits, c.length, DcSizeEntry(c.length, c.size));
  }

  const AcRange ranges[] = {
      {32768, 5, t.acShort},  {2048, 8, t.acMedium},  {1024, 10, t.acLong[0]},
      {512, 12, t.acLong[1]}, {256, 13, t.acLong[2]}, {128, 14, t.acLong[3]},
      {64, 15, t.acLong[4]},  {32, 16, t.acLong[5]},
  };
  for (int i = 0; i < kMpeg1DctCoeffNextCount; ++i) {
    const Mpeg1RunLevelCode& c = kMpeg1DctCoeffNext[i];
    DxrAcEntry e;
    e.length = c.length;
    e.runPlus1 = c.run == kMpeg1Eob      ? kDxrAcEob
                 : c.run == kMpeg1Escape ? kDxrAcEscape
                                         : static_cast<uint8_t>(c.run + 1);
    e.level = static_cast<uint8_t>(c.level);
    // The code's smallest 17-bit peek decides its table (the ranges are
    // ordered by their lower bounds, highest first).
    const uint32_t peek = static_cast<uint32_t>(c.bits) << (17 - c.length);
    for (const AcRange& r : ranges) {
      if (peek >= r.low) {
        if (c.length <= r.indexBits) FillPrefix(r.table, r.indexBits, c.bits, c.length, e);
        break;
      }
    }
  }
  return t;
}

}  // namespace

// The MPEG-1 tables are constant-initialised, so they are ready before this
// dynamic initialisation runs.
const DxrVlcTables kDxrVlc = Build();

}  // namespace kinemor
