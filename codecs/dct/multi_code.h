// An entry of the DCT codecs' multi-code tables: what the run/level codes in
// the next few bits of a coefficient stream do, as many as lie wholly inside
// them (a whole number of codes, each with its sign), and whether an end of
// block follows them. A decoder applies the codes one after the other with
// its usual end checks; an entry with no codes and no end of block sends it
// to its one-code path.
#pragma once

#include <cstdint>

namespace kinemor {

constexpr int kMultiCodeBits = 10;  // the tables' index: the next 10 bits
constexpr int kMultiCodeMax = 3;

struct MultiCode {
  uint8_t count;
  uint8_t eob;
  uint8_t eobBits;              // bits through the end of block
  uint8_t bits[kMultiCodeMax];  // bits through each code
  uint8_t run[kMultiCodeMax];
  int16_t level[kMultiCodeMax];  // signed
};

}  // namespace kinemor
