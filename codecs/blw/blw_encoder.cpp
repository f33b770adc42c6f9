// BLW encoder: colour conversion, forward DCT, quantisation and record coding.
#include "codecs/blw/blw_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codecs/blw/blw_internal.h"
#include "codecs/dct/dct_encoder.h"
#include "codecs/dct/transform.h"

namespace kinemor {

void BlwBitWriter::Put(uint32_t bits, int count) {
  if (count <= 0) return;
  current_ |= (bits & ((1u << count) - 1)) << used_;
  used_ += count;
  bitCount_ += count;
  while (used_ >= 8) {
    bytes_.push_back(static_cast<uint8_t>(current_));
    current_ >>= 8;
    used_ -= 8;
  }
}

std::vector<uint8_t> BlwBitWriter::Finish() const {
  std::vector<uint8_t> out = bytes_;
  if (used_ > 0) out.push_back(static_cast<uint8_t>(current_));
  return out;
}

// Codes as they stand in the low bits of the reader's word (bit 0 first).
void BlwPutRun(BlwBitWriter* w, int32_t r) { w->Put(static_cast<uint32_t>(r) << 2 | 1, 8); }
void BlwPutSixBitLevel(BlwBitWriter* w, int32_t l) {
  w->Put((static_cast<uint32_t>(l) & 63) << 2 | 3, 8);
}
void BlwPutEscape(BlwBitWriter* w, int32_t level) {
  w->Put(0xFF, 8);
  w->Put(static_cast<uint32_t>(level) & 0xFF, 8);
}

void BlwPutZeros(BlwBitWriter* w, int32_t n) {
  if (n >= 5) {
    BlwPutRun(w, n);  // 8 bits beat three or more 3-bit codes
    return;
  }
  for (; n >= 2; n -= 2) w->Put(4, 3);  // two zeros: 100
  if (n == 1) w->Put(0, 3);             // one zero: 000
}

void BlwPutLevel(BlwBitWriter* w, int32_t level) {
  if (level == 1) {
    w->Put(2, 3);  // 010
  } else if (level == -1) {
    w->Put(6, 3);  // 110
  } else if (level >= -32 && level <= 31) {
    BlwPutSixBitLevel(w, level);
  } else {
    BlwPutEscape(w, level);
  }
}

void BlwPutBlock(BlwBitWriter* w, const int32_t* levels) {
  w->Put(static_cast<uint32_t>(levels[0]) & 0xFF, 8);
  int32_t zeros = 0;
  for (int k = 1; k < 64; ++k) {
    if (levels[k] == 0) {
      ++zeros;
      continue;
    }
    if (zeros > 0) BlwPutZeros(w, zeros);
    zeros = 0;
    BlwPutLevel(w, levels[k]);
  }
  if (zeros > 0) BlwPutZeros(w, zeros);
}

std::vector<uint8_t> BlwMakePayload(int32_t width, int32_t height, int32_t quantiser,
                                    const std::vector<uint8_t>& records) {
  std::vector<uint8_t> out;
  out.reserve(kBlwHeaderBytes + records.size());
  for (int32_t v : {width, width >> 8, height, height >> 8, quantiser, 0, 0, 0}) {
    out.push_back(static_cast<uint8_t>(v));
  }
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

namespace {

// Planes of signed levels (luma and chroma centred on 0), padded to whole
// macroblocks by repeating the edge pixels.
struct Planes {
  int32_t mbColumns, mbRows;
  int32_t lumaStride;  // mbColumns * 16
  std::vector<double> y, cb, cr;
};

Planes MakePlanes(const uint8_t* rgb, int32_t width, int32_t height, int32_t stride) {
  Planes p;
  p.mbColumns = (width + 15) / 16;
  p.mbRows = (height + 15) / 16;
  p.lumaStride = p.mbColumns * 16;
  const int32_t lumaRows = p.mbRows * 16;
  const int32_t chromaStride = p.lumaStride / 2;
  p.y.resize(static_cast<size_t>(p.lumaStride) * lumaRows);
  p.cb.assign(static_cast<size_t>(chromaStride) * lumaRows / 2, 0.0);
  p.cr.assign(p.cb.size(), 0.0);
  for (int32_t row = 0; row < lumaRows; ++row) {
    const uint8_t* src = rgb + static_cast<size_t>(std::min(row, height - 1)) * stride;
    for (int32_t col = 0; col < p.lumaStride; ++col) {
      const uint8_t* px = src + 3 * std::min(col, width - 1);
      const YCbCr ycc = RgbToYCbCr(px[0], px[1], px[2]);
      p.y[static_cast<size_t>(row) * p.lumaStride + col] = ycc.y - 128;
      const size_t c = static_cast<size_t>(row / 2) * chromaStride + col / 2;
      p.cb[c] += 0.25 * ycc.cb;
      p.cr[c] += 0.25 * ycc.cr;
    }
  }
  return p;
}

struct Quantiser {
  int32_t q;
  int32_t weight[64];  // a + ((r + c) * step) / 14
  int32_t table[64];   // as the decoder builds it
};

inline int32_t Product(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The decoder's reconstruction of one block: samples of 65536 times a level.
void Reconstruct(const int32_t* levels, const Quantiser& qt, int32_t* samples, int stride) {
  int32_t coef[64];
  for (int i = 0; i < 64; ++i) coef[i] = Product(levels[i], qt.table[i]);
  IdctBlock(coef, samples, stride, false);
}

// Quantised levels (CoefBlock layout) of one block, with scan positions past
// lastScan dropped and the levels nudged until no reconstructed sample falls
// outside the decoder's 7-bit index range (levels -128 to 127), where it
// would wrap round.
void QuantiseBlock(const double* dct, const Quantiser& qt, int lastScan, int32_t* levels) {
  for (int i = 0; i < 64; ++i) {
    const int32_t w = qt.weight[i];
    levels[i] = w == 0 ? 0 : static_cast<int32_t>(std::clamp(std::lround(dct[i] / w), -128L, 127L));
  }
  for (int k = lastScan + 1; k < 64; ++k) levels[ScanOrder[k]] = 0;

  for (int guard = 0; guard < 512; ++guard) {
    int32_t out[64];
    Reconstruct(levels, qt, out, 8);
    bool high = false, low = false;
    for (int32_t s : out) {
      high |= (s >> 17) > 63;
      low |= (s >> 17) < -64;
    }
    if (!high && !low) return;
    // Move the DC against a one-sided overshoot; otherwise drop the highest
    // AC term.
    const int32_t dc = levels[0] + (qt.weight[0] > 0 ? 1 : -1) * (high ? -1 : 1);
    if (high != low && qt.weight[0] != 0 && dc >= -128 && dc <= 127) {
      levels[0] = dc;
      continue;
    }
    int k = 63;
    while (k > 0 && levels[ScanOrder[k]] == 0) --k;
    if (k == 0) return;
    levels[ScanOrder[k]] = 0;
  }
}

// ---- the channel range the decoder's tables can add up --------------------

// The colour tables add luma and chroma contributions without clamping; a
// channel beyond 0..255 carries into its neighbour. Entries of the 15- and
// 16-bit tables are rounded one by one, so there the sums need some room
// at both ends.

int32_t Rnd16(int64_t x) { return static_cast<int32_t>((x + 32768) >> 16); }

// The odd level a 7-bit index stands for.
int32_t IndexLevel(uint32_t index) {
  return 2 * (index < 64 ? static_cast<int32_t>(index) : static_cast<int32_t>(index) - 128) + 1;
}

struct Chroma {
  int32_t r, g, b;  // contributions to the channels, as the tables hold them
};

Chroma ChromaOf(uint32_t cbIndex, uint32_t crIndex) {
  const int64_t u = IndexLevel(cbIndex), v = IndexLevel(crIndex);
  return {Rnd16(91881 * v), Rnd16(-22550 * u) + Rnd16(-46799 * v), Rnd16(116129 * u)};
}

bool PixelInRange(uint32_t yIndex, const Chroma& c, int32_t margin) {
  const int32_t y = IndexLevel(yIndex) + 128;
  for (int32_t ch : {y + c.r, y + c.g, y + c.b}) {
    if (ch < margin || ch > 255 - margin) return false;
  }
  return true;
}

inline uint32_t SampleIndex(int32_t s) { return (static_cast<uint32_t>(s) >> 17) & 127; }

// Levels of one macroblock, row-major: luma 16 x 16, chroma 8 x 8.
struct MacroblockLevels {
  double y[256], cb[64], cr[64];
};

MacroblockLevels Gather(const Planes& p, int32_t x, int32_t y) {
  MacroblockLevels m;
  const int32_t chromaStride = p.lumaStride / 2;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c)
      m.y[16 * r + c] = p.y[static_cast<size_t>(y + r) * p.lumaStride + x + c];
  }
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const size_t i = static_cast<size_t>(y / 2 + r) * chromaStride + x / 2 + c;
      m.cb[8 * r + c] = p.cb[i];
      m.cr[8 * r + c] = p.cr[i];
    }
  }
  return m;
}

// Scales chroma and luma towards neutral grey, then clamps every luma level
// into the range that keeps its pixel's three channels (with its 2 x 2
// chroma) inside [margin, 255 - margin]. That range is never empty for
// chroma averaged from pixels inside it, since the set is convex.
MacroblockLevels Prepare(const MacroblockLevels& in, double margin, double chromaScale,
                         double lumaScale) {
  MacroblockLevels m;
  for (int i = 0; i < 64; ++i) {
    m.cb[i] = in.cb[i] * chromaScale;
    m.cr[i] = in.cr[i] * chromaScale;
  }
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      const double cb = m.cb[8 * (r / 2) + c / 2], cr = m.cr[8 * (r / 2) + c / 2];
      // Channel offsets from luma: R = Y + 1.402 Cr, G = Y - 0.344 Cb - 0.714 Cr, B = Y + 1.772 Cb.
      const double offsets[3] = {1.402 * cr, -0.344136 * cb - 0.714136 * cr, 1.772 * cb};
      double lo = -1e9, hi = 1e9;
      for (double o : offsets) {
        lo = std::max(lo, margin - 128 - o);
        hi = std::min(hi, 127 - margin - o);
      }
      const double v = in.y[16 * r + c] * lumaScale;
      m.y[16 * r + c] = lo <= hi ? std::clamp(v, lo, hi) : (lo + hi) / 2;
    }
  }
  return m;
}

// A DCT macroblock record's data, and whether the decoder's pixels stay in
// the channel range.
struct DctRecord {
  std::vector<uint8_t> data;
  bool inRange;
  // Per pixel (row-major 16 x 16): how far the decoded channels reach above
  // 255 - margin (over) and below margin (under); 0 when inside.
  int32_t over[256], under[256];
};

DctRecord EncodeDct(const MacroblockLevels& m, const Quantiser& qt, int32_t margin) {
  double dct[6][64];
  for (int b = 0; b < 4; ++b) ForwardDct8x8(m.y + 16 * 8 * (b / 2) + 8 * (b % 2), 16, dct[b]);
  ForwardDct8x8(m.cb, 8, dct[4]);
  ForwardDct8x8(m.cr, 8, dct[5]);

  // Drop high frequencies until the six blocks fit one record.
  DctRecord out;
  int32_t levels[6][64];
  for (int lastScan = 63;; lastScan = lastScan > 8 ? lastScan - 4 : lastScan - 1) {
    BlwBitWriter w;
    for (int b = 0; b < 6; ++b) {
      int32_t scan[64];
      QuantiseBlock(dct[b], qt, lastScan, levels[b]);
      for (int k = 0; k < 64; ++k) scan[k] = levels[b][ScanOrder[k]];
      BlwPutBlock(&w, scan);
    }
    out.data = w.Finish();
    // A DC-only macroblock takes 12 bytes, so lastScan 0 always fits.
    if (static_cast<int32_t>(out.data.size()) <= kBlwMaxRecordBytes || lastScan == 0) break;
  }
  // Sizes below 13 would mean a flat or skipped macroblock: pad.
  if (out.data.size() < static_cast<size_t>(kBlwMinDctBytes)) out.data.resize(kBlwMinDctBytes, 0);

  int32_t samples[kMacroblockSamples];
  const int32_t offset[6] = {0, 8, 128, 136, kSamplesCb, kSamplesCr};
  for (int b = 0; b < 6; ++b) Reconstruct(levels[b], qt, samples + offset[b], b < 4 ? 16 : 8);
  out.inRange = true;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      const int j = 8 * (r / 2) + c / 2;
      const Chroma chroma =
          ChromaOf(SampleIndex(samples[kSamplesCb + j]), SampleIndex(samples[kSamplesCr + j]));
      const int32_t y = IndexLevel(SampleIndex(samples[16 * r + c])) + 128;
      int32_t over = 0, under = 0;
      for (int32_t ch : {y + chroma.r, y + chroma.g, y + chroma.b}) {
        over = std::max(over, ch - (255 - margin));
        under = std::max(under, margin - ch);
      }
      out.over[16 * r + c] = over;
      out.under[16 * r + c] = under;
      if (over > 0 || under > 0) out.inRange = false;
    }
  }
  return out;
}

// Decoded index of a flat-fill byte, as the decoder computes it.
uint32_t FlatIndex(int32_t byte, int32_t dcMultiplier) {
  const int64_t scaled = (static_cast<int64_t>(byte) * dcMultiplier + 32768) >> 16;
  return static_cast<uint32_t>(scaled >> 1) & 127;
}

uint8_t FlatByte(double level, int32_t dcMultiplier) {
  int32_t best = 0;
  double bestError = 1e9;
  for (int32_t v = -128; v <= 127; ++v) {
    const double error = std::abs(IndexLevel(FlatIndex(v, dcMultiplier)) - level);
    if (error < bestError) {
      bestError = error;
      best = v;
    }
  }
  return static_cast<uint8_t>(best);
}

double Mean(const double* v, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += v[i];
  return sum / n;
}

// Whether the macroblock is flat: each luma quadrant and both chroma blocks
// within tolerance of their means.
bool IsFlat(const MacroblockLevels& m, double tolerance) {
  auto within = [tolerance](const double* v, int stride, double mean) {
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        if (std::abs(v[r * stride + c] - mean) > tolerance) return false;
      }
    }
    return true;
  };
  for (int k = 0; k < 4; ++k) {
    const double* q = m.y + 16 * 8 * (k / 2) + 8 * (k % 2);
    double sum = 0;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) sum += q[16 * r + c];
    }
    if (!within(q, 16, sum / 64)) return false;
  }
  return within(m.cb, 8, Mean(m.cb, 64)) && within(m.cr, 8, Mean(m.cr, 64));
}

// A flat record for m (already prepared), or nothing when its pixels would
// leave the channel range.
bool PutFlat(const MacroblockLevels& m, const Quantiser& qt, int32_t margin,
             std::vector<uint8_t>* records) {
  const int32_t q0 = qt.table[0];
  uint8_t luma[4];
  for (int k = 0; k < 4; ++k) {
    const double* q = m.y + 16 * 8 * (k / 2) + 8 * (k % 2);
    double sum = 0;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) sum += q[16 * r + c];
    }
    luma[k] = FlatByte(sum / 64, q0);
  }
  const uint8_t cb = FlatByte(Mean(m.cb, 64), q0), cr = FlatByte(Mean(m.cr, 64), q0);
  const Chroma chroma =
      ChromaOf(FlatIndex(static_cast<int8_t>(cb), q0), FlatIndex(static_cast<int8_t>(cr), q0));
  for (uint8_t l : luma) {
    if (!PixelInRange(FlatIndex(static_cast<int8_t>(l), q0), chroma, margin)) return false;
  }
  if (luma[0] == luma[1] && luma[0] == luma[2] && luma[0] == luma[3]) {
    records->insert(records->end(), {static_cast<uint8_t>(kBlwFlatOneLuma), luma[0], cb, cr});
  } else {
    records->insert(records->end(), {static_cast<uint8_t>(kBlwFlatFourLuma), luma[0], luma[1],
                                     luma[2], luma[3], cb, cr});
  }
  return true;
}

void PutDct(const MacroblockLevels& source, const Quantiser& qt, int32_t margin,
            std::vector<uint8_t>* records) {
  // Quantisation error can carry a channel that was inside the range out of
  // it. First push the luma of the pixels that left the range back by what
  // they missed (or, where one channel is too high and another too low at
  // once, weaken the chroma of their 2 x 2 group); failing that, reduce the
  // colour of the whole macroblock step by step, and at last code plain
  // grey, which is always in range.
  constexpr int kCorrections = 16;
  constexpr int kFallbacks = 8;
  MacroblockLevels m = Prepare(source, margin + 2, 1, 1);
  DctRecord record = EncodeDct(m, qt, margin);
  for (int i = 0; i < kCorrections && !record.inRange; ++i) {
    for (int p = 0; p < 256; ++p) {
      const int32_t over = record.over[p], under = record.under[p];
      const int j = 8 * (p / 32) + (p % 16) / 2;
      if (over > 0 && under > 0) {
        m.cb[j] *= 0.8;
        m.cr[j] *= 0.8;
      } else if (over > 0) {
        m.y[p] -= over + 1;
      } else if (under > 0) {
        m.y[p] += under + 1;
      }
    }
    record = EncodeDct(m, qt, margin);
  }
  for (int i = 1; i <= kFallbacks && !record.inRange; ++i) {
    const double scale = i == kFallbacks ? 0.0 : std::pow(0.6, i);
    record = EncodeDct(Prepare(source, margin + 8, scale, i == kFallbacks ? 0.0 : 1.0), qt, margin);
  }
  records->push_back(static_cast<uint8_t>(record.data.size()));
  records->insert(records->end(), record.data.begin(), record.data.end());
}

bool SameMacroblock(const uint8_t* a, const uint8_t* b, int32_t width, int32_t height,
                    int32_t stride, int32_t x, int32_t y) {
  const int32_t w = std::min(16, width - x), h = std::min(16, height - y);
  for (int32_t r = 0; r < h; ++r) {
    const size_t offset = static_cast<size_t>(y + r) * stride + 3 * static_cast<size_t>(x);
    if (std::memcmp(a + offset, b + offset, 3 * static_cast<size_t>(w)) != 0) return false;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> BlwEncodeFrame(const uint8_t* rgb, int32_t width, int32_t height,
                                    int32_t stride, const uint8_t* previous,
                                    const BlwEncodeOptions& options) {
  if (rgb == nullptr || width < 1 || height < 1 || width > 32767 || height > 32767 ||
      stride < 3 * width) {
    return {};
  }
  Quantiser qt;
  qt.q = options.quantiser & 0xFF;
  BlwBuildQuantTable(qt.q, qt.table);
  for (int i = 0; i < 64; ++i) qt.weight[i] = BlwQuantWeight(qt.q, i);
  const int32_t margin = std::clamp(options.channelMargin, 0, 100);

  const Planes p = MakePlanes(rgb, width, height, stride);
  std::vector<uint8_t> records;
  for (int32_t mbY = 0; mbY < p.mbRows; ++mbY) {
    for (int32_t mbX = 0; mbX < p.mbColumns; ++mbX) {
      const int32_t x = 16 * mbX, y = 16 * mbY;
      if (previous != nullptr && SameMacroblock(rgb, previous, width, height, stride, x, y)) {
        records.push_back(0);  // skipped
        continue;
      }
      const MacroblockLevels source = Gather(p, x, y);
      if (options.useFlat && qt.weight[0] != 0 && IsFlat(source, options.flatTolerance) &&
          PutFlat(Prepare(source, margin + 2, 1, 1), qt, margin, &records)) {
        continue;
      }
      PutDct(source, qt, margin, &records);
    }
  }
  return BlwMakePayload(width, height, qt.q, records);
}

}  // namespace kinemor
