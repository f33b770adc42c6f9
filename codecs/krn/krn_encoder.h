// KRN encoder: key frames as LZ-packed palettised pictures, inter frames as
// 4x4 motion copies and codebook blocks. Lossless given the palette.
//
// The functions return chunk payloads (the bytes after the 8-byte chunk
// header); wrap them with ChunkWriter and tags::kKrnKey / tags::kKrnInter.
// Pictures are one palette index per pixel, rows of width bytes back to back.
#pragma once

#include <cstdint>
#include <vector>

namespace kinemor {

// Tokens of one packed stream, by form.
struct KrnLzStats {
  int32_t shortMatches = 0;   // 2-byte tokens: length 3-10, distance up to 1024
  int32_t mediumMatches = 0;  // 3-byte tokens: length 4-67, distance up to 16384
  int32_t longMatches = 0;    // 4-byte tokens: length 5-1028, distance up to 131072
  int32_t literalRuns = 0;    // runs of 4-112 literals
  int32_t ends = 0;           // end tokens (one per stream)
  int32_t endLiterals = 0;    // literals carried by the end token (0-3)
};

struct KrnLzOptions {
  bool extraField = false;  // set flags bit 0 and write the optional 3-byte field
  int32_t maxChain = 128;   // earlier positions tried per match search
  bool lazy = true;         // look one byte ahead for a better match
};

// Packs size bytes into a stream for KrnUnpackLz.
std::vector<uint8_t> KrnPackLz(const uint8_t* data, int32_t size, const KrnLzOptions& options = {},
                               KrnLzStats* stats = nullptr);

// A KRNk payload: size, palette (paletteCount x 3 bytes r, g, b; at most 256
// entries) and the packed picture. Empty when the size or the palette count is
// out of range (width and height 1 to 65535, at most 2^23 pixels).
std::vector<uint8_t> KrnEncodeKeyFrame(int32_t width, int32_t height, const uint8_t* pixels,
                                       const uint8_t* paletteRgb, int32_t paletteCount,
                                       const KrnLzOptions& options = {},
                                       KrnLzStats* stats = nullptr);

struct KrnInterOptions {
  int32_t searchRange = 16;    // exhaustive search over +-searchRange pixels (at most 511)
  int32_t recentVectors = 64;  // vectors chosen for earlier blocks, tried first
};

struct KrnInterStats {
  int32_t vectors = 0;           // V
  int32_t fullBlocks = 0;        // F
  int32_t fourColourBlocks = 0;  // Q
  int32_t indexWidth = 0;        // W
  int32_t motionBlocks = 0;      // blocks copied from the previous picture
  int32_t codebookBlocks = 0;    // blocks taken from the codebook
};

// A KRNf payload that turns previous into current exactly: every 4x4 block is
// a copy from previous (found by the motion search) or a codebook entry, a
// four-colour one when the block has at most four colours. Width and height
// must be multiples of 4 (at most 2^23 pixels); empty otherwise, and when a
// count would exceed 65535.
std::vector<uint8_t> KrnEncodeInterFrame(int32_t width, int32_t height, const uint8_t* previous,
                                         const uint8_t* current,
                                         const KrnInterOptions& options = {},
                                         KrnInterStats* stats = nullptr);

// One frame of a stream: an inter frame from previous when there is one and
// the inter format can carry the change (its counts are 16-bit, so a large
// picture that changes everywhere may not fit), else a key frame with the
// palette. Empty payload only when neither can be made (a size or palette out
// of range).
struct KrnFrame {
  bool key = false;
  std::vector<uint8_t> payload;
};
KrnFrame KrnEncodeFrame(int32_t width, int32_t height, const uint8_t* previous,
                        const uint8_t* current, const uint8_t* paletteRgb, int32_t paletteCount,
                        const KrnInterOptions& options = {});

}  // namespace kinemor
