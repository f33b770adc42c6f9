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

// The movie's palette, with the dark slot around the picture black where it is a free
// slot or a nearly black colour.
void RefreshPaletteEntries(const PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  for (int32_t i = 0; i < 256; ++i) {
    desc->paletteEntries[i] =
        PaletteEntry{desc->paletteRgb[i][0], desc->paletteRgb[i][1], desc->paletteRgb[i][2], 0};
  }
  if (ctx->darkSlotBlack) desc->paletteEntries[ctx->darkSlot & 0xFF] = PaletteEntry{0, 0, 0, 0};
}

void UploadPalette(MovieDesc* desc) {
  if (desc->palette != nullptr && desc->paletteEntries != nullptr) {
    desc->palette->SetEntries(0, 0, 256, desc->paletteEntries);
  }
}

// The part of a blit from src (the whole source) to dst that lands inside a surface of
// width x height, with the source cut in proportion. false when nothing of it lands there.
bool ClipBlit(Rect* src, Rect* dst, int32_t width, int32_t height) {
  const int64_t sw = src->right - src->left, sh = src->bottom - src->top;
  const int64_t dw = dst->right - dst->left, dh = dst->bottom - dst->top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || width <= 0 || height <= 0) return false;
  const Rect d{std::max(dst->left, 0), std::max(dst->top, 0), std::min(dst->right, width),
               std::min(dst->bottom, height)};
  if (d.left >= d.right || d.top >= d.bottom) return false;
  // Source edges of the cut destination edges, rounded to the nearest source pixel.
  auto edge = [](int64_t from, int64_t at, int64_t origin, int64_t s, int64_t d) {
    return static_cast<int32_t>(from + ((at - origin) * s + d / 2) / d);
  };
  Rect s;
  s.left = edge(src->left, d.left, dst->left, sw, dw);
  s.right = std::max(s.left + 1, edge(src->left, d.right, dst->left, sw, dw));
  s.top = edge(src->top, d.top, dst->top, sh, dh);
  s.bottom = std::max(s.top + 1, edge(src->top, d.bottom, dst->top, sh, dh));
  s.right = std::min(s.right, src->right);
  s.bottom = std::min(s.bottom, src->bottom);
  *src = s;
  *dst = d;
  return s.left < s.right && s.top < s.bottom;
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
  // On an 8-bit display the engine's palette colours the whole screen: what lies around the
  // picture is made the dark slot, as on the direct path.
  if (desc->bitsPerPixel == 8 && !(desc->flags & MOVIE_KEEP_PALETTE)) {
    target->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT,
                static_cast<uint32_t>(ctx->darkSlot));
  }
  // The whole shown picture (doubled rows and columns included) to the part of the output
  // rectangle on the display; the result is ignored.
  Rect src{0, 0, ctx->shownWidth, ctx->shownHeight};
  Rect dst = OutputRect(ctx);
  if (ClipBlit(&src, &dst, ctx->surfaceWidth, ctx->surfaceHeight)) {
    target->Blt(&dst, frame, &src, DDBLT_WAIT, 0);
  }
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
  Rect src{0, 0, ctx->shownWidth, ctx->shownHeight};
  Rect dst = OutputRect(ctx);
  // A rectangle wholly off the display shows nothing; that is no failure of the blit.
  if (!ClipBlit(&src, &dst, ctx->surfaceWidth, ctx->surfaceHeight)) return true;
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
    RefreshPaletteEntries(ctx);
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
