// Placeholder until the BLW decoder lands: decodes nothing.
#include "codecs/blw/blw.h"

namespace kinemor {
void BlwDecodeFrame(PlayContext*, const uint8_t*, int32_t, const OutputTarget&) {}
}  // namespace kinemor
