// FEH tables: the code look-up tables built once per process from the MPEG-1
// dct_coeff_next codes.
#include "codecs/dct/mpeg1_tables.h"
#include "codecs/feh/feh_internal.h"

namespace kinemor {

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
        Fill(t.coefficients.first, 9, prefix, length,
             FehCode{static_cast<uint8_t>(length), c.run, level});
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
