// Reading an audio chunk's payload into the PlayContext's read buffer.
#pragma once

#include <cstdint>

#include "base/play_context.h"

namespace kinemor {

// Chunk-read results of the audio readers.
constexpr int32_t kAudioHeaderTaken = 0;
constexpr int32_t kAudioDataTaken = 2;
constexpr int32_t kAudioNoBytes = -1;
constexpr int32_t kAudioReadFailed = -2;

// Reads the payload at the file's position into ctx->audioPayload: the first
// kAudioPayloadBytes bytes, seeking over any rest so that the file ends up
// just past the payload. Returns the bytes read (0 when there were none), or
// -1 when a read or the seek failed. Sets AUDIO_FLAW_PAYLOAD_CUT and
// AUDIO_FLAW_SHORT_READ in ctx->audioFlaws.
int32_t ReadAudioPayload(PlayContext* ctx, int32_t payloadLength);

}  // namespace kinemor
