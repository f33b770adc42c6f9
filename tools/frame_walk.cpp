// Chunk walk over a movie file for the frames command.
#include "tools/frame_walk.h"

#include <cerrno>
#include <cstring>

#include "engine/chunk_tags.h"
#include "tools/movie_scan.h"

namespace kinemor::tool {

FrameWalker::~FrameWalker() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FrameWalker::Open(const std::string& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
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
    const ChunkRecord c = DecodeChunkHeader(header, position_);
    position_ += kChunkHeaderBytes;
    if (c.info.kind == ChunkKind::kEnd) return false;
    // An unrecognised tag with an impossible size: the next 8 bytes are read as a header.
    if (c.info.kind == ChunkKind::kUnknown && c.payloadLength < 0) continue;
    if (c.payloadLength < 0) {
      *warning = "a chunk size below its 8 header bytes at offset " + std::to_string(c.offset);
      return false;
    }
    const auto length = static_cast<uint32_t>(c.payloadLength);
    if (c.info.kind != ChunkKind::kVideo) {
      if (std::fseek(file_, static_cast<long>(length), SEEK_CUR) != 0) return false;
      position_ += length;
      continue;
    }
    chunk->index = videoIndex_++;
    chunk->frameType = c.info.frameType;
    chunk->offset = c.offset;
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

}  // namespace kinemor::tool
