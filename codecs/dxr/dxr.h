// DXR codec: intra DCT macroblocks in MPEG-1 intra coding (DXRp and QO2f chunks).
#pragma once

#include <cstdint>

#include "base/output_target.h"
#include "base/play_context.h"

namespace kinemor {

// Decodes one frame into target, in RGB or (output modes 2 and 4) YUY2.
void DxrDecodeFrame(PlayContext* ctx, const uint8_t* payload, int32_t length,
                    const OutputTarget& target);

}  // namespace kinemor
