// Hand-made FEH bit streams for the decoder tests.
#pragma once

#include <string>
#include <vector>

#include "codecs/feh/feh_encoder.h"

namespace kinemor::feh_test {

// A frame payload from a string of '0' and '1' (other characters ignored).
inline std::vector<uint8_t> Frame(int32_t width, int32_t height, const std::string& bits,
                                  int32_t quantiser = 1) {
  FehBitWriter w;
  for (char c : bits) {
    if (c == '0' || c == '1') w.Put(c == '1', 1);
  }
  return FehMakePayload(width, height, quantiser, w);
}

inline std::string Binary(uint32_t v, int n) {
  std::string s;
  for (int b = n - 1; b >= 0; --b) s += ((v >> b) & 1) ? '1' : '0';
  return s;
}

// A DC-only intra block: the DC byte, then end of block.
inline std::string Dc(int32_t d) { return Binary(static_cast<uint32_t>(d) & 0xFF, 8) + "10 "; }
// DC byte for a flat block of the sample value (0 to 127).
inline int32_t DcFor(int32_t sample) { return 2 * (sample - 64); }

// A FehVectorCodes value.
inline std::string Vec(int32_t v) {
  if (v == 0) return "0 ";
  if (v > 0) return "10" + Binary(v - 1, 4) + " ";
  return "11" + Binary(v + 16, 4) + " ";
}

// Six flat intra blocks of the given samples (Y0 Y1 Y2 Y3 Cb Cr).
inline std::string FlatBlocks(const int32_t (&samples)[6]) {
  std::string s;
  for (int32_t v : samples) s += Dc(DcFor(v));
  return s;
}

}  // namespace kinemor::feh_test
