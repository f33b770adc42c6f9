// FEH bit reader: 16-bit little-endian words, bits taken from each word's most
// significant bit down.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kinemor {

// The next unread bit is bit 63 of a 64-bit window; count (32 to 64 between
// reads) says how many window bits are valid, so any read of up to 32 bits
// can look at the window without a refill. Bits below the valid ones are
// either zero or the stream's own next bits, so that a refill can OR a whole
// 64-bit load in (whole words only are counted). Past the end of the data the
// reader feeds zero words and counts them in padBits_: the reader has overrun
// once more bits were consumed than the data holds. The flag is sticky, since
// consuming only raises padBits_ - count_ and a refill raises both alike.
class FehBitReader {
 public:
  // data/bytes: the bit stream (a trailing odd byte is not a whole word and
  // reads as part of the zero padding).
  void Init(const uint8_t* data, int32_t bytes);

  // The next n bits (1 <= n <= 32), not consumed.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(window_ >> (64 - n)); }
  // Consumes n bits (0 <= n <= 32).
  void Skip(int n) {
    window_ <<= n;
    count_ -= n;
    if (count_ < 32) Refill();
  }
  uint32_t Read(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // With fewer than 32 valid bits: tops the window up to at least 49.
  void Refill() {
    if (std::endian::native == std::endian::little && end_ - next_ >= 8) {
      // Four words at once, word 0 moved to the top (little-endian load:
      // word i is bits 16i to 16i + 15).
      uint64_t v;
      std::memcpy(&v, next_, 8);
      v = v >> 32 | v << 32;
      v = (v & 0xFFFF0000FFFF0000u) >> 16 | (v & 0x0000FFFF0000FFFFu) << 16;
      window_ |= v >> count_;
      const int words = (64 - count_) >> 4;
      next_ += 2 * words;
      count_ += 16 * words;
      return;
    }
    while (count_ <= 48) {
      window_ |= static_cast<uint64_t>(NextWord()) << (48 - count_);
      count_ += 16;
    }
  }
  // True once bits beyond the end of the data have been consumed.
  bool Overrun() const { return padBits_ > count_; }
  // Bits consumed so far, padding included.
  int64_t Position() const { return static_cast<int64_t>(next_ - start_) * 8 + padBits_ - count_; }

 private:
  uint32_t NextWord() {
    if (end_ - next_ >= 2) {
      const uint32_t w = next_[0] | static_cast<uint32_t>(next_[1]) << 8;
      next_ += 2;
      return w;
    }
    padBits_ += 16;
    return 0;
  }

  uint64_t window_ = 0;
  int32_t count_ = 0;
  int32_t padBits_ = 0;  // zero bits fed past the end
  const uint8_t* start_ = nullptr;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
};

}  // namespace kinemor
