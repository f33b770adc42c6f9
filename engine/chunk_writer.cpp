// Chunk container writer.
#include "engine/chunk_writer.h"

#include <cstdio>

namespace kinemor {

// Builds chunks in memory: both Add overloads and AddRaw append to one byte vector, which Save
// writes out whole.
void ChunkWriter::Add(const char* tag, const std::vector<uint8_t>& payload) {
  Add(tag, payload.data(), payload.size());
}

void ChunkWriter::Add(const char* tag, const uint8_t* payload, size_t length) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(tag[i]));
  // Counts the header too: 100 payload bytes give 108, stored as 6C 00 00 00.
  uint32_t size = static_cast<uint32_t>(length + 8);
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(size >> (8 * i)));
  bytes_.insert(bytes_.end(), payload, payload + length);
}

void ChunkWriter::AddRaw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

bool ChunkWriter::Save(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
  // fclose comes first so that it runs even after a short write; flushing can still fail here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace kinemor
