// FEH frame layer: header, picture buffers, the macroblock walk and the
// reference swap.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/byte_order.h"
#include "codecs/feh/feh.h"
#include "codecs/feh/feh_internal.h"

namespace kinemor {
namespace {

int32_t RoundUp16(int32_t v) { return (v + 15) & ~15; }

// Macroblocks from (x, y) on in raster order, copied unchanged from the reference.
void CopyRest(const FehPicture& pic, int32_t x, int32_t y) {
  const int32_t rowBytes = 2 * pic.width;
  for (; y < pic.height; y += 16, x = 0) {
    for (; x < pic.width; x += 16) {
      const int64_t own = static_cast<int64_t>(y) * rowBytes + 2 * x;
      for (int r = 0; r < 16; ++r) {
        std::memcpy(pic.target + own + r * rowBytes, pic.reference + own + r * rowBytes, 32);
      }
    }
  }
}

// Creates zero-filled buffers for the size, replacing buffers of another size.
bool EnsureBuffers(PlayContext* ctx, int32_t width, int32_t height) {
  if (ctx->fehReference != nullptr && ctx->fehWidth == width && ctx->fehHeight == height) {
    return true;
  }
  FehReleaseBuffers(ctx);
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  ctx->fehReference = static_cast<uint8_t*>(std::calloc(bytes, 1));
  ctx->fehCurrent = static_cast<uint8_t*>(std::calloc(bytes, 1));
  ctx->fehExtra = static_cast<uint8_t*>(std::calloc(bytes, 1));
  if (ctx->fehReference == nullptr || ctx->fehCurrent == nullptr || ctx->fehExtra == nullptr) {
    FehReleaseBuffers(ctx);
    return false;
  }
  ctx->fehWidth = width;
  ctx->fehHeight = height;
  return true;
}

}  // namespace

bool FehReadHeader(const uint8_t* payload, int32_t length, FehHeader* header) {
  if (payload == nullptr || length < kFehHeaderBytes) return false;
  const int32_t width = LoadLe16Signed(payload + 8);
  const int32_t height = LoadLe16Signed(payload + 10);
  if (width < 1 || height < 1 || width > kFehMaxDimension || height > kFehMaxDimension) {
    return false;
  }
  // Sizes that are not whole macroblocks are decoded in whole macroblocks and
  // shown cropped.
  header->width = width;
  header->height = height;
  header->bufferWidth = RoundUp16(width);
  header->bufferHeight = RoundUp16(height);
  if (static_cast<int64_t>(header->bufferWidth) * header->bufferHeight > kFehMaxPixels) {
    return false;
  }
  header->quantiser = static_cast<int8_t>(payload[13]);
  return true;
}

bool FehDecodePicture(const uint8_t* bits, int32_t bytes, int32_t quantiser, const FehPicture& pic,
                      bool motion) {
  FehFrameState s;
  s.tables = &FehGetCodeTables();
  s.bits.Init(bits, bytes);
  FehComputeFactors(quantiser, s.factors);
  if (motion) {
    const int32_t across = pic.width / 16;
    const int32_t decoded = FehDecodeMotionMacroblocks(&s, pic);
    if (decoded == across * (pic.height / 16)) return true;
    // As below: the reference from the macroblock that failed on.
    CopyRest(pic, 16 * (decoded % across), 16 * (decoded / across));
    return false;
  }
  for (int32_t y = 0; y < pic.height; y += 16) {
    for (int32_t x = 0; x < pic.width; x += 16) {
      FehDecodeKeyMacroblock(&s, pic.target + static_cast<int64_t>(y) * 2 * pic.width + 2 * x,
                             2 * pic.width);
      if (s.broken || s.bits.Overrun()) {
        // A damaged or short stream: rather than decode zeros or garbage,
        // keep the reference from this macroblock on.
        CopyRest(pic, x, y);
        return false;
      }
    }
  }
  return true;
}

void FehDecodeFrame(PlayContext* ctx, const uint8_t* payload, int32_t length,
                    const OutputTarget& target, int32_t frameType) {
  if (ctx == nullptr) return;
  if (frameType != FRAME_FEH_KEY && frameType != FRAME_FEH_MOTION &&
      frameType != FRAME_FEH_NOT_KEPT) {
    return;
  }
  FehHeader header;
  if (!FehReadHeader(payload, length, &header)) return;
  if (!EnsureBuffers(ctx, header.bufferWidth, header.bufferHeight)) return;

  FehPicture pic;
  pic.reference = ctx->fehReference;
  pic.target = frameType == FRAME_FEH_NOT_KEPT ? ctx->fehExtra : ctx->fehCurrent;
  pic.width = header.bufferWidth;
  pic.height = header.bufferHeight;
  FehDecodePicture(payload + kFehHeaderBytes, length - kFehHeaderBytes, header.quantiser, pic,
                   frameType != FRAME_FEH_KEY);
  FehOutputPicture(ctx, pic.target, header.width, header.height, header.bufferWidth, target);
  // The picture just decoded becomes the reference, unless it is not kept.
  if (frameType != FRAME_FEH_NOT_KEPT) std::swap(ctx->fehReference, ctx->fehCurrent);
}

void FehReleaseBuffers(PlayContext* ctx) {
  if (ctx == nullptr) return;
  std::free(ctx->fehReference);
  std::free(ctx->fehCurrent);
  std::free(ctx->fehExtra);
  ctx->fehReference = ctx->fehCurrent = ctx->fehExtra = nullptr;
  ctx->fehWidth = ctx->fehHeight = 0;
}

}  // namespace kinemor
