// The container's chunk tags and what each one is.
//
// A chunk is a 4-byte tag, a 32-bit little-endian size that counts the 8-byte
// header, and the payload. The tag is compared as the little-endian value of
// its four bytes; most tags are also accepted with the characters reversed.
#pragma once

#include <cstdint>

namespace kinemor {

enum class ChunkKind {
  kUnknown,
  kAudioHeader,       // "SCHl", "1SNh"
  kFixedAudioHeader,  // "SOXD"
  kAudioData,         // "SCDl", "1SNd", "SNDC"
  kSkipped,           // "SCCl", "SCLl"
  kEnd,               // "SCEl", "1SNe", "SEND"
  kVideo,             // frameType tells which codec
};

// Results of one chunk read.
enum ChunkResult : int32_t {
  kChunkVideo = 1,
  kChunkAudio = 2,
  kChunkHeader = 0,
  kChunkSkipped = 4,
  kChunkEnd = -1,
  kChunkRefused = -2,
};

constexpr int32_t kChunkHeaderBytes = 8;

// Little-endian value of four tag characters as they stand in the file.
constexpr uint32_t TagValue(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

struct TagInfo {
  ChunkKind kind = ChunkKind::kUnknown;
  int32_t frameType = 0;  // 1 to 7 for kVideo
};

// What the tag (little-endian value of the file's four bytes) stands for.
TagInfo ClassifyTag(uint32_t tag);

// True for the first tags that make a stream audio-led ("SOXD", "SCHl", "1SNh"
// as shown; reversed orders do not count).
bool IsAudioLeadTag(uint32_t tag);

// Short name of a kind, for tools: "video", "audio-header", ...
const char* ChunkKindName(ChunkKind kind);

}  // namespace kinemor
