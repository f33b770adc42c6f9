// The destination of one frame: restoring lost surfaces, locking, the OutputTarget.
#include "video/output_internal.h"

namespace kinemor {
namespace {

// Locks surface for the whole frame and describes its memory; false when it cannot.
bool LockSurface(DisplaySurface* surface, OutputTarget* target) {
  if (surface == nullptr) return false;
  SurfaceDesc sd;
  if (surface->Lock(&sd, DDLOCK_WAIT) != kOk) return false;
  target->base = sd.pixels;
  target->pitch = sd.pitch;
  target->width = static_cast<int32_t>(sd.width);
  target->height = static_cast<int32_t>(sd.height);
  target->bytesPerPixel = SurfaceBytesPerPixel(sd.format);
  // YUY2 rows hold whole pixel pairs: an odd width's last pixel is written with a pair of
  // its own, where the pitch holds it (the decoders would otherwise cut that pair in half).
  if ((sd.format.flags & DDPF_FOURCC) && (target->width & 1) &&
      static_cast<int64_t>(target->width + 1) * 2 <= target->pitch) {
    ++target->width;
  }
  return true;
}

// The caller's buffers: of the size the caller gives, or else rows movieWidth x 2 bytes apart
// (x 4 with MOVIE_DOUBLE_X), sized for the first decoded frame, which fixes their geometry
// for the movie.
void UserBufferTarget(PlayContext* ctx, OutputTarget* target) {
  MovieDesc* desc = ctx->desc;
  const int32_t bytes = desc->bitsPerPixel > 16 ? 4 : desc->bitsPerPixel == 8 ? 1 : 2;
  if (desc->userBufferWidth > 0 && desc->userBufferHeight > 0) {
    // The dispatch decodes only pictures that fit these (and a pitch that holds a row).
    target->base = desc->userBuffer;
    target->width = desc->userBufferWidth;
    target->height = desc->userBufferHeight;
    target->bytesPerPixel = bytes;
    const int64_t row = static_cast<int64_t>(desc->userBufferWidth) * bytes;
    target->pitch = desc->userBufferPitch > 0 ? desc->userBufferPitch
                    : row <= INT32_MAX        ? static_cast<int32_t>(row)
                                              : 0;
    return;
  }
  if (ctx->userWidth == 0) {
    ctx->userWidth = desc->movieWidth;
    ctx->userHeight = desc->movieHeight;
  }
  target->base = desc->userBuffer;
  target->pitch = ctx->userWidth * ((desc->flags & MOVIE_DOUBLE_X) ? 4 : 2);
  target->bytesPerPixel = bytes;
  target->width = target->pitch / bytes;
  target->height = ctx->userHeight;
}

}  // namespace

DisplaySurface* RgbDestinationSurface(const PlayContext* ctx) {
  const MovieDesc* desc = ctx->desc;
  if (!(desc->flags & MOVIE_DIRECT)) return desc->frameSurface;
  return (desc->flags & MOVIE_BACK_BUFFER) ? desc->backSurface : desc->primarySurface;
}

bool PrepareOutputTarget(PlayContext* ctx, OutputTarget* target, DisplaySurface** locked) {
  MovieDesc* desc = ctx->desc;
  *locked = nullptr;
  *target = OutputTarget{};
  if (desc->flags & MOVIE_USER_BUFFERS) {
    UserBufferTarget(ctx, target);
    return target->base != nullptr;
  }
  CreateDeferredSurfaces(ctx);
  // In this order; a restore that fails skips the frame.
  if ((desc->flags & MOVIE_PRIMARY) && !RestoreIfLost(desc->primarySurface)) return false;
  if ((desc->flags & MOVIE_BACK_BUFFER) && !RestoreIfLost(desc->backSurface)) return false;
  if (desc->frameSurface != nullptr) {
    if (desc->frameSurface->IsLost() == DDERR_SURFACELOST) {
      if (desc->frameSurface->Restore() != kOk) return false;
      ctx->overlayPending = 1;  // a restored overlay must be shown again
    }
  }
  if (!RestoreIfLost(desc->spareSurface)) return false;

  if (ctx->outputMode == OUTPUT_OVERLAY) {
    if (ctx->overlayBuffer == nullptr) return false;
    target->base = ctx->overlayBuffer;
    target->pitch = Yuy2RowBytes(ctx->overlayWidth);
    target->width = target->pitch / 2;
    target->height = ctx->overlayHeight;
    target->bytesPerPixel = 2;
    return true;
  }
  DisplaySurface* surface =
      ctx->outputMode == OUTPUT_YUY2_BLIT ? desc->frameSurface : RgbDestinationSurface(ctx);
  if (!LockSurface(surface, target)) return false;
  *locked = surface;
  return true;
}

void FinishOutputTarget(DisplaySurface* locked) {
  if (locked != nullptr) locked->Unlock();
}

}  // namespace kinemor
