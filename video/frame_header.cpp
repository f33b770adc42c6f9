// Fixed-offset header fields of the video payloads.
#include "video/frame_header.h"

#include "engine/play_context.h"

namespace kinemor {
namespace {

int32_t S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
int32_t U16(const uint8_t* p) { return p[0] | p[1] << 8; }

}  // namespace

bool PeekFrameHeader(int32_t frameType, const uint8_t* payload, int32_t length,
                     FrameHeader* header) {
  if (payload == nullptr || length < 0) return false;
  FrameHeader h;
  switch (frameType) {
    case FRAME_KRN_KEY:
      if (length < 4) return false;
      h.width = U16(payload);
      h.height = U16(payload + 2);
      break;
    case FRAME_BLW:
      if (length < 5) return false;
      h.width = S16(payload);
      h.height = S16(payload + 2);
      h.quantiser = payload[4];
      break;
    case FRAME_DXR:
      if (length < 8) return false;
      h.width = S16(payload);
      h.height = S16(payload + 2);
      h.quantiser = payload[4];
      h.dxrFlags = payload[7];
      break;
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
    case FRAME_FEH_NOT_KEPT:
      if (length < 12) return false;
      h.width = S16(payload + 8);
      h.height = S16(payload + 10);
      break;
    default:
      return false;
  }
  *header = h;
  return true;
}

}  // namespace kinemor
