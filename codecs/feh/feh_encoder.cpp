// FEH encoder: intra blocks by forward DCT and the MPEG-1 run/level code,
// motion macroblocks by a whole-pixel search with per-block brightness
// corrections and a rate-weighted choice between copying and intra coding.
#include "codecs/feh/feh_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codecs/dct/dct_encoder.h"
#include "codecs/dct/mpeg1_tables.h"
#include "codecs/dct/transform.h"
#include "codecs/feh/feh_internal.h"

namespace kinemor {
namespace {

// These two limits size the runLevel table, so a run or magnitude above them must be tested before
// indexing. Such pairs are written as escapes.
constexpr int kMaxRun = 31;
constexpr int kMaxCodedLevel = 40;
// The escape code, a 10-bit level and a 6-bit run: 22 bits whatever the pair.
constexpr int kEscapeBits = 6 + 10 + 6;

struct Code {
  uint16_t bits = 0;
  uint8_t length = 0;  // 0: no ordinary code
};

struct EncoderTables {
  Code runLevel[kMaxRun + 1][kMaxCodedLevel + 1];
  Code eob, escape;
};

// Built on the first call and shared afterwards. Pairs that the MPEG-1 list lacks keep length 0,
// which sends CodeBits and PutIntra to the escape.
const EncoderTables& Tables() {
  static const EncoderTables tables = [] {
    EncoderTables t{};
    for (int n = 0; n < kMpeg1DctCoeffNextCount; ++n) {
      const Mpeg1RunLevelCode& c = kMpeg1DctCoeffNext[n];
      const Code code{c.bits, c.length};
      // The two markers are sorted out before c.run is used as an index, since they are not runs.
      if (c.run == kMpeg1Eob) {
        t.eob = code;
      } else if (c.run == kMpeg1Escape) {
        t.escape = code;
      } else {
        t.runLevel[c.run][c.level] = code;
      }
    }
    return t;
  }();
  return tables;
}

int VectorBits(int32_t v) { return v == 0 ? 1 : 6; }

// Takes -16 to 16, for vectors and corrections alike. 5 becomes 0x24 (100100) and -3 becomes 0x3D
// (111101). A value outside the range would spill into the prefix: 17 gives 0x30, the code of -16.
// VectorBits must agree with the lengths used here.
void PutVector(FehBitWriter* w, int32_t v) {
  if (v == 0) {
    w->Put(0, 1);  // '0'
  } else if (v > 0) {
    w->Put(0x20 | (v - 1), 6);  // '10' nnnn: n + 1
  } else {
    w->Put(0x30 | (v + 16), 6);  // '11' nnnn: n - 16
  }
}

// Bits 16 to 23 are taken as a signed byte, so the whole part wraps before the clamp: 10 × 65536
// gives 74, but 130 × 65536 wraps to -126 and gives 0. Zero maps to 64.
inline uint8_t PackSample(int32_t v) {
  return static_cast<uint8_t>(
      std::clamp(static_cast<int8_t>((static_cast<uint32_t>(v) >> 16) & 0xFF) + 64, 0, 127));
}

// An 8x8 block of samples, rows 8 apart.
using Block = std::array<uint8_t, 64>;

// One block as PutIntra would write it, with its exact length in bits and its squared error after
// decoding, the two figures Encode weighs against a copy.
struct IntraBlock {
  int16_t levels[64];  // by scan position; [0] the DC byte
  int32_t bits = 0;
  int64_t sse = 0;
};

// Length of one run/level pair as PutIntra writes it, the sign bit included. The two must choose
// the escape in the same cases, or the costs stop matching the stream.
int CodeBits(int run, int level) {
  const int magnitude = std::abs(level);
  if (run <= kMaxRun && magnitude <= kMaxCodedLevel) {
    const Code& c = Tables().runLevel[run][magnitude];
    if (c.length != 0) return c.length + 1;
  }
  return kEscapeBits;
}

// Quantises the block, and reconstructs it exactly as the decoder does to
// measure the error.
void CodeIntra(const Block& samples, int32_t quantiser, const int32_t* factors, IntraBlock* out) {
  const EncoderTables& t = Tables();
  // Samples about 63.5: the decoder's sample is the floor of its transform
  // output, so this centres the rounding.
  double centred[64], dct[64];
  for (int i = 0; i < 64; ++i) centred[i] = samples[i] - 63.5;
  ForwardDct8x8(centred, 8, dct);
  int32_t coef[64] = {};
  int32_t last = 0;
  for (int k = 0; k < 64; ++k) {
    const int p = ScanOrder[k];
    const double x = dct[p];
    int32_t level;
    if (k == 0) {
      // The DC byte d stands for an orthonormal DC of 4 d.
      level = std::clamp(static_cast<int32_t>(std::lround(x / 4)), -128, 127);
      // For a flat block of 100 the centred samples are 36.5, the DC is 8 × 36.5 = 292 and the
      // level 73. Then 73 × 32768 is 36.5 in 16.16, which PackSample floors to 36 and returns as
      // 100.
      coef[0] = level * factors[0];
    } else if (quantiser <= 0) {
      // Without a positive quantiser the step below would be zero or negative, so the block keeps
      // only its DC.
      level = 0;
    } else {
      const double step = DxrIntraMatrix[p] * quantiser / 16.0;
      // The limits are those of the escape's 10-bit two's-complement level; a larger level could
      // not be written.
      level = std::clamp(static_cast<int32_t>(std::lround(x / step)), -512, 511);
      // The decoder's two's-complement product.
      coef[p] =
          static_cast<int32_t>(static_cast<uint32_t>(level) * static_cast<uint32_t>(factors[p]));
      if (level != 0) last = k;
    }
    out->levels[k] = static_cast<int16_t>(level);
  }
  // The DC byte and the end of block are present in every block. Zeros after the last non-zero
  // level cost nothing, since the end of block stands for them.
  int32_t bits = 8 + t.eob.length;
  for (int k = 1, run = 0; k <= last; ++k) {
    if (out->levels[k] == 0) {
      ++run;
    } else {
      bits += CodeBits(run, out->levels[k]);
      run = 0;
    }
  }
  out->bits = bits;

  int32_t work[64];
  // Zero means that no AC level survived, as position 0 is the DC: every sample is then the DC
  // value itself.
  if (last == 0) {
    std::fill_n(work, 64, coef[0]);
  } else {
    FehInverseTransform(coef, work, 8);
  }
  int64_t sse = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t d = PackSample(work[i]) - samples[i];
    sse += d * d;
  }
  out->sse = sse;
}

void PutIntra(FehBitWriter* w, const IntraBlock& block) {
  const EncoderTables& t = Tables();
  w->Put(static_cast<uint8_t>(block.levels[0]), 8);
  // A run counts the zeros before a level, so levels 0, 0, 5 are written as run 2, level 5. Zeros
  // at the end of the block are counted but never written. The run reaches 62 at most, which fits
  // the escape's 6 bits.
  for (int k = 1, run = 0; k < 64; ++k) {
    const int level = block.levels[k];
    if (level == 0) {
      ++run;
      continue;
    }
    const int magnitude = std::abs(level);
    const Code* c =
        run <= kMaxRun && magnitude <= kMaxCodedLevel ? &t.runLevel[run][magnitude] : nullptr;
    if (c != nullptr && c->length != 0) {
      w->Put(c->bits, c->length);
      w->Put(level < 0 ? 1 : 0, 1);
    } else {
      // Escape: 10-bit two's-complement level, then the 6-bit run.
      w->Put(t.escape.bits, t.escape.length);
      w->Put(static_cast<uint32_t>(level) & 0x3FF, 10);
      w->Put(static_cast<uint32_t>(run), 6);
    }
    run = 0;
  }
  w->Put(t.eob.bits, t.eob.length);
}

// Block b (Y0 Y1 Y2 Y3 Cb Cr) of the macroblock at (x, y).
Block TakeBlock(const FehPlanes& p, int32_t x, int32_t y, int b) {
  Block block;
  const uint8_t* plane;
  int32_t stride;
  if (b < 4) {
    // Bit 0 of b selects the right half and bit 1 the lower half, so block 3 starts 8 pixels right
    // and 8 rows down. The caller keeps the whole macroblock inside the planes.
    plane = p.y.data() + static_cast<size_t>(y + (b >> 1) * 8) * p.width + x + (b & 1) * 8;
    stride = p.width;
  } else {
    stride = p.width / 2;
    plane = (b == 4 ? p.cb : p.cr).data() + static_cast<size_t>(y / 2) * stride + x / 2;
  }
  for (int r = 0; r < 8; ++r) std::memcpy(block.data() + r * 8, plane + r * stride, 8);
  return block;
}

// Luma pixel i (0 to 8) of a picture-buffer row starting at a unit.
inline int32_t LumaAt(const uint8_t* row, int i) { return row[(i >> 1) * 4 + ((i & 1) ? 2 : 3)]; }

// The reference's samples for block b as a copy would see them (before the
// correction), read by the decoder's own copy routines.
Block SourceBlock(const uint8_t* source, int32_t odd, int32_t width, int b) {
  int32_t work[8 * 16];
  Block block;
  if (b < 4) {
    // A luma pixel takes 2 bytes on average (4 bytes hold two pixels and their chroma), so 8
    // pixels are 16 bytes and a row is 2 × width bytes.
    const uint8_t* src = source + (b & 1) * 16 + (b >> 1) * 8 * 2 * width;
    FehCopyLumaBlock(src, odd, width / 2, work, 0);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) block[r * 8 + c] = PackSample(work[r * 16 + c]);
    }
  } else {
    // The odd pixel is not passed on: two neighbouring pixels share one chroma pair, so horizontal
    // vectors 2 and 3 copy the same chroma.
    FehCopyChromaBlock(source, b == 4 ? 1 : 0, width / 2, work, 0);
    for (int i = 0; i < 64; ++i) block[i] = PackSample(work[i]);
  }
  return block;
}

// A correction with the squared error left after copying with it.
struct CopyChoice {
  int32_t correction = 0;
  int64_t sse = 0;
};

// The best correction for copying src over dst: the mean difference and its
// neighbours, each limited to -16..16, judged by the clamped result.
CopyChoice BestCorrection(const Block& src, const Block& dst) {
  int32_t sum = 0;
  for (int i = 0; i < 64; ++i) sum += dst[i] - src[i];
  const int32_t mean = static_cast<int32_t>(std::lround(sum / 64.0));
  CopyChoice best;
  best.sse = INT64_MAX;
  // A difference sum of 200 gives mean 3 and the candidates 2, 3, 4 and 0. The neighbours matter
  // because clamping to 0..127 can move the best value off the mean; 0 is tried because it takes 1
  // bit instead of 6.
  for (int32_t c : {mean - 1, mean, mean + 1, 0}) {
    c = std::clamp(c, -16, 16);
    int64_t sse = 0;
    for (int i = 0; i < 64; ++i) {
      const int32_t d = std::clamp(src[i] + c, 0, 127) - dst[i];
      sse += d * d;
    }
    // At equal error the shorter code wins. The first candidate is always taken, because best
    // starts at the largest error.
    if (sse < best.sse || (sse == best.sse && VectorBits(c) < VectorBits(best.correction))) {
      best.sse = sse;
      best.correction = c;
    }
  }
  return best;
}

const uint8_t* SourceFor(const uint8_t* reference, int32_t width, int32_t height, int32_t x,
                         int32_t y, int32_t dx, int32_t dy) {
  const int64_t own = static_cast<int64_t>(y) * 2 * width + 2 * x;
  // The shift floors dx to a pair of pixels (4 bytes), and the caller passes dx & 1 on as the odd
  // pixel. For dx = -3 that is -2 pairs plus 1 pixel: -8 bytes, then one pixel right. At the top
  // and left edges the offset can be negative until it is clamped.
  const int64_t offset = own + static_cast<int64_t>(dy) * 2 * width + (dx >> 1) * 4;
  return reference + FehClampSource(offset, width, height);
}

// Luma cost of a vector: per 8x8 block, the absolute differences left after
// the block's mean difference (what a correction can remove).
int64_t LumaCost(const uint8_t* source, int32_t odd, int32_t width, const FehPlanes& p, int32_t x,
                 int32_t y, int64_t bound) {
  const int32_t rowBytes = 2 * width;
  int64_t total = 0;
  for (int b = 0; b < 4; ++b) {
    const uint8_t* src = source + (b & 1) * 16 + (b >> 1) * 8 * rowBytes;
    const uint8_t* dst =
        p.y.data() + static_cast<size_t>(y + (b >> 1) * 8) * p.width + x + (b & 1) * 8;
    int32_t diff[64];
    int32_t sum = 0;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        const int32_t d = dst[r * p.width + c] - LumaAt(src + r * rowBytes, c + odd);
        diff[r * 8 + c] = d;
        sum += d;
      }
    }
    // Rounds to the nearest with halves away from zero, for either sign: a sum of -96 gives -2.
    // The limits are those of a codable correction.
    const int32_t mean = std::clamp((sum + (sum >= 0 ? 32 : -32)) / 64, -16, 16);
    for (int i = 0; i < 64; ++i) total += std::abs(diff[i] - mean);
    // The total only grows, so a vector that has reached the bound has already lost. The value
    // returned is then partial and good only for that comparison.
    if (total >= bound) return total;
  }
  return total;
}

}  // namespace

FehPlanes FehPlanesFromRgb(const uint8_t* rgb, int32_t width, int32_t height, int32_t stride) {
  FehPlanes p;
  // Odd sizes are refused because each chroma sample covers 2x2 pixels. The caller gets
  // default-constructed planes.
  if (rgb == nullptr || width <= 0 || height <= 0 || (width & 1) || (height & 1)) return p;
  p.width = width;
  p.height = height;
  p.y.resize(static_cast<size_t>(width) * height);
  p.cb.resize(static_cast<size_t>(width / 2) * (height / 2));
  p.cr.resize(p.cb.size());
  auto sample = [](double v) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 127));
  };
  for (int32_t cy = 0; cy < height / 2; ++cy) {
    for (int32_t cx = 0; cx < width / 2; ++cx) {
      double cbSum = 0, crSum = 0;
      for (int j = 0; j < 4; ++j) {
        const int32_t px = 2 * cx + (j & 1), py = 2 * cy + (j >> 1);
        const uint8_t* c = rgb + static_cast<size_t>(py) * stride + 3 * px;
        const YCbCr ycc = RgbToYCbCr(c[0], c[1], c[2]);
        // Two display levels make one luma step: a y of 201 gives 108.
        p.y[static_cast<size_t>(py) * width + px] = sample((ycc.y + 15) / 2);
        cbSum += ycc.cb;
        crSum += ycc.cr;
      }
      // Chroma counts at two display levels per sample step, around 63.5.
      p.cb[static_cast<size_t>(cy) * (width / 2) + cx] = sample(cbSum / 8 + 63.5);
      p.cr[static_cast<size_t>(cy) * (width / 2) + cx] = sample(crSum / 8 + 63.5);
    }
  }
  return p;
}

std::vector<uint8_t> FehPackPlanes(const FehPlanes& p) {
  // Rows take 2 × width bytes, so the picture fills the first half of the buffer and the rest
  // stays zero. The size equals that of the encoder's own buffers.
  std::vector<uint8_t> buffer(static_cast<size_t>(p.width) * p.height * 4, 0);
  const int32_t half = p.width / 2;
  for (int32_t r = 0; r < p.height; ++r) {
    uint8_t* row = buffer.data() + static_cast<size_t>(r) * 2 * p.width;
    const uint8_t* y = p.y.data() + static_cast<size_t>(r) * p.width;
    const size_t chroma = static_cast<size_t>(r / 2) * half;
    for (int32_t k = 0; k < half; ++k) {
      // Each group of four bytes is Cr, Cb, the odd pixel, the even pixel, the order LumaAt relies
      // on. Every chroma row is stored twice, once for each of its two luma rows.
      row[4 * k + 0] = p.cr[chroma + k];
      row[4 * k + 1] = p.cb[chroma + k];
      row[4 * k + 2] = y[2 * k + 1];
      row[4 * k + 3] = y[2 * k];
    }
  }
  return buffer;
}

// Collects bits most significant first and stores each full 16-bit word low byte first, as
// FehBitReader takes them. The count must stay below 32 for the mask's shift; fewer than 16 bits
// are left pending between calls.
void FehBitWriter::Put(uint32_t bits, int count) {
  if (count <= 0) return;
  pending_ = pending_ << count | (bits & ((1u << count) - 1));
  pendingBits_ += count;
  total_ += count;
  while (pendingBits_ >= 16) {
    const uint32_t word = static_cast<uint32_t>(pending_ >> (pendingBits_ - 16)) & 0xFFFF;
    bytes_.push_back(static_cast<uint8_t>(word));
    bytes_.push_back(static_cast<uint8_t>(word >> 8));
    pendingBits_ -= 16;
  }
  pending_ &= (uint64_t{1} << pendingBits_) - 1;
}

// Pads the last word with zeros below the pending bits: a lone 101 becomes 0xA000, stored as 00
// A0. The writer itself is unchanged, so more bits can still be put.
std::vector<uint8_t> FehBitWriter::Finish() const {
  std::vector<uint8_t> out = bytes_;
  if (pendingBits_ > 0) {
    const uint32_t word = static_cast<uint32_t>(pending_ << (16 - pendingBits_)) & 0xFFFF;
    out.push_back(static_cast<uint8_t>(word));
    out.push_back(static_cast<uint8_t>(word >> 8));
  }
  return out;
}

std::vector<uint8_t> FehMakePayload(int32_t width, int32_t height, int32_t quantiser,
                                    const FehBitWriter& bits) {
  // Sizes are little-endian 16-bit at bytes 8 and 10 and the quantiser is byte 13; the other
  // header bytes stay zero.
  std::vector<uint8_t> payload(kFehHeaderBytes, 0);
  payload[8] = static_cast<uint8_t>(width);
  payload[9] = static_cast<uint8_t>(width >> 8);
  payload[10] = static_cast<uint8_t>(height);
  payload[11] = static_cast<uint8_t>(height >> 8);
  payload[13] = static_cast<uint8_t>(quantiser);
  const std::vector<uint8_t> stream = bits.Finish();
  payload.insert(payload.end(), stream.begin(), stream.end());
  return payload;
}

FehEncoder::FehEncoder(const FehEncoderOptions& options) : options_(options) {
  // A quantiser of at least 1 keeps the step in CodeIntra above zero, and a range of at most 16
  // keeps every vector within what PutVector can code.
  options_.quantiser = std::clamp(options_.quantiser, 1, 127);
  options_.searchRange = std::clamp(options_.searchRange, 0, 16);
}

FehEncoder& FehEncoder::operator=(const FehEncoder& other) {
  if (this == &other) return *this;
  options_ = other.options_;
  width_ = other.width_;
  height_ = other.height_;
  reference_ = other.reference_;
  current_ = other.current_;
  extra_ = other.extra_;
  // decoded_ points into the object's own buffers, so it is set to the matching member here; a
  // plain copy would point into the other encoder.
  decoded_ = other.decoded_ == &other.extra_ ? &extra_ : &reference_;
  stats_ = other.stats_;
  return *this;
}

// Applies from the next frame on; the reference picture is kept.
void FehEncoder::SetQuantiser(int32_t quantiser) {
  options_.quantiser = std::clamp(quantiser, 1, 127);
}

std::vector<uint8_t> FehEncoder::EncodeKey(const FehPlanes& picture) {
  return Encode(picture, FRAME_FEH_KEY);
}
std::vector<uint8_t> FehEncoder::EncodeMotion(const FehPlanes& picture) {
  return Encode(picture, FRAME_FEH_MOTION);
}
// Predicts from the reference like a motion frame but leaves it in place, so the next motion frame
// predicts from the same older picture.
std::vector<uint8_t> FehEncoder::EncodeNotKept(const FehPlanes& picture) {
  return Encode(picture, FRAME_FEH_NOT_KEPT);
}

// Codes each macroblock by the cheapest of its choices, then decodes the finished payload to get
// the picture that later frames predict from. Unusable planes give an empty result and leave the
// encoder's state as it was.
std::vector<uint8_t> FehEncoder::Encode(const FehPlanes& p, int32_t frameType) {
  const int32_t w = p.width, h = p.height;
  if (w <= 0 || h <= 0 || (w & 15) || (h & 15) || w > kFehMaxDimension || h > kFehMaxDimension ||
      static_cast<int64_t>(w) * h > kFehMaxPixels || p.y.size() < static_cast<size_t>(w) * h ||
      p.cb.size() < static_cast<size_t>(w / 2) * (h / 2) || p.cr.size() < p.cb.size()) {
    return {};
  }
  if (w != width_ || h != height_) {
    // As the decoder does: new zero-filled buffers for a new size.
    width_ = w;
    height_ = h;
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    reference_.assign(bytes, 0);
    current_.assign(bytes, 0);
    extra_.assign(bytes, 0);
  }

  const int32_t q = options_.quantiser;
  int32_t factors[64];
  // At q = 1 the floor of 0.5 applies; at q = 8 a bit is worth 16.
  FehComputeFactors(q, factors);
  // Squared error worth one bit; grows with the quantiser step.
  const double lambda = std::max(0.5, 0.25 * q * q);
  const bool motion = frameType != FRAME_FEH_KEY;
  const int32_t range = options_.searchRange;

  FehBitWriter bits;
  for (int32_t y = 0; y < h; y += 16) {
    for (int32_t x = 0; x < w; x += 16) {
      Block target[6];
      IntraBlock intra[6];
      double intraCost = 0;
      for (int b = 0; b < 6; ++b) {
        target[b] = TakeBlock(p, x, y, b);
        CodeIntra(target[b], q, factors, &intra[b]);
        intraCost += intra[b].sse + lambda * intra[b].bits;
      }
      if (!motion) {
        for (int b = 0; b < 6; ++b) PutIntra(&bits, intra[b]);
        stats_.intraBlocks += 6;
        continue;
      }

      // Whole-pixel search; ties go to the shorter vector.
      int32_t bestDx = 0, bestDy = 0;
      int64_t best = INT64_MAX;
      for (int32_t dy = -range; dy <= range; ++dy) {
        for (int32_t dx = -range; dx <= range; ++dx) {
          const int32_t penalty = 4 * (VectorBits(dx) + VectorBits(dy));
          // The cost cannot fall below its penalty, so skipping here loses no better vector. It
          // also keeps the bound passed to LumaCost positive.
          if (best != INT64_MAX && penalty >= best) continue;
          const uint8_t* src = SourceFor(reference_.data(), w, h, x, y, dx, dy);
          const int64_t cost = LumaCost(src, dx & 1, w, p, x, y, best - penalty) + penalty;
          if (cost < best) {
            best = cost;
            bestDx = dx;
            bestDy = dy;
          }
        }
      }

      const uint8_t* source = SourceFor(reference_.data(), w, h, x, y, bestDx, bestDy);
      uint32_t copied = 0;
      CopyChoice copies[6];
      double mixedCost = lambda * (VectorBits(bestDx) + VectorBits(bestDy));
      for (int b = 0; b < 6; ++b) {
        copies[b] = BestCorrection(SourceBlock(source, bestDx & 1, w, b), target[b]);
        const double copyCost = copies[b].sse + lambda * VectorBits(copies[b].correction);
        const double ownCost = intra[b].sse + lambda * intra[b].bits;
        // Each block decides for itself, and a tie goes to the copy.
        if (copyCost <= ownCost) {
          copied |= 1u << b;
          mixedCost += copyCost;
        } else {
          mixedCost += ownCost;
        }
      }
      // The prefix costs 1 bit when all six blocks are copied, otherwise 2 bits and 6 flags.
      mixedCost += lambda * (copied == 0x3F ? 1 : 8);

      // The 2 bits are the '00' prefix. With no block copied, the mixed form costs at least 10
      // bits more than the intra blocks alone, so intra wins and the flags written below are never
      // all zero.
      if (intraCost + 2 * lambda <= mixedCost) {
        bits.Put(0, 2);  // '00': intra macroblock
        for (int b = 0; b < 6; ++b) PutIntra(&bits, intra[b]);
        stats_.intraBlocks += 6;
        continue;
      }
      if (copied == 0x3F) {
        bits.Put(1, 1);  // '1': all copied
      } else {
        bits.Put(1, 2);       // '01'
        bits.Put(copied, 6);  // flags Cr, Cb, Y3, Y2, Y1, Y0
      }
      // Both vector parts come before the blocks, and each block then carries either its
      // correction or its intra code, in the order of the flags from bit 0 up.
      PutVector(&bits, bestDx);
      PutVector(&bits, bestDy);
      if (bestDx != 0 || bestDy != 0) ++stats_.movedMacroblocks;
      for (int b = 0; b < 6; ++b) {
        if ((copied >> b) & 1) {
          PutVector(&bits, copies[b].correction);
          ++stats_.copiedBlocks;
          if (copies[b].correction != 0) ++stats_.correctedBlocks;
        } else {
          PutIntra(&bits, intra[b]);
          ++stats_.intraBlocks;
        }
      }
    }
  }

  std::vector<uint8_t> payload = FehMakePayload(w, h, q, bits);
  // Decode the payload as the decoder will, so the next reference is exact.
  std::vector<uint8_t>& target = frameType == FRAME_FEH_NOT_KEPT ? extra_ : current_;
  // Source and target are separate buffers, because vectors may point at parts of the old picture
  // that the new one would already have overwritten.
  FehPicture pic;
  pic.reference = reference_.data();
  pic.target = target.data();
  pic.width = w;
  pic.height = h;
  FehDecodePicture(payload.data() + kFehHeaderBytes,
                   static_cast<int32_t>(payload.size()) - kFehHeaderBytes, q, pic, motion);
  if (frameType == FRAME_FEH_NOT_KEPT) {
    decoded_ = &extra_;
  } else {
    // The picture just decoded becomes the reference, and the old reference's buffer is reused as
    // the next target. This must follow the decoding, which still reads the old reference.
    reference_.swap(current_);
    decoded_ = &reference_;
  }
  return payload;
}

}  // namespace kinemor
