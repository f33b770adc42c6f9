// DXR frame layer: quantiser set-up, choice of walk and writer, the
// macroblock walks and the macroblock writers, clipped to the OutputTarget.
#include <algorithm>
#include <cstring>

#include "codecs/dct/transform.h"
#include "codecs/dxr/dxr.h"
#include "codecs/dxr/dxr_internal.h"

namespace kinemor {
namespace {

// Where the picture goes: positions are target rows and byte columns, so
// that every write can be checked against the target whatever its pitch.
struct Placement {
  const OutputTarget* target;
  int64_t originRow;        // target row of picture row 0
  int64_t originColumn;     // byte column of picture column 0
  int32_t rowStep;          // target rows per picture row: 2 with line doubling or skipping
  int32_t macroblockBytes;  // bytes of one macroblock row: 16 pixels
  // Bytes the walk drops from each macroblock-row step: it moves down by 16
  // times the row pitch rounded down to the pixel size (0 for usual pitches).
  int32_t stepRemainder;
  int32_t scanQuant[kDxrScanQuantEntries];  // the frame's multipliers in scan order (DxrBuildScanQuant)
};

// One macroblock's place: target row of its first row, its byte column.
struct MacroblockPlace {
  const Placement* placement;
  int64_t row;
  int64_t column;
};

// Decodes the macroblock at ctx->dxrBitPos into local samples, then writes its
// 16 rows: all at once with `whole` when they lie wholly inside the target,
// else row by row with `convert`, each row (or the part of it inside the target).
void WriteMacroblock(PlayContext* ctx, const MacroblockPlace& at, MacroblockConverter whole,
                     RowConverter convert) {
  int32_t samples[kMacroblockSamples];
  const Placement& p = *at.placement;
  ctx->dxrBitPos = DxrDecodeMacroblock(ctx, p.scanQuant, samples);

  const OutputTarget& t = *p.target;
  const int64_t rowBytes = static_cast<int64_t>(t.width) * t.bytesPerPixel;
  const int64_t begin = std::max<int64_t>(at.column, 0);
  const int64_t end = std::min<int64_t>(at.column + p.macroblockBytes, rowBytes);
  if (begin >= end) return;  // wholly left or right of the target
  const bool wholeRows = begin == at.column && end == at.column + p.macroblockBytes;
  if (wholeRows && at.row >= 0 && at.row + 15 * p.rowStep < t.height) {
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(t.pitch) * p.rowStep;
    whole(&ctx->colour, samples, t.base + at.row * t.pitch + at.column, pitch);
    return;
  }
  for (int r = 0; r < 16; ++r) {
    const int64_t row = at.row + static_cast<int64_t>(r) * p.rowStep;
    if (row < 0 || row >= t.height) continue;
    uint8_t* line = t.base + row * t.pitch;
    const int32_t* y = samples + 16 * r;
    const int32_t* cb = samples + kSamplesCb + 8 * (r / 2);  // Cr follows at cb + 64
    if (wholeRows) {
      convert(&ctx->colour, y, cb, line + at.column);
    } else {
      uint8_t pixels[64];  // 16 pixels of at most 4 bytes
      convert(&ctx->colour, y, cb, pixels);
      std::memcpy(line + begin, pixels + (begin - at.column), static_cast<size_t>(end - begin));
    }
  }
}

// The five writers. DXR samples are halved unsigned levels, while
// ConvertRowSum16/32 index their tables with bits 17 to 23 of BLW-scale
// samples (65536 × a signed level): fed DXR samples they would paint almost
// every pixel one colour. Frames without the clamping flag therefore go
// through the clamping converters too, which convert DXR samples correctly,
// so the flag does not change the picture.
void DxrWriteMacroblockClamp16(PlayContext* ctx, const MacroblockPlace& at) {
  WriteMacroblock(ctx, at, ConvertMacroblockClamp16, ConvertRowClamp16);
}
void DxrWriteMacroblockSum16(PlayContext* ctx, const MacroblockPlace& at) {
  WriteMacroblock(ctx, at, ConvertMacroblockClamp16, ConvertRowClamp16);
}
void DxrWriteMacroblockClamp32(PlayContext* ctx, const MacroblockPlace& at) {
  WriteMacroblock(ctx, at, ConvertMacroblockClamp32, ConvertRowClamp32);
}
void DxrWriteMacroblockSum32(PlayContext* ctx, const MacroblockPlace& at) {
  WriteMacroblock(ctx, at, ConvertMacroblockClamp32, ConvertRowClamp32);
}
void DxrWriteMacroblockYuy2(PlayContext* ctx, const MacroblockPlace& at) {
  WriteMacroblock(ctx, at, ConvertMacroblockYuy2, ConvertRowYuy2);
}

using MacroblockWriter = void (*)(PlayContext*, const MacroblockPlace&);

// Walks the macroblocks in raster order, choosing the writer per macroblock
// by the clamping flag.
void WalkMacroblocks(PlayContext* ctx, const uint8_t* stream, int32_t streamBytes,
                     const Placement& p, MacroblockWriter clampWriter,
                     MacroblockWriter otherWriter) {
  ctx->dxrDcPredictor[0] = ctx->dxrDcPredictor[1] = ctx->dxrDcPredictor[2] = 0;
  ctx->dxrData = stream;
  ctx->dxrDataBytes = streamBytes;
  ctx->dxrBitPos = 0;

  const uint32_t width = std::min(static_cast<uint32_t>(ctx->desc->movieWidth), kDxrMaxPictureSide);
  const uint32_t height =
      std::min(static_cast<uint32_t>(ctx->desc->movieHeight), kDxrMaxPictureSide);
  MacroblockPlace at{&p, 0, 0};
  for (uint32_t y = 0, mbRow = 0; y < height; y += 16, ++mbRow) {
    at.row = p.originRow + static_cast<int64_t>(y) * p.rowStep;
    // Later macroblocks only feed later ones: below the target nothing shows.
    if (at.row >= p.target->height) break;
    at.column = p.originColumn - static_cast<int64_t>(mbRow) * 16 * p.stepRemainder;
    for (uint32_t x = 0; x < width; x += 16) {
      (ctx->dxrClampOutput ? clampWriter : otherWriter)(ctx, at);
      at.column += p.macroblockBytes;
    }
  }
}

void DxrWalkMacroblocks16(PlayContext* ctx, const uint8_t* stream, int32_t bytes,
                          const Placement& p) {
  WalkMacroblocks(ctx, stream, bytes, p, DxrWriteMacroblockClamp16, DxrWriteMacroblockSum16);
}
void DxrWalkMacroblocks32(PlayContext* ctx, const uint8_t* stream, int32_t bytes,
                          const Placement& p) {
  WalkMacroblocks(ctx, stream, bytes, p, DxrWriteMacroblockClamp32, DxrWriteMacroblockSum32);
}
void DxrWalkMacroblocksYuy2(PlayContext* ctx, const uint8_t* stream, int32_t bytes,
                            const Placement& p) {
  WalkMacroblocks(ctx, stream, bytes, p, DxrWriteMacroblockYuy2, DxrWriteMacroblockYuy2);
}

}  // namespace

void DxrDecodeFrame(PlayContext* ctx, const uint8_t* payload, int32_t length,
                    const OutputTarget& target) {
  DxrBuildQuantTable(ctx->frameQuantiser, ctx->dxrQuant);
  if (ctx->desc == nullptr || target.base == nullptr || target.width <= 0 || target.height <= 0) {
    return;  // nothing could be shown
  }
  // The bit stream follows the 8-byte header; a shorter payload has none and
  // decodes from zero bits.
  const uint8_t* stream = nullptr;
  int32_t streamBytes = 0;
  if (payload != nullptr && length >= 8) {
    stream = payload + 8;
    streamBytes = length - 8;
  }

  const MovieDesc& d = *ctx->desc;
  Placement p{};
  p.target = &target;
  DxrBuildScanQuant(ctx->dxrQuant, p.scanQuant);
  if (ctx->outputMode == OUTPUT_RGB) {
    const bool wide = (d.flags & MOVIE_DOUBLE_X) != 0 || d.bitsPerPixel > 16;
    const int32_t pixelBytes = wide ? 4 : 2;
    p.originRow = ctx->outputY;
    p.originColumn = static_cast<int64_t>(ctx->outputX) * pixelBytes;
    p.rowStep = (d.flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) != 0 ? 2 : 1;
    p.macroblockBytes = 16 * pixelBytes;
    const int64_t rowPitch = static_cast<int64_t>(target.pitch) * p.rowStep;
    p.stepRemainder = static_cast<int32_t>(rowPitch & (pixelBytes - 1));
    if (wide) {
      DxrWalkMacroblocks32(ctx, stream, streamBytes, p);
    } else {
      DxrWalkMacroblocks16(ctx, stream, streamBytes, p);
    }
  } else {
    // YUY2 (overlay buffer or YUY2 surface): the picture at the base itself.
    p.originRow = 0;
    p.originColumn = 0;
    p.rowStep = 1;
    p.macroblockBytes = 32;
    p.stepRemainder = target.pitch & 1;
    DxrWalkMacroblocksYuy2(ctx, stream, streamBytes, p);
  }
}

}  // namespace kinemor
