// Codec 10: IMA ADPCM, two channels, one byte per stereo frame.
#include <cstdint>

#include "audio/audio_decoders.h"
#include "audio/audio_tables.h"

namespace kinemor {
namespace {

inline int32_t Step(ImaChannelState* s, uint32_t code) {
  int32_t index = s->stepIndex;
  // A state from outside (never from this decoder) is brought into range first.
  if (index < 0) index = 0;
  if (index > kImaMaxStepIndex) index = kImaMaxStepIndex;
  int32_t step = kImaStepTable[index];
  int32_t d = step >> 3;
  if (code & 4) d += step;
  if (code & 2) d += step >> 1;
  if (code & 1) d += step >> 2;
  if (code & 8) d = -d;
  int32_t p = s->predictor + d;
  if (p > 32767) p = 32767;
  if (p < -32768) p = -32768;
  s->predictor = static_cast<int16_t>(p);
  index += kImaIndexAdjust[code & 7];
  if (index < 0) index = 0;
  if (index > kImaMaxStepIndex) index = kImaMaxStepIndex;
  s->stepIndex = index;
  return p;
}

}  // namespace

void DecodeImaStereo(const uint8_t* payload, uint8_t** out, int32_t bytes,
                     ImaChannelState state[2]) {
  uint8_t* o = *out;
  for (int32_t i = 0; i < bytes; ++i) {
    int32_t left = Step(&state[0], payload[i] >> 4);
    int32_t right = Step(&state[1], payload[i] & 0xF);
    o[0] = static_cast<uint8_t>(left);
    o[1] = static_cast<uint8_t>(left >> 8);
    o[2] = static_cast<uint8_t>(right);
    o[3] = static_cast<uint8_t>(right >> 8);
    o += kDecodedFrameBytes;
  }
  *out = o;
}

}  // namespace kinemor
