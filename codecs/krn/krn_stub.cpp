// Placeholder until the KRN decoder lands: decodes nothing.
#include "codecs/krn/krn.h"

namespace kinemor {
int32_t KrnReadKeyHeader(PlayContext*, const uint8_t*, int32_t) { return 1; }
void KrnDecodeKeyFrame(PlayContext*, const uint8_t*, int32_t) {}
void KrnDecodeInterFrame(PlayContext*, const uint8_t*, int32_t) {}
void KrnBuildPixelTable(PlayContext*) {}
void KrnWriteFrame(PlayContext*, const OutputTarget&) {}
void KrnReleaseBuffers(PlayContext*) {}
}  // namespace kinemor
