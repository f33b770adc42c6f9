// Audio: stream headers, sample decoding into the audio queue, the streaming
// sound buffer with its feeder thread, and the audio clock.
//
// The readers are called by the chunk reader with the file positioned at the
// payload; they read exactly the payload (payloadLength bytes) from
// ctx->desc->file.
#pragma once

#include <cstdint>

#include "base/play_context.h"

namespace kinemor {

// An audio header chunk: sets audioChannels, audioRate, audioBits, audioCodec.
// 0, -1 when no bytes could be read, -2 on a failed read.
int32_t ReadAudioHeader(PlayContext* ctx, int32_t payloadLength);
// The fixed "SOXD" parameters: 2 channels, 22050 Hz, codec 10.
void SetFixedAudioParams(PlayContext* ctx);
// An audio data chunk: decodes it into the audio area and queues an AudioSlot.
// 2 when taken, -1 when no bytes could be read, -2 on a failed read.
int32_t ReadAudioData(PlayContext* ctx, int32_t payloadLength);

// The queued audio the sound feeder takes next (audioSlots[audioReadIndex mod 24]), or
// null when none is queued.
AudioSlot* NextAudioSlot(PlayContext* ctx);
// Empties that slot once its bytes have been used: the slot cleared, audioReadIndex up,
// audioClock set to the slot's frame number, audioQueued down.
void TakeAudioSlot(PlayContext* ctx);

int32_t OpenSound(PlayContext* ctx);
int32_t StartSoundFeeder(PlayContext* ctx);
void SoundFeeder(PlayContext* ctx);
int32_t StartStreaming(PlayContext* ctx);
int32_t StopSoundFeeder(PlayContext* ctx);
int32_t ReleaseStreaming(PlayContext* ctx);
int32_t CloseSound(PlayContext* ctx);

}  // namespace kinemor
