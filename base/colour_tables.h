// Colour lookup tables for one movie's display pixel format.
//
// A leaf header. Each PlayContext owns one ColourTables (its `colour`
// member): OpenOutput builds it on the opener's thread before playback
// starts, and afterwards only the playback thread writes it (the 128-entry
// tables again, between frames, when MovieSetGamma has posted a new level;
// same values). The row converters of the DCT codecs read it through the
// context they decode for, so movies in different formats decode at the same
// time without meeting.
#pragma once

#include <cstdint>

namespace kinemor {

struct MovieDesc;
struct PlayContext;

// Channel output tables: entry j stands for the level start + 2j and holds the
// clamped channel at its place in a display pixel (rounded value in the low
// half, truncated value in the high half on displays of 16 bits or fewer).
constexpr int32_t kRedOutEntries = 306;    // start -177
constexpr int32_t kGreenOutEntries = 262;  // start -133
constexpr int32_t kBlueOutEntries = 354;   // start -225

struct ColourTables {
  // 128 entries, indexed by a 7-bit two's-complement half level (see
  // BuildColourTables): luma, Cb and Cr contributions that add up to a pixel
  // (or, on 15/16-bit displays, a dithered pixel pair).
  uint32_t LumaTable[128];
  uint32_t CbTable[128];
  uint32_t CrTable[128];

  // 512 entries at position (i - 192) mod 512 for a level i of -256 to 255:
  // contributions to the three packed fields red (bits 23-31), green (11-22),
  // blue (0-10).
  uint32_t PackedY[512];
  uint32_t PackedCb[512];
  uint32_t PackedCr[512];

  uint32_t RedOut[kRedOutEntries];
  uint32_t GreenOut[kGreenOutEntries];
  uint32_t BlueOut[kBlueOutEntries];

  // 1024 entries at position (i - 384) mod 1024 for i of -512 to 511:
  // min(max(i, -128), 127) + 128.
  uint32_t Yuy2ClampTable[1024];

  // What the channel output tables were built from (BuildPackedTables), for
  // code that computes their entries instead of looking them up: per channel
  // red, green, blue the bit count (limited to 0-8) and the shift, and whether
  // the truncated value is added in the high half.
  int32_t outBits[3];
  int32_t outShifts[3];
  int32_t outDither;
  // 1 when the 128-entry tables hold the byte-wide sums of displays other than
  // 15/16-bit ones (BuildColourTables), which code may then compute instead
  // of looking up; code that puts other values in them clears it.
  int32_t sumByteWide;
};

// Fills ctx->colour's LumaTable, CbTable, CrTable for ctx->desc's pixel format.
void BuildColourTables(PlayContext* ctx);
// One 15/16-bit table entry: rounded pixel in the low half, truncated in the high.
uint32_t PackPixelPair(int32_t red, int32_t green, int32_t blue, int32_t redBits, int32_t greenBits,
                       int32_t blueBits, int32_t redShift, int32_t greenShift, int32_t blueShift);
// Fills the packed and channel output tables of t for desc's pixel format.
void BuildPackedTables(const MovieDesc* desc, ColourTables* t);
// Fills t->Yuy2ClampTable.
void BuildYuy2ClampTable(ColourTables* t);

}  // namespace kinemor
