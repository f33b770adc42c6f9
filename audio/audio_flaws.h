// What an audio chunk held that the readers could not take as it stood: the
// readers decode what the payload holds and go on, and record these bits in
// PlayContext::audioFlaws for tools to report.
#pragma once

#include <cstdint>

namespace kinemor {

constexpr uint32_t AUDIO_FLAW_PAYLOAD_CUT = 0x1;     // payload over 49,152 bytes: the rest skipped
constexpr uint32_t AUDIO_FLAW_SHORT_READ = 0x2;      // the file ended inside the payload
constexpr uint32_t AUDIO_FLAW_NO_MARKER = 0x4;       // header: no 0xFD marker
constexpr uint32_t AUDIO_FLAW_NO_END = 0x8;          // header: no 0x8A end, or a record cut off
constexpr uint32_t AUDIO_FLAW_UNKNOWN_CODEC = 0x10;  // data: codec not 0, 7 or 10; nothing queued
constexpr uint32_t AUDIO_FLAW_PCM_COUNT = 0x20;      // data: PCM count beyond the payload
constexpr uint32_t AUDIO_FLAW_ADPCM_SHORT = 0x40;    // data: codec-7 payload under 12 bytes
constexpr uint32_t AUDIO_FLAW_ADPCM_FILTER = 0x80;   // data: codec-7 filter index above 3
constexpr uint32_t AUDIO_FLAW_AREA_CUT = 0x100;      // data: output larger than the audio area
constexpr uint32_t AUDIO_FLAW_DROPPED = 0x200;       // data: not queued, the queue or area was full

// Short description of one flaw bit, for tools ("" for an unknown bit).
const char* AudioFlawText(uint32_t flaw);

}  // namespace kinemor
