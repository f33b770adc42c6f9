// Colour lookup tables: 128-entry sum tables, packed tables, channel output
// tables and the YUY2 clamp, built for the display's pixel format.
#include "base/colour_tables.h"

#include <algorithm>
#include <atomic>

#include "base/play_context.h"

namespace kinemor {

namespace {

// The pixel format the tables were last built for (FormatKey), -1 before the first build.
std::atomic<int64_t> gBuiltFor{-1};

// Channel bits and shifts and the bits per pixel in one number.
int64_t FormatKey(const MovieDesc* desc) {
  const int32_t parts[] = {desc->redBits,    desc->greenBits, desc->blueBits,    desc->redShift,
                           desc->greenShift, desc->blueShift, desc->bitsPerPixel};
  int64_t key = 0;
  for (int32_t p : parts) key = key * 64 + (p & 63);
  return key;
}

}  // namespace

bool ColourTablesHold(const MovieDesc* desc) { return gBuiltFor.load() == FormatKey(desc); }

uint32_t LumaTable[128];
uint32_t CbTable[128];
uint32_t CrTable[128];
uint32_t PackedY[512];
uint32_t PackedCb[512];
uint32_t PackedCr[512];
uint32_t RedOut[kRedOutEntries];
uint32_t GreenOut[kGreenOutEntries];
uint32_t BlueOut[kBlueOutEntries];
uint32_t Yuy2ClampTable[1024];

namespace {

// floor((x + 32768) / 65536): 16.16 rounding half up, on a 64-bit product.
int32_t Rnd16(int64_t x) { return static_cast<int32_t>((x + 32768) >> 16); }

// Bit counts above 8 would need fractional divisors; the formats have at most 8.
int32_t ClampBits(int32_t n) { return std::clamp(n, 0, 8); }

struct Channel {
  int32_t rounded;
  int32_t truncated;
};

// Rounded and truncated n-bit values of a signed 8-bit level.
Channel Quantise(int32_t v, int32_t n) {
  const int32_t d = 1 << (8 - n);
  const int32_t h = d >> 1;  // 2^(7 - n); 0 for n = 8
  const int32_t maxValue = (1 << n) - 1;
  Channel c;
  c.truncated = v / d;  // truncation toward zero
  if (v >= 0) {
    c.rounded = std::min((v + h) / d, maxValue);
  } else {
    c.rounded = std::max((v - h) / d, 1 - (1 << n));
  }
  return c;
}

uint32_t Field(int32_t value, int32_t bits, int32_t shift) {
  const uint32_t mask = (1u << bits) - 1;
  if (shift < 0 || shift > 31) return 0;
  return (static_cast<uint32_t>(value) & mask) << shift;
}

}  // namespace

uint32_t PackPixelPair(int32_t red, int32_t green, int32_t blue, int32_t redBits, int32_t greenBits,
                       int32_t blueBits, int32_t redShift, int32_t greenShift, int32_t blueShift) {
  const int32_t nR = ClampBits(redBits), nG = ClampBits(greenBits), nB = ClampBits(blueBits);
  Channel r = Quantise(red, nR), g = Quantise(green, nG), b = Quantise(blue, nB);
  // Borrows of negative fields run upward, blue -> green -> red, first through
  // the rounded (low) pixel, then into the truncated (high) one.
  if (b.rounded < 0) --g.rounded;
  if (g.rounded < 0) --r.rounded;
  if (r.rounded < 0) --b.truncated;
  if (b.truncated < 0) --g.truncated;
  if (g.truncated < 0) --r.truncated;
  uint32_t result = Field(r.rounded, nR, redShift) | Field(g.rounded, nG, greenShift) |
                    Field(b.rounded, nB, blueShift) | Field(r.truncated, nR, redShift + 16) |
                    Field(g.truncated, nG, greenShift + 16) |
                    Field(b.truncated, nB, blueShift + 16);
  if (nR + nG + nB != 16) result |= 0x80008000u;  // 5-5-5: bit 15 of each half
  return result;
}

void BuildColourTables(PlayContext* ctx) {
  const MovieDesc* d = ctx->desc;
  const bool packed16 = d->bitsPerPixel == 15 || d->bitsPerPixel == 16;
  for (int32_t k = 0; k < 128; ++k) {
    const int32_t s = k < 64 ? k : k - 128;  // 7-bit two's complement
    const int32_t l = 2 * s + 1;             // odd, -127 to 127
    const int32_t y = l + 128;
    const int32_t gu = Rnd16(-22550LL * l);  // 0.3441 in 16.16
    const int32_t bu = Rnd16(116129LL * l);  // 1.772
    const int32_t rv = Rnd16(91881LL * l);   // 1.402
    const int32_t gv = Rnd16(-46799LL * l);  // 0.7141
    if (packed16) {
      auto pack = [d](int32_t r, int32_t g, int32_t b) {
        return PackPixelPair(r, g, b, d->redBits, d->greenBits, d->blueBits, d->redShift,
                             d->greenShift, d->blueShift);
      };
      LumaTable[k] = pack(y, y, y);
      CbTable[k] = pack(0, gu, bu);
      CrTable[k] = pack(rv, gv, 0);
    } else {
      // Byte-wide fields: blue 0-7, green 8-15, red 16-23; negative
      // contributions borrow upward when the three entries are added.
      LumaTable[k] = 0xFF000000u + static_cast<uint32_t>(y) * 0x010101u;
      CbTable[k] = static_cast<uint32_t>(bu + 256 * gu);
      CrTable[k] = static_cast<uint32_t>(256 * gv + 65536 * rv);
    }
  }
}

void BuildPackedTables(const MovieDesc* desc) {
  for (int32_t i = -256; i <= 255; ++i) {
    const int32_t a = std::clamp(i, -64, 63);
    const double c = a + 0.5;
    const int32_t p = ((i - 192) % 512 + 512) % 512;
    // a added to three fields: bits 0-10 (bias 169), 11-22 (bias 123), 23-31 (bias 145).
    PackedY[p] = static_cast<uint32_t>(static_cast<int64_t>(a) * 0x800801 + 0x4883D8A9);
    const auto t = [](double x) { return static_cast<int32_t>(x); };  // toward zero
    PackedCb[p] =
        static_cast<uint32_t>(((t(0.5 - 0.3441 * c) & 0x1FF) << 11) | (t(0.5 + 1.772 * c) & 0x1FF));
    PackedCr[p] = static_cast<uint32_t>(((t(0.5 + 1.402 * c) & 0x1FF) << 23) |
                                        ((t(0.5 - 0.7141 * c) & 0x1FF) << 11));
  }

  struct ChannelTable {
    uint32_t* table;
    int32_t entries;
    int32_t start;  // level of entry 0; entry j stands for start + 2j
    int32_t bits;
    int32_t shift;
  };
  const ChannelTable channels[] = {
      {RedOut, kRedOutEntries, -177, desc->redBits, desc->redShift},
      {GreenOut, kGreenOutEntries, -133, desc->greenBits, desc->greenShift},
      {BlueOut, kBlueOutEntries, -225, desc->blueBits, desc->blueShift},
  };
  const bool dither = desc->bitsPerPixel <= 16;
  for (const ChannelTable& ch : channels) {
    const int32_t n = ClampBits(ch.bits);
    const int32_t h = n < 8 ? 1 << (7 - n) : 0;
    const int32_t maxValue = (1 << n) - 1;
    for (int32_t j = 0; j < ch.entries; ++j) {
      const int32_t v = std::clamp(ch.start + 2 * j, 0, 255);
      uint32_t entry = Field(std::min((v + h) >> (8 - n), maxValue), n, ch.shift);
      if (dither) entry += Field(v >> (8 - n), n, ch.shift + 16);
      ch.table[j] = entry;
    }
  }
  gBuiltFor.store(FormatKey(desc));
}

void BuildYuy2ClampTable() {
  for (int32_t i = -512; i <= 511; ++i) {
    Yuy2ClampTable[((i - 384) % 1024 + 1024) % 1024] =
        static_cast<uint32_t>(std::clamp(i, -128, 127) + 128);
  }
}

}  // namespace kinemor
