// KRN LZ unpacker: the byte-oriented literal/match token stream of key frames.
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

  // Each token is bounded once, before anything of it is copied; a token that
  // does not fit ends the unpacking with what was written so far.
  while (in < inEnd) {
    const uint32_t b0 = in[0];
    size_t tokenBytes = 1;
    size_t literals = 0;
    size_t length = 0;
    size_t distance = 0;
    bool last = false;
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
