// FEH macroblock layer: headers, motion-compensated block copies with
// brightness corrections, and packing of the work area into picture units.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "codecs/dct/kernels.h"
#include "codecs/feh/feh_internal.h"

namespace kinemor {
namespace {

// pack(): sample part s (bits 16-23 as a signed byte, index = the byte) ->
// s + 64 limited to 0..127.
constexpr std::array<uint8_t, 256> kPackTable = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const int s = i < 128 ? i : i - 256;
    t[i] = static_cast<uint8_t>(std::clamp(s + 64, 0, 127));
  }
  return t;
}();

inline uint8_t Pack(int32_t v) { return kPackTable[(static_cast<uint32_t>(v) >> 16) & 0xFF]; }

// Work value whose sample part is t + correction - 64 (-80 to 79 for 7-bit t
// and corrections of -16 to 16; larger bytes of damaged buffers cannot occur,
// since every sample written is packed to 0..127).
inline int32_t WorkValue(int32_t t, int32_t bias) { return (t + bias) * 65536; }

// Bytes beyond a macroblock's source at which the next sources are fetched.
constexpr int32_t kSourceAhead = 128;

struct BlockPlace {
  int32_t offset;  // in the work area
  int32_t stride;  // values per work row
};
constexpr BlockPlace kBlockPlaces[6] = {
    {0, 16}, {8, 16}, {128, 16}, {136, 16}, {kFehWorkCb, 8}, {kFehWorkCr, 8},
};

// pack(t + correction - 64) of a picture byte t, exactly as the work-area path
// computes it for any byte: the sum wraps to a signed byte s, and s + 64 is
// limited to 0..127. In unsigned bytes, with u = t + correction + 64 (mod 256)
// standing for s + 128, that is min(max(u, 64), 191) - 64.
inline uint8_t Corrected(uint8_t t, uint8_t addend) {
  const uint8_t u = static_cast<uint8_t>(t + addend);
  return static_cast<uint8_t>(std::min<uint8_t>(std::max<uint8_t>(u, 64), 191) - 64);
}

inline uint32_t LoadUnit(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void FehCopyMacroblock(const uint8_t* source, int32_t odd, int32_t rowBytes,
                       const int32_t* corrections, uint8_t* target) {
#ifdef KINEMOR_HAVE_HWY
  if (SimdEnabled()) return simd::FehCopyMacroblock(source, odd, rowBytes, corrections, target);
#endif
  FehCopyMacroblockScalar(source, odd, rowBytes, corrections, target);
}

namespace {

// The addend of each byte of a 32-byte macroblock row (units: Cr, Cb, right
// and left luma), for the upper eight rows and the lower eight.
struct CopyAddends {
  uint8_t half[2][32];
  explicit CopyAddends(const int32_t* corrections) {
    for (int h = 0; h < 2; ++h) {
      for (int k = 0; k < 8; ++k) {
        const auto luma = static_cast<uint8_t>(corrections[2 * h + (k >> 2)] + 64);
        half[h][4 * k + 0] = static_cast<uint8_t>(corrections[5] + 64);
        half[h][4 * k + 1] = static_cast<uint8_t>(corrections[4] + 64);
        half[h][4 * k + 2] = luma;
        half[h][4 * k + 3] = luma;
      }
    }
  }
};

// Row r of a copied macroblock into bytes.
void CopyRow(const uint8_t* source, int32_t odd, int32_t rowBytes, const CopyAddends& addends,
             int r, uint8_t* bytes) {
  // The row's source units: chroma bytes from the upper row of the pair
  // (chroma rows are shared by two picture rows), luma bytes from this row.
  // An odd vector starts one pixel to the right: the left pixel (byte 3) is
  // the unit's right one (byte 2), the right pixel the next unit's left one.
  // Rows reach 36 bytes (9 units) on: inside FehSourceSpan.
  const uint8_t* luma = source + r * rowBytes;
  const uint8_t* chroma = source + (r & ~1) * rowBytes;
  uint32_t units[8];
  for (int k = 0; k < 8; ++k) {
    const uint32_t here = LoadUnit(luma + 4 * k), next = LoadUnit(luma + 4 * k + 4);
    const uint32_t y = odd ? (next >> 24) << 16 | ((here >> 16) & 0xFF) << 24 : here & 0xFFFF0000u;
    units[k] = (LoadUnit(chroma + 4 * k) & 0xFFFFu) | y;
  }
  std::memcpy(bytes, units, 32);
  const uint8_t* add = addends.half[r >> 3];
  for (int j = 0; j < 32; ++j) bytes[j] = Corrected(bytes[j], add[j]);
}

}  // namespace

void FehCopyMacroblockScalar(const uint8_t* source, int32_t odd, int32_t rowBytes,
                             const int32_t* corrections, uint8_t* target) {
  const CopyAddends addends(corrections);
  for (int r = 0; r < 16; ++r, target += rowBytes)
    CopyRow(source, odd, rowBytes, addends, r, target);
}

void FehCopyMixedMacroblock(const uint8_t* source, int32_t odd, int32_t rowBytes,
                            const int32_t* corrections, uint32_t coded, const int32_t* work,
                            uint8_t* target) {
#ifdef KINEMOR_HAVE_HWY
  if (SimdEnabled()) {
    return simd::FehCopyMixedMacroblock(source, odd, rowBytes, corrections, coded, work, target);
  }
#endif
  FehCopyMixedMacroblockScalar(source, odd, rowBytes, corrections, coded, work, target);
}

void FehCopyMixedMacroblockScalar(const uint8_t* source, int32_t odd, int32_t rowBytes,
                                  const int32_t* corrections, uint32_t coded, const int32_t* work,
                                  uint8_t* target) {
  const CopyAddends addends(corrections);
  for (int r = 0; r < 16; ++r, target += rowBytes) {
    CopyRow(source, odd, rowBytes, addends, r, target);
    const int32_t* y = work + 16 * r;
    const int32_t* cb = work + kFehWorkCb + 8 * (r >> 1);
    const int32_t* cr = cb + (kFehWorkCr - kFehWorkCb);
    for (int k = 0; k < 8; ++k) {
      if ((coded >> 5) & 1) target[4 * k + 0] = Pack(cr[k]);
      if ((coded >> 4) & 1) target[4 * k + 1] = Pack(cb[k]);
      // Y0 Y1 over Y2 Y3: units 0-3 from the left block, 4-7 from the right.
      if ((coded >> ((r >> 3) * 2 + (k >> 2))) & 1) {
        target[4 * k + 2] = Pack(y[2 * k + 1]);
        target[4 * k + 3] = Pack(y[2 * k]);
      }
    }
  }
}

int64_t FehClampSource(int64_t offset, int32_t width, int32_t height) {
  const int64_t last = static_cast<int64_t>(width) * height * 4 - FehSourceSpan(width);
  return std::clamp<int64_t>(offset, 0, last);
}

void FehCopyLumaBlock(const uint8_t* src, int32_t odd, int32_t unitsPerRow, int32_t* work,
                      int32_t correction) {
#ifdef KINEMOR_HAVE_HWY
  if (SimdEnabled()) return simd::FehCopyLumaBlock(src, odd, unitsPerRow, work, correction);
#endif
  FehCopyLumaBlockScalar(src, odd, unitsPerRow, work, correction);
}

void FehCopyLumaBlockScalar(const uint8_t* src, int32_t odd, int32_t unitsPerRow, int32_t* work,
                            int32_t correction) {
  const int32_t rowBytes = unitsPerRow * 4;
  const int32_t bias = correction - 64;
  for (int i = 0; i < 8; ++i, src += rowBytes, work += 16) {
    if (odd == 0) {
      // Pixels 0-7: byte 3 (left) then byte 2 (right) of units 0-3.
      for (int j = 0; j < 4; ++j) {
        work[2 * j] = WorkValue(src[4 * j + 3], bias);
        work[2 * j + 1] = WorkValue(src[4 * j + 2], bias);
      }
    } else {
      // Pixels 1-8: byte 2 of unit 0, bytes 3 and 2 of units 1-3, byte 3 of unit 4.
      work[0] = WorkValue(src[2], bias);
      for (int j = 1; j < 4; ++j) {
        work[2 * j - 1] = WorkValue(src[4 * j + 3], bias);
        work[2 * j] = WorkValue(src[4 * j + 2], bias);
      }
      work[7] = WorkValue(src[19], bias);
    }
  }
}

void FehCopyChromaBlock(const uint8_t* src, int32_t component, int32_t unitsPerRow, int32_t* work,
                        int32_t correction) {
#ifdef KINEMOR_HAVE_HWY
  if (SimdEnabled()) return simd::FehCopyChromaBlock(src, component, unitsPerRow, work, correction);
#endif
  FehCopyChromaBlockScalar(src, component, unitsPerRow, work, correction);
}

void FehCopyChromaBlockScalar(const uint8_t* src, int32_t component, int32_t unitsPerRow,
                              int32_t* work, int32_t correction) {
  const int32_t twoRows = unitsPerRow * 8;
  const int32_t bias = correction - 64;
  src += component;  // byte 1 Cb, byte 0 Cr
  for (int i = 0; i < 8; ++i, src += twoRows, work += 8) {
    for (int k = 0; k < 8; ++k) work[k] = WorkValue(src[4 * k], bias);
  }
}

void FehPackMacroblock(const int32_t* work, uint8_t* target, int32_t rowBytes) {
  for (int r = 0; r < 16; ++r, target += rowBytes) {
    const int32_t* y = work + 16 * r;
    const int32_t* cb = work + kFehWorkCb + 8 * (r >> 1);
    const int32_t* cr = cb + (kFehWorkCr - kFehWorkCb);
    for (int k = 0; k < 8; ++k) {
      target[4 * k + 0] = Pack(cr[k]);
      target[4 * k + 1] = Pack(cb[k]);
      target[4 * k + 2] = Pack(y[2 * k + 1]);
      target[4 * k + 3] = Pack(y[2 * k]);
    }
  }
}

namespace {

using CopyMacroblockFunction = void (*)(const uint8_t*, int32_t, int32_t, const int32_t*, uint8_t*);
using CopyMixedFunction = void (*)(const uint8_t*, int32_t, int32_t, const int32_t*, uint32_t,
                                   const int32_t*, uint8_t*);

// What every macroblock of a picture shares, worked out once per picture.
struct Walk {
  const uint8_t* reference;
  uint8_t* target;
  int32_t rowBytes;
  int64_t lastSource;  // FehClampSource's upper limit
  bool simd;
  CopyMacroblockFunction copyMacroblock;
  CopyMixedFunction copyMixed;  // FehCopyMixedMacroblock's form
};

Walk MakeWalk(const FehPicture& pic) {
  Walk w;
  w.reference = pic.reference;
  w.target = pic.target;
  w.rowBytes = 2 * pic.width;
  w.lastSource = static_cast<int64_t>(pic.width) * pic.height * 4 - FehSourceSpan(pic.width);
  w.simd = SimdEnabled();
  w.copyMacroblock = FehCopyMacroblockScalar;
  w.copyMixed = FehCopyMixedMacroblockScalar;
#ifdef KINEMOR_HAVE_HWY
  if (w.simd) {
    w.copyMacroblock = simd::FehCopyMacroblockFor();
    w.copyMixed = simd::FehCopyMixedMacroblockFor();
  }
#endif
  return w;
}

// A macroblock whose blocks are not all copied: the coded blocks decoded into
// the work area (the copied ones' corrections read between them), then the
// macroblock written, the copied blocks straight from the reference.
void DecodeMixedMacroblock(FehFrameState* s, const Walk& w, uint32_t copied, const uint8_t* source,
                           int32_t odd, uint8_t* target) {
  int32_t corrections[6] = {};
  for (int b = 0; b < 6; ++b) {
    int32_t* work = s->work + kBlockPlaces[b].offset;
    const int32_t stride = kBlockPlaces[b].stride;
    if ((copied >> b) & 1) {
      corrections[b] = FehReadVectorCode(s);
    } else {
      // Decoded transposed, with the extent of its coefficients, for the
      // key frames' transform (the same values as FehInverseTransform's).
      int32_t extent = 0;
      if (FehDecodeIntraBlockTransposed(s, &extent) == 1) {
        // DC only: the transform would give 64 copies of the DC term.
        const int32_t dc = s->coef[0];
        for (int i = 0; i < 8; ++i) std::fill_n(work + i * stride, 8, dc);
      } else if (w.simd) {
        FehInverseTransformTransposedSimd(s->coef, extent, work, stride);
      } else {
        FehInverseTransformTransposed(s->coef, extent, work, stride);
      }
    }
  }
  if (copied != 0) {
    w.copyMixed(source, odd, w.rowBytes, corrections, ~copied & 0x3F, s->work, target);
  } else if (w.simd) {
    FehPackMacroblockSimd(s->work, target, w.rowBytes);
  } else {
    FehPackMacroblock(s->work, target, w.rowBytes);
  }
}

// The macroblock whose own place is byte `own` of the picture.
inline void DecodeMacroblockAt(FehFrameState* s, const Walk& w, int64_t own, bool motion) {
  FehBitReader& bits = s->bits;
  uint32_t copied = 0;  // bit b set: block b (Y0 Y1 Y2 Y3 Cb Cr) is copied
  bool vector = false;
  if (motion) {
    if (bits.Peek(1) == 1) {  // '1': all six copied
      bits.Skip(1);
      copied = 0x3F;
      vector = true;
    } else if (bits.Read(2) == 1) {  // '01': six flags, first Cr ... last Y0
      copied = bits.Read(6);
      vector = true;
    }  // '00': intra macroblock
  }

  int64_t from = own;  // where the reference is read (or, for intra ones, would be)
  int32_t odd = 0;
  if (vector) {
    const int32_t dx = FehReadVectorCode(s);
    const int32_t dy = FehReadVectorCode(s);
    // dx >> 1 is an arithmetic shift: -1 gives unit -1 with odd = 1.
    from = std::clamp<int64_t>(own + static_cast<int64_t>(dy) * w.rowBytes + (dx >> 1) * 4, 0,
                               w.lastSource);
    odd = dx & 1;
  }
  const uint8_t* source = w.reference + from;
  // The next macroblocks' sources mostly lie further along the same rows
  // (neighbours move alike): their cache lines asked for now, four macroblocks
  // ahead, so that their copies do not wait on the reference.
  if (motion && from + kSourceAhead <= w.lastSource) {
    const uint8_t* ahead = source + kSourceAhead;
    for (int r = 0; r < 16; ++r) __builtin_prefetch(ahead + r * w.rowBytes);
  }


  uint8_t* target = w.target + own;
  if (copied == 0x3F) {
    int32_t corrections[6] = {};
    if (bits.Peek(6) == 0) {
      bits.Skip(6);  // six '0' codes: no corrections, the common case
    } else {
      for (int32_t& c : corrections) c = FehReadVectorCode(s);
    }
    w.copyMacroblock(source, odd, w.rowBytes, corrections, target);
    return;
  }
  DecodeMixedMacroblock(s, w, copied, source, odd, target);
}

}  // namespace

void FehDecodeMacroblock(FehFrameState* s, const FehPicture& pic, int32_t x, int32_t y,
                         bool motion) {
  const Walk w = MakeWalk(pic);
  DecodeMacroblockAt(s, w, static_cast<int64_t>(y) * w.rowBytes + 2 * x, motion);
}

int32_t FehDecodeMotionMacroblocks(FehFrameState* s, const FehPicture& pic) {
  const Walk w = MakeWalk(pic);
  int32_t decoded = 0;
  for (int32_t y = 0; y < pic.height; y += 16) {
    const int64_t rowStart = static_cast<int64_t>(y) * w.rowBytes;
    const bool below = y + 16 < pic.height;
    for (int32_t x = 0; x < pic.width; x += 16, ++decoded) {
      if (below && (x & 16) == 0) {
        // The lines that this macroblock and the next one will write in the
        // macroblock row below, asked for (to write) a row ahead: a target
        // line is two macroblocks wide, and a row down is written 16 rows at
        // a time, too many streams for the hardware to fetch in time.
        const uint8_t* ahead = w.target + rowStart + 16 * w.rowBytes + 2 * x;
        for (int r = 0; r < 16; ++r) __builtin_prefetch(ahead + r * w.rowBytes, 1);
      }
      DecodeMacroblockAt(s, w, rowStart + 2 * x, true);
      if (s->broken || s->bits.Overrun()) return decoded;
    }
  }
  return decoded;
}

}  // namespace kinemor
