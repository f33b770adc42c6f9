// DXR code lookup: DC size and dct_coeff_next lookup tables built from the
// MPEG-1 code tables (mpeg1_tables.h).
#pragma once

#include <cstdint>

namespace kinemor {

// DC size entry: (code length << 4) | size; 0 (no length) for the all-ones
// pattern, which is no code.
constexpr uint8_t DcSizeEntry(int length, int size) {
  return static_cast<uint8_t>(length << 4 | size);
}

// dct_coeff_next entry. runPlus1 is run + 1, or one of the two markers below;
// length 0 marks a pattern that starts no code.
struct DxrAcEntry {
  uint8_t length;
  uint8_t runPlus1;
  uint8_t level;  // magnitude; the sign bit follows the code
};

constexpr uint8_t kDxrAcEob = 65;     // end of block (code 10)
constexpr uint8_t kDxrAcEscape = 66;  // escape (code 000001)

// Lookup tables, indexed by the leading bits of the stream:
// - dcLuma by 7 bits, dcChroma by 8 bits;
// - the AC code by a 17-bit peek w: codes with at most one leading zero by
//   w >> 12 (5 bits), with 2 to 5 leading zeros (w >= 2048) by w >> 9
//   (8 bits), and the longer codes, 6 to 11 leading zeros (w >= 1024, 512,
//   256, 128, 64, 32), by w >> 7, 5, 4, 3, 2, 1 (codes of 10, 12, 13, 14, 15
//   and 16 bits). w < 32 (12 leading zeros) starts no code.
struct DxrVlcTables {
  uint8_t dcLuma[128];
  uint8_t dcChroma[256];
  DxrAcEntry acShort[32];    // w >= 32768: w >> 12
  DxrAcEntry acMedium[64];   // w >= 2048: w >> 9
  DxrAcEntry acLong[6][32];  // w >= 1024 >> n for n = 0..5: w >> (7, 5, 4, 3, 2, 1)
};

// Built once at start-up from the MPEG-1 tables; read-only afterwards.
extern const DxrVlcTables kDxrVlc;

// The entry for a 17-bit peek w (w >= 32); by the cascade of compares above.
inline const DxrAcEntry& DxrLookupAc(uint32_t w) {
  if (w >= 32768) return kDxrVlc.acShort[w >> 12];
  if (w >= 2048) return kDxrVlc.acMedium[w >> 9];
  if (w >= 1024) return kDxrVlc.acLong[0][w >> 7];
  if (w >= 512) return kDxrVlc.acLong[1][w >> 5];
  if (w >= 256) return kDxrVlc.acLong[2][w >> 4];
  if (w >= 128) return kDxrVlc.acLong[3][w >> 3];
  if (w >= 64) return kDxrVlc.acLong[4][w >> 2];
  return kDxrVlc.acLong[5][w >> 1];
}

}  // namespace kinemor
