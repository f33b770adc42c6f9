// FEH bit reader: 16-bit little-endian words, bits taken from each word's most
// significant bit down, refilled 16 bits at a time.
#pragma once

#include <cstdint>

namespace kinemor {

// The next unread bit is bit 31 of the window; count (16 to 32 between reads)
// says how many window bits are valid. Past the end of the data the reader
// feeds zero words and counts them in padBits_: the reader has overrun once
// more bits were consumed than the data holds. The flag is sticky, since
// consuming only raises padBits_ - count_ and a refill raises both by 16.
class FehBitReader {
 public:
  // data/bytes: the bit stream (a trailing odd byte is not a whole word and
  // reads as part of the zero padding).
  void Init(const uint8_t* data, int32_t bytes);

  // The next n bits (1 <= n <= 16), not consumed.
  uint32_t Peek(int n) const { return window_ >> (32 - n); }
  // Consumes n bits (0 <= n <= 16).
  void Skip(int n) {
    window_ <<= n;
    count_ -= n;
    if (count_ < 16) {
      window_ |= NextWord() << (16 - count_);
      count_ += 16;
    }
  }
  uint32_t Read(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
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

  uint32_t window_ = 0;
  int32_t count_ = 0;
  int32_t padBits_ = 0;  // zero bits fed past the end
  const uint8_t* start_ = nullptr;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
};

}  // namespace kinemor
