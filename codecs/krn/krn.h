// KRN codec: palettised key frames (LZ-packed) and inter frames of 4x4 blocks.
#pragma once

#include <cstdint>

#include "base/output_target.h"
#include "base/play_context.h"

namespace kinemor {

// All of these run on the playback thread and read at most length bytes of
// the payload; a refused frame changes nothing, so the last picture stays.

// Reads a key frame's header: picture size into movieWidth / movieHeight and
// the palette (scaled by gamma) into paletteRgb. 0, or non-zero when refused
// (empty or oversized picture, more than 256 entries, palette past the payload).
int32_t KrnReadKeyHeader(PlayContext* ctx, const uint8_t* payload, int32_t length);
// Unpacks a key frame into krnCurrent (buffers recreated when its size is new; a
// stream that ends early leaves the rest of the picture black).
void KrnDecodeKeyFrame(PlayContext* ctx, const uint8_t* payload, int32_t length);
// Builds an inter frame from the previous picture and the frame's blocks.
void KrnDecodeInterFrame(PlayContext* ctx, const uint8_t* payload, int32_t length);
// paletteRgb -> pixelTable for the display's pixel format.
void KrnBuildPixelTable(PlayContext* ctx);
// Writes krnCurrent to the destination in the display's format, clipped to
// the target; on the direct path at the output rectangle's position.
void KrnWriteFrame(PlayContext* ctx, const OutputTarget& target);
// Frees the KRN buffers and tables.
void KrnReleaseBuffers(PlayContext* ctx);

}  // namespace kinemor
