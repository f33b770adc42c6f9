// KRN key frames: header and palette, the frame buffers a key frame of a new size recreates.
#include <atomic>
#include <cstring>
#include <new>

#include "base/byte_order.h"
#include "codecs/krn/krn.h"
#include "codecs/krn/krn_internal.h"

namespace kinemor {
namespace {

// Palette byte scaled by the gamma level (percent), limited to 255. A 64-bit
// product so that no level wraps; negative levels give black.
uint8_t ScaleByGamma(uint8_t v, int32_t gamma) {
  if (gamma <= 0) return 0;
  const int64_t scaled = static_cast<int64_t>(v) * gamma / 100;
  return static_cast<uint8_t>(scaled > 255 ? 255 : scaled);
}

template <typename T>
void Release(T*& p) {
  delete[] p;
  p = nullptr;
}

// The buffers sized by the picture; the inter-frame tables are kept.
void ReleaseFrameBuffers(PlayContext* ctx) {
  Release(ctx->krnCurrent);
  Release(ctx->krnPrevious);
  Release(ctx->krnRowOffsets);
  Release(ctx->krnBlockIndices);
  ctx->krnWidth = 0;
  ctx->krnHeight = 0;
}

}  // namespace

bool KrnParseKeyHeader(const uint8_t* payload, int32_t length, KrnKeyHeader* header) {
  if (payload == nullptr || length < kKrnKeyHeaderBytes) return false;
  const int32_t width = static_cast<int32_t>(LoadLe16(payload));
  const int32_t height = static_cast<int32_t>(LoadLe16(payload + 2));
  const int32_t count = static_cast<int32_t>(LoadLe16(payload + 6));
  // An empty picture has nothing to show and nothing for inter frames to
  // build on; more than 256 entries do not fit the palette.
  if (width == 0 || height == 0) return false;
  if (static_cast<int64_t>(width) * height > kKrnMaxPixels) return false;
  if (count > kKrnPaletteSlots) return false;
  const int32_t streamOffset = kKrnKeyHeaderBytes + 3 * count;
  if (streamOffset > length) return false;
  header->width = width;
  header->height = height;
  header->paletteCount = count;
  header->streamOffset = streamOffset;
  return true;
}

int32_t KrnReadKeyHeader(PlayContext* ctx, const uint8_t* payload, int32_t length) {
  KrnKeyHeader header;
  if (ctx == nullptr || ctx->desc == nullptr || !KrnParseKeyHeader(payload, length, &header)) {
    return 1;
  }
  MovieDesc* desc = ctx->desc;
  desc->movieWidth = header.width;
  desc->movieHeight = header.height;
  ctx->krnPaletteCount = header.paletteCount;
  // Slots at and above the count keep what earlier key frames put there.
  const uint8_t* rgb = payload + kKrnKeyHeaderBytes;
  // The gamma level is changed by the control thread while the movie plays.
  const int32_t gamma = std::atomic_ref<int32_t>(desc->gamma).load();
  for (int32_t i = 0; i < header.paletteCount; ++i) {
    for (int32_t c = 0; c < 3; ++c) desc->paletteRgb[i][c] = ScaleByGamma(rgb[3 * i + c], gamma);
  }
  return 0;
}

void KrnDecodeKeyFrame(PlayContext* ctx, const uint8_t* payload, int32_t length) {
  KrnKeyHeader header;
  // A refused frame leaves the buffers, and so the last picture, as they were.
  if (ctx == nullptr || !KrnParseKeyHeader(payload, length, &header)) return;
  ctx->krnPaletteCount = header.paletteCount;

  // Made for the picture's size at a key frame of a new size; a key frame of
  // the size they have reuses them (everything in them is written below), so
  // that a movie of one size settles without allocations.
  const int32_t pixels = header.width * header.height;  // <= kKrnMaxPixels
  const int32_t size = (pixels + 15) & ~15;
  if (ctx->krnCurrent == nullptr || header.width != ctx->krnWidth ||
      header.height != ctx->krnHeight) {
    ReleaseFrameBuffers(ctx);
    ctx->krnCurrent = new (std::nothrow) uint8_t[size];
    ctx->krnPrevious = new (std::nothrow) uint8_t[size];
    ctx->krnRowOffsets = new (std::nothrow) int32_t[2 * header.height];
    ctx->krnBlockIndices = new (std::nothrow) int32_t[size / 16];
    if (ctx->krnCurrent == nullptr || ctx->krnPrevious == nullptr ||
        ctx->krnRowOffsets == nullptr || ctx->krnBlockIndices == nullptr) {
      ReleaseFrameBuffers(ctx);
      return;
    }
    ctx->krnWidth = header.width;
    ctx->krnHeight = header.height;
  }

  // Entry i is (i - height) x width: the byte offset of a displacement of
  // i - height rows, from -height to height - 1.
  int32_t offset = -pixels;
  for (int32_t i = 0; i < 2 * header.height; ++i, offset += header.width) {
    ctx->krnRowOffsets[i] = offset;
  }

  const int32_t written = KrnUnpackLz(payload + header.streamOffset, length - header.streamOffset,
                                      ctx->krnCurrent, pixels);
  // A short or damaged stream leaves the rest of the picture black rather
  // than showing whatever the allocation held; the padding is cleared too.
  std::memset(ctx->krnCurrent + written, 0, size - written);
  std::memset(ctx->krnPrevious, 0, size);
  std::memset(ctx->krnBlockIndices, 0, sizeof(int32_t) * (size / 16));
}

void KrnReleaseBuffers(PlayContext* ctx) {
  if (ctx == nullptr) return;
  ReleaseFrameBuffers(ctx);
  Release(ctx->krnCodebook);
  Release(ctx->krnVectors);
  Release(ctx->krnVectorOffsets);
  Release(ctx->krnPixelPairs);
  ctx->krnCodebookCapacity = 0;
  ctx->krnVectorCapacity = 0;
}

}  // namespace kinemor
