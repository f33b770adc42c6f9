// FEH inverse transform: the AAN-style 1-D transform with a floating-point odd
// part, run over columns and then rows without descaling.
#include <bit>
#include <cstdint>

#include "codecs/feh/feh_internal.h"

namespace kinemor {
namespace {

constexpr int64_t kSqrtHalf = 0x5A82799A;  // sqrt(1/2) * 2^31
// Odd-part constants as single-precision values, used in double arithmetic.
const double kK1 = std::bit_cast<float>(0x3F0A8BD4u);  // 0.5411961
const double kK2 = std::bit_cast<float>(0x3FA73D75u);  // 1.306563
const double kK3 = std::bit_cast<float>(0x3EC3EF15u);  // 0.3826834

// The transform works in 32-bit two's complement; damaged streams overflow it,
// so sums are taken on unsigned values and wrap.
using U = uint32_t;
inline int32_t S(U v) { return static_cast<int32_t>(v); }

// Upper 32 bits of a * sqrt(1/2) * 2^31: about 0.354 a.
inline U Hi(U a) { return static_cast<U>((static_cast<int64_t>(S(a)) * kSqrtHalf) >> 32); }

// Round to nearest, ties to even (adding 1.5 * 2^52 does it for |x| < 2^51);
// values outside 32 bits are limited to it.
inline U RoundEven(double x) {
  if (x >= 2147483647.0) return 0x7FFFFFFFu;
  if (x <= -2147483648.0) return 0x80000000u;
  return static_cast<U>(static_cast<int32_t>((x + 6755399441055744.0) - 6755399441055744.0));
}

// out[n] ~ x0 + sum_k x_k 2cos(k pi/16) cos((2n+1) k pi/16); out[n] lands at
// out[n * outStride].
inline void Transform1D(const int32_t* in, int32_t* out, int outStride) {
  const U x0 = static_cast<U>(in[0]), x1 = static_cast<U>(in[1]), x2 = static_cast<U>(in[2]),
          x3 = static_cast<U>(in[3]), x4 = static_cast<U>(in[4]), x5 = static_cast<U>(in[5]),
          x6 = static_cast<U>(in[6]), x7 = static_cast<U>(in[7]);
  // Even part.
  const U e0 = x0 + x4, e1 = x0 - x4, t = x2 + x6;
  const U m2 = 2 * Hi(x2 - x6);
  // Odd part: the sum and the sqrt(1/2) product in integers, the rest in
  // floating point.
  const U s = x1 + x3 + x5 + x7;
  const U m1 = 2 * Hi((x1 + x7) - (x3 + x5));
  const double p = S(x5 - x3), q = S(x1 - x7);
  const double z = kK3 * (p + q);
  const U a = RoundEven(kK1 * p + z);
  const U b = RoundEven(kK2 * q - z);
  const U even03 = e0 + t + m2, even12 = e1 + m2, even21 = e1 - m2, even30 = e0 - t - m2;
  out[0 * outStride] = S(even03 + (b + s));
  out[7 * outStride] = S(even03 - (b + s));
  out[1 * outStride] = S(even12 + (m1 + b));
  out[6 * outStride] = S(even12 - (m1 + b));
  out[2 * outStride] = S(even21 + (a + m1));
  out[5 * outStride] = S(even21 - (a + m1));
  out[3 * outStride] = S(even30 + a);
  out[4 * outStride] = S(even30 - a);
}

constexpr int kTransposeStride = 9;

}  // namespace

void FehInverseTransform(const int32_t* coef, int32_t* dest, int32_t stride) {
  int32_t transpose[8 * kTransposeStride];
  // First pass: horizontal frequency u (entries 8u .. 8u + 7, the vertical
  // frequencies) into column u; output n goes to row n.
  for (int u = 0; u < 8; ++u) {
    const int32_t* x = coef + 8 * u;
    if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
      for (int n = 0; n < 8; ++n) transpose[n * kTransposeStride + u] = x[0];
    } else {
      Transform1D(x, transpose + u, kTransposeStride);
    }
  }
  // Second pass: row n of the transpose buffer into picture row n.
  for (int n = 0; n < 8; ++n) Transform1D(transpose + n * kTransposeStride, dest + n * stride, 1);
}

}  // namespace kinemor
