// KRN LZ unpacker: the byte-oriented literal/match token stream of key frames.
#include <bit>
#include <cstddef>
#include <cstring>

#include "codecs/krn/krn_internal.h"

namespace kinemor {
namespace {

// Copies length bytes from distance bytes behind dst, front to back, so that
// a distance below the length repeats the last distance bytes. The caller has
// bounded the token: [dst - distance, dst + length) lies inside the output.
inline void CopyMatch(uint8_t* dst, size_t distance, size_t length) {
  const uint8_t* src = dst - distance;
  if (distance >= 8 && length >= 8) {
    // 8-byte pieces never overlap their source at a distance of 8 or more.
    // The last piece ends exactly at the match's end, rewriting a few bytes
    // of the one before with the same values.
    const size_t last = length - 8;
    for (size_t i = 0; i < last; i += 8) std::memcpy(dst + i, src + i, 8);
    std::memcpy(dst + last, src + last, 8);
  } else if (distance >= 4 && length >= 4) {
    // Lengths of 4 to 7 (or distances of 4 to 7): 4-byte pieces, the last
    // again ending at the match's end.
    const size_t last = length - 4;
    for (size_t i = 0; i < last; i += 4) std::memcpy(dst + i, src + i, 4);
    std::memcpy(dst + last, src + last, 4);
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else {
    // Distances of 2 and 3, and length 3: byte by byte, front to back, so
    // that the last distance bytes repeat.
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

}  // namespace

// One token's fields, read from the control byte and the three bytes after it.
// Every form is described by the same few numbers, so that decoding a token
// takes table lookups and shifts instead of a branch per form:
//   literals = literalBase + ((word >> literalShift) & literalMask)
//   length   = lengthBase + (b3 & lengthMask)
//   distance = distanceBase + ((b1 << 8 | b2) >> distanceShift & distanceMask)
// where word holds b0 to b3 little-endian.
struct TokenForm {
  uint8_t tokenBytes;     // 1 to 4
  uint8_t literalBase;    // the run form's literal count
  uint8_t literalShift;   // 0 (b0 & 3) or 14 (b1 >> 6)
  uint8_t literalMask;    // 3, or 0 for the run form
  uint16_t lengthBase;    // 0 for the literal forms
  uint8_t lengthMask;     // 0xFF for the 4-byte form, else 0
  uint8_t distanceShift;  // 8 for the 2-byte form (b1 alone), else 0
  uint16_t distanceMask;  // 0xFF, 0x3FFF, 0xFFFF, or 0 for the literal forms
  uint32_t distanceBase;  // the part of the distance held in b0, plus 1
  bool last;              // the end form
};

constexpr TokenForm MakeTokenForm(uint32_t b0) {
  if (b0 < kKrnTokenMedium) {
    return {2, 0, 0, 3, static_cast<uint16_t>(((b0 >> 2) & 7) + 3), 0, 8, 0xFF,
            ((b0 & 0x60) << 3) + 1, false};
  }
  if (b0 < kKrnTokenLong) {
    return {3, 0, 14, 3, static_cast<uint16_t>((b0 & 0x3F) + 4), 0, 0, 0x3FFF, 1, false};
  }
  if (b0 < kKrnTokenLiterals) {
    return {4, 0, 0, 3, static_cast<uint16_t>(((b0 & 0x0C) << 6) + 5), 0xFF, 0, 0xFFFF,
            ((b0 & 0x10) << 12) + 1, false};
  }
  if (b0 < kKrnTokenEnd) {
    return {1, static_cast<uint8_t>(((b0 & 0x1F) + 1) * 4), 0, 0, 0, 0, 0, 0, 0, false};
  }
  return {1, 0, 0, 3, 0, 0, 0, 0, 0, true};
}

struct TokenTable {
  TokenForm form[256];
  constexpr TokenTable() : form() {
    for (uint32_t b = 0; b < 256; ++b) form[b] = MakeTokenForm(b);
  }
};
constexpr TokenTable kTokens;

// The fast loop runs while a whole token of the largest size, with its
// literals and its match, fits with room to spare for 16-byte over-copies:
// input for the token, 112 literals and a 16-byte piece; output for 112
// literals and a 1028-byte match, each rounded up to 16-byte pieces.
constexpr ptrdiff_t kFastInputSlack = 4 + kKrnMaxLiteralRun + 16;
constexpr ptrdiff_t kFastOutputSlack = kKrnMaxLiteralRun + 16 + kKrnMaxMatch + 32;

inline void Copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }

static_assert(std::endian::native == std::endian::little, "token words are loaded little-endian");

// As CopyMatch, but may write up to 31 bytes past the match's end, which the
// caller has room for (and overwrites or clears later).
inline void CopyMatchWide(uint8_t* dst, size_t distance, size_t length) {
  const uint8_t* src = dst - distance;
  if (distance >= 16) {
    // A 16-byte piece never overlaps its source at a distance of 16 or more.
    // Most matches are 32 bytes or shorter: two pieces, whatever the length.
    Copy16(dst, src);
    Copy16(dst + 16, src + 16);
    for (size_t i = 32; i < length; i += 16) Copy16(dst + i, src + i);
  } else if (distance >= 8) {
    for (size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
  } else {
    CopyMatch(dst, distance, length);
  }
}

// Unpacks tokens while both the stream and the output have the fast loop's
// slack left. Copies go in 16-byte pieces that may run past a token's end, into
// bytes the next token writes again. Stops at the end token (*last), at a match
// that reaches before the start of out (*refused), or when the slack runs out.
// Leaves in and dst at the first token not unpacked.
void UnpackFast(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& dst, uint8_t* out,
                const uint8_t* dstEnd, bool* last, bool* refused) {
  while (inEnd - in >= kFastInputSlack && dstEnd - dst >= kFastOutputSlack) {
    const TokenForm& t = kTokens.form[in[0]];
    uint32_t word;
    std::memcpy(&word, in, 4);
    const uint32_t b12 = (word & 0xFF00) | (word >> 16 & 0xFF);  // b1 << 8 | b2
    const size_t literals = t.literalBase + ((word >> t.literalShift) & t.literalMask);
    const size_t length = t.lengthBase + ((word >> 24) & t.lengthMask);
    const size_t distance = t.distanceBase + ((b12 >> t.distanceShift) & t.distanceMask);
    // A match may reach back only into what this picture has written (the
    // literal forms have distance 0).
    const bool reachesBack = distance > static_cast<size_t>(dst - out) + literals;
    if (__builtin_expect(reachesBack || t.last, 0)) {
      if (reachesBack) {
        *refused = true;
        return;
      }
      in += t.tokenBytes;
      std::memcpy(dst, in, literals);
      in += literals;
      dst += literals;
      *last = true;
      return;
    }
    in += t.tokenBytes;
    // Most tokens carry 0 to 3 literals: one piece, whatever the count.
    Copy16(dst, in);
    for (size_t i = 16; i < literals; i += 16) Copy16(dst + i, in + i);
    in += literals;
    dst += literals;
    CopyMatchWide(dst, distance, length);
    dst += length;
  }
}

int32_t KrnUnpackLz(const uint8_t* stream, int32_t streamBytes, uint8_t* out, int32_t outBytes) {
  if (stream == nullptr || out == nullptr || streamBytes < 2 || outBytes <= 0) return 0;
  // Header: flags, one byte not examined, [3 bytes], 3-byte unpacked length.
  // The length is not used: the key frame's size bounds the output.
  const int32_t headerBytes = 2 + ((stream[0] & kKrnLzExtraField) ? 3 : 0) + 3;
  if (headerBytes > streamBytes) return 0;

  const uint8_t* in = stream + headerBytes;
  const uint8_t* const inEnd = stream + streamBytes;
  uint8_t* dst = out;
  uint8_t* const dstEnd = out + outBytes;

  bool last = false, refused = false;
  UnpackFast(in, inEnd, dst, out, dstEnd, &last, &refused);
  if (last || refused) return static_cast<int32_t>(dst - out);

  // The tail: each token is bounded once, before anything of it is copied; a
  // token that does not fit ends the unpacking with what was written so far.
  while (in < inEnd) {
    const uint32_t b0 = in[0];
    size_t tokenBytes = 1;
    size_t literals = 0;
    size_t length = 0;
    size_t distance = 0;
    if (b0 < kKrnTokenMedium) {
      tokenBytes = 2;
      if (inEnd - in < 2) break;
      literals = b0 & 3;
      length = ((b0 >> 2) & 7) + 3;               // 3-10
      distance = ((b0 & 0x60) << 3) + in[1] + 1;  // 1-1024
    } else if (b0 < kKrnTokenLong) {
      tokenBytes = 3;
      if (inEnd - in < 3) break;
      literals = in[1] >> 6;
      length = (b0 & 0x3F) + 4;                       // 4-67
      distance = ((in[1] & 0x3Fu) << 8) + in[2] + 1;  // 1-16384
    } else if (b0 < kKrnTokenLiterals) {
      tokenBytes = 4;
      if (inEnd - in < 4) break;
      literals = b0 & 3;
      length = ((b0 & 0x0Cu) << 6) + in[3] + 5;                    // 5-1028
      distance = ((b0 & 0x10u) << 12) + (in[1] << 8) + in[2] + 1;  // 1-131072
    } else if (b0 < kKrnTokenEnd) {
      literals = ((b0 & 0x1F) + 1) * 4;  // 4-112
    } else {
      literals = b0 & 3;
      last = true;
    }
    in += tokenBytes;

    if (static_cast<size_t>(inEnd - in) < literals) break;
    if (static_cast<size_t>(dstEnd - dst) < literals + length) break;
    // A match may reach back only into what this picture has written.
    if (distance > static_cast<size_t>(dst - out) + literals) break;

    if (literals >= 4) {
      // The run form: a whole number of 32-bit words.
      for (size_t i = 0; i < literals; i += 4) std::memcpy(dst + i, in + i, 4);
    } else {
      for (size_t i = 0; i < literals; ++i) dst[i] = in[i];
    }
    in += literals;
    dst += literals;
    if (last) break;
    if (length > 0) {
      CopyMatch(dst, distance, length);
      dst += length;
    }
  }
  return static_cast<int32_t>(dst - out);
}

}  // namespace kinemor
