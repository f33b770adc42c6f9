// Per-frame decode dispatch: header fields, geometry, destination, the FrameType's decoder.
#include "video/dispatch.h"

#include "codecs/blw/blw.h"
#include "codecs/dxr/dxr.h"
#include "codecs/feh/feh.h"
#include "codecs/krn/krn.h"
#include "video/frame_header.h"
#include "video/output.h"
#include "video/output_internal.h"

namespace kinemor {
namespace {

// Where and how a decoder writes the picture into its destination, as the decoders do it:
// BLW and DXR (RGB) start at the output position and write every other row with the line
// flags; KRN and FEH write at the top-left corner; YUY2 is written at the top-left too.
struct Placement {
  bool writes = false;     // a decoder runs for this FrameType in this mode
  int32_t pixelBytes = 0;  // bytes of one destination pixel it writes
  int32_t unitBytes = 0;   // bytes per picture pixel (two pixels when it doubles across)
  int32_t x = 0, y = 0;    // picture pixel and row of the top-left corner
  int32_t rowStep = 1;     // destination rows per picture row
};

Placement PlacementOf(const PlayContext* ctx, int32_t frameType) {
  const MovieDesc* desc = ctx->desc;
  const int32_t bpp = desc->bitsPerPixel;
  const bool doubleX = (desc->flags & MOVIE_DOUBLE_X) != 0;
  Placement p;
  if (ctx->outputMode != OUTPUT_RGB) {
    // Only DXR writes YUY2; another codec's RGB pixels in a YUY2 destination would only
    // show as noise, so such frames are not decoded there.
    if (frameType == FRAME_DXR) p = Placement{true, 2, 2, 0, 0, 1};
    return p;
  }
  switch (frameType) {
    case FRAME_KRN_KEY:
    case FRAME_KRN_INTER:
      p.writes = true;
      p.pixelBytes = bpp == 8 ? 1 : bpp > 16 ? 4 : 2;
      p.unitBytes = doubleX && bpp <= 16 ? 2 * p.pixelBytes : p.pixelBytes;
      break;
    case FRAME_BLW:
    case FRAME_DXR:
      p.writes = true;
      p.pixelBytes = bpp > 16 ? 4 : 2;
      p.unitBytes = doubleX || bpp > 16 ? 4 : 2;  // dword output doubles 16-bit pixels
      p.x = ctx->outputX;
      p.y = ctx->outputY;
      if (desc->flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) p.rowStep = 2;
      break;
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
    case FRAME_FEH_NOT_KEPT:
      p.writes = true;
      p.pixelBytes = p.unitBytes = bpp > 16 ? 4 : 2;
      break;
    default:
      break;
  }
  return p;
}

// True when a width x height picture placed by p lies inside the target, in the target's
// own pixel size. Whole macroblocks beyond the picture are the decoders' to clip.
bool Fits(const Placement& p, const OutputTarget& t, int32_t width, int32_t height) {
  if (t.base == nullptr || t.bytesPerPixel != p.pixelBytes || p.x < 0 || p.y < 0) return false;
  const int64_t rowBytes = static_cast<int64_t>(t.width) * t.bytesPerPixel;
  if (t.pitch < rowBytes) return false;
  if ((static_cast<int64_t>(p.x) + width) * p.unitBytes > rowBytes) return false;
  return static_cast<int64_t>(p.y) + static_cast<int64_t>(height - 1) * p.rowStep + 1 <= t.height;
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

// Runs the decoder when the picture fits the target as the decoder places it, and records
// what it covers.
FrameDecodeResult DecodePlaced(PlayContext* ctx, const FrameSlot& slot,
                               const OutputTarget& target) {
  const Placement p = PlacementOf(ctx, slot.frameType);
  const int32_t w = ctx->desc->movieWidth, h = ctx->desc->movieHeight;
  if (!p.writes || !Fits(p, target, w, h)) return FrameDecodeResult::kNoRoom;
  RunDecoder(ctx, slot, target);
  ctx->shownWidth = w * p.unitBytes / p.pixelBytes;
  // With every other row written the picture covers 2h rows (the odd ones are doubled or
  // left dark by PresentFrame).
  ctx->shownHeight = p.rowStep == 2 ? (2 * h <= target.height ? 2 * h : target.height) : h;
  ctx->shownRowStep = p.rowStep;
  return FrameDecodeResult::kDecoded;
}

}  // namespace

bool FrameFitsTarget(const PlayContext* ctx, int32_t frameType, int32_t width, int32_t height,
                     const OutputTarget& target) {
  const Placement p = PlacementOf(ctx, frameType);
  return p.writes && Fits(p, target, width, height);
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

  // The engine's off-screen surface takes the picture at its top-left corner; the blit of
  // PresentFrame puts it at the output rectangle.
  const bool offscreen =
      !(desc->flags & (MOVIE_DIRECT | MOVIE_USER_BUFFERS)) && ctx->outputMode == OUTPUT_RGB;
  const int32_t outputX = ctx->outputX, outputY = ctx->outputY;
  if (offscreen) ctx->outputX = ctx->outputY = 0;
  DecodePlaced(ctx, slot, target);
  ctx->outputX = outputX;
  ctx->outputY = outputY;
  FinishOutputTarget(locked);
}

}  // namespace kinemor
