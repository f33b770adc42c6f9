// Writes the chunk container: tag, 32-bit little-endian size (header included),
// payload. Used by the encoders' tools and by tests to make movies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kinemor {

// Tags as their four characters stand in the file.
namespace tags {
constexpr const char* kAudioHeader = "SCHl";
constexpr const char* kAudioData = "SCDl";
constexpr const char* kFixedAudioHeader = "SOXD";
constexpr const char* kEnd = "SCEl";
constexpr const char* kSkipped = "SCCl";
constexpr const char* kKrnKey = "KRNk";
constexpr const char* kKrnInter = "KRNf";
constexpr const char* kBlw = "pWLB";  // BLWp, accepted reversed only
constexpr const char* kQo = "MQOf";
constexpr const char* kDxr = "pRXD";  // DXRp, accepted reversed only
constexpr const char* kQo2 = "QO2f";
constexpr const char* kFehKey = "FEHk";
constexpr const char* kFehMotion = "FEHm";
constexpr const char* kFehNotKept = "FEHe";
}  // namespace tags

class ChunkWriter {
 public:
  // Appends one chunk; tag is the four characters as they go into the file.
  void Add(const char* tag, const std::vector<uint8_t>& payload);
  void Add(const char* tag, const uint8_t* payload, size_t length);
  // Appends raw bytes (for damaged files in tests).
  void AddRaw(const std::vector<uint8_t>& bytes);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Writes the container to a file; false on failure.
  bool Save(const std::string& path) const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace kinemor
