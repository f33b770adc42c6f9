// FEH decoder internals shared by the decoder stages and the FEH encoder.
//
// Picture buffers hold width x height x 4 bytes; a picture occupies the first
// half: row r starts at byte 2 * width * r and holds width / 2 units of four
// 7-bit samples (byte 0 Cr, byte 1 Cb, byte 2 luma of the right pixel, byte 3
// luma of the left pixel). Chroma is at half resolution both ways: rows 2c
// and 2c + 1 of a macroblock carry chroma row c. The second half stays zero.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/output_target.h"
#include "base/play_context.h"
#include "codecs/feh/feh_bits.h"

namespace kinemor {

constexpr int32_t kFehHeaderBytes = 16;  // 8 unused, width, height, 1 unused, q, 2 unused
// Picture size limits: three buffers of 4 bytes per pixel stay below 40 MB.
constexpr int32_t kFehMaxDimension = 2048;
constexpr int64_t kFehMaxPixels = 2048 * 1536;

// Code tables, built once per process from the MPEG-1 dct_coeff_next codes.
// A code entry packs length (sign bit included), run and signed level; runs
// below zero mark the special entries.
struct FehCode {
  uint8_t length;
  int8_t run;
  int16_t level;
};
constexpr int8_t kFehEob = -1;      // '10'
constexpr int8_t kFehEscape = -2;   // '000001', 10-bit level, 6-bit run
constexpr int8_t kFehSecond = -3;   // six leading zeros: second table
constexpr int8_t kFehThird = -4;    // nine leading zeros: third table
constexpr int8_t kFehInvalid = -5;  // twelve leading zeros
struct FehVectorCode {
  uint8_t length;
  int8_t value;
};
// FehCoefficientCodes: the run/level codes after the DC, in three look-ups.
struct FehCoefficientCodes {
  FehCode first[512];   // next 9 bits
  FehCode second[256];  // 8 bits after six zeros; lengths count those 8 only
  FehCode third[256];   // 8 bits after nine zeros; lengths count those 8 only
};
// FehVectorCodes, on the next 6 bits: '0' 0, '10'nnnn n + 1, '11'nnnn n - 16.
struct FehVectorCodes {
  FehVectorCode entries[64];
};
struct FehCodeTables {
  FehCoefficientCodes coefficients;
  FehVectorCodes vectors;
};
const FehCodeTables& FehGetCodeTables();

// Work area of one macroblock: luma 16x16 (Y0 Y1 over Y2 Y3), Cb 8x8, Cr 8x8.
// A value's sample part is bits 16-23 as a signed byte s, standing for s + 64.
constexpr int32_t kFehWorkCb = 256;
constexpr int32_t kFehWorkCr = 320;
constexpr int32_t kFehWorkValues = 384;

// A key-frame block: a transposed CoefBlock and, at kFehKeyTrash, a spare
// entry that takes the decoder's writes for a lone end of block.
constexpr int32_t kFehKeyTrash = 64;
constexpr int32_t kFehKeyBlockEntries = 72;

// Per-frame decoding state; lives on the decoding thread's stack.
struct FehFrameState {
  FehBitReader bits;
  const FehCodeTables* tables = nullptr;
  int32_t factors[64] = {};  // FehFactors of the frame's quantiser, by CoefBlock index
  bool broken = false;       // an invalid code or a run past 63 was met
  alignas(16) int32_t coef[64] = {};
  alignas(16) int32_t work[kFehWorkValues] = {};
  // Key frames: factors by scan index (0 from 64 on), taken from factors on
  // the first key macroblock; the six blocks of a macroblock (zero between
  // macroblocks outside their spare entries) and their extents.
  bool keyFactorsReady = false;
  int32_t keyFactors[128] = {};
  alignas(32) int32_t keyCoef[6][kFehKeyBlockEntries] = {};
  int32_t keyExtent[6] = {};
};

// One picture decode: source and target buffers of width x height x 4 bytes
// (width and height multiples of 16).
struct FehPicture {
  const uint8_t* reference = nullptr;
  uint8_t* target = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

struct FehHeader {
  int32_t width = 0, height = 0;              // picture size from the header
  int32_t bufferWidth = 0, bufferHeight = 0;  // rounded up to macroblocks
  int32_t quantiser = 0;
};
// Reads and checks the frame header: false for a short payload or a size
// outside 1 to kFehMaxDimension (or above kFehMaxPixels).
bool FehReadHeader(const uint8_t* payload, int32_t length, FehHeader* header);

// F[0] = 32768; F[p] = round16(M[p] q 4096 S[p]) with M the intra matrix and
// S the prescale table, round16(x) = floor((x + 32768) / 65536).
void FehComputeFactors(int32_t quantiser, int32_t* factors);

// Reads one intra block into s->coef (dequantised); returns the scan index
// one past the last coefficient written (1 for a DC-only block). An invalid
// code or a run past 63 ends the block and sets s->broken.
int32_t FehDecodeIntraBlock(FehFrameState* s);
// The same, one code at a time (FehDecodeIntraBlock takes several at once
// from a table where it can); for the tests that hold the two to the same results.
int32_t FehDecodeIntraBlockOneByOne(FehFrameState* s);

// A FehVectorCodes value (-16 to 16).
inline int32_t FehReadVectorCode(FehFrameState* s) {
  const FehVectorCode& c = s->tables->vectors.entries[s->bits.Peek(6)];
  s->bits.Skip(c.length);
  return c.value;
}

// Byte offset of a macroblock's source in the reference: its own offset moved
// by dy rows and dx >> 1 units, clamped so that the 16 rows of 9 units that a
// copy may read stay inside the buffer.
int64_t FehClampSource(int64_t offset, int32_t width, int32_t height);
constexpr int32_t FehSourceSpan(int32_t width) { return 15 * 2 * width + 9 * 4; }

// Fills an 8x8 luma work block (rows 16 values apart) from 8 picture rows
// starting at src (rows 4 * unitsPerRow bytes apart): pixels 0-7 of each row,
// or 1-8 when odd; a sample t gives the sample part t + correction - 64.
void FehCopyLumaBlock(const uint8_t* src, int32_t odd, int32_t unitsPerRow, int32_t* work,
                      int32_t correction);
void FehCopyLumaBlockScalar(const uint8_t* src, int32_t odd, int32_t unitsPerRow, int32_t* work,
                            int32_t correction);
// Fills an 8x8 chroma work block (rows 8 values apart) from units 0-7 of
// source rows 0, 2, ..., 14; component 1 is Cb (byte 1), 0 is Cr (byte 0).
void FehCopyChromaBlock(const uint8_t* src, int32_t component, int32_t unitsPerRow, int32_t* work,
                        int32_t correction);
void FehCopyChromaBlockScalar(const uint8_t* src, int32_t component, int32_t unitsPerRow,
                              int32_t* work, int32_t correction);
// Writes 16 rows of 8 units from the work area; rows rowBytes apart.
void FehPackMacroblock(const int32_t* work, uint8_t* target, int32_t rowBytes);
// A macroblock whose six blocks are all copied, straight from the reference at
// source to target (rows rowBytes apart), with the same result as copying each
// block into the work area and packing it. corrections: Y0 Y1 Y2 Y3 Cb Cr,
// each -16 to 16 (as FehReadVectorCode gives them).
void FehCopyMacroblock(const uint8_t* source, int32_t odd, int32_t rowBytes,
                       const int32_t* corrections, uint8_t* target);
void FehCopyMacroblockScalar(const uint8_t* source, int32_t odd, int32_t rowBytes,
                             const int32_t* corrections, uint8_t* target);
// A partly copied macroblock written to target (rows rowBytes apart): the
// blocks whose bit is set in coded (bits 0-5: Y0 Y1 Y2 Y3 Cb Cr) packed from
// the work area as FehPackMacroblock packs them, the others copied from source
// as FehCopyMacroblock copies them (the coded blocks' corrections are unused).
void FehCopyMixedMacroblock(const uint8_t* source, int32_t odd, int32_t rowBytes,
                            const int32_t* corrections, uint32_t coded, const int32_t* work,
                            uint8_t* target);
void FehCopyMixedMacroblockScalar(const uint8_t* source, int32_t odd, int32_t rowBytes,
                                  const int32_t* corrections, uint32_t coded, const int32_t* work,
                                  uint8_t* target);
// Decodes the macroblock at pixel (x, y) from pic.reference into pic.target.
void FehDecodeMacroblock(FehFrameState* s, const FehPicture& pic, int32_t x, int32_t y,
                         bool motion);
// Decodes a motion picture's macroblocks in raster order, as FehDecodeMacroblock
// does one by one, up to the first one that meets an invalid code (s->broken)
// or runs out of data; returns how many came before it (all when none did).
int32_t FehDecodeMotionMacroblocks(FehFrameState* s, const FehPicture& pic);

// Decodes a key-frame macroblock (six intra blocks, no header) into the work
// area and packs it at target (rows rowBytes apart), as FehDecodeMacroblock
// does; after an invalid code (s->broken) the target is left as it is.
void FehDecodeKeyMacroblock(FehFrameState* s, uint8_t* target, int32_t rowBytes);
// Its scalar and SIMD forms (FehDecodeKeyMacroblock picks one; the same bytes).
void FehDecodeKeyMacroblockScalar(FehFrameState* s, uint8_t* target, int32_t rowBytes);
void FehDecodeKeyMacroblockSimd(FehFrameState* s, uint8_t* target, int32_t rowBytes);
// FehDecodeIntraBlock with the CoefBlock stored transposed (the coefficient
// of horizontal frequency u and vertical v at 8v + u), for the key-frame
// transform; *extent: the OR of the CoefBlock indices 8u + v written after the DC.
int32_t FehDecodeIntraBlockTransposed(FehFrameState* s, int32_t* extent);
// Key-frame decoding of a macroblock's six blocks into s->keyCoef, each
// transposed with its extent in s->keyExtent (as FehDecodeIntraBlockTransposed
// gives them; 0 for a DC-only block). False, with s->broken and the blocks
// zero, after an invalid code or a run past 63. The consumer of the blocks
// sets them back to zero (FehClearKeyBlock).
bool FehDecodeKeyBlocks(FehFrameState* s);
// Fills s->keyFactors from s->factors (FehDecodeKeyBlocks does on first use).
void FehPrepareKeyFactors(FehFrameState* s);
// Zeroes what a block of the extent may hold: rows v 0 to extent & 7, columns
// u 0 to 3, or all 8 when extent >> 3 reaches 4.
inline void FehClearKeyBlock(int32_t* coefT, int32_t extent) {
  static constexpr int32_t kZeros[8] = {};
  const int32_t rows = (extent & 7) + 1;
  if (extent < 0x20) {
    for (int32_t v = 0; v < rows; ++v) std::memcpy(coefT + 8 * v, kZeros, 16);
  } else {
    for (int32_t v = 0; v < rows; ++v) std::memcpy(coefT + 8 * v, kZeros, 32);
  }
}
// FehInverseTransform of a transposed CoefBlock whose entries outside extent
// (as above: an index p with p & ~extent nonzero) are zero: the same values.
void FehInverseTransformTransposed(const int32_t* coefT, int32_t extent, int32_t* dest,
                                   int32_t stride);
// Its SIMD form (the same values; scalar without Highway).
void FehInverseTransformTransposedSimd(const int32_t* coefT, int32_t extent, int32_t* dest,
                                       int32_t stride);
// FehPackMacroblock's SIMD form: the same bytes.
void FehPackMacroblockSimd(const int32_t* work, uint8_t* target, int32_t rowBytes);

// Inverse transform of a CoefBlock into 8 rows of 8 work values,
// rows stride values apart; undescaled (65536 per sample step).
void FehInverseTransform(const int32_t* coef, int32_t* dest, int32_t stride);

// Decodes the bit stream of one frame (after the 16-byte header) into
// pic.target. The walk ends at the first macroblock that meets an invalid code
// or runs out of data; that macroblock and the rest of the picture are copied
// from the reference. Returns true when the stream was complete and valid.
bool FehDecodePicture(const uint8_t* bits, int32_t bytes, int32_t quantiser, const FehPicture& pic,
                      bool motion);

// Channel output tables widened to 512 entries so that any 9-bit field indexes
// them: fields past a table's end that stand for negative sums (384 and up)
// take entry 0, the others the last entry. With the packed tables of the
// colour tables they were widened from.
struct FehChannelTables {
  const ColourTables* colour;
  uint32_t red[512];
  uint32_t green[512];
  uint32_t blue[512];
};
void FehBuildChannelTables(const ColourTables* colour, FehChannelTables* tables);
// One picture-buffer row of `units` units -> 2 * units display pixels.
void FehWriteRow16(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t);
void FehWriteRow32(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t);
// The plain forms of the two writers (the ones above take the SIMD forms
// unless KINEMOR_SIMD is "0").
void FehWriteRow16Scalar(const uint8_t* row, uint8_t* dst, int32_t units,
                         const FehChannelTables& t);
void FehWriteRow32Scalar(const uint8_t* row, uint8_t* dst, int32_t units,
                         const FehChannelTables& t);

// The writers on two rows at once (row0 to dst0, row1 to dst1), with the same
// bytes as two calls; the SIMD forms convert the chroma of a unit once where
// the two rows carry the same Cr and Cb bytes.
void FehWriteRowPair16(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                       int32_t units, const FehChannelTables& t);
void FehWriteRowPair32(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                       int32_t units, const FehChannelTables& t);
void FehWriteRowPair16Scalar(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                             int32_t units, const FehChannelTables& t);
void FehWriteRowPair32Scalar(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                             int32_t units, const FehChannelTables& t);

// SIMD forms (feh_simd.cpp, in builds with Highway), giving the same bytes as
// the plain ones for every input. The writers compute the colour tables'
// entries (as BuildPackedTables builds them) for 8-8-8 pixels at shifts 16, 8,
// 0 and for dithered 16-bit pixels whose fields fit 16 bits, and take the
// plain form for other formats.
namespace simd {
void FehWriteRow16(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t);
void FehWriteRow32(const uint8_t* row, uint8_t* dst, int32_t units, const FehChannelTables& t);
void FehWriteRowPair16(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                       int32_t units, const FehChannelTables& t);
void FehWriteRowPair32(const uint8_t* row0, const uint8_t* row1, uint8_t* dst0, uint8_t* dst1,
                       int32_t units, const FehChannelTables& t);
void FehCopyMacroblock(const uint8_t* source, int32_t odd, int32_t rowBytes,
                       const int32_t* corrections, uint8_t* target);
void FehCopyLumaBlock(const uint8_t* src, int32_t odd, int32_t unitsPerRow, int32_t* work,
                      int32_t correction);
void FehCopyChromaBlock(const uint8_t* src, int32_t component, int32_t unitsPerRow, int32_t* work,
                        int32_t correction);
void FehCopyMixedMacroblock(const uint8_t* source, int32_t odd, int32_t rowBytes,
                            const int32_t* corrections, uint32_t coded, const int32_t* work,
                            uint8_t* target);
// The forms above that run on this CPU now, for callers that take them once per picture.
using FehCopyMacroblockFunction = void (*)(const uint8_t* source, int32_t odd, int32_t rowBytes,
                                           const int32_t* corrections, uint8_t* target);
FehCopyMacroblockFunction FehCopyMacroblockFor();
using FehCopyMixedMacroblockFunction = void (*)(const uint8_t* source, int32_t odd,
                                                int32_t rowBytes, const int32_t* corrections,
                                                uint32_t coded, const int32_t* work,
                                                uint8_t* target);
FehCopyMixedMacroblockFunction FehCopyMixedMacroblockFor();
// True when the writers above compute every pixel of the colour tables'
// format (pixelBytes 2 or 4) in registers, 8 units at a time: then they read
// the channel tables only for the units of a row past a multiple of 8.
bool FehWritesInRegisters(const ColourTables& colour, int32_t pixelBytes);
// The instruction set these forms run with ("AVX2", "SSE4", ...).
const char* FehTargetName();
}  // namespace simd

// Converts the picture (width x height pixels of a buffer bufferWidth wide)
// to the target: 16-bit pixels when bitsPerPixel is 16 or less, else 32-bit;
// nothing when the target's pixel size differs. With MOVIE_DIRECT the picture
// is placed at (outputX, outputY), rows two pitches apart with line doubling
// or skipping. Clipped to the target.
void FehOutputPicture(const PlayContext* ctx, const uint8_t* picture, int32_t width, int32_t height,
                      int32_t bufferWidth, const OutputTarget& target);

}  // namespace kinemor
