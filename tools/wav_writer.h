// The header of a 16-bit stereo PCM WAV file. The data's size is known before it is
// written (MovieReader's Info), so that the file is written in one pass and may go to a
// pipe.
#pragma once

#include <cstdint>

namespace kinemor::tool {

constexpr uint32_t kWavHeaderBytes = 44;
// Largest data the format's 32-bit sizes hold.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - kWavHeaderBytes;
// Largest rate whose byte rate (rate x 4) fits the header's 32 bits.
constexpr int32_t kWavMaxRate = 0x3FFFFFFF;

// The canonical 44-byte header: PCM, 2 channels, 16 bits, rate samples a second,
// dataBytes of samples (at most kWavMaxDataBytes).
void WavHeader(uint32_t rate, uint32_t dataBytes, uint8_t (&header)[kWavHeaderBytes]);

}  // namespace kinemor::tool
