// DXR block decoder: MPEG-1 intra DC differentials, dct_coeff_next run/level
// codes with escapes, dequantisation and the block transform.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/dct/kernels.h"
#include "codecs/dct/transform.h"
#include "codecs/dxr/dxr_internal.h"
#include "codecs/dxr/dxr_vlc.h"

namespace kinemor {
namespace {

// Wrapping 32-bit product, as the format's multipliers are 32-bit.
int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Block places in a MacroblockSamples: Y0 Y1 Y2 Y3 (16 entries a row), Cb, Cr.
constexpr int32_t kBlockOffset[6] = {0, 8, 128, 136, kSamplesCb, kSamplesCr};
constexpr int32_t kBlockStride[6] = {16, 16, 16, 16, 8, 8};
constexpr int kBlockComponent[6] = {0, 0, 0, 0, 1, 2};  // predictor: Y, Cb, Cr

}  // namespace

namespace {

// The frame's words through a 64-bit buffer: the next bit at bit 63, at
// least 33 valid bits after each Refill, one 32-bit word taken at a time.
class Reader {
 public:
  Reader(const DxrBits& bits, int32_t pos) : bits_(bits), word_(static_cast<uint32_t>(pos) >> 5) {
    buf_ = static_cast<uint64_t>(Load()) << (32 + (pos & 31));
    avail_ = 32 - (pos & 31);
    Refill();
  }
  // Tops the buffer up to 33 bits or more.
  void Refill() {
    if (avail_ <= 32) {
      buf_ |= static_cast<uint64_t>(Load()) << (32 - avail_);
      avail_ += 32;
    }
  }
  uint64_t buf() const { return buf_; }
  uint32_t window() const { return static_cast<uint32_t>(buf_ >> 32); }  // the next 32 bits
  void Skip(int n) {
    buf_ <<= n;
    avail_ -= n;
  }
  // Skip(n & 63): the shift takes the count's low 6 bits itself, so that
  // bits above them cost no step before it.
  void SkipMasked(uint32_t n) {
    buf_ <<= n & 63;
    avail_ -= static_cast<int32_t>(n & 63);
  }
  int32_t pos() const { return static_cast<int32_t>(word_ * 32 - static_cast<uint32_t>(avail_)); }

 private:
  // The next word; past the stream's end its bytes read as zero.
  uint32_t Load() {
    const uint32_t offset = 4 * word_++;
    if (static_cast<int64_t>(offset) + 4 <= bits_.bytes) {
      uint32_t w;
      std::memcpy(&w, bits_.data + offset, 4);
      return w;  // the words are little-endian, as the machine is
    }
    return static_cast<uint32_t>(DxrLoadWordPairTail(bits_, offset) >> 32);
  }
  const DxrBits& bits_;
  uint64_t buf_;
  int32_t avail_;
  uint32_t word_;
};
static_assert(std::endian::native == std::endian::little);

// The multi-code tables' index: the next 11 bits.
constexpr int kMultiCodeBits = 11;

// The codes that lie wholly in the next kMultiCodeBits bits, with their
// signs: scan steps and bit counts running from the first code on, the
// slots after the last code repeating it (so that storing all three writes
// each coefficient again with its own value). An entry with no code has
// steps of 64, whose stores go to a spare entry after the block, so that an
// end of block alone takes the same path as codes followed by one.
struct Multi {
  uint8_t count;
  uint8_t flags;    // kEob, kOneByOne
  uint8_t skip;     // bits through the last code, or through the end of block
  uint8_t last;     // scan positions from the block's to the last code's (0 for none)
  uint8_t bits[3];  // bits through each code
  uint8_t step[3];  // scan positions from the block's to each code's
  int16_t level[3];
};
constexpr uint8_t kEob = 1;       // an end of block follows the codes inside the bits
constexpr uint8_t kOneByOne = 2;  // no code and no end of block: the one-code path
static_assert(sizeof(Multi) == 16);

// Scan positions past the block's, where the stores of the slots that hold no
// code land (k + 64 for k up to 63).
constexpr int kSpareStep = 64;

// Where the flags lie in the control bytes, above the skip's 6 bits.
constexpr int kControlFlags = 6;

// The multi-code tables and the transposed scan. Built at the first decode,
// not at start-up: they are made from kDxrVlc, which another file's
// initialisation builds, in no fixed order against this file's.
struct BlockTables {
  Multi codes[1 << kMultiCodeBits];  // for the rare paths
  // What the block loop takes from each entry, in two small tables that stay
  // in the cache: the skip and the flags in a byte (the reader's next
  // position waits only for this load), and the scan steps and levels.
  uint8_t control[1 << kMultiCodeBits];  // skip | flags << kControlFlags
  struct Stores {
    uint8_t step[3];
    int8_t level[3];
    uint8_t last;
    uint8_t unused;
  } stores[1 << kMultiCodeBits];
  // Scan position k -> entry 8v + u of the transposed block; the positions
  // from 64 on -> the spare entry kCoefBlockEntries.
  uint8_t scanT[kDxrScanQuantEntries];
  BlockTables() : codes(), control(), stores(), scanT() {
    for (int k = 0; k < kDxrScanQuantEntries; ++k) {
      scanT[k] = static_cast<uint8_t>(k < 64 ? 8 * (ScanOrder[k] % 8) + ScanOrder[k] / 8
                                             : kCoefBlockEntries);
    }
    for (uint32_t i = 0; i < (1u << kMultiCodeBits); ++i) {
      Multi m{};
      int used = 0, step = 0;
      for (;;) {
        // The rest of the pattern as the top of a 17-bit peek, zeros after it.
        const int left = kMultiCodeBits - used;
        if (left < 2) break;  // no code is shorter than 2 bits
        const uint32_t rest = (i << (32 - kMultiCodeBits + used)) >> 15;  // 17 bits
        if (rest < 32) break;
        const DxrAcEntry& e = DxrLookupAc(rest);
        if (e.length == 0) break;
        if (e.runPlus1 == kDxrAcEob) {
          if (e.length <= left) {
            m.flags = kEob;
            m.skip = static_cast<uint8_t>(used + e.length);
          }
          break;
        }
        if (e.runPlus1 == kDxrAcEscape || e.length + 1 > left || m.count == 3) break;
        const bool negative = (i >> (left - e.length - 1)) & 1;
        used += e.length + 1;
        step += e.runPlus1;
        m.bits[m.count] = static_cast<uint8_t>(used);
        m.step[m.count] = static_cast<uint8_t>(step);
        m.level[m.count] = static_cast<int16_t>(negative ? -e.level : e.level);
        ++m.count;
      }
      if (m.count == 0) {
        for (uint8_t& s : m.step) s = kSpareStep;
        if (m.flags == 0) m.flags = kOneByOne;
      } else {
        for (int j = m.count; j < 3; ++j) {
          m.bits[j] = m.bits[j - 1];
          m.step[j] = m.step[j - 1];
          m.level[j] = m.level[j - 1];
        }
        m.last = m.step[2];
        if (m.flags == 0) m.skip = m.bits[2];
      }
      codes[i] = m;
      uint8_t flags = m.flags;
      stores[i].last = m.last;
      for (int j = 0; j < 3; ++j) {
        stores[i].step[j] = m.step[j];
        stores[i].level[j] = static_cast<int8_t>(m.level[j]);
        // (The code tables' levels are at most 40; any other goes one by one.)
        if (m.level[j] != stores[i].level[j]) flags = kOneByOne;
      }
      control[i] = static_cast<uint8_t>(m.skip | flags << kControlFlags);
    }
  }
};
const BlockTables& Tables() {
  static const BlockTables tables;
  return tables;
}

// One AC code at the top of window (the 32 bits from its first), its sign
// bit or an escape's fields included (at most 6 + 6 + 8 + 8 = 28 bits).
struct Code {
  int32_t bits;   // bits consumed: 0 for no code
  int32_t run;    // -1 for the end of block (or no code)
  int32_t level;  // signed
};
inline Code ReadCode(uint32_t window) {
  const uint32_t w = window >> 15;  // 17-bit peek
  if (w < 32) return {0, -1, 0};    // twelve leading zeros: no code, nothing consumed
  const DxrAcEntry& e = DxrLookupAc(w);
  if (e.length == 0) return {0, -1, 0};  // not reached with the full MPEG-1 table
  if (e.runPlus1 == kDxrAcEob) return {e.length, -1, 0};
  if (e.runPlus1 == kDxrAcEscape) {
    // 000001, 6-bit run, 8-bit level field [, second level byte].
    const uint32_t rest = window << 6;
    const int32_t run = static_cast<int32_t>(rest >> 26);
    const int32_t field = static_cast<int32_t>((rest >> 18) & 0xFF);
    const int32_t second = static_cast<int32_t>((rest >> 10) & 0xFF);
    if (field == 0) return {6 + 22, run, second};             // 0 to 255
    if (field == 128) return {6 + 22, run, second - 256};     // -256 to -1
    return {6 + 14, run, field < 128 ? field : field - 256};  // -127 to 127
  }
  const bool negative = (window >> (31 - e.length)) & 1;  // the bit after the code
  return {e.length + 1, e.runPlus1 - 1, negative ? -e.level : e.level};
}

// One code through the reader (escapes, long codes): false when the block
// ends (no code, end of block, or a run past position 63). Stores into the
// transposed block with the scan-ordered multipliers.
inline bool ReadOneCode(Reader* r, const BlockTables& t, const int32_t* scanQuant, int32_t* coefT,
                        int* k, uint32_t* places) {
  const Code c = ReadCode(r->window());
  r->Skip(c.bits);
  if (c.run < 0) return false;
  *k += c.run + 1;
  if (*k > 63) return false;
  const uint32_t at = t.scanT[*k];
  *places |= at;
  coefT[at] = Mul32(c.level, scanQuant[*k]);
  return true;
}

// The shape of a transposed block from the OR of the entries it stored to
// (8v + u, and the spare entry 64): u and v below 2 or 4 when their ORs are.
inline DxrShape ShapeOf(uint32_t places) {
  const uint32_t u = places & 7, v = (places >> 3) & 7;
  if ((u | v) < 2) return DxrShape::kCorner2;
  if ((u | v) < 4) return DxrShape::kCorner4;
  return v == 0 ? DxrShape::kRowZero : DxrShape::kFull;
}

// What a block's codes left: its last scan position (0 for no AC code) and
// the OR of the entries they stored to.
struct Coded {
  int k;
  uint32_t places;
};

// The transposed block coefT (kCoefBlockEntries + 8 entries: the spare entry
// too), whose first kCoefBlockEntries entries are zero: its DC term and the
// AC codes through the reader.
[[gnu::always_inline]] inline Coded ReadCoefficients(Reader* r, const BlockTables& t, int32_t dc,
                                                     const int32_t* scanQuant, int32_t* coefT) {
  coefT[0] = dc;
  int k = 0;
  uint32_t places = 0;  // the OR of the entries stored to
  for (;;) {
    r->Refill();
    const uint64_t index = r->buf() >> (64 - kMultiCodeBits);
    const uint32_t control = t.control[index];
    if (control & kOneByOne << kControlFlags) [[unlikely]] {
      if (!ReadOneCode(r, t, scanQuant, coefT, &k, &places)) break;
      continue;
    }
    const BlockTables::Stores& s = t.stores[index];
    if (k + s.last > 63) [[unlikely]] {
      // One of the codes runs past the last position: the block ends with it.
      const Multi& m = t.codes[index];
      int i = 0;
      while (k + m.step[i] <= 63) {
        const uint32_t at = t.scanT[k + m.step[i]];
        places |= at;
        coefT[at] = Mul32(m.level[i], scanQuant[k + m.step[i]]);
        ++i;
      }
      r->Skip(m.bits[i]);
      k += m.step[i];
      break;
    }
    // Codes (or none, into the spare entry), then the end of block if one follows.
    for (int i = 0; i < 3; ++i) {
      const uint32_t at = t.scanT[k + s.step[i]];
      places |= at;
      coefT[at] = Mul32(s.level[i], scanQuant[k + s.step[i]]);
    }
    k += s.last;
    r->SkipMasked(control);
    if (control & kEob << kControlFlags) break;
  }
  return {k, places};
}

// The samples of a block that ReadCoefficients read (see DxrDecodeBlock),
// through the SIMD kernel of its shape, chosen once per macroblock
// (IdctBlockTransposed would ask every time), or the scalar transform. The
// block's entries are zero again afterwards.
[[gnu::always_inline]] inline void TransformBlock(Coded coded, const DxrTransforms* transforms,
                                                  int32_t dc, int32_t* coefT, int32_t* dest,
                                                  int32_t destStride) {
  if (coded.k == 0) {
    // No AC coefficient: the transform of a lone DC term is flat.
    const int32_t sample = dc >> 17;
    for (int row = 0; row < 8; ++row) std::fill_n(dest + row * destStride, 8, sample);
    coefT[0] = 0;
  } else if (transforms != nullptr) {
    transforms->byShape[static_cast<int>(ShapeOf(coded.places))](coefT, dest, destStride);
  } else {
    IdctBlockTransposedScalar(coefT, dest, destStride, IdctKind::kDxr);
    ClearCoefBlock(coefT);
  }
}

// Both, from a zeroed block buffer coefT (kCoefBlockEntries + 8 entries),
// which is zero again afterwards.
[[gnu::always_inline]] inline void ReadBlock(Reader* r, const BlockTables& t,
                                             const DxrTransforms* transforms, int32_t dc,
                                             const int32_t* scanQuant, int32_t* coefT,
                                             int32_t* dest, int32_t destStride) {
  const Coded coded = ReadCoefficients(r, t, dc, scanQuant, coefT);
  TransformBlock(coded, transforms, dc, coefT, dest, destStride);
}

// One code of the block at *pos: false when the block ends (no code, end of
// block, or a run past position 63).
inline bool DecodeOneCode(const DxrBits& bits, int32_t* pos, const int32_t* quant, int32_t* coef,
                          int* k) {
  const Code c = ReadCode(DxrPeek32(bits, *pos));
  *pos += c.bits;
  if (c.run < 0) return false;
  *k += c.run + 1;
  if (*k > 63) return false;  // past the last scan position: the block ends here
  const int index = ScanOrder[*k];
  coef[index] = Mul32(c.level, quant[index]);
  return true;
}

// One code at a time through DxrPeek32, straight from the format's steps.
int32_t DecodeBlockOneByOne(int32_t dc, const DxrBits& bits, int32_t pos, const int32_t* quant,
                            int32_t* dest, int32_t destStride) {
  int32_t coef[kCoefBlockEntries];
  ClearCoefBlock(coef);
  coef[0] = dc;
  int k = 0;
  while (DecodeOneCode(bits, &pos, quant, coef, &k)) {
  }
  if (k == 0) {
    const int32_t sample = dc >> 17;
    for (int r = 0; r < 8; ++r) std::fill_n(dest + r * destStride, 8, sample);
  } else {
    IdctBlock(coef, dest, destStride, true);
  }
  return pos;
}

}  // namespace

int32_t DxrMultiCodeCount(uint32_t next, bool* eob) {
  const Multi& m = Tables().codes[next >> (32 - kMultiCodeBits)];
  *eob = (m.flags & kEob) != 0;
  return m.count;
}

void DxrBuildScanQuant(const int32_t* quant, int32_t* scanQuant) {
  for (int k = 0; k < kDxrScanQuantEntries; ++k) scanQuant[k] = k < 64 ? quant[ScanOrder[k]] : 0;
}

int32_t DxrDecodeBlock(int32_t dc, const DxrBits& bits, int32_t pos, const int32_t* quant,
                       int32_t* dest, int32_t destStride) {
  int32_t scanQuant[kDxrScanQuantEntries];
  DxrBuildScanQuant(quant, scanQuant);
  Reader r(bits, pos);
  const DxrTransforms transforms = simd::DxrBlockTransforms();
  alignas(32) int32_t coefT[kCoefBlockEntries + 8];
  ClearCoefBlock(coefT);
  ReadBlock(&r, Tables(), SimdEnabled() ? &transforms : nullptr, dc, scanQuant, coefT, dest,
            destStride);
  return r.pos();
}

int32_t DxrDecodeBlockOneByOne(int32_t dc, const DxrBits& bits, int32_t pos, const int32_t* quant,
                               int32_t* dest, int32_t destStride) {
  return DecodeBlockOneByOne(dc, bits, pos, quant, dest, destStride);
}

int32_t DxrDecodeMacroblock(PlayContext* ctx, const int32_t* scanQuant, int32_t* samples) {
  const DxrBits bits{ctx->dxrData, ctx->dxrDataBytes};
  Reader r(bits, ctx->dxrBitPos);
  const BlockTables& t = Tables();
  const bool simd = SimdEnabled();
  const DxrTransforms transforms = simd ? simd::DxrBlockTransforms() : DxrTransforms{};
  const DxrTransforms* kernels = simd ? &transforms : nullptr;
  alignas(32) int32_t coefT[kCoefBlockEntries + 8];  // zero between the blocks
  ClearCoefBlock(coefT);
  for (int b = 0; b < 6; ++b) {
    const int component = kBlockComponent[b];
    const uint32_t window = r.window();
    // Size code from a 7-bit (luma) or 8-bit (chroma) peek; the all-ones
    // pattern matches nothing and reads as size 0 with nothing consumed.
    const uint8_t entry =
        component == 0 ? kDxrVlc.dcLuma[window >> 25] : kDxrVlc.dcChroma[window >> 24];
    const int length = entry >> 4;
    const int size = entry & 15;
    // The size bits follow the code inside the same window (at most 7 + 8);
    // size 0 gives v = 0 and no differential, without a branch.
    const int32_t v =
        static_cast<int32_t>(static_cast<uint64_t>(window << length) >> (32 - size));
    // A leading 0 marks a negative differential: v − (2^size − 1).
    const int32_t diff = v < ((1 << size) >> 1) ? v - ((1 << size) - 1) : v;
    r.Skip(length + size);
    ctx->dxrDcPredictor[component] += diff;
    const int32_t dc = Mul32(ctx->dxrDcPredictor[component], ctx->dxrQuant[0]);
    ReadBlock(&r, t, kernels, dc, scanQuant, coefT, samples + kBlockOffset[b], kBlockStride[b]);
    r.Refill();
  }
  return r.pos();
}

int32_t DxrDecodeMacroblock(PlayContext* ctx, int32_t* samples) {
  int32_t scanQuant[kDxrScanQuantEntries];
  DxrBuildScanQuant(ctx->dxrQuant, scanQuant);
  return DxrDecodeMacroblock(ctx, scanQuant, samples);
}

}  // namespace kinemor
