// Video output: output mode, pixel format, surfaces and per-frame geometry.
#pragma once

#include <cstdint>

#include "base/play_context.h"
#include "platform/display.h"

namespace kinemor {

// Sets up, sizes and closes the output of a PlayContext, and creates surfaces on a given device.
void OpenOutput(PlayContext* ctx);
void UpdateOutputGeometry(PlayContext* ctx);
int32_t CreateOverlaySurface(DisplayDevice* device, DisplaySurface** surface, int32_t width,
                             int32_t height, uint32_t fourCc);
int32_t CreateYuy2Surface(DisplayDevice* device, DisplaySurface** surface, int32_t width,
                          int32_t height, uint32_t fourCc);
// CopyToOverlay keeps the result in overlayPending, so nonzero means the show is tried again next
// frame.
int32_t ShowOverlay(PlayContext* ctx, int32_t show);
void CloseOutput(PlayContext* ctx);

}  // namespace kinemor
