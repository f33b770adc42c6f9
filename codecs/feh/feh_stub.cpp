// Placeholder until the FEH decoder lands: decodes nothing.
#include "codecs/feh/feh.h"

namespace kinemor {
void FehDecodeFrame(PlayContext*, const uint8_t*, int32_t, const OutputTarget&, int32_t) {}
void FehReleaseBuffers(PlayContext*) {}
}  // namespace kinemor
