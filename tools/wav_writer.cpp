// The WAV header.
#include "tools/wav_writer.h"

namespace kinemor::tool {
namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void WavHeader(uint32_t rate, uint32_t dataBytes, uint8_t (&h)[kWavHeaderBytes]) {
  const uint8_t tags[] = "RIFF....WAVEfmt ";
  for (int i = 0; i < 16; ++i) h[i] = tags[i];
  Put32(h + 4, 36 + dataBytes);
  Put32(h + 16, 16);        // fmt chunk size
  Put16(h + 20, 1);         // PCM
  Put16(h + 22, 2);         // channels
  Put32(h + 24, rate);      // samples per second
  Put32(h + 28, rate * 4);  // bytes per second
  Put16(h + 32, 4);         // block alignment
  Put16(h + 34, 16);        // bits per sample
  h[36] = 'd';
  h[37] = 'a';
  h[38] = 't';
  h[39] = 'a';
  Put32(h + 40, dataBytes);
}

}  // namespace kinemor::tool
