// The tag table of the container.
#include "engine/chunk_tags.h"

namespace kinemor {
namespace {

// Maps a chunk's tag, read as a little-endian value, to a kind and, for video, a frame type.
// ClassifyTag searches one constant table whose rows say which character orders they accept, and
// Reversed swaps the bytes for the second comparison. IsAudioLeadTag tests its three tags without
// the table, so a change to the audio header rows does not reach it.
constexpr uint32_t Reversed(uint32_t tag) {
  return (tag >> 24) | ((tag >> 8) & 0xFF00) | ((tag << 8) & 0xFF0000) | (tag << 24);
}

struct TagRow {
  uint32_t tag;       // the characters as shown
  bool asShown;       // accepted in the order shown
  bool reversed;      // accepted with the characters reversed
  ChunkKind kind;
  int32_t frameType;
};

// No value is accepted by two rows, so their order does not affect the result. A new row must keep
// that, or the earlier match wins.
constexpr TagRow kTags[] = {
    {TagValue("SCHl"), true, true, ChunkKind::kAudioHeader, 0},
    {TagValue("1SNh"), true, false, ChunkKind::kAudioHeader, 0},
    {TagValue("SOXD"), true, false, ChunkKind::kFixedAudioHeader, 0},
    {TagValue("SCDl"), true, true, ChunkKind::kAudioData, 0},
    {TagValue("1SNd"), true, false, ChunkKind::kAudioData, 0},
    {TagValue("SNDC"), true, true, ChunkKind::kAudioData, 0},
    {TagValue("SCCl"), true, true, ChunkKind::kSkipped, 0},
    {TagValue("SCLl"), true, true, ChunkKind::kSkipped, 0},
    {TagValue("SCEl"), true, false, ChunkKind::kEnd, 0},
    {TagValue("1SNe"), true, false, ChunkKind::kEnd, 0},
    {TagValue("SEND"), true, false, ChunkKind::kEnd, 0},
    {TagValue("KRNk"), true, true, ChunkKind::kVideo, 1},
    {TagValue("KRNf"), true, true, ChunkKind::kVideo, 2},
    {TagValue("BLWp"), false, true, ChunkKind::kVideo, 3},  // "pWLB" in the file
    {TagValue("MQOf"), true, false, ChunkKind::kVideo, 3},
    {TagValue("DXRp"), false, true, ChunkKind::kVideo, 4},  // "pRXD" in the file
    {TagValue("QO2f"), true, false, ChunkKind::kVideo, 4},
    {TagValue("FEHk"), true, true, ChunkKind::kVideo, 5},
    {TagValue("FEHm"), true, true, ChunkKind::kVideo, 6},
    {TagValue("FEHe"), true, true, ChunkKind::kVideo, 7},
};

}  // namespace

TagInfo ClassifyTag(uint32_t tag) {
  for (const TagRow& row : kTags) {
    // For the file bytes "pWLB" the BLWp row refuses the shown order, but Reversed turns its value
    // into that of "pWLB", giving kVideo with frameType 3.
    if ((row.asShown && tag == row.tag) || (row.reversed && tag == Reversed(row.tag))) {
      return TagInfo{row.kind, row.frameType};
    }
  }
  // An unlisted tag gives kUnknown with frameType 0.
  return TagInfo{};
}

bool IsAudioLeadTag(uint32_t tag) {
  return tag == TagValue("SOXD") || tag == TagValue("SCHl") || tag == TagValue("1SNh");
}

const char* ChunkKindName(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::kAudioHeader: return "audio-header";
    case ChunkKind::kFixedAudioHeader: return "fixed-audio-header";
    case ChunkKind::kAudioData: return "audio-data";
    case ChunkKind::kSkipped: return "skipped";
    case ChunkKind::kEnd: return "end";
    case ChunkKind::kVideo: return "video";
    case ChunkKind::kUnknown: break;
  }
  return "unknown";
}

}  // namespace kinemor
