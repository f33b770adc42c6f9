// Audio stream headers: the "SCHl" / "1SNh" record list and the fixed "SOXD"
// parameters.
//
// Payload: 4 bytes not read, records skipped up to the 0xFD marker, then
// parameter records up to the 0x8A end. A record is a tag byte, a length
// byte n and n big-endian value bytes.
#include <cstdint>

#include "audio/audio.h"
#include "audio/audio_flaws.h"
#include "audio/audio_read.h"

namespace kinemor {
namespace {

constexpr int32_t kFirstRecord = 4;
constexpr uint8_t kMarker = 0xFD;
constexpr uint8_t kEnd = 0x8A;
constexpr uint8_t kTagBits = 0x81;
constexpr uint8_t kTagChannels = 0x82;
constexpr uint8_t kTagCodec = 0x83;
constexpr uint8_t kTagRate = 0x84;

// The n value bytes as a big-endian number kept in 32 bits (only the last 4
// bytes count); 1- to 3-byte values with their top bit set are negative.
int32_t RecordValue(const uint8_t* v, int32_t n) {
  uint32_t value = 0;
  for (int32_t i = 0; i < n; ++i) value = value << 8 | v[i];
  if (n >= 1 && n <= 3 && (value >> (8 * n - 1)) != 0) value |= ~0u << (8 * n);
  return static_cast<int32_t>(value);
}

// Parses the size bytes at data into the AudioParams, never looking past
// size. Returns the AUDIO_FLAW_* bits of a header that ends early.
uint32_t ParseHeader(PlayContext* ctx, const uint8_t* data, int32_t size) {
  int32_t p = kFirstRecord;
  // Leading records, whatever their tags, up to the marker.
  while (p < size && data[p] != kMarker) {
    if (p + 1 >= size) return AUDIO_FLAW_NO_MARKER;
    p += 2 + data[p + 1];
  }
  if (p >= size) return AUDIO_FLAW_NO_MARKER;
  ++p;
  while (p < size) {
    uint8_t tag = data[p];
    if (tag == kEnd) return 0;
    if (p + 1 >= size) break;
    int32_t n = data[p + 1];
    // A record cut off by the end of the payload is dropped.
    if (p + 2 + n > size) break;
    int32_t value = RecordValue(data + p + 2, n);
    switch (tag) {
      case kTagBits:
        ctx->audioBits = value;
        break;
      case kTagChannels:
        ctx->audioChannels = value;
        break;
      case kTagCodec:
        ctx->audioCodec = value;
        break;
      case kTagRate:
        ctx->audioRate = value;
        break;
      default:
        break;  // not a parameter: stepped over
    }
    p += 2 + n;
  }
  return AUDIO_FLAW_NO_END;
}

}  // namespace

int32_t ReadAudioHeader(PlayContext* ctx, int32_t payloadLength) {
  ctx->audioFlaws = 0;
  if (payloadLength < 0) return kAudioReadFailed;
  int32_t got = ReadAudioPayload(ctx, payloadLength);
  if (got < 0) return kAudioReadFailed;
  if (got == 0) return kAudioNoBytes;
  // Every header starts from the defaults, so a later one replaces the set.
  ctx->audioChannels = 1;
  ctx->audioRate = 22050;
  ctx->audioBits = 16;
  ctx->audioCodec = 0;
  ctx->audioFlaws |= ParseHeader(ctx, ctx->audioPayload, got);
  return kAudioHeaderTaken;
}

void SetFixedAudioParams(PlayContext* ctx) {
  ctx->audioChannels = 2;
  ctx->audioRate = 22050;
  ctx->audioBits = 16;
  ctx->audioCodec = 10;
}

}  // namespace kinemor
