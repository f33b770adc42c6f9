// Placeholder until the DXR decoder lands: decodes nothing.
#include "codecs/dxr/dxr.h"

namespace kinemor {
void DxrDecodeFrame(PlayContext*, const uint8_t*, int32_t, const OutputTarget&) {}
}  // namespace kinemor
