// Per-frame decode dispatch and presentation.
#pragma once

#include "base/play_context.h"

namespace kinemor {

// Reads the frame header, prepares the destination, runs the frame's decoder.
void DecodeFrame(PlayContext* ctx, const FrameSlot& slot);
// Shows the decoded frame (overlay copy, blit or flip by output mode).
void PresentFrame(PlayContext* ctx);

}  // namespace kinemor
