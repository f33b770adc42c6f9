// FEH codec: motion-compensated DCT frames (FEHk, FEHm, FEHe chunks).
#pragma once

#include <cstdint>

#include "base/output_target.h"
#include "base/play_context.h"

namespace kinemor {

// Decodes one frame of the given FrameType (5, 6 or 7) into target.
void FehDecodeFrame(PlayContext* ctx, const uint8_t* payload, int32_t length,
                    const OutputTarget& target, int32_t frameType);
// Frees the FEH picture buffers.
void FehReleaseBuffers(PlayContext* ctx);

}  // namespace kinemor
