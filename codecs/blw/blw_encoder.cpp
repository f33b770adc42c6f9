// BLW encoder: colour conversion, forward DCT, quantisation and record coding.
#include "codecs/blw/blw_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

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

Planes MakePlanes(const uint8_t* rgb, int32_t width, int32_t height, int32_t stride,
                  int32_t margin) {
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
      // The nearest colour inside [margin, 255 - margin] on every channel.
      auto in = [margin](uint8_t v) { return std::clamp<double>(v, margin, 255 - margin); };
      const YCbCr ycc = RgbToYCbCr(in(px[0]), in(px[1]), in(px[2]));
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
// would wrap round. True when AC terms had to be dropped for that.
bool QuantiseBlock(const double* dct, const Quantiser& qt, int lastScan, int32_t* levels) {
  for (int i = 0; i < 64; ++i) {
    const int32_t w = qt.weight[i];
    levels[i] = w == 0 ? 0 : static_cast<int32_t>(std::clamp(std::lround(dct[i] / w), -128L, 127L));
  }
  for (int k = lastScan + 1; k < 64; ++k) levels[ScanOrder[k]] = 0;

  bool dropped = false;
  for (int guard = 0; guard < 512; ++guard) {
    int32_t out[64];
    Reconstruct(levels, qt, out, 8);
    bool high = false, low = false;
    for (int32_t s : out) {
      high |= (s >> 17) > 63;
      low |= (s >> 17) < -64;
    }
    if (!high && !low) return dropped;
    // Move the DC against a one-sided overshoot; otherwise drop the highest
    // AC term.
    const int32_t dc = levels[0] + (qt.weight[0] > 0 ? 1 : -1) * (high ? -1 : 1);
    if (high != low && qt.weight[0] != 0 && dc >= -128 && dc <= 127) {
      levels[0] = dc;
      continue;
    }
    int k = 63;
    while (k > 0 && levels[ScanOrder[k]] == 0) --k;
    if (k == 0) return true;
    levels[ScanOrder[k]] = 0;
    dropped = true;
  }
  return true;
}

// ---- what the decoder's tables can show -----------------------------------

// The colour tables add luma and chroma contributions without clamping; a
// channel beyond its field carries into its neighbour and shows a wrong
// colour. On 24-bit displays a channel is exactly luma plus its
// contributions; the 15- and 16-bit tables round (and, in the high half of
// each entry, truncate) every contribution on its own, so there a sum a
// little below 255 can already overflow. An index triple is usable when no
// channel of any of these displays leaves its field: the encoder checks
// exactly that instead of keeping a fixed distance from the ends.

int32_t Rnd16(int64_t x) { return static_cast<int32_t>((x + 32768) >> 16); }

// The odd level a 7-bit index stands for.
int32_t IndexLevel(uint32_t index) {
  return 2 * (index < 64 ? static_cast<int32_t>(index) : static_cast<int32_t>(index) - 128) + 1;
}

// A level's field value at n bits, as PackPixelPair forms it: rounded (capped
// at the field's ends) or truncated toward zero.
int32_t FieldValue(int32_t v, int32_t n, bool truncated) {
  const int32_t d = 1 << (8 - n), h = 1 << (7 - n);
  if (truncated) return v / d;
  return v >= 0 ? std::min((v + h) / d, (1 << n) - 1) : std::max((v - h) / d, 1 - (1 << n));
}

struct Contributions {
  int32_t y, gu, bu, rv, gv;
};

// Per index: the 8-bit contributions, and their field values at 5 and 6 bits,
// rounded and truncated.
struct ShowTables {
  Contributions level[128];
  Contributions field[2][2][128];  // [6 bits][truncated][index]
  ShowTables() {
    for (uint32_t k = 0; k < 128; ++k) {
      const int64_t l = IndexLevel(k);
      level[k] = {static_cast<int32_t>(l) + 128, Rnd16(-22550 * l), Rnd16(116129 * l),
                  Rnd16(91881 * l), Rnd16(-46799 * l)};
      for (int six = 0; six < 2; ++six) {
        for (int t = 0; t < 2; ++t) {
          const Contributions& c = level[k];
          const int32_t n = 5 + six;
          field[six][t][k] = {FieldValue(c.y, n, t), FieldValue(c.gu, n, t), FieldValue(c.bu, n, t),
                              FieldValue(c.rv, n, t), FieldValue(c.gv, n, t)};
        }
      }
    }
  }
};

const ShowTables& Show() {
  static const ShowTables tables;
  return tables;
}

// How far the pixel of these indexes reaches beyond its channels' ends on
// the worst display, in 8-bit levels; both 0 when every display shows it.
struct Reach {
  int32_t over = 0, under = 0;
};

void Extend(Reach* r, int32_t value, int32_t top, int32_t unit) {
  r->over = std::max(r->over, (value - top) * unit);
  r->under = std::max(r->under, -value * unit);
}

Reach ReachOf(uint32_t iy, uint32_t icb, uint32_t icr) {
  const ShowTables& t = Show();
  Reach r;
  const Contributions& y = t.level[iy];
  const Contributions& u = t.level[icb];
  const Contributions& v = t.level[icr];
  Extend(&r, y.y + v.rv, 255, 1);
  Extend(&r, y.y + u.gu + v.gv, 255, 1);
  Extend(&r, y.y + u.bu, 255, 1);
  // 5-6-5 and 5-5-5, each half of the entries. On 5-5-5 the three entries'
  // bit-15 markers add up to a carry into the high half's blue field.
  for (int greenSix = 0; greenSix < 2; ++greenSix) {
    for (int tr = 0; tr < 2; ++tr) {
      const Contributions& y5 = t.field[0][tr][iy];
      const Contributions& u5 = t.field[0][tr][icb];
      const Contributions& v5 = t.field[0][tr][icr];
      const Contributions& yg = t.field[greenSix][tr][iy];
      const Contributions& ug = t.field[greenSix][tr][icb];
      const Contributions& vg = t.field[greenSix][tr][icr];
      const int32_t carry = greenSix == 0 && tr == 1 ? 1 : 0;
      Extend(&r, y5.y + v5.rv, 31, 8);
      Extend(&r, yg.y + ug.gu + vg.gv, greenSix ? 63 : 31, greenSix ? 4 : 8);
      Extend(&r, y5.y + u5.bu + carry, 31, 8);
    }
  }
  return r;
}

// The 24-bit colour of the indexes (exact when the reach is 0).
void ColourOf(uint32_t iy, uint32_t icb, uint32_t icr, int32_t rgb[3]) {
  const ShowTables& t = Show();
  const int32_t y = t.level[iy].y;
  rgb[0] = y + t.level[icr].rv;
  rgb[1] = y + t.level[icb].gu + t.level[icr].gv;
  rgb[2] = y + t.level[icb].bu;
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

// A DCT macroblock record's data, and whether every display shows its
// pixels without a channel leaving its field.
struct DctRecord {
  std::vector<uint8_t> data;
  bool inRange;
  // Per pixel (row-major 16 x 16): how far the decoded channels reach beyond
  // their ends (ReachOf); 0 when inside.
  int32_t over[256], under[256];
  int32_t rgb[256][3];   // the 24-bit colours
  double error;          // squared error against the source levels, chroma counted 4 times
  bool guarded = false;  // AC terms dropped to keep samples inside the 7-bit index
};

DctRecord EncodeDct(const MacroblockLevels& m, const Quantiser& qt,
                    const MacroblockLevels& source) {
  double dct[6][64];
  for (int b = 0; b < 4; ++b) ForwardDct8x8(m.y + 16 * 8 * (b / 2) + 8 * (b % 2), 16, dct[b]);
  ForwardDct8x8(m.cb, 8, dct[4]);
  ForwardDct8x8(m.cr, 8, dct[5]);

  // Drop high frequencies until the six blocks fit one record.
  DctRecord out;
  int32_t levels[6][64];
  for (int lastScan = 63;; lastScan = lastScan > 8 ? lastScan - 4 : lastScan - 1) {
    BlwBitWriter w;
    out.guarded = false;
    for (int b = 0; b < 6; ++b) {
      int32_t scan[64];
      out.guarded |= QuantiseBlock(dct[b], qt, lastScan, levels[b]);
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
      const Reach reach =
          ReachOf(SampleIndex(samples[16 * r + c]), SampleIndex(samples[kSamplesCb + j]),
                  SampleIndex(samples[kSamplesCr + j]));
      ColourOf(SampleIndex(samples[16 * r + c]), SampleIndex(samples[kSamplesCb + j]),
               SampleIndex(samples[kSamplesCr + j]), out.rgb[16 * r + c]);
      out.over[16 * r + c] = reach.over;
      out.under[16 * r + c] = reach.under;
      if (reach.over > 0 || reach.under > 0) out.inRange = false;
    }
  }
  out.error = 0;
  for (int p = 0; p < 256; ++p) {
    const double d = IndexLevel(SampleIndex(samples[p])) - source.y[p];
    out.error += d * d;
  }
  for (int j = 0; j < 64; ++j) {
    const double u = IndexLevel(SampleIndex(samples[kSamplesCb + j])) - source.cb[j];
    const double v = IndexLevel(SampleIndex(samples[kSamplesCr + j])) - source.cr[j];
    out.error += 4 * (u * u + v * v);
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

double QuadrantMean(const MacroblockLevels& m, int k) {
  const double* q = m.y + 16 * 8 * (k / 2) + 8 * (k % 2);
  double sum = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) sum += q[16 * r + c];
  }
  return sum / 64;
}

// Bytes tried on each side of the nearest one when the nearest flat colour
// is not one every display shows: about three index steps at the usual
// quantisers, enough to pull a saturated colour back inside.
constexpr int32_t kFlatSearch = 4;

// A flat record for m: per quadrant the luma, and for the macroblock the
// chroma, whose decoded colour is nearest the source among those every
// display shows. Nothing when no such choice lies near.
bool PutFlat(const MacroblockLevels& m, const Quantiser& qt, std::vector<uint8_t>* records) {
  const int32_t q0 = qt.table[0];
  const double cbMean = Mean(m.cb, 64), crMean = Mean(m.cr, 64);
  int32_t nearLuma[4];
  double target[4][3];
  for (int k = 0; k < 4; ++k) {
    const double y = QuadrantMean(m, k) + 128;
    nearLuma[k] = static_cast<int8_t>(FlatByte(y - 128, q0));
    target[k][0] = y + 1.402 * crMean;
    target[k][1] = y - 0.344136 * cbMean - 0.714136 * crMean;
    target[k][2] = y + 1.772 * cbMean;
  }
  const int32_t nearCb = static_cast<int8_t>(FlatByte(cbMean, q0));
  const int32_t nearCr = static_cast<int8_t>(FlatByte(crMean, q0));
  auto index = [q0](int32_t byte) { return FlatIndex(byte, q0); };

  // The best luma byte of quadrant k for the chroma indexes; its error, or
  // a negative value when none is shown everywhere.
  auto bestLuma = [&](int k, uint32_t icb, uint32_t icr, int32_t range, int32_t* byte) {
    double best = -1;
    for (int32_t b = std::max(nearLuma[k] - range, -128); b <= std::min(nearLuma[k] + range, 127);
         ++b) {
      const Reach reach = ReachOf(index(b), icb, icr);
      if (reach.over > 0 || reach.under > 0) continue;
      int32_t rgb[3];
      ColourOf(index(b), icb, icr, rgb);
      double e = 0;
      for (int c = 0; c < 3; ++c) e += (rgb[c] - target[k][c]) * (rgb[c] - target[k][c]);
      if (best < 0 || e < best) {
        best = e;
        *byte = b;
      }
    }
    return best;
  };

  int32_t luma[4], cb = nearCb, cr = nearCr;
  double bestTotal = -1;
  // The nearest bytes first: they do for every colour away from the ends.
  for (int pass = 0; pass < 2 && bestTotal < 0; ++pass) {
    const int32_t range = pass == 0 ? 0 : kFlatSearch;
    for (int32_t u = std::max(nearCb - range, -128); u <= std::min(nearCb + range, 127); ++u) {
      for (int32_t v = std::max(nearCr - range, -128); v <= std::min(nearCr + range, 127); ++v) {
        int32_t bytes[4];
        double total = 0;
        for (int k = 0; k < 4 && total >= 0; ++k) {
          const double e = bestLuma(k, index(u), index(v), range, &bytes[k]);
          total = e < 0 ? -1 : total + e;
        }
        if (total >= 0 && (bestTotal < 0 || total < bestTotal)) {
          bestTotal = total;
          std::copy(bytes, bytes + 4, luma);
          cb = u;
          cr = v;
        }
      }
    }
  }
  if (bestTotal < 0) return false;
  const auto b = [](int32_t v) { return static_cast<uint8_t>(v); };
  if (luma[0] == luma[1] && luma[0] == luma[2] && luma[0] == luma[3]) {
    records->insert(records->end(), {b(kBlwFlatOneLuma), b(luma[0]), b(cb), b(cr)});
  } else {
    records->insert(records->end(), {b(kBlwFlatFourLuma), b(luma[0]), b(luma[1]), b(luma[2]),
                                     b(luma[3]), b(cb), b(cr)});
  }
  return true;
}

// The macroblock with every pixel's colour brought inside [margin, 255 -
// margin] on each channel, chroma averaged again over its 2 x 2 pixels and
// luma then kept where that chroma leaves it in range.
MacroblockLevels Squeeze(const MacroblockLevels& in, double margin) {
  MacroblockLevels m{};
  for (int p = 0; p < 256; ++p) {
    const int j = 8 * (p / 32) + (p % 16) / 2;
    const double y = in.y[p] + 128, cb = in.cb[j], cr = in.cr[j];
    auto clamp = [margin](double v) { return std::clamp(v, margin, 255 - margin); };
    const YCbCr c = RgbToYCbCr(clamp(y + 1.402 * cr), clamp(y - 0.344136 * cb - 0.714136 * cr),
                               clamp(y + 1.772 * cb));
    m.y[p] = c.y - 128;
    m.cb[j] += c.cb / 4;
    m.cr[j] += c.cr / 4;
  }
  return Prepare(m, margin, 1, 1);
}

void PutDct(const MacroblockLevels& source, const Quantiser& qt, std::vector<uint8_t>* records) {
  // Quantisation error can carry a channel past its end. First push the
  // luma of the pixels that left the range back by what they missed (or,
  // where one channel is too high and another too low at once, weaken the
  // chroma of their 2 x 2 group); failing that, try again with the colours
  // squeezed further from the ends, then with less colour, and at last code
  // plain grey, which every display shows.
  constexpr int kCorrections = 6;
  constexpr double kMargins[] = {0, 2, 4, 7, 11, 16, 24, 34, 48};
  constexpr int kFallbacks = 5;
  constexpr double kFallbackMargin = 32;
  // A squeezed attempt that the display checks pass is taken at once when
  // its error stays near that of the first attempt; otherwise the best of
  // all attempts is kept.
  constexpr double kGoodEnough = 1.25;
  DctRecord record, best;
  bool haveBest = false;
  double reference = -1;
  for (double margin : kMargins) {
    MacroblockLevels m = Squeeze(source, margin);
    record = EncodeDct(m, qt, source);
    if (reference < 0) reference = record.error;
    for (int i = 0; i < kCorrections && !record.inRange; ++i) {
      for (int p = 0; p < 256; ++p) {
        const int32_t over = record.over[p], under = record.under[p];
        const int j = 8 * (p / 32) + (p % 16) / 2;
        if (over > 0 && under > 0) {
          // Weaken the chroma that sets one channel apart from the other
          // two: Cb for blue, Cr for red, both for green.
          const int32_t* rgb = record.rgb[p];
          const bool hi[3] = {rgb[0] >= 128, rgb[1] >= 128, rgb[2] >= 128};
          const bool redApart = hi[0] != hi[1] && hi[1] == hi[2];
          const bool blueApart = hi[2] != hi[0] && hi[0] == hi[1];
          if (!redApart) m.cb[j] *= 0.8;
          if (!blueApart) m.cr[j] *= 0.8;
        } else if (over > 0) {
          m.y[p] -= over + 1;
        } else if (under > 0) {
          m.y[p] += under + 1;
        }
      }
      record = EncodeDct(m, qt, source);
    }
    // Where the index guard had to drop detail, a wider margin may keep it.
    const bool last = margin == kMargins[std::size(kMargins) - 1];
    if (record.inRange && (!record.guarded || last) && (!haveBest || record.error < best.error)) {
      best = record;
      haveBest = true;
    }
    if (haveBest && best.error <= kGoodEnough * reference + 64) break;
  }
  if (haveBest) record = best;
  for (int i = 1; i <= kFallbacks && !record.inRange; ++i) {
    const double scale = i == kFallbacks ? 0.0 : std::pow(0.6, i);
    record =
        EncodeDct(Prepare(source, kFallbackMargin, scale, i == kFallbacks ? 0.0 : 1.0), qt, source);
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

  const Planes p = MakePlanes(rgb, width, height, stride, margin);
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
          PutFlat(source, qt, &records)) {
        continue;
      }
      PutDct(source, qt, &records);
    }
  }
  return BlwMakePayload(width, height, qt.q, records);
}

}  // namespace kinemor
