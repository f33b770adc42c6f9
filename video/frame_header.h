// Picture size and per-frame parameters at the start of a video payload.
#pragma once

#include <cstdint>

namespace kinemor {

// Largest picture side that is decoded: the formats' movies are at most 640 x 480, and
// this keeps every buffer sized from a header (overlayBuffer: side x side x 2 bytes) small.
constexpr int32_t kMaxPictureSide = 4096;

struct FrameHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t quantiser = 0;  // FrameTypes 3 and 4: byte 4, unsigned
  int32_t dxrFlags = 0;   // FrameType 4: byte 7
};

// Reads the fields a FrameType keeps at fixed offsets, bounded by length:
//   3 (BLW), 4 (DXR): width and height, signed 16-bit at 0 and 2; quantiser at 4; DXR flags
//                     at 7;
//   5, 6, 7 (FEH):    width and height, signed 16-bit at 8 and 10;
//   1 (KRN key):      width and height, unsigned 16-bit at 0 and 2 (the dispatch leaves
//                     this header to the KRN codec; tools use it to size a surface).
// false when the payload is too short for them, or the type has none (2 and unknown types).
bool PeekFrameHeader(int32_t frameType, const uint8_t* payload, int32_t length,
                     FrameHeader* header);

// A size that is decoded: both sides from 1 to kMaxPictureSide.
inline bool PictureSizeValid(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

}  // namespace kinemor
