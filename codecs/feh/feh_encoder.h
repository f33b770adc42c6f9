// FEH encoder: key frames, motion frames and not-kept motion frames from
// pictures in FEH samples. Used by tests and tools; the player never links it.
#pragma once

#include <cstdint>
#include <vector>

namespace kinemor {

// A picture in FEH samples: 7-bit values 0..127 (64 is the transform's zero
// level), chroma at half resolution in both directions.
struct FehPlanes {
  int32_t width = 0;        // a multiple of 16
  int32_t height = 0;       // a multiple of 16
  std::vector<uint8_t> y;   // width x height
  std::vector<uint8_t> cb;  // width / 2 x height / 2
  std::vector<uint8_t> cr;
};

// 8-bit RGB (R, G, B bytes; rows stride bytes apart) to FEH samples, the
// inverse of the display conversion (luma 2Y - 15, chroma JFIF weights at
// twice the sample step); chroma averaged over 2x2 pixels.
FehPlanes FehPlanesFromRgb(const uint8_t* rgb, int32_t width, int32_t height, int32_t stride);

// The planes in the decoder's picture-buffer layout (width x height x 4 bytes,
// the second half zero).
std::vector<uint8_t> FehPackPlanes(const FehPlanes& planes);

// Writes codes first bit first into 16-bit little-endian words.
class FehBitWriter {
 public:
  // Appends the low `count` bits of bits (0 <= count <= 24), most significant first.
  void Put(uint32_t bits, int count);
  int64_t bitCount() const { return total_; }
  // The words written, the last one padded with zero bits.
  std::vector<uint8_t> Finish() const;

 private:
  std::vector<uint8_t> bytes_;
  uint64_t pending_ = 0;  // bits not yet in a whole word, in the low pendingBits_ bits
  int pendingBits_ = 0;
  int64_t total_ = 0;
};

// A frame payload: the 16-byte header (width, height, quantiser) and the bit stream.
std::vector<uint8_t> FehMakePayload(int32_t width, int32_t height, int32_t quantiser,
                                    const FehBitWriter& bits);

struct FehEncoderOptions {
  int32_t quantiser = 4;     // 1 to 127: larger is coarser
  int32_t searchRange = 16;  // motion search in whole pixels, 0 to 16
};

struct FehEncoderStats {
  int64_t intraBlocks = 0;
  int64_t copiedBlocks = 0;
  int64_t correctedBlocks = 0;   // copied blocks with a nonzero correction
  int64_t movedMacroblocks = 0;  // macroblocks with a nonzero vector
};

class FehEncoder {
 public:
  explicit FehEncoder(const FehEncoderOptions& options = {});
  // Copies carry the whole state, so a caller can try a frame at several
  // quantisers and keep the copy it likes.
  FehEncoder(const FehEncoder& other) { *this = other; }
  FehEncoder& operator=(const FehEncoder& other);

  // The quantiser of the frames from here on (clamped to 1 to 127).
  void SetQuantiser(int32_t quantiser);

  // Payloads for FEHk, FEHm and FEHe chunks (wrap them with ChunkWriter and
  // tags::kFehKey, kFehMotion, kFehNotKept). Key and motion frames become the
  // reference of later motion frames; not-kept frames leave it alone. Empty
  // for a picture whose size is not a multiple of 16 within the decoder's
  // limits, or whose planes are too small.
  std::vector<uint8_t> EncodeKey(const FehPlanes& picture);
  std::vector<uint8_t> EncodeMotion(const FehPlanes& picture);
  std::vector<uint8_t> EncodeNotKept(const FehPlanes& picture);

  // The decoder's picture buffer for the last frame encoded (decoded from the
  // payload itself, so it is exactly what a decoder holds).
  const std::vector<uint8_t>& decoded() const { return *decoded_; }
  const FehEncoderStats& stats() const { return stats_; }

 private:
  std::vector<uint8_t> Encode(const FehPlanes& picture, int32_t frameType);

  FehEncoderOptions options_;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> reference_, current_, extra_;
  const std::vector<uint8_t>* decoded_ = &reference_;
  FehEncoderStats stats_;
};

}  // namespace kinemor
