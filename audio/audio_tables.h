// Tables of the two ADPCM codings: IMA step sizes and index steps, and the
// four prediction filters of the 4-bit predictive coding.
#pragma once

#include <cstdint>

namespace kinemor {

constexpr int32_t kImaStepCount = 89;  // step index 0 to 88
constexpr int32_t kImaMaxStepIndex = kImaStepCount - 1;

// Step size by step index (IMA ADPCM, 7 to 32767).
extern const int16_t kImaStepTable[kImaStepCount];
// Step index change by the three magnitude bits of a code (the sign bit does
// not change it).
extern const int8_t kImaIndexAdjust[8];

// Prediction filter of codec 7: x = (k1 * previous + k2 * before + r + 128) >> 8.
struct AdpcmFilter {
  int32_t k1;  // previous sample, in 1/256
  int32_t k2;  // the sample before, in 1/256
};
constexpr int32_t kAdpcmFilterCount = 4;
extern const AdpcmFilter kAdpcmFilters[kAdpcmFilterCount];

}  // namespace kinemor
