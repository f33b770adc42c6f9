// Chunk walk over a movie file for the frames command.
#include "tools/frame_walk.h"

#include "engine/chunk_tags.h"
#include "engine/play_context.h"

namespace kinemor::tool {

FrameWalker::~FrameWalker() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FrameWalker::Open(const std::string& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  return true;
}

bool FrameWalker::Next(VideoChunk* chunk, std::string* warning) {
  warning->clear();
  while (file_ != nullptr) {
    uint8_t header[kChunkHeaderBytes];
    const size_t got = std::fread(header, 1, sizeof header, file_);
    if (got == 0) return false;
    if (got < sizeof header) {
      *warning = "the last chunk header is cut short";
      return false;
    }
    const int64_t start = position_;
    position_ += kChunkHeaderBytes;
    const uint32_t tag = static_cast<uint32_t>(header[0]) | header[1] << 8 | header[2] << 16 |
                         static_cast<uint32_t>(header[3]) << 24;
    const uint32_t size = static_cast<uint32_t>(header[4]) | header[5] << 8 | header[6] << 16 |
                          static_cast<uint32_t>(header[7]) << 24;
    const TagInfo info = ClassifyTag(tag);
    if (info.kind == ChunkKind::kUnknown) continue;  // the next 8 bytes are read as a header
    if (info.kind == ChunkKind::kEnd) return false;
    if (size < static_cast<uint32_t>(kChunkHeaderBytes)) {
      *warning = "a chunk size below its 8 header bytes at offset " + std::to_string(start);
      return false;
    }
    const uint32_t length = size - kChunkHeaderBytes;
    if (info.kind != ChunkKind::kVideo) {
      if (std::fseek(file_, static_cast<long>(length), SEEK_CUR) != 0) return false;
      position_ += length;
      continue;
    }
    chunk->index = videoIndex_++;
    chunk->frameType = info.frameType;
    chunk->offset = start;
    chunk->oversized = length > static_cast<uint32_t>(kMaxVideoPayload);
    if (chunk->oversized) {
      std::fseek(file_, static_cast<long>(length), SEEK_CUR);
      position_ += length;
      chunk->data = nullptr;
      chunk->length = 0;
      return true;
    }
    // At least one byte so that data is never null, even for an empty payload.
    payload_.resize(length > 0 ? length : 1);
    const size_t read = std::fread(payload_.data(), 1, length, file_);
    position_ += static_cast<int64_t>(read);
    chunk->data = payload_.data();
    chunk->length = static_cast<int32_t>(read);
    return true;
  }
  return false;
}

const char* CodecName(int32_t frameType) {
  switch (frameType) {
    case FRAME_KRN_KEY:
    case FRAME_KRN_INTER:
      return "KRN";
    case FRAME_BLW:
      return "BLW";
    case FRAME_DXR:
      return "DXR";
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
    case FRAME_FEH_NOT_KEPT:
      return "FEH";
    default:
      return "unknown";
  }
}

}  // namespace kinemor::tool
