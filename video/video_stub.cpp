// Placeholder until the video output lands: frames are taken but not shown.
#include "video/dd_result.h"
#include "video/dispatch.h"
#include "video/output.h"

namespace kinemor {
// Only PlayContext fields change here: opening selects RGB mode and sets outputReady unless the
// movie is audio only, and decoding just records the slot's frame type.
void OpenOutput(PlayContext* ctx) {
  if (ctx->desc->audioOnly) return;
  ctx->outputMode = OUTPUT_RGB;
  ctx->outputReady = 1;
}
void UpdateOutputGeometry(PlayContext*) {}
// Returns 1 and leaves *surface unwritten, so the caller's pointer keeps its old value.
int32_t CreateOverlaySurface(DisplayDevice*, DisplaySurface**, int32_t, int32_t, uint32_t) {
  return 1;
}
int32_t CreateYuy2Surface(DisplayDevice*, DisplaySurface**, int32_t, int32_t, uint32_t) {
  return 1;
}
int32_t ShowOverlay(PlayContext*, int32_t) { return 1; }
void CloseOutput(PlayContext*) {}
void DecodeFrame(PlayContext* ctx, const FrameSlot& slot) { ctx->currentFrameType = slot.frameType; }
void PresentFrame(PlayContext*) {}
const char* DescribeDdResult(int32_t) { return "Uknown Error Code"; }
}  // namespace kinemor
