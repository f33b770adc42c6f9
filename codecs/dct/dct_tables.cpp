// Transform tables shared by the DCT codecs: zigzag scan order and IDCT input scaling.
#include "codecs/dct/transform.h"

namespace kinemor {

// Zigzag scan, starting with the first horizontal AC term, in the CoefBlock
// layout (horizontal frequency u, vertical frequency v at 8u + v).
const uint8_t ScanOrder[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,  //
    33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,  //
    28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,  //
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,  //
};

// 8192 / (s(u) s(v)) rounded to nearest, s(0) = 1, s(k) = sqrt(2) cos(k pi / 16).
const int32_t IdctPrescale[64] = {
    8192,  5906,  6270,  6967,  8192,  10426, 15137, 29692,   //
    5906,  4258,  4520,  5023,  5906,  7517,  10913, 21407,   //
    6270,  4520,  4799,  5332,  6270,  7980,  11585, 22725,   //
    6967,  5023,  5332,  5925,  6967,  8867,  12873, 25251,   //
    8192,  5906,  6270,  6967,  8192,  10426, 15137, 29692,   //
    10426, 7517,  7980,  8867,  10426, 13270, 19266, 37791,   //
    15137, 10913, 11585, 12873, 15137, 19266, 27969, 54864,   //
    29692, 21407, 22725, 25251, 29692, 37791, 54864, 107619,  //
};

}  // namespace kinemor
