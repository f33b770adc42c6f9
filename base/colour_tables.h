// Colour lookup tables for the display's pixel format, process-wide.
//
// A leaf header. Built by OpenOutput for every movie with video (and the
// 128-entry tables again by MovieSetGamma, with the same values); read by the
// row converters of the DCT codecs without a lock.
#pragma once

#include <cstdint>

namespace kinemor {

struct MovieDesc;
struct PlayContext;

// 128 entries, indexed by a 7-bit two's-complement half level (see
// BuildColourTables): luma, Cb and Cr contributions that add up to a pixel
// (or, on 15/16-bit displays, a dithered pixel pair).
extern uint32_t LumaTable[128];
extern uint32_t CbTable[128];
extern uint32_t CrTable[128];

// 512 entries at position (i - 192) mod 512 for a level i of -256 to 255:
// contributions to the three packed fields red (bits 23-31), green (11-22),
// blue (0-10).
extern uint32_t PackedY[512];
extern uint32_t PackedCb[512];
extern uint32_t PackedCr[512];

// Channel output tables: entry j stands for the level start + 2j and holds the
// clamped channel at its place in a display pixel (rounded value in the low
// half, truncated value in the high half on displays of 16 bits or fewer).
constexpr int32_t kRedOutEntries = 306;    // start -177
constexpr int32_t kGreenOutEntries = 262;  // start -133
constexpr int32_t kBlueOutEntries = 354;   // start -225
extern uint32_t RedOut[kRedOutEntries];
extern uint32_t GreenOut[kGreenOutEntries];
extern uint32_t BlueOut[kBlueOutEntries];

// 1024 entries at position (i - 384) mod 1024 for i of -512 to 511:
// min(max(i, -128), 127) + 128.
extern uint32_t Yuy2ClampTable[1024];

// Fills LumaTable, CbTable, CrTable for ctx->desc's pixel format.
void BuildColourTables(PlayContext* ctx);
// One 15/16-bit table entry: rounded pixel in the low half, truncated in the high.
uint32_t PackPixelPair(int32_t red, int32_t green, int32_t blue, int32_t redBits, int32_t greenBits,
                       int32_t blueBits, int32_t redShift, int32_t greenShift, int32_t blueShift);
// Fills the packed and channel output tables for desc's pixel format.
void BuildPackedTables(const MovieDesc* desc);
// True when the tables were last built (BuildColourTables and BuildPackedTables) for desc's
// pixel format, so that a caller that shares them between movies may skip the rebuild.
bool ColourTablesHold(const MovieDesc* desc);
// Fills Yuy2ClampTable.
void BuildYuy2ClampTable();

}  // namespace kinemor
