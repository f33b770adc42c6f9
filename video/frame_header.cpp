// Fixed-offset header fields of the video payloads.
#include "video/frame_header.h"

#include "base/byte_order.h"
#include "base/play_context.h"

namespace kinemor {

// Checks only the length, so a zero, negative or oversized picture still returns true; ReadHeader
// applies PictureSizeValid afterwards.
bool PeekFrameHeader(int32_t frameType, const uint8_t* payload, int32_t length,
                     FrameHeader* header) {
  if (payload == nullptr || length < 0) return false;
  // Filled locally and copied out only on success, so a false return leaves *header untouched;
  // fields the type lacks stay 0.
  FrameHeader h;
  switch (frameType) {
    case FRAME_KRN_KEY:
      if (length < 4) return false;
      h.width = static_cast<int32_t>(LoadLe16(payload));
      h.height = static_cast<int32_t>(LoadLe16(payload + 2));
      break;
    case FRAME_BLW:
      if (length < 5) return false;
      // Bytes FF FF give -1 here, but 65535 in the KRN case.
      h.width = LoadLe16Signed(payload);
      h.height = LoadLe16Signed(payload + 2);
      h.quantiser = payload[4];
      break;
    case FRAME_DXR:
      if (length < 8) return false;
      h.width = LoadLe16Signed(payload);
      h.height = LoadLe16Signed(payload + 2);
      h.quantiser = payload[4];
      h.dxrFlags = payload[7];
      break;
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
    case FRAME_FEH_NOT_KEPT:
      // The height occupies bytes 10 and 11, the last ones read, hence 12.
      if (length < 12) return false;
      h.width = LoadLe16Signed(payload + 8);
      h.height = LoadLe16Signed(payload + 10);
      break;
    default:
      return false;
  }
  *header = h;
  return true;
}

}  // namespace kinemor
