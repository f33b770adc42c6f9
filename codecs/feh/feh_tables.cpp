// FEH tables: scan order and prescale data, and the code look-up tables built
// once per process from the MPEG-1 dct_coeff_next codes.
#include "codecs/dxr/mpeg1_tables.h"
#include "codecs/feh/feh_internal.h"

namespace kinemor {

// Zigzag scan in the CoefBlock layout (index 8u + v, u horizontal frequency).
// clang-format off
const uint8_t kFehScanOrder[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
    33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
    28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// 8192 / (s(u) s(v)) rounded, s(0) = 1, s(k) = sqrt(2) cos(k pi / 16); row u.
const int32_t kFehPrescale[64] = {
    8192,  5906,  6270,  6967,  8192,  10426, 15137, 29692,
    5906,  4258,  4520,  5023,  5906,  7517,  10913, 21407,
    6270,  4520,  4799,  5332,  6270,  7980,  11585, 22725,
    6967,  5023,  5332,  5925,  6967,  8867,  12873, 25251,
    8192,  5906,  6270,  6967,  8192,  10426, 15137, 29692,
    10426, 7517,  7980,  8867,  10426, 13270, 19266, 37791,
    15137, 10913, 11585, 12873, 15137, 19266, 27969, 54864,
    29692, 21407, 22725, 25251, 29692, 37791, 54864, 107619,
};
// clang-format on

namespace {

// Fills every entry of table (indexBits wide) whose top `length` bits are
// `prefix`.
void Fill(FehCode* table, int indexBits, uint32_t prefix, int length, FehCode entry) {
  const int spare = indexBits - length;
  const uint32_t base = prefix << spare;
  for (uint32_t i = 0; i < (1u << spare); ++i) table[base + i] = entry;
}

int LeadingZeros(uint32_t bits, int length) {
  int zeros = 0;
  while (zeros < length && ((bits >> (length - 1 - zeros)) & 1) == 0) ++zeros;
  return zeros;
}

FehCodeTables BuildTables() {
  FehCodeTables t;
  const FehCode invalid{0, kFehInvalid, 0};
  for (FehCode& e : t.coefficients.first) e = invalid;
  for (FehCode& e : t.coefficients.second) e = invalid;
  for (FehCode& e : t.coefficients.third) e = invalid;
  // Nine-bit indices starting with six zeros go on to the second table, those
  // with nine zeros to the third.
  for (uint32_t i = 1; i < 8; ++i) t.coefficients.first[i] = FehCode{6, kFehSecond, 0};
  t.coefficients.first[0] = FehCode{9, kFehThird, 0};

  for (int n = 0; n < kMpeg1DctCoeffNextCount; ++n) {
    const Mpeg1RunLevelCode& c = kMpeg1DctCoeffNext[n];
    if (c.run == kMpeg1Eob) {
      Fill(t.coefficients.first, 9, c.bits, c.length, FehCode{c.length, kFehEob, 0});
      continue;
    }
    if (c.run == kMpeg1Escape) {
      Fill(t.coefficients.first, 9, c.bits, c.length, FehCode{c.length, kFehEscape, 0});
      continue;
    }
    const int zeros = LeadingZeros(c.bits, c.length);
    const int length = c.length + 1;  // with the sign bit
    for (uint32_t sign = 0; sign < 2; ++sign) {
      const uint32_t prefix = static_cast<uint32_t>(c.bits) << 1 | sign;
      const int16_t level = static_cast<int16_t>(sign ? -c.level : c.level);
      if (zeros < 6) {
        Fill(t.coefficients.first, 9, prefix, length, FehCode{static_cast<uint8_t>(length), c.run, level});
      } else if (zeros < 9) {
        // The six zeros are already consumed; the prefix's value is unchanged.
        Fill(t.coefficients.second, 8, prefix, length - 6,
             FehCode{static_cast<uint8_t>(length - 6), c.run, level});
      } else {
        Fill(t.coefficients.third, 8, prefix, length - 9,
             FehCode{static_cast<uint8_t>(length - 9), c.run, level});
      }
    }
  }

  for (uint32_t i = 0; i < 64; ++i) {
    if ((i & 0x20) == 0) {
      t.vectors.entries[i] = FehVectorCode{1, 0};  // '0'
    } else if ((i & 0x10) == 0) {
      t.vectors.entries[i] = FehVectorCode{6, static_cast<int8_t>((i & 15) + 1)};  // '10'nnnn
    } else {
      t.vectors.entries[i] = FehVectorCode{6, static_cast<int8_t>(static_cast<int>(i & 15) - 16)};
    }
  }
  return t;
}

}  // namespace

const FehCodeTables& FehGetCodeTables() {
  // Built on first use; the tables never change afterwards.
  static const FehCodeTables tables = BuildTables();
  return tables;
}

}  // namespace kinemor
