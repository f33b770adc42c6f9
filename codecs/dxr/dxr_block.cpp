// DXR block decoder: MPEG-1 intra DC differentials, dct_coeff_next run/level
// codes with escapes, dequantisation and the block transform.
#include <algorithm>

#include "codecs/dct/multi_code.h"
#include "codecs/dct/transform.h"
#include "codecs/dxr/dxr_internal.h"
#include "codecs/dxr/dxr_vlc.h"

namespace kinemor {
namespace {

// Wrapping 32-bit product, as the format's multipliers are 32-bit.
int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Block places in a MacroblockSamples: Y0 Y1 Y2 Y3 (16 entries a row), Cb, Cr.
constexpr int32_t kBlockOffset[6] = {0, 8, 128, 136, kSamplesCb, kSamplesCr};
constexpr int32_t kBlockStride[6] = {16, 16, 16, 16, 8, 8};
constexpr int kBlockComponent[6] = {0, 0, 0, 0, 1, 2};  // predictor: Y, Cb, Cr

}  // namespace

namespace {

// Multi-code table (multi_code.h) of the MPEG-1 codes: patterns that start
// with an escape or a code longer than the bits there have no codes.
struct MultiTable {
  MultiCode codes[1 << kMultiCodeBits];
  MultiTable() : codes() {
    for (uint32_t i = 0; i < (1u << kMultiCodeBits); ++i) {
      MultiCode m{};
      int used = 0;
      while (m.count < kMultiCodeMax) {
        // The rest of the pattern as the top of a 17-bit peek, zeros after it.
        const int left = kMultiCodeBits - used;
        const uint32_t rest = (i << (32 - kMultiCodeBits + used)) >> 15;  // 17 bits
        if (left < 2 || rest < 32) break;
        const DxrAcEntry& e = DxrLookupAc(rest);
        if (e.length == 0) break;
        if (e.runPlus1 == kDxrAcEob) {
          if (e.length <= left) {
            m.eob = 1;
            m.eobBits = static_cast<uint8_t>(used + e.length);
          }
          break;
        }
        if (e.runPlus1 == kDxrAcEscape || e.length + 1 > left) break;
        const bool negative = (i >> (left - e.length - 1)) & 1;
        used += e.length + 1;
        m.run[m.count] = static_cast<uint8_t>(e.runPlus1 - 1);
        m.level[m.count] = static_cast<int16_t>(negative ? -e.level : e.level);
        m.bits[m.count] = static_cast<uint8_t>(used);
        ++m.count;
      }
      codes[i] = m;
    }
  }
};
const MultiTable kMulti;

// One code of the block at *pos: false when the block ends (no code, end of
// block, or a run past position 63).
inline bool DecodeOneCode(const DxrBits& bits, int32_t* pos, const int32_t* quant, int32_t* coef,
                          int* k) {
  // One window serves the code, its sign bit and an escape's fields
  // (at most 6 + 6 + 8 + 8 = 28 bits).
  const uint32_t window = DxrPeek32(bits, *pos);
  const uint32_t w = window >> 15;  // 17-bit peek
  if (w < 32) return false;         // twelve leading zeros: no code, nothing consumed
  const DxrAcEntry& e = DxrLookupAc(w);
  if (e.length == 0) return false;  // not reached with the full MPEG-1 table
  *pos += e.length;
  if (e.runPlus1 == kDxrAcEob) return false;
  int32_t run;
  int32_t level;
  if (e.runPlus1 == kDxrAcEscape) {
    // 000001, 6-bit run, 8-bit level field [, second level byte].
    const uint32_t rest = window << 6;
    run = static_cast<int32_t>(rest >> 26);
    const int32_t field = static_cast<int32_t>((rest >> 18) & 0xFF);
    const int32_t second = static_cast<int32_t>((rest >> 10) & 0xFF);
    if (field == 0) {
      level = second;  // 0 to 255
      *pos += 22;
    } else if (field == 128) {
      level = second - 256;  // -256 to -1
      *pos += 22;
    } else {
      level = field < 128 ? field : field - 256;  // -127 to 127
      *pos += 14;
    }
  } else {
    run = e.runPlus1 - 1;
    const bool negative = (window >> (31 - e.length)) & 1;  // the bit after the code
    *pos += 1;
    level = negative ? -e.level : e.level;
  }
  *k += run + 1;
  if (*k > 63) return false;  // past the last scan position: the block ends here
  const int index = ScanOrder[*k];
  coef[index] = Mul32(level, quant[index]);
  return true;
}

template <bool kTable>
int32_t DecodeBlock(int32_t dc, const DxrBits& bits, int32_t pos, const int32_t* quant,
                    int32_t* dest, int32_t destStride) {
  int32_t coef[kCoefBlockEntries];
  ClearCoefBlock(coef);
  coef[0] = dc;
  int k = 0;
  for (;;) {
    if (kTable) {
      const MultiCode& m = kMulti.codes[DxrPeek32(bits, pos) >> (32 - kMultiCodeBits)];
      if (m.count != 0 || m.eob) {
        // The codes one after the other, as DecodeOneCode takes them.
        int i = 0;
        for (; i < m.count; ++i) {
          k += m.run[i] + 1;
          if (k > 63) break;
          const int index = ScanOrder[k];
          coef[index] = Mul32(m.level[i], quant[index]);
        }
        if (i < m.count) {
          pos += m.bits[i];
          break;
        }
        if (m.eob) {
          pos += m.eobBits;
          break;
        }
        pos += m.bits[m.count - 1];
        continue;
      }
    }
    if (!DecodeOneCode(bits, &pos, quant, coef, &k)) break;
  }
  if (k == 0) {
    // No AC coefficient: the transform of a lone DC term is flat.
    const int32_t sample = dc >> 17;
    for (int r = 0; r < 8; ++r) std::fill_n(dest + r * destStride, 8, sample);
  } else {
    IdctBlock(coef, dest, destStride, true);
  }
  return pos;
}

}  // namespace

int32_t DxrDecodeBlock(int32_t dc, const DxrBits& bits, int32_t pos, const int32_t* quant,
                       int32_t* dest, int32_t destStride) {
  return DecodeBlock<true>(dc, bits, pos, quant, dest, destStride);
}

int32_t DxrDecodeBlockOneByOne(int32_t dc, const DxrBits& bits, int32_t pos, const int32_t* quant,
                               int32_t* dest, int32_t destStride) {
  return DecodeBlock<false>(dc, bits, pos, quant, dest, destStride);
}

int32_t DxrDecodeMacroblock(PlayContext* ctx, int32_t* samples) {
  const DxrBits bits{ctx->dxrData, ctx->dxrDataBytes};
  int32_t pos = ctx->dxrBitPos;
  for (int b = 0; b < 6; ++b) {
    const int component = kBlockComponent[b];
    const uint32_t window = DxrPeek32(bits, pos);
    // Size code from a 7-bit (luma) or 8-bit (chroma) peek; the all-ones
    // pattern matches nothing and reads as size 0 with nothing consumed.
    const uint8_t entry =
        component == 0 ? kDxrVlc.dcLuma[window >> 25] : kDxrVlc.dcChroma[window >> 24];
    const int length = entry >> 4;
    const int size = entry & 15;
    int32_t diff = 0;
    if (size > 0) {
      // The size bits follow the code inside the same window (at most 7 + 8).
      const int32_t v = static_cast<int32_t>((window << length) >> (32 - size));
      // A leading 0 marks a negative differential: v − (2^size − 1).
      diff = (v >> (size - 1)) ? v : v - ((1 << size) - 1);
    }
    pos += length + size;
    ctx->dxrDcPredictor[component] += diff;
    const int32_t dc = Mul32(ctx->dxrDcPredictor[component], ctx->dxrQuant[0]);
    pos = DxrDecodeBlock(dc, bits, pos, ctx->dxrQuant, samples + kBlockOffset[b], kBlockStride[b]);
  }
  return pos;
}

}  // namespace kinemor
