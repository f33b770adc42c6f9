// BLW encoder: colour conversion, forward DCT, quantisation and record coding.
#include "codecs/blw/blw_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "codecs/blw/blw_internal.h"
#include "codecs/blw/transform.h"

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
      const double r = px[0], g = px[1], b = px[2];
      // Full-range BT.601, the inverse of the colour tables' conversion.
      p.y[static_cast<size_t>(row) * p.lumaStride + col] = 0.299 * r + 0.587 * g + 0.114 * b - 128;
      const size_t c = static_cast<size_t>(row / 2) * chromaStride + col / 2;
      p.cb[c] += 0.25 * (-0.168736 * r - 0.331264 * g + 0.5 * b);
      p.cr[c] += 0.25 * (0.5 * r - 0.418688 * g - 0.081312 * b);
    }
  }
  return p;
}

// One 8x8 block of levels, row-major.
using Block = double[64];

void GatherBlock(const std::vector<double>& plane, int32_t stride, int32_t x, int32_t y,
                 double* out) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) out[8 * r + c] = plane[static_cast<size_t>(y + r) * stride + x + c];
  }
}

// Orthonormal forward DCT: F[8u + v], u horizontal, v vertical frequency.
void ForwardDct(const double* f, double* out) {
  static const auto kCos = [] {
    struct Table {
      double v[8][8];
    } t;
    for (int k = 0; k < 8; ++k) {
      for (int n = 0; n < 8; ++n) {
        t.v[k][n] =
            (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * std::numbers::pi / 16);
      }
    }
    return t;
  }();
  double rows[8][8];  // [row][u]
  for (int r = 0; r < 8; ++r) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int c = 0; c < 8; ++c) s += f[8 * r + c] * kCos.v[u][c];
      rows[r][u] = s;
    }
  }
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int r = 0; r < 8; ++r) s += rows[r][u] * kCos.v[v][r];
      out[8 * u + v] = s;
    }
  }
}

struct Quantiser {
  int32_t q;
  int32_t weight[64];  // a + ((r + c) * step) / 14
  int32_t table[64];   // as the decoder builds it
};

// True when every sample of the reconstruction stays inside the decoder's
// 7-bit index range (levels -128 to 127); a sample beyond wraps round.
bool ReconstructionInRange(const int32_t* levels, const Quantiser& qt) {
  int32_t coef[64], out[64];
  for (int i = 0; i < 64; ++i) {
    coef[i] =
        static_cast<int32_t>(static_cast<uint32_t>(levels[i]) * static_cast<uint32_t>(qt.table[i]));
  }
  IdctBlock(coef, out, 8, false);
  for (int32_t s : out) {
    if ((s >> 17) < -64 || (s >> 17) > 63) return false;
  }
  return true;
}

// Quantised levels (CoefBlock layout) of one block, with scan positions past
// lastScan dropped and the levels nudged until the decoder's reconstruction
// cannot wrap.
void QuantiseBlock(const double* dct, const Quantiser& qt, int lastScan, int32_t* levels) {
  for (int i = 0; i < 64; ++i) {
    const int32_t w = qt.weight[i];
    levels[i] = w == 0 ? 0 : static_cast<int32_t>(std::clamp(std::lround(dct[i] / w), -128L, 127L));
  }
  for (int k = lastScan + 1; k < 64; ++k) levels[ScanOrder[k]] = 0;

  for (int guard = 0; guard < 512 && !ReconstructionInRange(levels, qt); ++guard) {
    // Move the DC against the overshoot while it helps; otherwise drop the
    // highest AC term.
    int32_t coef[64], out[64];
    for (int i = 0; i < 64; ++i) {
      coef[i] = static_cast<int32_t>(static_cast<uint32_t>(levels[i]) *
                                     static_cast<uint32_t>(qt.table[i]));
    }
    IdctBlock(coef, out, 8, false);
    bool high = false, low = false;
    for (int32_t s : out) {
      high |= (s >> 17) > 63;
      low |= (s >> 17) < -64;
    }
    const int32_t direction = (qt.weight[0] > 0 ? 1 : -1) * (high ? -1 : 1);
    const int32_t dc = levels[0] + direction;
    if (high != low && qt.weight[0] != 0 && dc >= -128 && dc <= 127) {
      levels[0] = dc;
      continue;
    }
    int k = 63;
    while (k > 0 && levels[ScanOrder[k]] == 0) --k;
    if (k == 0) break;
    levels[ScanOrder[k]] = 0;
  }
}

// Decoded level of a flat-fill byte: the decoder's index, read back as the
// odd level it stands for.
int32_t FlatLevel(int32_t byte, int32_t dcMultiplier) {
  const int64_t scaled = (static_cast<int64_t>(byte) * dcMultiplier + 32768) >> 16;
  const int32_t index = static_cast<int32_t>(scaled >> 1) & 127;
  return 2 * (index < 64 ? index : index - 128) + 1;
}

uint8_t FlatByte(double level, int32_t dcMultiplier) {
  int32_t best = 0;
  double bestError = 1e9;
  for (int32_t v = -128; v <= 127; ++v) {
    const double error = std::abs(FlatLevel(v, dcMultiplier) - level);
    if (error < bestError) {
      bestError = error;
      best = v;
    }
  }
  return static_cast<uint8_t>(best);
}

// Mean of an 8x8 region and whether it stays within tolerance of it.
bool FlatRegion(const std::vector<double>& plane, int32_t stride, int32_t x, int32_t y,
                double tolerance, double* mean) {
  Block b;
  GatherBlock(plane, stride, x, y, b);
  double sum = 0;
  for (double v : b) sum += v;
  *mean = sum / 64;
  for (double v : b) {
    if (std::abs(v - *mean) > tolerance) return false;
  }
  return true;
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

void PutFlat(const double* lumaMeans, double cbMean, double crMean, const Quantiser& qt,
             std::vector<uint8_t>* records) {
  uint8_t luma[4];
  for (int k = 0; k < 4; ++k) luma[k] = FlatByte(lumaMeans[k], qt.table[0]);
  const uint8_t cb = FlatByte(cbMean, qt.table[0]), cr = FlatByte(crMean, qt.table[0]);
  if (luma[0] == luma[1] && luma[0] == luma[2] && luma[0] == luma[3]) {
    records->insert(records->end(), {static_cast<uint8_t>(kBlwFlatOneLuma), luma[0], cb, cr});
  } else {
    records->insert(records->end(), {static_cast<uint8_t>(kBlwFlatFourLuma), luma[0], luma[1],
                                     luma[2], luma[3], cb, cr});
  }
}

void PutDct(const Planes& p, int32_t x, int32_t y, const Quantiser& qt,
            std::vector<uint8_t>* records) {
  double dct[6][64];
  const int32_t chromaStride = p.lumaStride / 2;
  for (int b = 0; b < 4; ++b) {
    Block f;
    GatherBlock(p.y, p.lumaStride, x + 8 * (b % 2), y + 8 * (b / 2), f);
    ForwardDct(f, dct[b]);
  }
  Block f;
  GatherBlock(p.cb, chromaStride, x / 2, y / 2, f);
  ForwardDct(f, dct[4]);
  GatherBlock(p.cr, chromaStride, x / 2, y / 2, f);
  ForwardDct(f, dct[5]);

  // Drop high frequencies until the six blocks fit one record.
  std::vector<uint8_t> data;
  for (int lastScan = 63;; lastScan = lastScan > 8 ? lastScan - 4 : lastScan - 1) {
    BlwBitWriter w;
    for (int b = 0; b < 6; ++b) {
      int32_t levels[64], scan[64];
      QuantiseBlock(dct[b], qt, lastScan, levels);
      for (int k = 0; k < 64; ++k) scan[k] = levels[ScanOrder[k]];
      BlwPutBlock(&w, scan);
    }
    data = w.Finish();
    // A DC-only macroblock takes 12 bytes, so lastScan 0 always fits.
    if (static_cast<int32_t>(data.size()) <= kBlwMaxRecordBytes || lastScan == 0) break;
  }
  // Sizes below 13 would mean a flat or skipped macroblock: pad.
  if (data.size() < static_cast<size_t>(kBlwMinDctBytes)) data.resize(kBlwMinDctBytes, 0);
  records->push_back(static_cast<uint8_t>(data.size()));
  records->insert(records->end(), data.begin(), data.end());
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

  const Planes p = MakePlanes(rgb, width, height, stride);
  const int32_t chromaStride = p.lumaStride / 2;
  std::vector<uint8_t> records;
  for (int32_t mbY = 0; mbY < p.mbRows; ++mbY) {
    for (int32_t mbX = 0; mbX < p.mbColumns; ++mbX) {
      const int32_t x = 16 * mbX, y = 16 * mbY;
      if (previous != nullptr && SameMacroblock(rgb, previous, width, height, stride, x, y)) {
        records.push_back(0);  // skipped
        continue;
      }
      if (options.useFlat && qt.weight[0] != 0) {
        const double tol = options.flatTolerance;
        double luma[4], cb, cr;
        bool flat = FlatRegion(p.cb, chromaStride, x / 2, y / 2, tol, &cb) &&
                    FlatRegion(p.cr, chromaStride, x / 2, y / 2, tol, &cr);
        for (int k = 0; flat && k < 4; ++k) {
          flat = FlatRegion(p.y, p.lumaStride, x + 8 * (k % 2), y + 8 * (k / 2), tol, &luma[k]);
        }
        if (flat) {
          PutFlat(luma, cb, cr, qt, &records);
          continue;
        }
      }
      PutDct(p, x, y, qt, &records);
    }
  }
  return BlwMakePayload(width, height, qt.q, records);
}

}  // namespace kinemor
