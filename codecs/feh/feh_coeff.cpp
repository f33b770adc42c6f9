// FEH intra blocks: quantiser factors and the coefficient code.

#include "codecs/dct/mpeg1_tables.h"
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

int32_t FehDecodeIntraBlock(FehFrameState* s) {
  FehBitReader& bits = s->bits;
  const FehCoefficientCodes& t = s->tables->coefficients;
  int32_t* coef = s->coef;
  // DC: 8-bit two's complement, no prediction.
  const int32_t dc = static_cast<int8_t>(bits.Read(8));
  ClearCoefBlock(coef);
  coef[0] = dc * s->factors[0];
  int32_t k = 1;
  for (;;) {
    FehCode c = t.first[bits.Peek(9)];
    int32_t run, level;
    if (c.run >= 0) {
      bits.Skip(c.length);
      run = c.run;
      level = c.level;
    } else if (c.run == kFehEob) {
      bits.Skip(c.length);
      return k;
    } else if (c.run == kFehEscape) {
      bits.Skip(c.length);
      const uint32_t v = bits.Read(16);  // 10-bit level, then 6-bit run
      level = static_cast<int32_t>(v >> 6) - (v & 0x8000 ? 1024 : 0);
      run = static_cast<int32_t>(v & 63);
    } else {
      bits.Skip(c.length);  // the six or nine zeros
      c = (c.run == kFehSecond ? t.second : t.third)[bits.Peek(8)];
      if (c.run < 0) {
        // Twelve zeros: no such code. The block ends here, and the frame
        // with it (the caller sees s->broken).
        s->broken = true;
        return k;
      }
      bits.Skip(c.length);
      run = c.run;
      level = c.level;
    }
    k += run;
    if (k > 63) {
      // A run past the last coefficient: the block ends without it.
      s->broken = true;
      return k - run;
    }
    const int p = ScanOrder[k];
    // Two's-complement product, upper bits dropped.
    coef[p] =
        static_cast<int32_t>(static_cast<uint32_t>(level) * static_cast<uint32_t>(s->factors[p]));
    ++k;
  }
}

}  // namespace kinemor
