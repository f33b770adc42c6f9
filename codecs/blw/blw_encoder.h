// BLW encoder: RGB pictures to FrameType 3 payloads (DCT, flat and skipped
// macroblocks), and the pieces of the bit stream for hand-made streams in tests.
#pragma once

#include <cstdint>
#include <vector>

namespace kinemor {

// Writes bits least significant first, each byte filled from bit 0 up.
class BlwBitWriter {
 public:
  // Appends the low `count` bits of `bits` (count 0 to 24), bit 0 first.
  void Put(uint32_t bits, int count);
  int64_t bitCount() const { return bitCount_; }
  // The stream, the last byte padded with zero bits.
  std::vector<uint8_t> Finish() const;

 private:
  std::vector<uint8_t> bytes_;
  uint32_t current_ = 0;
  int used_ = 0;  // bits in current_
  int64_t bitCount_ = 0;
};

// Code writers. Zeros: n (1 to 63) zero coefficients in the fewest bits
// (3-bit one- and two-zero codes up to 4, one run code from 5 on). Level: one
// non-zero coefficient (-128 to 127) in its shortest form: 3 bits for +-1,
// 8 bits for -32 to 31, else the 16-bit escape.
void BlwPutZeros(BlwBitWriter* w, int32_t n);
void BlwPutLevel(BlwBitWriter* w, int32_t level);
// The explicit forms, for streams the shortest-form writers would not make.
void BlwPutRun(BlwBitWriter* w, int32_t r);          // 8 bits, r 0 to 63
void BlwPutSixBitLevel(BlwBitWriter* w, int32_t l);  // 8 bits, l -32 to 31
void BlwPutEscape(BlwBitWriter* w, int32_t level);   // 16 bits, level -128 to 127

// One block: DC byte, then the 63 AC levels in scan order (levels indexed by
// scan position k, 0 to 63), zeros run-length coded.
void BlwPutBlock(BlwBitWriter* w, const int32_t* levelsInScanOrder);

// The 8-byte header (width, height, quantiser, three zero bytes) followed by
// the macroblock records: a payload without the chunk header.
std::vector<uint8_t> BlwMakePayload(int32_t width, int32_t height, int32_t quantiser,
                                    const std::vector<uint8_t>& records);

struct BlwEncodeOptions {
  int32_t quantiser = 90;     // header byte: 0 coarsest to 100 finest
  int32_t flatTolerance = 1;  // a quadrant whose levels stay within this of its mean is flat
  bool useFlat = true;        // flat fills (t = 3 or 6) where a macroblock is flat
  // The decoder's colour tables add up without clamping: the encoder keeps
  // every decoded pixel one that 24-bit, 5-6-5 and 5-5-5 displays all show
  // without a channel running into its neighbour, choosing per macroblock
  // the nearest such colour. Source channels are first brought within
  // [channelMargin, 255 - channelMargin], near where the separately rounded
  // 15- and 16-bit table entries start to carry, which leaves less to correct.
  int32_t channelMargin = 3;
};

// Encodes an RGB picture (3 bytes a pixel, rows stride bytes apart; width and
// height 1 to 32767) into one payload. previous, when not null, is the
// picture the destination already shows (same size and stride): macroblocks
// whose pixels equal it are skipped. Empty on an unusable size.
std::vector<uint8_t> BlwEncodeFrame(const uint8_t* rgb, int32_t width, int32_t height,
                                    int32_t stride, const uint8_t* previous,
                                    const BlwEncodeOptions& options);

}  // namespace kinemor
