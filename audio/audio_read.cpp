// Payload reading shared by the audio header and data readers.
#include "audio/audio_read.h"

#include "audio/audio_flaws.h"

namespace kinemor {

int32_t ReadAudioPayload(PlayContext* ctx, int32_t payloadLength) {
  FileReader* file = ctx->desc->file;
  const int32_t wanted = payloadLength < PlayContext::kAudioPayloadBytes
                             ? payloadLength
                             : PlayContext::kAudioPayloadBytes;
  int32_t got = 0;
  while (got < wanted) {
    int32_t n = file->Read(ctx->audioPayload + got, wanted - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += n;
  }
  if (got < wanted) {
    ctx->audioFlaws |= AUDIO_FLAW_SHORT_READ;
  } else if (payloadLength > wanted) {
    // Only the first 49,152 bytes are taken; the rest is stepped over.
    ctx->audioFlaws |= AUDIO_FLAW_PAYLOAD_CUT;
    if (file->Seek(payloadLength - wanted, SeekOrigin::kCurrent) < 0) return -1;
  }
  return got;
}

}  // namespace kinemor
