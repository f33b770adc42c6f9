// Small movie containers for engine tests, built with ChunkWriter.
//
// The video payloads are zero bytes: every frame header then gives a 0 x 0
// picture, which any decoder takes without drawing, so tests of the engine do
// not depend on what the codecs do with real pictures. Payload lengths tell
// frames apart.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/chunk_writer.h"

namespace kinemor::test {

// A frame chunk with a zero payload of the given length.
inline void AddFrame(ChunkWriter& w, const char* tag, size_t length) {
  w.Add(tag, std::vector<uint8_t>(length, 0));
}

// count BLW frames of lengths firstLength, firstLength + 1, ..., then the end tag.
inline std::vector<uint8_t> VideoMovie(int count, size_t firstLength = 16, bool endTag = true) {
  ChunkWriter w;
  for (int i = 0; i < count; ++i) AddFrame(w, tags::kBlw, firstLength + i);
  if (endTag) w.Add(tags::kEnd, {});
  return w.bytes();
}

// A raw chunk header with any size (for damaged files).
inline std::vector<uint8_t> RawHeader(const char* tag, uint32_t size) {
  std::vector<uint8_t> h(tag, tag + 4);
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(size >> (8 * i)));
  return h;
}

}  // namespace kinemor::test
