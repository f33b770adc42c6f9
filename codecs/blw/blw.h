// BLW codec: intra DCT and flat-fill macroblocks (BLWp and MQOf chunks).
#pragma once

#include <cstdint>

#include "base/output_target.h"
#include "base/play_context.h"

namespace kinemor {

// Decodes one frame into target (frameQuantiser, movieWidth / movieHeight set
// by the dispatch from the header).
void BlwDecodeFrame(PlayContext* ctx, const uint8_t* payload, int32_t length,
                    const OutputTarget& target);

}  // namespace kinemor
