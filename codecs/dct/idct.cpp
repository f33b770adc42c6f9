// Inverse DCT shared by the DCT codecs: integer even part, floating-point odd
// part; the scalar form, and the entry points that choose it or the SIMD one.
#include <bit>
#include <cstdint>

#include "codecs/dct/kernels.h"
#include "codecs/dct/transform.h"

namespace kinemor {
namespace {

// All integer steps wrap in 32 bits: they run on uint32_t and the results are
// read back as two's-complement int32_t.
constexpr int64_t kC = 0x5A82799A;  // sqrt(1/2) * 2^31

// The odd-part constants are the single-precision values of these bit patterns,
// used in double-precision arithmetic.
constexpr double kK1 = std::bit_cast<float>(0x3F0A8BD4u);  // 0.5411961
constexpr double kK2 = std::bit_cast<float>(0x3FA73D75u);  // 1.306563
constexpr double kK3 = std::bit_cast<float>(0x3EC3EF15u);  // 0.3826834

// 1.5 * 2^52: adding it leaves round-to-nearest-even(d) in the low mantissa bits
// for |d| < 2^51, so the rounding is the FPU's own and the low 32 bits are the
// result modulo 2^32 (inputs here stay below 2^34).
constexpr double kRoundMagic = 6755399441055744.0;

inline uint32_t RoundNearestEven(double d) {
  return static_cast<uint32_t>(std::bit_cast<uint64_t>(d + kRoundMagic));
}

// Upper half of the signed 64-bit product a * C, i.e. floor(a * C / 2^32);
// |result| < 2^30, so 2 * Hi(a) is a * sqrt(1/2) to within 2.
inline uint32_t Hi(uint32_t a) {
  return static_cast<uint32_t>((static_cast<int64_t>(static_cast<int32_t>(a)) * kC) >> 32);
}

inline double AsDouble(uint32_t v) { return static_cast<double>(static_cast<int32_t>(v)); }

// FEH's rounding: round to nearest even, values outside 32 bits limited to them.
inline uint32_t RoundSaturating(double x) {
  if (x >= 2147483647.0) return 0x7FFFFFFFu;
  if (x <= -2147483648.0) return 0x80000000u;
  return RoundNearestEven(x);
}

// One 8-point inverse transform: in[0..7] -> out[n * kStride], each output
// shifted right arithmetically by kShift. Computes, up to the rounding of m1,
// m2, A and B, out[n] = x0 + sum_k x_k 2 cos(k pi/16) cos((2n + 1) k pi/16).
// kFeh: the odd part's differences are taken in 32 bits (wrapping) and its
// roundings saturate.
template <int kStride, int kShift, bool kFeh = false>
inline void Transform8(const int32_t* in, int32_t* out) {
  const uint32_t x0 = static_cast<uint32_t>(in[0]), x1 = static_cast<uint32_t>(in[1]);
  const uint32_t x2 = static_cast<uint32_t>(in[2]), x3 = static_cast<uint32_t>(in[3]);
  const uint32_t x4 = static_cast<uint32_t>(in[4]), x5 = static_cast<uint32_t>(in[5]);
  const uint32_t x6 = static_cast<uint32_t>(in[6]), x7 = static_cast<uint32_t>(in[7]);

  // Even part.
  const uint32_t e0 = x0 + x4;
  const uint32_t e1 = x0 - x4;
  const uint32_t t = x2 + x6;
  const uint32_t m2 = 2u * Hi(x2 - x6);

  // Odd part: sums and the sqrt(1/2) product in integers, the rotation in doubles.
  const uint32_t s = x1 + x3 + x5 + x7;
  const uint32_t m1 = 2u * Hi((x1 + x7) - (x3 + x5));
  const double p = kFeh ? AsDouble(x5 - x3) : AsDouble(x5) - AsDouble(x3);
  const double q = kFeh ? AsDouble(x1 - x7) : AsDouble(x1) - AsDouble(x7);
  const double z = kK3 * (p + q);
  const uint32_t a = kFeh ? RoundSaturating(kK1 * p + z) : RoundNearestEven(kK1 * p + z);
  const uint32_t b = kFeh ? RoundSaturating(kK2 * q - z) : RoundNearestEven(kK2 * q - z);

  const uint32_t even0 = e0 + t + m2;
  const uint32_t even3 = e0 - t - m2;
  const uint32_t even1 = e1 + m2;
  const uint32_t even2 = e1 - m2;
  // Stored one by one: gathering them in an array first makes the compiler
  // reload them as a vector, which stalls on the narrow stores.
  auto put = [out](int n, uint32_t v) { out[n * kStride] = static_cast<int32_t>(v) >> kShift; };
  put(0, even0 + (b + s));
  put(7, even0 - (b + s));
  put(1, even1 + (m1 + b));
  put(6, even1 - (m1 + b));
  put(2, even2 + (a + m1));
  put(5, even2 - (a + m1));
  put(3, even3 + a);
  put(4, even3 - a);
}

template <bool kFeh>
void FirstPass(const int32_t* x, int32_t* transpose, int u) {
  int32_t* column = transpose + u;
  // A column with only its DC term: the transform gives x0 everywhere.
  if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
    for (int n = 0; n < 8; ++n) column[n * kTransposeStride] = x[0];
    return;
  }
  Transform8<kTransposeStride, 0, kFeh>(x, column);
}

}  // namespace

void IdctFirstPass(const int32_t* x, int32_t* transpose, int u) {
  FirstPass<false>(x, transpose, u);
}

void IdctSecondPass(const int32_t* row, int32_t* out) { Transform8<1, 0>(row, out); }

void IdctSecondPassDescale(const int32_t* row, int32_t* out) { Transform8<1, 17>(row, out); }

void IdctBlockScalar(const int32_t* coef, int32_t* dest, int destStride, IdctKind kind) {
  // Local rather than static, so that decodes on different threads cannot
  // meet here; column 8 of each row is never touched.
  int32_t transpose[kTransposeEntries];
  for (int u = 0; u < 8; ++u) {
    if (kind == IdctKind::kFeh) {
      FirstPass<true>(coef + 8 * u, transpose, u);
    } else {
      FirstPass<false>(coef + 8 * u, transpose, u);
    }
  }
  for (int n = 0; n < 8; ++n) {
    const int32_t* row = transpose + n * kTransposeStride;
    int32_t* out = dest + n * destStride;
    switch (kind) {
      case IdctKind::kBlw:
        Transform8<1, 0>(row, out);
        break;
      case IdctKind::kDxr:
        Transform8<1, 17>(row, out);
        break;
      case IdctKind::kFeh:
        Transform8<1, 0, true>(row, out);
        break;
    }
  }
}

void IdctBlockTransposedScalar(const int32_t* coefT, int32_t* dest, int destStride, IdctKind kind) {
  int32_t coef[kCoefBlockEntries];
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) coef[8 * u + v] = coefT[8 * v + u];
  }
  IdctBlockScalar(coef, dest, destStride, kind);
}

void IdctBlock(const int32_t* coef, int32_t* dest, int destStride, bool descale) {
  const IdctKind kind = descale ? IdctKind::kDxr : IdctKind::kBlw;
  if (SimdEnabled()) {
    simd::IdctBlock(coef, dest, destStride, kind);
  } else {
    IdctBlockScalar(coef, dest, destStride, kind);
  }
}

void IdctBlockTransposed(const int32_t* coefT, int32_t* dest, int destStride, bool descale) {
  const IdctKind kind = descale ? IdctKind::kDxr : IdctKind::kBlw;
  if (SimdEnabled()) {
    simd::IdctBlockTransposed(coefT, dest, destStride, kind);
  } else {
    IdctBlockTransposedScalar(coefT, dest, destStride, kind);
  }
}

}  // namespace kinemor
