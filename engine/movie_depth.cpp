// The display depth a movie file plays at: 8-bit output is KRN's alone.
#include <cstdint>

#include "base/byte_order.h"
#include "base/play_context.h"
#include "engine/chunk_tags.h"
#include "engine/movie.h"
#include "platform/platform.h"

namespace kinemor {
namespace {

// Chunks looked at before the first video chunk; an audio-led movie starts with a header
// and a few sound chunks.
constexpr int32_t kProbeChunks = 64;

// FrameType of the file's first video chunk; 0 when none is found among the first chunks
// or the file cannot be read.
int32_t FirstFrameType(const char* fileName) {
  FileSystem* files = CurrentPlatform().files;
  FileReader* file = files != nullptr && fileName != nullptr ? files->OpenForReading(fileName)
                                                             : nullptr;
  if (file == nullptr) return 0;
  int32_t frameType = 0;
  for (int32_t n = 0; n < kProbeChunks && frameType == 0; ++n) {
    uint8_t header[kChunkHeaderBytes];
    if (file->Read(header, kChunkHeaderBytes) != kChunkHeaderBytes) break;
    const TagInfo info = ClassifyTag(LoadLe32(header));
    const uint32_t size = LoadLe32(header + 4);
    if (info.kind == ChunkKind::kVideo) {
      frameType = info.frameType;
    } else if (info.kind == ChunkKind::kEnd || size < kChunkHeaderBytes ||
               size - kChunkHeaderBytes > 0x7FFFFFFFu ||
               file->Seek(static_cast<int32_t>(size - kChunkHeaderBytes), SeekOrigin::kCurrent) <
                   0) {
      break;
    }
  }
  file->Close();
  return frameType;
}

}  // namespace

int32_t MovieDisplayDepth(const char* fileName, int32_t depth) {
  if (depth != 8) return depth;
  const int32_t frameType = FirstFrameType(fileName);
  // A movie without video, or one that cannot be read, keeps what was asked for.
  if (frameType == 0 || frameType == FRAME_KRN_KEY || frameType == FRAME_KRN_INTER) return depth;
  return 16;
}

}  // namespace kinemor
