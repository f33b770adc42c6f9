// FEH intra blocks: quantiser factors and the coefficient code.

#include <algorithm>

#include "codecs/dct/mpeg1_tables.h"
#include "codecs/dct/multi_code.h"
#include "codecs/dct/transform.h"
#include "codecs/feh/feh_internal.h"

namespace kinemor {

void FehComputeFactors(int32_t quantiser, int32_t* factors) {
  // DC: round16((8 * 2^15) * 8192), independent of q.
  factors[0] = 32768;
  for (int p = 1; p < 64; ++p) {
    // |M q 4096 S| <= 83 * 128 * 4096 * 107619 < 2^43: exact in 64 bits.
    const int64_t x = static_cast<int64_t>(DxrIntraMatrix[p]) * quantiser * 4096 * IdctPrescale[p];
    factors[p] = static_cast<int32_t>((x + 32768) >> 16);  // arithmetic shift: floor
  }
}

namespace {

// Multi-code table of the FEH codes: what the run/level codes wholly inside
// the next 10 bits do (as multi_code.h's entries), laid out for straight-line
// use: the scan offset of each code from the current index, the slots past
// the last code repeating it (writing it again changes nothing). Entries of
// 16 bytes, so that finding one from the peeked bits is a shift.
struct alignas(16) MultiEntry {
  uint8_t count;    // codes: 0 to kMultiCodeMax
  uint8_t eob;      // an end of block follows them
  uint8_t bits;     // bits through the last code, or through the end of block
  uint8_t advance;  // scan positions taken: runs + count
  uint8_t last;     // offset of the last code: advance - 1 (kNoCodes without codes)
  // For the key-frame decoder: last, and 0 for a lone end of block, whose
  // slots then point past the block.
  uint8_t keyLast;
  uint8_t offset[kMultiCodeMax];
  // 6 or 9 when the bits start with that many zeros (a code of the second or
  // third table), else 0.
  uint8_t longZeros;
  int16_t level[kMultiCodeMax];
};

static_assert(kMultiCodeMax == 3, "the decoder writes three slots");
// The last offset of an entry without codes: past any block, so that one
// range check also sends these entries on.
constexpr uint8_t kNoCodes = 255;

struct MultiTable {
  MultiEntry codes[1 << kMultiCodeBits];
  explicit MultiTable(const FehCoefficientCodes& t) : codes() {
    for (uint32_t i = 0; i < (1u << kMultiCodeBits); ++i) {
      MultiEntry m{};
      int used = 0, at = 0;
      while (m.count < kMultiCodeMax) {
        const int left = kMultiCodeBits - used;
        // The next 9 bits of the pattern, zeros after its end.
        const uint32_t peek = ((i << used) & ((1u << kMultiCodeBits) - 1)) >> (kMultiCodeBits - 9);
        const FehCode c = t.first[peek];
        if (c.length == 0 || c.length > left) break;
        if (c.run == kFehEob) {
          m.eob = 1;
          used += c.length;
          break;
        }
        if (c.run < 0) break;  // escape, longer codes
        used += c.length;
        at += c.run;
        m.offset[m.count] = static_cast<uint8_t>(at);
        m.level[m.count] = c.level;
        ++at;
        ++m.count;
      }
      m.bits = static_cast<uint8_t>(used);
      m.advance = static_cast<uint8_t>(at);
      m.last = m.keyLast = kNoCodes;
      if (m.count > 0) {
        m.last = m.keyLast = static_cast<uint8_t>(at - 1);
        for (int j = m.count; j < kMultiCodeMax; ++j) {
          m.offset[j] = m.offset[m.count - 1];
          m.level[j] = m.level[m.count - 1];
        }
      } else if (m.eob) {
        m.keyLast = 0;
        // Past the block's 64 scan positions: writes to the spare entry.
        for (uint8_t& o : m.offset) o = kFehKeyTrash;
      }
      const int8_t first = t.first[i >> (kMultiCodeBits - 9)].run;
      m.longZeros = first == kFehSecond ? 6 : first == kFehThird ? 9 : 0;
      codes[i] = m;
    }
  }
};

// The codes of the second and third tables as the key-frame decoder takes
// them, by the 8 bits after the six or nine zeros: bits with the zeros, run
// (kNoCodes for no such code) and level.
struct LongCode {
  uint8_t bits;
  uint8_t run;
  int16_t level;
};
struct LongTables {
  LongCode codes[2][256];  // six zeros, nine zeros
  explicit LongTables(const FehCoefficientCodes& t) {
    for (int i = 0; i < 256; ++i) {
      for (int j = 0; j < 2; ++j) {
        const FehCode c = (j == 0 ? t.second : t.third)[i];
        codes[j][i] = c.run < 0 ? LongCode{0, kNoCodes, 0}
                                : LongCode{static_cast<uint8_t>(c.length + (j == 0 ? 6 : 9)),
                                           static_cast<uint8_t>(c.run), c.level};
      }
    }
  }
};

// The standard code tables and their multi-code table, built together on first use.
struct StandardTables {
  const FehCodeTables* tables = &FehGetCodeTables();
  MultiTable multi{tables->coefficients};
  LongTables longCodes{tables->coefficients};
  // Scan index -> the transposed place 8v + u of ScanOrder's 8u + v.
  uint8_t transposedScan[64];
  // For the key-frame decoder, scan index k (up to 127) -> the transposed
  // place in the low byte, ScanOrder[k] in the high byte; from 64 on the
  // spare entry kFehKeyTrash with 0.
  uint16_t keyPlaces[128];
  StandardTables() {
    for (int k = 0; k < 64; ++k) {
      const int p = ScanOrder[k];
      transposedScan[k] = static_cast<uint8_t>((p & 7) << 3 | p >> 3);
      keyPlaces[k] = static_cast<uint16_t>(p << 8 | transposedScan[k]);
    }
    for (int k = 64; k < 128; ++k) keyPlaces[k] = kFehKeyTrash;
  }
};
const StandardTables& Standard() {
  static const StandardTables standard;
  return standard;
}

// One code: false for an end of block, true with the code written (put) and
// *k past it; an invalid code or a run past the last coefficient sets *broken
// (and returns false with *k unchanged: the block ends without it).
template <typename Put>
bool OneCode(FehBitReader& bits, const FehCoefficientCodes& t, int32_t* k, bool* broken, Put put) {
  FehCode c = t.first[bits.Peek(9)];
  int32_t run, level;
  if (c.run >= 0) {
    bits.Skip(c.length);
    run = c.run;
    level = c.level;
  } else if (c.run == kFehEob) {
    bits.Skip(c.length);
    return false;
  } else if (c.run == kFehEscape) {
    bits.Skip(c.length);
    const uint32_t v = bits.Read(16);  // 10-bit level, then 6-bit run
    level = static_cast<int32_t>(v >> 6) - (v & 0x8000 ? 1024 : 0);
    run = static_cast<int32_t>(v & 63);
  } else {
    bits.Skip(c.length);  // the six or nine zeros
    c = (c.run == kFehSecond ? t.second : t.third)[bits.Peek(8)];
    if (c.run < 0) {
      *broken = true;
      return false;
    }
    bits.Skip(c.length);
    run = c.run;
    level = c.level;
  }
  if (*k + run > 63) {
    *broken = true;
    return false;
  }
  *k += run;
  put(*k, level);
  ++*k;
  return true;
}

// kTransposed: coefficient (u, v) goes to index 8v + u instead of 8u + v, and
// *extent gets the OR of the (untransposed) indices written after the DC.
template <bool kTable, bool kTransposed = false>
int32_t DecodeIntraBlock(FehFrameState* s, int32_t* extent = nullptr) {
  // The reader in locals for the block (stores to the coefficients could
  // otherwise alias its window), written back on every way out.
  FehBitReader bits = s->bits;
  const FehCoefficientCodes& t = s->tables->coefficients;
  int32_t* coef = s->coef;
  const int32_t* factors = s->factors;
  const StandardTables& standard = Standard();
  const uint8_t* transposedScan = standard.transposedScan;
  // Two's-complement product, upper bits dropped.
  int32_t written = 0;
  auto put = [factors, coef, transposedScan, &written](int32_t k, int32_t level) {
    const int p = ScanOrder[k];
    const int at = kTransposed ? transposedScan[k] : p;
    if (kTransposed) written |= p;
    coef[at] =
        static_cast<int32_t>(static_cast<uint32_t>(level) * static_cast<uint32_t>(factors[p]));
  };
  // Every way out: the reader back, the extent.
  auto done = [s, &bits, extent, &written] {
    s->bits = bits;
    if (kTransposed) *extent = written;
  };
  // DC: 8-bit two's complement, no prediction.
  const int32_t dc = static_cast<int8_t>(bits.Read(8));
  ClearCoefBlock(coef);
  coef[0] = dc * factors[0];
  int32_t k = 1;
  // The multi-code table is built from the standard code tables.
  const MultiEntry* multi = kTable && s->tables == standard.tables ? standard.multi.codes : nullptr;
  for (;;) {
    if (multi != nullptr) {
      const MultiEntry& m = multi[bits.Peek(kMultiCodeBits)];
      if (k + m.last <= 63) {
        // Codes, all inside the block: all slots written, without branches.
        put(k + m.offset[0], m.level[0]);
        put(k + m.offset[1], m.level[1]);
        put(k + m.offset[2], m.level[2]);
        k += m.advance;
        bits.Skip(m.bits);
        if (m.eob) {
          done();
          return k;
        }
        continue;
      }
      if (m.eob && m.count == 0) {
        bits.Skip(m.bits);
        done();
        return k;
      }
      // Escapes, long codes, codes cut by the 10 bits, runs past the end:
      // one code at a time.
    }
    bool broken = false;
    if (!OneCode(bits, t, &k, &broken, put)) {
      // An end of block; or no such code, or a run past the last
      // coefficient: the block ends here, and the frame with it (the caller
      // sees s->broken).
      if (broken) s->broken = true;
      done();
      return k;
    }
  }
}

}  // namespace

void FehPrepareKeyFactors(FehFrameState* s) {
  for (int k = 0; k < 64; ++k) s->keyFactors[k] = s->factors[ScanOrder[k]];
  for (int k = 64; k < 128; ++k) s->keyFactors[k] = 0;
  s->keyFactorsReady = true;
}

bool FehDecodeKeyBlocks(FehFrameState* s) {
  if (!s->keyFactorsReady) FehPrepareKeyFactors(s);
  const StandardTables& standard = Standard();
  if (s->tables != standard.tables) {
    // Other code tables: one code at a time.
    for (int b = 0; b < 6; ++b) {
      DecodeIntraBlock<false, true>(s, &s->keyExtent[b]);
      if (s->broken) {
        for (int i = 0; i < b; ++i) std::fill_n(s->keyCoef[i], kFehKeyBlockEntries, 0);
        return false;
      }
      std::copy_n(s->coef, 64, s->keyCoef[b]);
    }
    return true;
  }
  FehBitReader bits = s->bits;
  const FehCoefficientCodes& t = s->tables->coefficients;
  const MultiEntry* multi = standard.multi.codes;
  const LongCode(*longCodes)[256] = standard.longCodes.codes;
  const uint16_t* places = standard.keyPlaces;
  const int32_t* factors = s->keyFactors;
  bool broken = false;
  for (int b = 0; b < 6; ++b) {
    int32_t* coef = s->keyCoef[b];
    uint32_t written = 0;
    // Two's-complement product, upper bits dropped.
    auto put = [factors, coef, places, &written](int32_t k, int32_t level) {
      const uint32_t place = places[k];
      written |= place;
      coef[place & 0xFF] =
          static_cast<int32_t>(static_cast<uint32_t>(level) * static_cast<uint32_t>(factors[k]));
    };
    // DC: 8-bit two's complement, no prediction; its factor is 32768.
    coef[0] = static_cast<int8_t>(bits.Read(8)) * 32768;
    int32_t k = 1;
    for (;;) {
      const MultiEntry& m = multi[bits.Peek(kMultiCodeBits)];
      if (k + m.keyLast <= 63) [[likely]] {
        // Codes, all inside the block, or a lone end of block: all slots
        // written, without branches.
        put(k + m.offset[0], m.level[0]);
        put(k + m.offset[1], m.level[1]);
        put(k + m.offset[2], m.level[2]);
        k += m.advance;
        bits.Skip(m.bits);
        if (m.eob) break;
        continue;
      }
      if (m.longZeros != 0) {
        // A code of the second or third table, straight from the bits after the zeros.
        const LongCode& c = longCodes[m.longZeros >> 3][bits.Peek(m.longZeros + 8) & 0xFF];
        if (k + c.run <= 63) {
          put(k + c.run, c.level);
          k += c.run + 1;
          bits.Skip(c.bits);
          continue;
        }
      }
      // Escapes, runs past the end, no such code: one code at a time.
      if (!OneCode(bits, t, &k, &broken, put)) break;
    }
    if (broken) {
      // The caller replaces the macroblock; the blocks back to zeros.
      s->bits = bits;
      s->broken = true;
      for (int i = 0; i <= b; ++i) std::fill_n(s->keyCoef[i], kFehKeyBlockEntries, 0);
      return false;
    }
    s->keyExtent[b] = static_cast<int32_t>(written >> 8);
  }
  s->bits = bits;
  return true;
}

int32_t FehDecodeIntraBlock(FehFrameState* s) { return DecodeIntraBlock<true>(s); }

int32_t FehDecodeIntraBlockOneByOne(FehFrameState* s) { return DecodeIntraBlock<false>(s); }

int32_t FehDecodeIntraBlockTransposed(FehFrameState* s, int32_t* extent) {
  return DecodeIntraBlock<true, true>(s, extent);
}

}  // namespace kinemor
