// DXR quantiser table: the dequantising multipliers of one frame.
#include "codecs/dct/mpeg1_tables.h"
#include "codecs/dct/transform.h"
#include "codecs/dxr/dxr_internal.h"

namespace kinemor {

void DxrBuildQuantTable(int32_t quantiser, int32_t* quant) {
  const int64_t q = quantiser & 0xFF;  // the header's quantiser byte
  for (int i = 0; i < 64; ++i) {
    if (q == 100) {
      quant[i] = 8 * IdctPrescale[i];  // flat weight 8
    } else {
      // k = DxrIntraMatrix × (107 − q) / 16 in 16.16: |k| < 2^26.
      const int64_t k = static_cast<int64_t>(DxrIntraMatrix[i]) * (107 - q) * 4096;
      // 16.16 product rounded half up; the arithmetic shift rounds negative
      // multipliers (q above 107) toward minus infinity.
      quant[i] = static_cast<int32_t>((IdctPrescale[i] * k + 32768) >> 16);
    }
  }
  quant[0] = 8 * IdctPrescale[0];  // the DC multiplier does not depend on q
}

}  // namespace kinemor
