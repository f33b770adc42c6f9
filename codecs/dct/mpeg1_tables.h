// MPEG-1 intra coding tables as data: the dct_coeff_next run/level code, the DC
// size codes and the default intra quantiser matrix. Shared by the DXR and FEH
// decoders and encoders, which build their lookup tables from these.
#pragma once

#include <cstdint>

namespace kinemor {

// One variable-length code: the bits first-bit-first in the low `length` bits
// of `bits` (the first bit is the most significant of them).
struct Mpeg1RunLevelCode {
  uint16_t bits;
  uint8_t length;
  int8_t run;    // kMpeg1Eob or kMpeg1Escape for those two codes
  int8_t level;  // 0 for EOB and escape; the sign bit follows every other code
};

constexpr int8_t kMpeg1Eob = -1;
constexpr int8_t kMpeg1Escape = -2;

// dct_coeff_next, in table order (EOB first, escape last).
extern const Mpeg1RunLevelCode kMpeg1DctCoeffNext[];
extern const int kMpeg1DctCoeffNextCount;

struct Mpeg1DcSizeCode {
  uint8_t bits;
  uint8_t length;
  uint8_t size;  // 0 to 8
};

extern const Mpeg1DcSizeCode kMpeg1DcSizeLuma[9];
extern const Mpeg1DcSizeCode kMpeg1DcSizeChroma[9];

// Default intra quantiser matrix; entry [8r + c] is row r, column c of the
// standard's matrix. Applied at CoefBlock index 8r + c: the row selects the
// horizontal frequency.
extern const uint8_t DxrIntraMatrix[64];

}  // namespace kinemor
