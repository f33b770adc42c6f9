// DXR encoder: pictures to FrameType 4 payloads (MPEG-1 intra macroblocks),
// and the pieces of the bit stream for hand-made streams in tests.
#pragma once

#include <cstdint>
#include <vector>

namespace kinemor {

// Writes bits most significant first into 32-bit little-endian words.
class DxrBitWriter {
 public:
  // Appends the low `count` bits of `bits` (count 0 to 32), highest first.
  void Put(uint32_t bits, int count);
  int64_t bitCount() const { return bitCount_; }
  // The stream, padded with zero bits to a whole number of 32-bit words.
  std::vector<uint8_t> Finish() const;

 private:
  std::vector<uint32_t> words_;
  uint32_t current_ = 0;
  int used_ = 0;  // bits in current_
  int64_t bitCount_ = 0;
};

// DC size code (luma or chroma table) and the size bits of differential d
// (-255 to 255).
void DxrPutDcDifferential(DxrBitWriter* w, bool luma, int32_t d);
// Run/level code with its sign bit where dct_coeff_next has one, else an
// escape in its shortest form. level != 0; run 0 to 63.
void DxrPutAc(DxrBitWriter* w, int32_t run, int32_t level);
// Escape 000001, 6-bit run, then the level: an 8-bit field for -127 to 127,
// or with longForm (needed beyond that) the field 0 or 128 and a level byte,
// which covers -256 to 255.
void DxrPutEscape(DxrBitWriter* w, int32_t run, int32_t level, bool longForm);
void DxrPutEob(DxrBitWriter* w);

// A picture in 4:2:0 planes of 8-bit levels (chroma centred on 128).
struct DxrPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> y;       // width × height
  std::vector<uint8_t> cb, cr;  // chromaWidth() × chromaHeight()
  int32_t chromaWidth() const { return (width + 1) / 2; }
  int32_t chromaHeight() const { return (height + 1) / 2; }
};

// Full-range BT.601 conversion (the coefficients the colour tables invert),
// chroma averaged over 2 × 2 pixels. rgb: 3 bytes a pixel, rows stride apart.
DxrPicture DxrPictureFromRgb(const uint8_t* rgb, int32_t width, int32_t height, int32_t stride);

struct DxrEncodeOptions {
  int32_t quantiser = 99;   // header byte: 100 flat, otherwise weights × (107 − q) / 16
  bool clampOutput = true;  // flags bit 1
};

// The header's 8 bytes (width, height, quantiser, two zero bytes, flags)
// followed by stream: a payload without the chunk header.
std::vector<uint8_t> DxrMakePayload(int32_t width, int32_t height, int32_t quantiser, uint8_t flags,
                                    const std::vector<uint8_t>& stream);

// Encodes the picture (sides 1 to 32767; edges repeated out to whole
// macroblocks): forward DCT, quantisation for options.quantiser, DC
// prediction and the MPEG-1 intra codes. Returns the payload; wrap it in a
// tags::kDxr or tags::kQo2 chunk for a movie.
std::vector<uint8_t> DxrEncodeFrame(const DxrPicture& picture, const DxrEncodeOptions& options);

}  // namespace kinemor
