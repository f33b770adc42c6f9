// The sample decoders of the audio data chunks. Each writes 16-bit signed
// little-endian stereo frames (left, right) at *out and advances *out.
#pragma once

#include <cstdint>

#include "base/play_context.h"

namespace kinemor {

constexpr int32_t kDecodedFrameBytes = 4;  // one 16-bit stereo frame
constexpr int32_t kAdpcmHeaderBytes = 12;  // codec 7: 4 unused bytes, then the history
constexpr int32_t kAdpcmBlockFrames = 28;  // codec 7: frames per block
constexpr int32_t kAdpcmMonoBlockBytes = 15;
constexpr int32_t kAdpcmStereoBlockBytes = 30;
constexpr int32_t kAdpcmBlockOutBytes = kAdpcmBlockFrames * kDecodedFrameBytes;  // 112

// Codec 7, one channel: frames / 28 blocks of 15 bytes from blocks, each
// sample written to both channels. previous and before are the channel's
// history, updated to the last two samples. Returns AUDIO_FLAW_ADPCM_FILTER
// when a block named a filter above 3 (decoded as filter 0), else 0.
uint32_t DecodeAdpcmMono(int32_t frames, int32_t* previous, int32_t* before, const uint8_t* blocks,
                         uint8_t** out);
// Codec 7, two channels: frames / 28 blocks of 30 bytes. history is
// PlayContext::adpcmHistory (left previous, right previous, left before,
// right before).
uint32_t DecodeAdpcmStereo(int32_t frames, int32_t history[4], const uint8_t* blocks,
                           uint8_t** out);
// Codec 10: one stereo frame per payload byte (left code in the high nibble),
// with the per-channel state carried from chunk to chunk.
void DecodeImaStereo(const uint8_t* payload, uint8_t** out, int32_t bytes,
                     ImaChannelState state[2]);

}  // namespace kinemor
