// Forward DCT for the DCT codecs' encoders.
#include "codecs/dct/dct_encoder.h"

#include <cmath>
#include <numbers>

namespace kinemor {
namespace {

// kBasis.v[f][n] = c(f) / 2 * cos((2n + 1) f pi / 16), c(0) = sqrt(1/2), else 1.
struct Basis {
  double v[8][8];
  Basis() {
    for (int f = 0; f < 8; ++f) {
      const double c = f == 0 ? std::sqrt(0.5) : 1.0;
      for (int n = 0; n < 8; ++n)
        v[f][n] = c / 2 * std::cos((2 * n + 1) * f * std::numbers::pi / 16);
    }
  }
};

}  // namespace

void ForwardDct8x8(const double* samples, int stride, double* coef) {
  static const Basis basis;
  double rows[8][8];  // rows[y][u]: horizontal transform of each row
  for (int y = 0; y < 8; ++y) {
    const double* row = samples + y * stride;
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += basis.v[u][x] * row[x];
      rows[y][u] = s;
    }
  }
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += basis.v[v][y] * rows[y][u];
      coef[8 * u + v] = s;
    }
  }
}

}  // namespace kinemor
