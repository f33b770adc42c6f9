// DXR encoder: colour conversion, forward DCT, quantisation and the MPEG-1
// intra codes of each macroblock.
#include "codecs/dxr/dxr_encoder.h"

#include <algorithm>
#include <cmath>

#include "codecs/dct/dct_encoder.h"
#include "codecs/dct/mpeg1_tables.h"
#include "codecs/dct/transform.h"

namespace kinemor {
namespace {

// Index into kMpeg1DctCoeffNext of the code for (run, level), or -1.
struct RunLevelIndex {
  // Runs 0 to 31 by level magnitudes 0 to 40; DxrPutAc checks both limits before it indexes, and
  // the sign is sent apart from the code.
  int16_t index[32][41];
  RunLevelIndex() {
    for (auto& row : index) std::fill(std::begin(row), std::end(row), int16_t{-1});
    for (int i = 0; i < kMpeg1DctCoeffNextCount; ++i) {
      const Mpeg1RunLevelCode& c = kMpeg1DctCoeffNext[i];
      // An entry with a negative run would index before the array, so it is left out; pairs
      // without a code keep the -1 set above.
      if (c.run >= 0) index[c.run][c.level] = static_cast<int16_t>(i);
    }
  }
};

const RunLevelIndex& Codes() {
  static const RunLevelIndex codes;
  return codes;
}

// One plane with its edges repeated outward.
struct Plane {
  const uint8_t* data;
  int32_t width, height;
  double At(int32_t x, int32_t y) const {
    // Blocks reach past the picture when a side is not a multiple of 16: with width 20, columns 20
    // to 31 all read column 19. Both sides must be at least 1.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return data[static_cast<size_t>(y) * width + x];
  }
};

class FrameEncoder {
 public:
  explicit FrameEncoder(int32_t quantiser) {
    // The payload header keeps only the low byte of the quantiser, so the steps are derived from
    // that same byte.
    const int32_t q = quantiser & 0xFF;
    for (int i = 0; i < 64; ++i) {
      // For q = 99 the factor is 8 / 16, so each step is half its matrix weight; 100 bypasses the
      // matrix.
      step_[i] = q == 100 ? 8.0 : DxrIntraMatrix[i] * (107.0 - q) / 16.0;
    }
  }

  // Codes the block at (x0, y0) of plane against the component's predictor.
  void Block(const Plane& plane, int32_t x0, int32_t y0, bool luma, int32_t* predictor) {
    double pixels[8][8];
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) pixels[y][x] = plane.At(x0 + x, y0 + y);
    }
    double coef[64];
    ForwardDct8x8(&pixels[0][0], 8, coef);

    // The DC coefficient is 8 × the mean level; the predictor holds levels.
    const int32_t dc = std::clamp(static_cast<int32_t>(std::lround(coef[0] / 8)), 0, 255);
    // The predictor then takes the rounded level, not the exact mean: the decoder sums these same
    // differentials, so rounding errors do not build up from block to block.
    DxrPutDcDifferential(&bits_, luma, dc - *predictor);
    *predictor = dc;

    // Counts the zeros since the last coded coefficient in scan order. Zeros after the last
    // nonzero level are never sent; the end of block stands for them.
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      const int index = ScanOrder[k];
      // q = 107 makes every AC multiplier 0; nothing to send.
      const long level = step_[index] == 0 ? 0 : std::lround(coef[index] / step_[index]);
      if (level == 0) {
        ++run;
        continue;
      }
      DxrPutAc(&bits_, run, static_cast<int32_t>(std::clamp(level, -255L, 255L)));
      run = 0;
    }
    DxrPutEob(&bits_);
  }

  DxrBitWriter& bits() { return bits_; }

 private:
  double step_[64];
  DxrBitWriter bits_;
};

}  // namespace

void DxrBitWriter::Put(uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    // Bits enter from the right, so after 32 of them the first one written is at bit 31, where the
    // decoder looks first.
    current_ = current_ << 1 | ((bits >> i) & 1);
    if (++used_ == 32) {
      words_.push_back(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  bitCount_ += count;
}

std::vector<uint8_t> DxrBitWriter::Finish() const {
  // Works on a copy, so the writer's own state is unchanged and more bits can still be put
  // afterwards.
  std::vector<uint32_t> words = words_;
  // Moves a partial word's bits to the top: 5 used bits shift up by 27. The test also avoids a
  // shift by 32, which is undefined.
  if (used_ > 0) words.push_back(current_ << (32 - used_));
  std::vector<uint8_t> bytes;
  bytes.reserve(words.size() * 4);
  for (uint32_t word : words) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
  }
  return bytes;
}

void DxrPutDcDifferential(DxrBitWriter* w, bool luma, int32_t d) {
  d = std::clamp(d, -255, 255);
  int size = 0;
  // The size is the bit length of the magnitude. For d = -5, m runs 5, 2, 1, giving size 3, and
  // the bits sent are -5 + 8 - 1 = 2 (010). The decoder sees 2 < 4 and gets 2 - 7 = -5.
  for (int32_t m = d < 0 ? -d : d; m != 0; m >>= 1) ++size;
  const Mpeg1DcSizeCode& code = (luma ? kMpeg1DcSizeLuma : kMpeg1DcSizeChroma)[size];
  w->Put(code.bits, code.length);
  // Negative differentials are sent as d + 2^size − 1 (leading bit 0).
  if (size > 0) w->Put(static_cast<uint32_t>(d < 0 ? d + (1 << size) - 1 : d), size);
}

void DxrPutAc(DxrBitWriter* w, int32_t run, int32_t level) {
  const int32_t magnitude = level < 0 ? -level : level;
  // These limits keep the lookup inside the index table; larger values go straight to the escape.
  if (run < 32 && magnitude <= 40) {
    const int16_t i = Codes().index[run][magnitude];
    if (i >= 0) {
      w->Put(kMpeg1DctCoeffNext[i].bits, kMpeg1DctCoeffNext[i].length);
      w->Put(level < 0 ? 1 : 0, 1);
      return;
    }
  }
  // Magnitude 127 still fits the 20-bit escape; 128 needs the 28-bit one, because the field value
  // 128 marks a negative long form.
  DxrPutEscape(w, run, level, magnitude > 127);
}

void DxrPutEscape(DxrBitWriter* w, int32_t run, int32_t level, bool longForm) {
  w->Put(0x01, 6);  // 000001
  w->Put(static_cast<uint32_t>(run) & 63, 6);
  // Level 0 takes the long form even when longForm is false, since a field of 0 tells the decoder
  // that a second byte follows.
  if (!longForm && level >= -127 && level <= 127 && level != 0) {
    w->Put(static_cast<uint32_t>(level) & 0xFF, 8);
  } else if (level >= 0) {
    w->Put(0x00, 8);
    w->Put(static_cast<uint32_t>(std::min(level, 255)), 8);
  } else {
    w->Put(0x80, 8);  // the level byte minus 256
    // For example, -200 is sent as 56, which the decoder turns back with 56 - 256. Levels below
    // -256 are held at -256.
    w->Put(static_cast<uint32_t>(std::max(level, -256) + 256), 8);
  }
}

void DxrPutEob(DxrBitWriter* w) { w->Put(0x2, 2); }  // 10

DxrPicture DxrPictureFromRgb(const uint8_t* rgb, int32_t width, int32_t height, int32_t stride) {
  DxrPicture p;
  p.width = width;
  p.height = height;
  p.y.resize(static_cast<size_t>(width) * height);
  // Chroma stays unrounded at full resolution until it is averaged, so each output sample is
  // rounded only once.
  std::vector<double> cbFull(p.y.size()), crFull(p.y.size());
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* px = rgb + static_cast<size_t>(y) * stride + 3 * x;
      const double r = px[0], g = px[1], b = px[2];
      const YCbCr c = RgbToYCbCr(r, g, b);
      const size_t i = static_cast<size_t>(y) * width + x;
      p.y[i] = static_cast<uint8_t>(std::clamp(std::lround(c.y), 0L, 255L));
      cbFull[i] = 128 + c.cb;
      crFull[i] = 128 + c.cr;
    }
  }
  const int32_t cw = p.chromaWidth(), ch = p.chromaHeight();
  p.cb.resize(static_cast<size_t>(cw) * ch);
  p.cr.resize(p.cb.size());
  for (int32_t y = 0; y < ch; ++y) {
    for (int32_t x = 0; x < cw; ++x) {
      double sb = 0, sr = 0;
      int n = 0;
      for (int32_t dy = 0; dy < 2; ++dy) {
        for (int32_t dx = 0; dx < 2; ++dx) {
          const int32_t fx = 2 * x + dx, fy = 2 * y + dy;
          // An odd side leaves the last chroma sample with fewer pixels: with width 5, x = 2
          // covers column 4 but not 5. Column 2x and row 2y are always inside, so n is at least 1.
          if (fx >= width || fy >= height) continue;
          sb += cbFull[static_cast<size_t>(fy) * width + fx];
          sr += crFull[static_cast<size_t>(fy) * width + fx];
          ++n;
        }
      }
      const size_t i = static_cast<size_t>(y) * cw + x;
      p.cb[i] = static_cast<uint8_t>(std::clamp(std::lround(sb / n), 0L, 255L));
      p.cr[i] = static_cast<uint8_t>(std::clamp(std::lround(sr / n), 0L, 255L));
    }
  }
  return p;
}

std::vector<uint8_t> DxrMakePayload(int32_t width, int32_t height, int32_t quantiser, uint8_t flags,
                                    const std::vector<uint8_t>& stream) {
  // The vector starts zeroed, which leaves bytes 5 and 6 at 0. The sides are stored low byte
  // first, so 640 becomes 0x80, 0x02.
  std::vector<uint8_t> payload(8 + stream.size());
  payload[0] = static_cast<uint8_t>(width);
  payload[1] = static_cast<uint8_t>(width >> 8);
  payload[2] = static_cast<uint8_t>(height);
  payload[3] = static_cast<uint8_t>(height >> 8);
  payload[4] = static_cast<uint8_t>(quantiser);
  payload[7] = flags;  // bytes 5 and 6 are not read
  std::copy(stream.begin(), stream.end(), payload.begin() + 8);
  return payload;
}

std::vector<uint8_t> DxrEncodeFrame(const DxrPicture& picture, const DxrEncodeOptions& options) {
  FrameEncoder encoder(options.quantiser);
  const Plane y{picture.y.data(), picture.width, picture.height};
  const Plane cb{picture.cb.data(), picture.chromaWidth(), picture.chromaHeight()};
  const Plane cr{picture.cr.data(), picture.chromaWidth(), picture.chromaHeight()};
  // The predictors run on through the whole frame, across macroblock rows, and start at 0 as the
  // decoder's do.
  int32_t predictor[3] = {0, 0, 0};  // Y, Cb, Cr, in levels
  for (int32_t my = 0; my < picture.height; my += 16) {
    for (int32_t mx = 0; mx < picture.width; mx += 16) {
      // The order of the six blocks is part of the format: the decoder reads four luma blocks,
      // left to right and top to bottom, then Cb and Cr. The luma blocks share one predictor, so
      // reordering them would also change the differentials.
      encoder.Block(y, mx, my, true, &predictor[0]);
      encoder.Block(y, mx + 8, my, true, &predictor[0]);
      encoder.Block(y, mx, my + 8, true, &predictor[0]);
      encoder.Block(y, mx + 8, my + 8, true, &predictor[0]);
      // Chroma has half the resolution, so one 8 × 8 block at half the position covers the whole
      // 16 × 16 macroblock.
      encoder.Block(cb, mx / 2, my / 2, false, &predictor[1]);
      encoder.Block(cr, mx / 2, my / 2, false, &predictor[2]);
    }
  }
  const uint8_t flags = options.clampOutput ? 0x02 : 0x00;
  return DxrMakePayload(picture.width, picture.height, options.quantiser, flags,
                        encoder.bits().Finish());
}

}  // namespace kinemor
