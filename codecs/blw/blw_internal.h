// BLW internals shared by the frame decoder, the encoder and the tests:
// bit reader, block decoder, quantiser table and record layout.
#pragma once

#include <cstdint>

namespace kinemor {

// Payload: width (int16), height (int16), quantiser (uint8), 3 unused bytes,
// then one record per macroblock: a size byte t and t data bytes.
constexpr int32_t kBlwHeaderBytes = 8;
// Record sizes: 13 and up a DCT macroblock, 3 / 6 / 12 flat fills, any other
// value a skipped macroblock.
constexpr int32_t kBlwMinDctBytes = 13;
constexpr int32_t kBlwFlatOneLuma = 3;
constexpr int32_t kBlwFlatFourLuma = 6;
constexpr int32_t kBlwFlatWide = 12;
constexpr int32_t kBlwMaxRecordBytes = 255;

// Least-significant-bit-first reader over one macroblock's coefficient data.
// Bits are taken from word's low end; count bits are in hand (the last pad of
// them zeros from past the end), at least 16 between codes. The bits of word
// above count are zeros or already those of the bytes at next. Bytes are taken
// up to end (the end of the payload, which may lie beyond the macroblock's own
// record); past it the reader yields zero bits. overrun is set once fewer
// than 8 bits of the payload are left after the bits used: a well-formed
// stream that ends with the payload also sets it.
struct BlwBitReader {
  uint64_t word = 0;
  int32_t count = 0;
  int32_t pad = 0;
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  bool overrun = false;
};

// Starts the reader at data (the byte after the size byte).
void BlwStartReader(BlwBitReader* reader, const uint8_t* data, const uint8_t* end);

// Decodes one block's DC byte and codes for the 63 AC positions into block
// (a CoefBlock, every entry written), each level times quant at its index.
// Malformed codes (a run of 0 or 1, or a run or pair of zeros reaching past
// position 63) end the block with zeros up to position 63.
void BlwDecodeBlock(BlwBitReader* reader, const int32_t* quant, int32_t* block);
// As BlwDecodeBlock, except that a block whose AC positions are one run code
// of 63 (the usual DC-only block) gets only block[0] written: false then, true
// when every entry was written.
bool BlwDecodeBlockUnlessDcOnly(BlwBitReader* reader, const int32_t* quant, int32_t* block);
// The same, one code at a time (BlwDecodeBlock takes several at once from a
// table where it can); for the tests that hold the two to the same results.
void BlwDecodeBlockOneByOne(BlwBitReader* reader, const int32_t* quant, int32_t* block);


// Quantiser table for the quantiser byte q (0 coarsest, 100 finest; up to
// 255 allowed): IdctPrescale[8r + c] * (a + ((r + c) * (b - a)) / 14) with
// a = 22 * (100 - q) / 100 + 8 and b = 50 * (100 - q) / 100 + 10, divisions
// truncating toward zero.
void BlwBuildQuantTable(int32_t q, int32_t* table);

// The weight a + ((r + c) * (b - a)) / 14 of the table above at index 8r + c.
int32_t BlwQuantWeight(int32_t q, int32_t index);

}  // namespace kinemor
