// Video payloads that carry a picture size and nothing to draw, for tests of
// the dispatch, the output and the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kinemor::test {

// v as two little-endian bytes at p[at], p grown to hold them.
inline void Put16(std::vector<uint8_t>* p, size_t at, int32_t v) {
  if (p->size() < at + 2) p->resize(at + 2);
  (*p)[at] = static_cast<uint8_t>(v);
  (*p)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// BLW frame whose macroblocks are all of a skipped kind (t = 0): a decoder writes nothing.
inline std::vector<uint8_t> BlwPayload(int32_t w, int32_t h, uint8_t quantiser = 50) {
  const int32_t blocks = w > 0 && h > 0 ? ((w + 15) / 16) * ((h + 15) / 16) : 0;
  std::vector<uint8_t> p(8 + static_cast<size_t>(blocks), 0);
  Put16(&p, 0, w);
  Put16(&p, 2, h);
  p[4] = quantiser;
  return p;
}

inline std::vector<uint8_t> DxrPayload(int32_t w, int32_t h, uint8_t quantiser = 50,
                                       uint8_t flags = 0) {
  std::vector<uint8_t> p(64, 0);
  Put16(&p, 0, w);
  Put16(&p, 2, h);
  p[4] = quantiser;
  p[7] = flags;
  return p;
}

inline std::vector<uint8_t> FehPayload(int32_t w, int32_t h) {
  std::vector<uint8_t> p(64, 0);
  Put16(&p, 8, w);
  Put16(&p, 10, h);
  return p;
}

}  // namespace kinemor::test
