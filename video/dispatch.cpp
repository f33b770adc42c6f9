// Per-frame decode dispatch: header fields, geometry, destination, the FrameType's decoder.
#include "video/dispatch.h"

#include <algorithm>
#include <cstdlib>

#include "codecs/blw/blw.h"
#include "codecs/dxr/dxr.h"
#include "codecs/feh/feh.h"
#include "codecs/krn/krn.h"
#include "video/frame_header.h"
#include "video/layout.h"
#include "video/output.h"
#include "video/output_internal.h"

namespace kinemor {
namespace {

// True when a width x height picture laid out by w from the target's corner lies inside
// it, in the target's own pixel size. Whole macroblocks beyond the picture are the
// decoders' to clip.
bool Fits(const WriterLayout& w, const OutputTarget& t, int32_t width, int32_t height) {
  if (t.base == nullptr || t.bytesPerPixel != w.pixelBytes) return false;
  const int64_t rowBytes = static_cast<int64_t>(t.width) * t.bytesPerPixel;
  if (t.pitch < rowBytes) return false;
  if (static_cast<int64_t>(width) * w.xFactor * w.pixelBytes > rowBytes) return false;
  return static_cast<int64_t>(height - 1) * w.rowStep + 1 <= t.height;
}

// Step 1: the header fields of the FrameType. false when the frame cannot be decoded: a
// payload too short for its header, or a picture size that is not positive or above
// kMaxPictureSide (the last valid size then stays in the MovieDesc).
bool ReadHeader(PlayContext* ctx, const FrameSlot& slot) {
  MovieDesc* desc = ctx->desc;
  switch (slot.frameType) {
    case FRAME_KRN_KEY:
      if (KrnReadKeyHeader(ctx, slot.data, slot.length) != 0) return false;
      break;
    case FRAME_BLW:
    case FRAME_DXR:
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
    case FRAME_FEH_NOT_KEPT: {
      FrameHeader h;
      if (!PeekFrameHeader(slot.frameType, slot.data, slot.length, &h)) return false;
      if (!PictureSizeValid(h.width, h.height)) return false;
      // A motion frame builds on the reference picture: one larger than the FEH buffers
      // of the last key frame has nothing to build on.
      if ((slot.frameType == FRAME_FEH_MOTION || slot.frameType == FRAME_FEH_NOT_KEPT) &&
          ctx->fehWidth > 0 && (h.width > ctx->fehWidth || h.height > ctx->fehHeight)) {
        return false;
      }
      desc->movieWidth = h.width;
      desc->movieHeight = h.height;
      if (slot.frameType == FRAME_BLW || slot.frameType == FRAME_DXR) {
        ctx->frameQuantiser = h.quantiser;
      }
      if (slot.frameType == FRAME_DXR) ctx->dxrClampOutput = h.dxrFlags & 2;
      break;
    }
    default:
      break;  // KRN inter frames keep the key frame's size; other types read nothing
  }
  return PictureSizeValid(desc->movieWidth, desc->movieHeight);
}

void RunDecoder(PlayContext* ctx, const FrameSlot& slot, const OutputTarget& target) {
  switch (slot.frameType) {
    case FRAME_KRN_KEY:
      KrnDecodeKeyFrame(ctx, slot.data, slot.length);
      if (ctx->desc->bitsPerPixel != 8) KrnBuildPixelTable(ctx);
      KrnWriteFrame(ctx, target);
      break;
    case FRAME_KRN_INTER:
      KrnDecodeInterFrame(ctx, slot.data, slot.length);
      KrnWriteFrame(ctx, target);
      break;
    case FRAME_BLW:
      BlwDecodeFrame(ctx, slot.data, slot.length, target);
      break;
    case FRAME_DXR:
      DxrDecodeFrame(ctx, slot.data, slot.length, target);
      break;
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
    case FRAME_FEH_NOT_KEPT:
      FehDecodeFrame(ctx, slot.data, slot.length, target, slot.frameType);
      break;
    default:
      break;
  }
}

// Room for a staged picture of bytes; false when it cannot be had. Grows only, so frames
// of one size allocate once.
bool EnsureStaging(PlayContext* ctx, int64_t bytes) {
  if (bytes <= ctx->stagingBytes) return ctx->stagingBuffer != nullptr;
  auto* grown = static_cast<uint8_t*>(std::realloc(ctx->stagingBuffer, static_cast<size_t>(bytes)));
  if (grown == nullptr) return false;
  ctx->stagingBuffer = grown;
  ctx->stagingBytes = bytes;
  return true;
}

// Decodes with the picture's own corner at the target's base: the geometry is in the
// target, so the writers that add the output position must not add it again.
void RunDecoderAtBase(PlayContext* ctx, const FrameSlot& slot, const OutputTarget& target) {
  const int32_t outputX = ctx->outputX, outputY = ctx->outputY;
  ctx->outputX = ctx->outputY = 0;
  RunDecoder(ctx, slot, target);
  ctx->outputX = outputX;
  ctx->outputY = outputY;
}

// Mode 1 into a display or off-screen surface: the picture as the options ask for it, at
// `area` of the locked target. Where the writer produces it by itself and it fits, the
// writer draws straight into the target (the odd lines of a line-doubled picture filled
// afterwards); otherwise it draws into the staging buffer and ExpandPicture doubles,
// stretches and cuts it into the target. false when nothing was decoded.
bool DecodeIntoSurface(PlayContext* ctx, const FrameSlot& slot, const OutputTarget& target,
                       const Rect& area, uint32_t dark) {
  const MovieDesc* desc = ctx->desc;
  const WriterLayout w = WriterLayoutOf(ctx, slot.frameType);
  if (!w.writes || w.pixelBytes != target.bytesPerPixel || target.base == nullptr) return false;
  const int32_t width = desc->movieWidth, height = desc->movieHeight;
  const ShownPicture shown = ShownPictureOf(desc);
  const bool inside = area.left >= 0 && area.top >= 0 && area.right <= target.width &&
                      area.bottom <= target.height;
  const bool direct = inside && area.right - area.left == shown.width &&
                      area.bottom - area.top == shown.height && w.xFactor == shown.xFactor &&
                      target.pitch >= target.width * target.bytesPerPixel;
  if (direct) {
    OutputTarget at = target;
    at.base = target.base + static_cast<int64_t>(area.top) * target.pitch +
              static_cast<int64_t>(area.left) * target.bytesPerPixel;
    at.width = shown.width;
    at.height = shown.height;
    if (shown.yFactor == 2 && w.rowStep == 1) {
      // A writer that does not step over lines gets every other row as its rows.
      at.pitch = target.pitch * 2;
      at.height = height;
    }
    RunDecoderAtBase(ctx, slot, at);
    if (shown.yFactor == 2) FillOddLines(target, area, shown.skip, dark);
    return true;
  }
  OutputTarget staged;
  staged.bytesPerPixel = w.pixelBytes;
  staged.width = width * w.xFactor;
  staged.height = height * w.rowStep;
  staged.pitch = staged.width * staged.bytesPerPixel;
  // At most 4096 x 2 pixels of 4 bytes by 4096 x 2 rows: far below 2^31 per row.
  if (!EnsureStaging(ctx, static_cast<int64_t>(staged.pitch) * staged.height)) return false;
  staged.base = ctx->stagingBuffer;
  RunDecoderAtBase(ctx, slot, staged);
  ExpandPicture(staged, w, width, height, shown, target, area, dark);
  return true;
}

// Runs the decoder when the picture fits the target as the writer lays it out, at the
// target's corner, and records what it covers.
FrameDecodeResult DecodePlaced(PlayContext* ctx, const FrameSlot& slot,
                               const OutputTarget& target) {
  const WriterLayout layout = WriterLayoutOf(ctx, slot.frameType);
  const int32_t w = ctx->desc->movieWidth, h = ctx->desc->movieHeight;
  if (!layout.writes || !Fits(layout, target, w, h)) return FrameDecodeResult::kNoRoom;
  RunDecoder(ctx, slot, target);
  ctx->shownWidth = w * layout.xFactor;
  ctx->shownHeight = layout.rowStep == 2 ? std::min(2 * h, target.height) : h;
  return FrameDecodeResult::kDecoded;
}

}  // namespace

bool FrameFitsTarget(const PlayContext* ctx, int32_t frameType, int32_t width, int32_t height,
                     const OutputTarget& target) {
  const WriterLayout layout = WriterLayoutOf(ctx, frameType);
  return layout.writes && Fits(layout, target, width, height);
}

FrameDecodeResult DecodeFrameInto(PlayContext* ctx, const FrameSlot& slot,
                                  const OutputTarget& target) {
  ctx->currentFrameType = slot.frameType;
  if (!ctx->outputReady || slot.data == nullptr || slot.length < 0) {
    return FrameDecodeResult::kRefused;
  }
  if (!ReadHeader(ctx, slot)) return FrameDecodeResult::kRefused;
  UpdateOutputGeometry(ctx);
  return DecodePlaced(ctx, slot, target);
}

void DecodeFrame(PlayContext* ctx, const FrameSlot& slot) {
  MovieDesc* desc = ctx->desc;
  ctx->currentFrameType = slot.frameType;
  if (!ctx->outputReady || slot.data == nullptr || slot.length < 0) return;
  if (!ReadHeader(ctx, slot)) return;
  UpdateOutputGeometry(ctx);
  OutputTarget target;
  DisplaySurface* locked = nullptr;
  if (!PrepareOutputTarget(ctx, &target, &locked)) return;

  const bool surface = !(desc->flags & MOVIE_USER_BUFFERS) && ctx->outputMode == OUTPUT_RGB;
  if (surface) {
    const bool pal8 = desc->bitsPerPixel == 8;
    bool black = false;
    if (pal8) {
      ctx->darkSlot = DarkPaletteSlot(ctx, &black);
      ctx->darkSlotBlack = black ? 1 : 0;
    }
    const uint32_t dark = pal8 ? static_cast<uint32_t>(ctx->darkSlot) : 0;
    const ShownPicture shown = ShownPictureOf(desc);
    // The engine's off-screen surface holds the shown picture at its corner; the blit of
    // PresentFrame stretches it to the output rectangle. On the display surface the
    // picture goes to the output rectangle, on a dark screen.
    const bool direct = (desc->flags & MOVIE_DIRECT) != 0;
    const Rect area = direct ? OutputRect(ctx) : Rect{0, 0, shown.width, shown.height};
    if (DecodeIntoSurface(ctx, slot, target, area, dark)) {
      ctx->shownWidth = std::min(shown.width, target.width);
      ctx->shownHeight = std::min(shown.height, target.height);
      if (direct) FillOutside(target, area, dark);
    }
    FinishOutputTarget(locked);
    return;
  }

  // The caller's buffers and the YUY2 destinations take the picture at their corner as the
  // writer lays it out; the hardware scales YUY2 pictures to the output rectangle.
  const int32_t outputX = ctx->outputX, outputY = ctx->outputY;
  ctx->outputX = ctx->outputY = 0;
  DecodePlaced(ctx, slot, target);
  ctx->outputX = outputX;
  ctx->outputY = outputY;
  FinishOutputTarget(locked);
}

}  // namespace kinemor
