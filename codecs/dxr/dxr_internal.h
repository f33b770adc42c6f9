// DXR decoder internals shared by its stages (quantiser, block and macroblock
// decoding, frame walks) and by the tests.
#pragma once

#include <cstdint>

#include "base/play_context.h"
#include "codecs/dxr/dxr_bits.h"

namespace kinemor {

// Picture sides above this many pixels are walked only this far. The header's
// sizes are signed 16-bit and the walk compares them as unsigned numbers, so
// a negative size would otherwise mean billions of macroblocks.
constexpr uint32_t kDxrMaxPictureSide = 4096;

// Fills quant[64] for the quantiser byte q (the low 8 bits of quantiser):
// q = 100: 8 × IdctPrescale[i]; otherwise
// (IdctPrescale[i] × DxrIntraMatrix[i] × (107 − q) × 4096 + 32768) >> 16;
// quant[0] is 8 × IdctPrescale[0] = 65536 for every q.
void DxrBuildQuantTable(int32_t quantiser, int32_t* quant);

// Decodes the AC codes of one block that starts at bit pos (just after its DC
// differential), dequantises them with quant and writes 8 rows of 8
// DXR-scale samples at dest, rows destStride entries apart. dc is the DC
// coefficient (predictor × quant[0]). Returns the bit position after the
// block. A run that carries the scan position past 63 ends the block.
int32_t DxrDecodeBlock(int32_t dc, const DxrBits& bits, int32_t pos, const int32_t* quant,
                       int32_t* dest, int32_t destStride);
// The same, one code at a time (DxrDecodeBlock takes several at once from a
// table where it can); for the tests that hold the two to the same results.
int32_t DxrDecodeBlockOneByOne(int32_t dc, const DxrBits& bits, int32_t pos, const int32_t* quant,
                               int32_t* dest, int32_t destStride);

// How many run/level codes DxrDecodeBlock takes in one lookup when the next
// 32 bits are `next` (first bit most significant), and whether an end of
// block follows them there.
int32_t DxrMultiCodeCount(uint32_t next, bool* eob);

// Decodes the six blocks (Y0 Y1 Y2 Y3 Cb Cr) of the macroblock at
// ctx->dxrBitPos of the stream ctx->dxrData / ctx->dxrDataBytes into samples
// (a MacroblockSamples of 384 entries), updating ctx->dxrDcPredictor.
// Returns the new bit position; the caller stores it in ctx->dxrBitPos.
int32_t DxrDecodeMacroblock(PlayContext* ctx, int32_t* samples);
// The same with the frame's multipliers in scan order (DxrBuildScanQuant),
// built once per frame by the walk.
int32_t DxrDecodeMacroblock(PlayContext* ctx, const int32_t* scanQuant, int32_t* samples);
// scanQuant[k] = quant[ScanOrder[k]] for the 64 scan positions, and 0 for
// the positions after them, which the block decoder's stores of the slots
// that hold no code read.
constexpr int kDxrScanQuantEntries = 128;
void DxrBuildScanQuant(const int32_t* quant, int32_t* scanQuant);

}  // namespace kinemor
