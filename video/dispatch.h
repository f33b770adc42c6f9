// Per-frame decode dispatch and presentation.
#pragma once

#include <cstdint>

#include "base/output_target.h"
#include "base/play_context.h"

namespace kinemor {

// Reads the frame header, prepares the destination, runs the frame's decoder.
void DecodeFrame(PlayContext* ctx, const FrameSlot& slot);

enum class FrameDecodeResult {
  kDecoded,
  kRefused,  // the header is refused (damaged, or a size that is not decoded): nothing written
  kNoRoom,   // the picture does not fit the target, or no decoder writes its format
};
// DecodeFrame without the display: the frame header, the output geometry of the flags, then
// the decoder into the caller's target (which must stay valid for the call). The target
// takes the picture as the decoders place it (BLW and DXR RGB at the output position).
FrameDecodeResult DecodeFrameInto(PlayContext* ctx, const FrameSlot& slot,
                                  const OutputTarget& target);
// True when a width x height picture of frameType would be decoded into target in the
// current output mode and pixel format.
bool FrameFitsTarget(const PlayContext* ctx, int32_t frameType, int32_t width, int32_t height,
                     const OutputTarget& target);
// Shows the decoded frame (overlay copy, blit or flip by output mode).
void PresentFrame(PlayContext* ctx);

}  // namespace kinemor
