// Placeholder until the audio subsystem lands: audio payloads are skipped and
// the clock is simulated without a feeder.
#include "audio/audio.h"

namespace kinemor {
namespace {
// Results match the constants in audio_read.h: -1 for no bytes, with the file not moved, -2 for a
// failed seek, 0 once past the payload.
int32_t Skip(PlayContext* ctx, int32_t payloadLength) {
  if (payloadLength <= 0) return -1;
  return ctx->desc->file->Seek(payloadLength, SeekOrigin::kCurrent) < 0 ? -2 : 0;
}
}  // namespace

int32_t ReadAudioHeader(PlayContext* ctx, int32_t payloadLength) {
  return Skip(ctx, payloadLength);
}
void SetFixedAudioParams(PlayContext* ctx) {
  ctx->audioChannels = 2;
  ctx->audioRate = 22050;
  ctx->audioCodec = 10;
}
int32_t ReadAudioData(PlayContext* ctx, int32_t payloadLength) {
  int32_t r = Skip(ctx, payloadLength);
  // A skipped data chunk turns 0 into 2 (kAudioDataTaken), which tells it from a header; negative
  // results pass through.
  return r == 0 ? 2 : r;
}
int32_t OpenSound(PlayContext*) { return 0; }
int32_t StartSoundFeeder(PlayContext*) { return 0; }
void SoundFeeder(PlayContext*) {}
int32_t StartStreaming(PlayContext* ctx) {
  ctx->streamBytes = 32768;
  ctx->simulatedClock = 1;
  ctx->streamingStarted = 1;
  return 0;
}
// StartSoundFeeder above creates no thread and leaves feederThread untouched, so a null handle
// gives 1 here.
int32_t StopSoundFeeder(PlayContext* ctx) { return ctx->feederThread == nullptr ? 1 : 0; }
int32_t ReleaseStreaming(PlayContext*) { return 0; }
int32_t CloseSound(PlayContext*) { return 0; }
}  // namespace kinemor
