// Codec 7: 4-bit predictive ADPCM in 28-frame blocks with four prediction
// filters and a per-block shift.
#include <cstdint>

#include "audio/audio_decoders.h"
#include "audio/audio_flaws.h"
#include "audio/audio_tables.h"

namespace kinemor {
namespace {

struct Channel {
  int32_t k1, k2;  // filter coefficients in 1/256
  int32_t shift;   // 0 to 15
  int32_t y1, y2;  // previous sample, the sample before
};

// Selects the filter of a block; an index above 3 has no filter of its own and
// predicts nothing (filter 0).
uint32_t SetFilter(Channel* c, int32_t index) {
  const AdpcmFilter& f = kAdpcmFilters[index < kAdpcmFilterCount ? index : 0];
  c->k1 = f.k1;
  c->k2 = f.k2;
  return index < kAdpcmFilterCount ? 0 : AUDIO_FLAW_ADPCM_FILTER;
}

// One sample from the 4-bit code (low nibble of nibble, read as -8 to 7).
inline int32_t DecodeSample(Channel* c, uint32_t nibble) {
  int32_t code = static_cast<int32_t>(nibble & 0xF);
  if (code >= 8) code -= 16;
  // The code in the top nibble of a 32-bit word, shifted right by shift + 8:
  // code * 2^(20 - shift), within +-2^23 for any shift 0 to 15.
  int32_t r = code * (1 << (20 - c->shift));
  // |k1 * y1| + |k2 * y2| + |r| < 2^25: no 32-bit overflow.
  int32_t x = (c->k1 * c->y1 + c->k2 * c->y2 + r + 128) >> 8;
  if (x > 32767) x = 32767;
  if (x < -32768) x = -32768;
  c->y2 = c->y1;
  c->y1 = x;
  return x;
}

inline void PutFrame(uint8_t*& out, int32_t left, int32_t right) {
  out[0] = static_cast<uint8_t>(left);
  out[1] = static_cast<uint8_t>(left >> 8);
  out[2] = static_cast<uint8_t>(right);
  out[3] = static_cast<uint8_t>(right >> 8);
  out += kDecodedFrameBytes;
}

}  // namespace

uint32_t DecodeAdpcmMono(int32_t frames, int32_t* previous, int32_t* before, const uint8_t* blocks,
                         uint8_t** out) {
  uint32_t flaws = 0;
  Channel c{0, 0, 0, *previous, *before};
  uint8_t* o = *out;
  for (int32_t b = 0; b < frames / kAdpcmBlockFrames; ++b) {
    const uint8_t* block = blocks + b * kAdpcmMonoBlockBytes;
    flaws |= SetFilter(&c, block[0] >> 4);
    c.shift = block[0] & 0xF;
    for (int32_t i = 1; i < kAdpcmMonoBlockBytes; ++i) {
      int32_t x = DecodeSample(&c, block[i] >> 4);
      PutFrame(o, x, x);
      x = DecodeSample(&c, block[i]);
      PutFrame(o, x, x);
    }
  }
  *previous = c.y1;
  *before = c.y2;
  *out = o;
  return flaws;
}

uint32_t DecodeAdpcmStereo(int32_t frames, int32_t history[4], const uint8_t* blocks,
                           uint8_t** out) {
  uint32_t flaws = 0;
  Channel left{0, 0, 0, history[0], history[2]};
  Channel right{0, 0, 0, history[1], history[3]};
  uint8_t* o = *out;
  for (int32_t b = 0; b < frames / kAdpcmBlockFrames; ++b) {
    const uint8_t* block = blocks + b * kAdpcmStereoBlockBytes;
    flaws |= SetFilter(&left, block[0] >> 4);
    flaws |= SetFilter(&right, block[0] & 0xF);
    left.shift = block[1] >> 4;
    right.shift = block[1] & 0xF;
    for (int32_t i = 2; i < kAdpcmStereoBlockBytes; ++i) {
      int32_t l = DecodeSample(&left, block[i] >> 4);
      int32_t r = DecodeSample(&right, block[i]);
      PutFrame(o, l, r);
    }
  }
  history[0] = left.y1;
  history[1] = right.y1;
  history[2] = left.y2;
  history[3] = right.y2;
  *out = o;
  return flaws;
}

}  // namespace kinemor
