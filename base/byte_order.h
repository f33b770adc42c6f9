// Little-endian loads and stores of file and pixel bytes.
//
// Each helper touches exactly the bytes its width names, starting at p; the caller
// has checked that they lie inside the buffer. No struct is ever laid over file bytes.
#pragma once

#include <cstdint>

namespace kinemor {

inline uint32_t LoadLe16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// The 16-bit word at p read as two's complement: -32768 to 32767.
inline int32_t LoadLe16Signed(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(LoadLe16(p)));
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return LoadLe16(p) | LoadLe16(p + 2) << 16;
}

inline void StoreLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  StoreLe16(p, v);
  StoreLe16(p + 2, v >> 16);
}

}  // namespace kinemor
