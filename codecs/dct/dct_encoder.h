// What the DCT codecs' encoders share: the forward transform and the colour
// conversion the decoders' colour tables invert.
#pragma once

namespace kinemor {

// Orthonormal 8x8 DCT-II of samples (8 rows of 8, rows `stride` entries
// apart) into coef in the CoefBlock layout: horizontal frequency u and
// vertical frequency v at 8u + v. The DC term is 8 times the mean.
void ForwardDct8x8(const double* samples, int stride, double* coef);

// Full-range BT.601, the conversion the colour tables undo: y 0 to 255, cb
// and cr centred on 0 (about -128 to 127).
struct YCbCr {
  double y, cb, cr;
};
inline YCbCr RgbToYCbCr(double r, double g, double b) {
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  return {y, (b - y) / 1.772, (r - y) / 1.402};
}

}  // namespace kinemor
