// Presentation of a decoded frame: palette refresh, off-screen blit, overlay copy, YUY2
// stretch blit and the flip.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "video/dd_result.h"
#include "video/dispatch.h"
#include "video/output.h"
#include "video/output_internal.h"

namespace kinemor {
namespace {

void RefreshPaletteEntries(MovieDesc* desc) {
  for (int32_t i = 0; i < 256; ++i) {
    desc->paletteEntries[i] =
        PaletteEntry{desc->paletteRgb[i][0], desc->paletteRgb[i][1], desc->paletteRgb[i][2], 0};
  }
}

void UploadPalette(MovieDesc* desc) {
  if (desc->palette != nullptr && desc->paletteEntries != nullptr) {
    desc->palette->SetEntries(0, 0, 256, desc->paletteEntries);
  }
}

// Line doubling of the off-screen layout: the decoders wrote the even rows; each odd row
// becomes a copy of the row above it.
void DoubleRows(DisplaySurface* surface, int32_t width, int32_t rows) {
  SurfaceDesc sd;
  if (surface->Lock(&sd, DDLOCK_WAIT) != kOk) return;
  const int32_t bytes =
      std::min(width, static_cast<int32_t>(sd.width)) * SurfaceBytesPerPixel(sd.format);
  const int32_t last = std::min(rows, static_cast<int32_t>(sd.height));
  for (int32_t y = 0; y + 1 < last; y += 2) {
    uint8_t* row = sd.pixels + static_cast<ptrdiff_t>(sd.pitch) * y;
    std::memcpy(row + sd.pitch, row, static_cast<size_t>(bytes));
  }
  surface->Unlock();
}

// Mode 1 without MOVIE_DIRECT. false when the display surface is lost for good (no flip).
bool BlitOffscreen(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  DisplaySurface* target =
      (desc->flags & MOVIE_BACK_BUFFER) ? desc->backSurface : desc->primarySurface;
  DisplaySurface* frame = desc->frameSurface;
  if (target == nullptr) return true;
  if (!RestoreIfLost(target)) return false;
  if (frame == nullptr || ctx->shownWidth == 0) return true;  // nothing decoded yet
  const uint32_t lines = desc->flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP);
  if (ctx->shownRowStep == 2 && lines == MOVIE_LINE_DOUBLE) {
    DoubleRows(frame, ctx->shownWidth, ctx->shownHeight);
  }
  // The whole picture as decoded (doubled rows and columns included) to the output
  // rectangle; the result is ignored.
  const Rect src{0, 0, ctx->shownWidth, ctx->shownHeight};
  const Rect dst = OutputRect(ctx);
  target->Blt(&dst, frame, &src, DDBLT_WAIT, 0);
  return true;
}

// Mode 2: show the overlay if it is pending, then copy overlayBuffer into it.
void CopyToOverlay(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  DisplaySurface* overlay = desc->frameSurface;
  if (overlay == nullptr) return;
  if (ctx->overlayPending) ctx->overlayPending = ShowOverlay(ctx, 1);
  if (ctx->overlayBuffer == nullptr) return;
  SurfaceDesc sd;
  if (overlay->Lock(&sd, DDLOCK_WAIT) != kOk) return;
  // Rows of the picture, within both the buffer and the surface.
  const int32_t rows =
      std::min({desc->movieHeight, ctx->overlayHeight, static_cast<int32_t>(sd.height)});
  const int32_t pixels =
      std::min({desc->movieWidth, ctx->overlayWidth, static_cast<int32_t>(sd.width)});
  const int32_t pitch = sd.pitch & ~3;  // the surface pitch as whole 32-bit words
  // Whole pixel pairs: an odd width's last pixel goes with the pair that holds it.
  const int32_t bytes = std::min(Yuy2RowBytes(pixels), pitch);
  if (pixels > 0 && pitch >= pixels * 2) {
    for (int32_t y = 0; y < rows; ++y) {
      std::memcpy(sd.pixels + static_cast<ptrdiff_t>(pitch) * y,
                  ctx->overlayBuffer + static_cast<ptrdiff_t>(Yuy2RowBytes(ctx->overlayWidth)) * y,
                  static_cast<size_t>(bytes));
    }
  }
  overlay->Unlock();
}

// Mode 4: the hardware converts and stretches frameSurface onto the primary surface. false
// when frameSurface is lost for good (nothing more this frame). A failed blit ends mode 4.
bool StretchYuy2(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if ((desc->flags & MOVIE_WAIT_VBLANK) && desc->directDraw2 != nullptr) {
    desc->directDraw2->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN);
  }
  DisplaySurface* frame = desc->frameSurface;
  if (frame == nullptr || ctx->shownWidth == 0) return true;  // nothing decoded yet
  if (!RestoreIfLost(frame)) return false;
  const Rect src{0, 0, ctx->shownWidth, ctx->shownHeight};
  const Rect dst = OutputRect(ctx);
  if (desc->primarySurface == nullptr ||
      desc->primarySurface->Blt(&dst, frame, &src, DDBLT_WAIT, 0) != kOk) {
    ctx->outputMode = OUTPUT_RGB;
  }
  return true;
}

}  // namespace

void PresentFrame(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  const uint32_t f = desc->flags;
  if ((f & MOVIE_USER_BUFFERS) || !ctx->outputReady) return;
  const bool pal8 = desc->bitsPerPixel == 8;
  if (pal8 && ctx->outputMode == OUTPUT_RGB && desc->paletteEntries != nullptr) {
    RefreshPaletteEntries(desc);
  }
  switch (ctx->outputMode) {
    case OUTPUT_RGB:
      if (!(f & MOVIE_DIRECT) && !BlitOffscreen(ctx)) return;
      break;
    case OUTPUT_OVERLAY:
      CopyToOverlay(ctx);
      break;
    case OUTPUT_YUY2_BLIT:
      if (!StretchYuy2(ctx)) return;
      break;
    default:
      break;
  }
  if (ctx->outputMode != OUTPUT_RGB) return;
  if (!(f & MOVIE_BACK_BUFFER)) {
    // Without a flip nothing else would install the movie's palette on an 8-bit display.
    if (pal8) UploadPalette(desc);
    return;
  }
  if (desc->primarySurface == nullptr) return;
  const Result r = desc->primarySurface->Flip(nullptr, DDFLIP_WAIT);
  if (pal8) {
    UploadPalette(desc);  // a failed flip is not reported on an 8-bit display
  } else if (r != kOk) {
    DebugOutput(DescribeDdResult(r));
  }
}

}  // namespace kinemor
