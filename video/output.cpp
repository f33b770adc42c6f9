// Output set-up and teardown: mode choice, pixel format, palette, per-frame geometry, the
// engine's YUY2, overlay and off-screen surfaces, showing the overlay.
#include "video/output.h"

#include <cstdlib>

#include "base/colour_tables.h"
#include "codecs/feh/feh.h"
#include "codecs/krn/krn.h"
#include "video/output_internal.h"

namespace kinemor {
namespace {

constexpr int32_t kFourCcRoom = 64;        // codes GetFourCcCodes may report
constexpr uint32_t kOverlayKeyColour = 1;  // the primary is filled with it under the overlay

// Set bits of mask among bits 0 to 30.
int32_t MaskBits(uint32_t mask) {
  int32_t n = 0;
  for (uint32_t m = mask & 0x7FFFFFFF; m != 0; m &= m - 1) ++n;
  return n;
}

// Zero bits below the lowest set bit. An empty mask has no position; it is taken as 0, so
// the channel simply contributes nothing (its bit count is 0).
int32_t MaskShift(uint32_t mask) {
  if (mask == 0) return 0;
  int32_t s = 0;
  while (!(mask & (1u << s))) ++s;
  return s;
}

// The first queued frame decides whether the YUY2 modes may be used: only DXR writes YUY2,
// so KRN, BLW and FEH movies keep mode 1 (the other decoders would write RGB into a YUY2
// destination). The YUY2 surfaces are created only with MOVIE_DIRECT, and the caller's
// buffers take RGB, so both conditions are needed as well.
bool Yuy2ModesAllowed(const PlayContext* ctx) {
  const MovieDesc* desc = ctx->desc;
  if (!(desc->flags & MOVIE_DIRECT) || (desc->flags & MOVIE_USER_BUFFERS)) return false;
  const FrameSlot& first = ctx->frameSlots[ctx->frameReadIndex.load() % kQueueSlots];
  return first.data != nullptr && first.frameType == FRAME_DXR;
}

int32_t ChooseOutputMode(const PlayContext* ctx) {
  const MovieDesc* desc = ctx->desc;
  if (!(desc->flags & MOVIE_PROBE_YUV) || desc->directDraw2 == nullptr) return OUTPUT_RGB;
  if (!Yuy2ModesAllowed(ctx)) return OUTPUT_RGB;
  DisplayCaps hardware, emulated;
  if (desc->directDraw2->GetCaps(&hardware, &emulated) != kOk) return OUTPUT_RGB;
  const uint32_t c = hardware.caps;
  if ((desc->outputModes & OUTPUT_OVERLAY) && (c & DDCAPS_OVERLAYFOURCC) &&
      (c & DDCAPS_OVERLAYSTRETCH)) {
    return OUTPUT_OVERLAY;
  }
  if ((desc->outputModes & OUTPUT_YUY2_BLIT) && (c & DDCAPS_BLTFOURCC) && (c & DDCAPS_BLTSTRETCH)) {
    return OUTPUT_YUY2_BLIT;
  }
  return OUTPUT_RGB;
}

// Pixel format of the primary surface into the MovieDesc; on an 8-bit display the palette.
void ReadDisplayFormat(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  DisplaySurface* primary = desc->primarySurface;
  if (primary == nullptr) return;
  SurfaceDesc sd;
  if (primary->GetSurfaceDesc(&sd) == kOk) {
    ctx->surfaceWidth = static_cast<int32_t>(sd.width);
    ctx->surfaceHeight = static_cast<int32_t>(sd.height);
  }
  PixelFormat pf;
  if (primary->GetPixelFormat(&pf) == kOk) {
    if (pf.rgbBitCount == 8) {
      desc->bitsPerPixel = 8;
    } else {
      desc->redBits = MaskBits(pf.redMask);
      desc->greenBits = MaskBits(pf.greenMask);
      desc->blueBits = MaskBits(pf.blueMask);
      desc->redShift = MaskShift(pf.redMask);
      desc->greenShift = MaskShift(pf.greenMask);
      desc->blueShift = MaskShift(pf.blueMask);
      desc->bitsPerPixel = desc->redBits + desc->greenBits + desc->blueBits;
      desc->pixelMask = pf.redMask | pf.greenMask | pf.blueMask;
    }
  }
  if (desc->bitsPerPixel == 8 && !(desc->flags & MOVIE_KEEP_PALETTE)) {
    desc->paletteEntries = static_cast<PaletteEntry*>(std::calloc(256, sizeof(PaletteEntry)));
    if (desc->paletteEntries == nullptr) return;
    ctx->ownsPaletteEntries = 1;
    DisplayPalette* palette = nullptr;
    // Both results are ignored: the display then keeps its previous palette.
    if (desc->directDraw2 != nullptr &&
        desc->directDraw2->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, desc->paletteEntries,
                                         &palette) == kOk) {
      desc->palette = palette;
      primary->SetPalette(palette);
    }
  }
}

int32_t CreateYuy2Like(DisplayDevice* device, DisplaySurface** surface, int32_t width,
                       int32_t height, uint32_t fourCc, uint32_t caps) {
  if (device == nullptr || surface == nullptr || width <= 0 || height <= 0) return 1;
  SurfaceRequest request;
  request.caps = caps;
  request.width = static_cast<uint32_t>(width);
  request.height = static_cast<uint32_t>(height);
  request.hasPixelFormat = true;
  request.format.flags = DDPF_FOURCC;
  request.format.fourCc = fourCc;
  request.format.rgbBitCount = 16;
  DisplaySurface* created = nullptr;
  if (device->CreateSurface(request, &created) != kOk || created == nullptr) return 1;
  if ((caps & DDSCAPS_OVERLAY) &&
      created->SetColorKey(DDCKEY_DESTOVERLAY, kOverlayKeyColour, kOverlayKeyColour) != kOk) {
    created->Release();
    return 1;
  }
  *surface = created;
  return 0;
}

DisplaySurface* CreateOffscreen(DisplayDevice* device, uint32_t caps, int32_t width,
                                int32_t height) {
  SurfaceRequest request;
  request.caps = caps;
  request.width = static_cast<uint32_t>(width);
  request.height = static_cast<uint32_t>(height);
  DisplaySurface* s = nullptr;
  if (device->CreateSurface(request, &s) != kOk) return nullptr;
  // Rows the decoders never write (line skipping) show black, whatever the memory held.
  if (s != nullptr) s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0);
  return s;
}

void CreateYuy2Surfaces(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  DisplayDevice* dd = desc->directDraw2;
  if (dd == nullptr) {
    ctx->outputMode = OUTPUT_RGB;
    return;
  }
  uint32_t codes[kFourCcRoom];
  uint32_t count = kFourCcRoom;
  // Only success matters; the codes themselves are not examined.
  if (dd->GetFourCcCodes(&count, codes) != kOk) {
    ctx->outputMode = OUTPUT_RGB;
    return;
  }
  const int32_t w = desc->movieWidth, h = desc->movieHeight;
  if (ctx->outputMode == OUTPUT_YUY2_BLIT) {
    if (CreateYuy2Surface(dd, &desc->frameSurface, w, h, kFourCcYuy2) != 0) {
      ctx->outputMode = OUTPUT_RGB;
    }
    return;
  }
  if (CreateOverlaySurface(dd, &desc->frameSurface, w, h, kFourCcYuy2) != 0) {
    ctx->outputMode = OUTPUT_RGB;
    return;
  }
  // w and h are at most kMaxPictureSide, so the size stays far below 2^31.
  ctx->overlayBuffer = static_cast<uint8_t*>(
      std::calloc(static_cast<size_t>(Yuy2RowBytes(w)) * static_cast<size_t>(h), 1));
  if (ctx->overlayBuffer == nullptr) {
    // Without its buffer the overlay cannot be fed: the movie goes on in mode 1 and the
    // overlay surface stays idle until CloseOutput.
    ctx->outputMode = OUTPUT_RGB;
    return;
  }
  ctx->overlayWidth = w;
  ctx->overlayHeight = h;
  if (desc->primarySurface != nullptr) {
    const Rect r = OutputRect(ctx);
    desc->primarySurface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT,
                              kOverlayKeyColour);
  }
  ctx->overlayPending = 1;
}

// Two RGB surfaces in the display's format. With the line flags the decoders write every
// other row, so the surfaces get twice the movie's rows: the whole doubled picture fits and
// is blitted as one (PresentFrame).
void CreateRgbOffscreen(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  DisplayDevice* dd = desc->directDraw2;
  if (dd == nullptr) return;
  uint32_t caps = DDSCAPS_OFFSCREENPLAIN;
  if (desc->flags & (MOVIE_STRETCH_X | MOVIE_STRETCH_Y)) caps |= DDSCAPS_SYSTEMMEMORY;
  int32_t w = desc->movieWidth, h = desc->movieHeight;
  if (desc->flags & MOVIE_DOUBLE_X) w *= 2;
  if (desc->flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) h *= 2;
  desc->frameSurface = CreateOffscreen(dd, caps, w, h);
  // Without the first there is nothing to draw into; the next frame tries again. Without
  // the second the one surface serves every frame.
  if (desc->frameSurface != nullptr) desc->spareSurface = CreateOffscreen(dd, caps, w, h);
}

}  // namespace

Rect OutputRect(const PlayContext* ctx) {
  Rect r;
  r.left = ctx->outputX;
  r.top = ctx->outputY;
  r.right = ctx->outputX + ctx->outputWidth;
  r.bottom = ctx->outputY + ctx->outputHeight;
  return r;
}

int32_t SurfaceBytesPerPixel(const PixelFormat& format) {
  if (format.flags & DDPF_FOURCC) return format.fourCc == kFourCcYuy2 ? 2 : 0;
  if (format.rgbBitCount == 0 || format.rgbBitCount > 32) return 0;
  return static_cast<int32_t>((format.rgbBitCount + 7) / 8);
}

bool RestoreIfLost(DisplaySurface* surface) {
  if (surface == nullptr) return true;
  if (surface->IsLost() != DDERR_SURFACELOST) return true;
  return surface->Restore() == kOk;
}

void OpenOutput(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if (desc->audioOnly) return;
  if (desc->directDraw2 == nullptr && desc->directDraw != nullptr) {
    DisplayDevice* second = nullptr;
    if (desc->directDraw->QueryDevice2(&second) == kOk && second != nullptr) {
      desc->directDraw2 = second;
      ctx->ownsDirectDraw2 = 1;
    }
  }
  ctx->outputMode = ChooseOutputMode(ctx);
  desc->frameSurface = nullptr;
  desc->spareSurface = nullptr;
  if (!(desc->flags & MOVIE_USER_BUFFERS)) ReadDisplayFormat(ctx);
  if (!(desc->flags & MOVIE_GAMMA)) desc->gamma = 100;
  BuildColourTables(ctx);
  BuildPackedTables(desc);
  BuildYuy2ClampTable();
  ctx->outputReady = 1;
}

void UpdateOutputGeometry(PlayContext* ctx) {
  const MovieDesc* desc = ctx->desc;
  const uint32_t f = desc->flags;
  ctx->outputWidth = desc->movieWidth;
  ctx->outputHeight = desc->movieHeight;
  ctx->outputX = 0;
  ctx->outputY = 0;
  if (f & MOVIE_DOUBLE_X) ctx->outputWidth *= 2;
  if (f & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) ctx->outputHeight *= 2;
  // Floor of half the difference (arithmetic shift), before any stretch size applies.
  if (f & MOVIE_CENTRE_X) ctx->outputX = (ctx->surfaceWidth - ctx->outputWidth) >> 1;
  if (f & MOVIE_CENTRE_Y) ctx->outputY = (ctx->surfaceHeight - ctx->outputHeight) >> 1;
  if (f & MOVIE_OFFSET_X) ctx->outputX += desc->xOffset;
  if (f & MOVIE_OFFSET_Y) ctx->outputY += desc->yOffset;
  if (f & MOVIE_STRETCH_X) ctx->outputWidth = desc->xSize;
  if (f & MOVIE_STRETCH_Y) ctx->outputHeight = desc->ySize;
}

void CreateDeferredSurfaces(PlayContext* ctx) {
  MovieDesc* desc = ctx->desc;
  if (desc->flags & MOVIE_USER_BUFFERS) return;
  if (desc->flags & MOVIE_DIRECT) {
    if ((ctx->outputMode == OUTPUT_OVERLAY || ctx->outputMode == OUTPUT_YUY2_BLIT) &&
        desc->frameSurface == nullptr) {
      CreateYuy2Surfaces(ctx);
    }
  } else if (desc->frameSurface == nullptr) {
    CreateRgbOffscreen(ctx);
  }
}

int32_t CreateOverlaySurface(DisplayDevice* device, DisplaySurface** surface, int32_t width,
                             int32_t height, uint32_t fourCc) {
  return CreateYuy2Like(device, surface, width, height, fourCc, DDSCAPS_OVERLAY);
}

int32_t CreateYuy2Surface(DisplayDevice* device, DisplaySurface** surface, int32_t width,
                          int32_t height, uint32_t fourCc) {
  return CreateYuy2Like(device, surface, width, height, fourCc,
                        DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
}

int32_t ShowOverlay(PlayContext* ctx, int32_t show) {
  MovieDesc* desc = ctx->desc;
  DisplaySurface* overlay = desc->frameSurface;
  if (overlay == nullptr) return 1;
  // The whole picture, within the overlay surface made for the first frame's size.
  Rect src;
  src.right = desc->movieWidth < ctx->overlayWidth ? desc->movieWidth : ctx->overlayWidth;
  src.bottom = desc->movieHeight < ctx->overlayHeight ? desc->movieHeight : ctx->overlayHeight;
  const Rect dst = OutputRect(ctx);
  const uint32_t flags = show ? DDOVER_SHOW | DDOVER_DDFX : DDOVER_HIDE;
  const uint32_t ddfx = show ? DDOVERFX_ARITHSTRETCHY : 0;
  const Result r = overlay->UpdateOverlay(&src, desc->primarySurface, &dst, flags, ddfx);
  if (r == kOk) return 0;
  if (r == DDERR_INVALIDPARAMS) ctx->outputMode = OUTPUT_RGB;
  if (r == DDERR_SURFACELOST) overlay->Restore();
  return 1;
}

void CloseOutput(PlayContext* ctx) {
  if (!ctx->outputReady) return;
  MovieDesc* desc = ctx->desc;
  std::free(ctx->overlayBuffer);
  ctx->overlayBuffer = nullptr;
  ctx->overlayWidth = ctx->overlayHeight = 0;
  KrnReleaseBuffers(ctx);
  FehReleaseBuffers(ctx);
  if (ctx->outputMode == OUTPUT_OVERLAY && desc->frameSurface != nullptr) ShowOverlay(ctx, 0);
  if (!(desc->flags & MOVIE_KEEP_PALETTE)) {
    if (desc->palette != nullptr) desc->palette->Release();
    desc->palette = nullptr;
  }
  if (ctx->ownsPaletteEntries) {
    std::free(desc->paletteEntries);
    desc->paletteEntries = nullptr;
    ctx->ownsPaletteEntries = 0;
  }
  if (!(desc->flags & MOVIE_USER_BUFFERS)) {
    if (desc->spareSurface != nullptr) desc->spareSurface->Release();
    if (desc->frameSurface != nullptr) desc->frameSurface->Release();
    desc->spareSurface = nullptr;
    desc->frameSurface = nullptr;
  }
  if (ctx->ownsDirectDraw2) {
    if (desc->directDraw2 != nullptr) desc->directDraw2->Release();
    desc->directDraw2 = nullptr;
    ctx->ownsDirectDraw2 = 0;
  }
  ctx->outputReady = 0;
}

}  // namespace kinemor
