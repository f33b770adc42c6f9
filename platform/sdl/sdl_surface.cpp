// The SDL display's memory surfaces: locking, blits, flips, overlays and loss.
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/sdl/sdl_display_internal.h"

namespace kinemor {
namespace {

// Rows start on 16-byte boundaries.
constexpr uint32_t kRowAlign = 16;

// Right and bottom are exclusive: on a 640-wide surface a right edge of 640 passes and 641 fails.
// The comparison is in 64 bits so that signed coordinates never mix with unsigned sizes. An empty
// rectangle is not inside.
bool Inside(const Rect& r, uint32_t width, uint32_t height) {
  return r.left >= 0 && r.top >= 0 && r.right <= static_cast<int64_t>(width) &&
         r.bottom <= static_cast<int64_t>(height) && !RectIsEmpty(r);
}

}  // namespace

// Records the current mode and reset generations, which lost() compares later. No pixels exist
// yet: Allocate must succeed before the surface is drawn to.
SdlSurface::SdlSurface(SdlDisplayDevice* device, SurfaceRole role, PixelKind kind, uint32_t width,
                       uint32_t height)
    : device_(device), role_(role), kind_(kind), width_(width), height_(height) {
  device_->AddRef();
  modeGeneration_ = device_->modeGeneration();
  resetGeneration_ = device_->video()->resetGeneration();
  contentVersion_ = device_->NewVersion();
}

SdlSurface::~SdlSurface() {
  // The mailbox may still be showing this memory after a flip, so its picture is copied out before
  // pixels_ is freed.
  device_->video()->Reclaim(pixels_.get());
  device_->SurfaceGone(this);
  if (back_ != nullptr) back_->Release();
  if (palette_ != nullptr) palette_->Release();
  // Comes last because the steps above still use the device, and this may drop its final
  // reference.
  device_->Release();
}

// Rounds the row up to the alignment: 2564 bytes of pixels give (2564 + 15) / 16 * 16 = 2576. The
// memory starts zeroed; false means that it could not be had.
bool SdlSurface::Allocate() {
  // width and height are at most kMaxSurfaceSide (8192): a pitch of at most
  // 32 KB and 256 MB for the largest surface.
  pitch_ = static_cast<int32_t>((RowBytes(kind_, width_) + kRowAlign - 1) / kRowAlign * kRowAlign);
  bytes_ = static_cast<size_t>(pitch_) * height_;
  pixels_.reset(new (std::nothrow) uint8_t[bytes_]());
  return pixels_ != nullptr;
}

uint32_t SdlSurface::AddRef() { return ++refs_; }

uint32_t SdlSurface::Release() {
  // The count is kept in a local because refs_ is gone once the object is deleted.
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

PixelView SdlSurface::View() {
  PixelView v;
  v.base = pixels_.get();
  v.pitch = pitch_;
  v.width = width_;
  v.height = height_;
  v.kind = kind_;
  return v;
}

Rect SdlSurface::Whole() const {
  return Rect{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
}

// A mode change or a renderer reset moves a generation on, and the surface then stays lost until
// Restore takes the new numbers.
bool SdlSurface::lost() const {
  return modeGeneration_ != device_->modeGeneration() ||
         resetGeneration_ != device_->video()->resetGeneration();
}

void SdlSurface::ZeroPixels() {
  // Without this, the memset would also wipe a picture that is still being presented from this
  // memory.
  device_->video()->Reclaim(pixels_.get());
  std::memset(pixels_.get(), 0, bytes_);
}

// Call after the pixels have changed. Front changes are published at once, overlay changes only
// while the overlay is shown, though its version moves on even when hidden. Writes to other roles
// publish nothing; a back buffer's appear at the next Flip.
void SdlSurface::Changed(bool wait) {
  if (role_ == SurfaceRole::kFront) {
    device_->ScreenChanged();
    device_->Publish(wait);
  } else if (role_ == SurfaceRole::kOverlay) {
    contentVersion_ = device_->NewVersion();
    if (overlayShown_) device_->Publish(wait);
  }
}

// Leaves desc->pixels at its default; Lock alone fills in the address.
Result SdlSurface::GetSurfaceDesc(SurfaceDesc* desc) {
  if (desc == nullptr) return DDERR_INVALIDPARAMS;
  *desc = SurfaceDesc{};
  desc->width = width_;
  desc->height = height_;
  desc->pitch = pitch_;
  desc->format = FormatOf(kind_);
  return kOk;
}

Result SdlSurface::GetPixelFormat(PixelFormat* format) {
  if (format == nullptr) return DDERR_INVALIDPARAMS;
  *format = FormatOf(kind_);
  return kOk;
}

Result SdlSurface::Lock(SurfaceDesc* desc, uint32_t) {
  if (desc == nullptr) return DDERR_INVALIDPARAMS;
  if (lost()) return DDERR_SURFACELOST;
  if (locked_) return DDERR_SURFACEBUSY;
  // Must precede handing out the pointer, since the caller may read the front's memory as well as
  // write it.
  if (role_ == SurfaceRole::kFront) device_->SettleFront(nullptr, true);
  // Whoever locks may write: a picture shown from this memory is copied out.
  device_->video()->Reclaim(pixels_.get());
  locked_ = true;
  GetSurfaceDesc(desc);
  desc->pixels = pixels_.get();
  return kOk;
}

Result SdlSurface::Unlock() {
  if (!locked_) return DDERR_NOTLOCKED;
  // Cleared before the loss check, so a surface lost while locked does not stay busy. What was
  // written is then not published, and Restore zeroes it.
  locked_ = false;
  if (!lost()) Changed(true);
  return kOk;
}

Result SdlSurface::IsLost() { return lost() ? DDERR_SURFACELOST : kOk; }

// Brings a lost surface back with zeroed pixels, never its old picture; the caller has to redraw
// it. A surface that is not lost is left untouched.
Result SdlSurface::Restore() {
  if (!lost()) return kOk;
  if (role_ == SurfaceRole::kFront || role_ == SurfaceRole::kBack) {
    // The flip chain belongs to the mode it was made for.
    if (width_ != device_->modeWidth() || height_ != device_->modeHeight() ||
        kind_ != device_->modeKind())
      return DDERR_WRONGMODE;
  }
  modeGeneration_ = device_->modeGeneration();
  resetGeneration_ = device_->video()->resetGeneration();
  ZeroPixels();
  // A lock taken before the loss ends here: its later Unlock gets DDERR_NOTLOCKED.
  locked_ = false;
  if (back_ != nullptr) back_->Restore();
  if (role_ == SurfaceRole::kFront) device_->SettleFront(nullptr, false);
  Changed(false);
  return kOk;
}

Result SdlSurface::Blt(const Rect* dstRect, DisplaySurface* srcSurface, const Rect* srcRect,
                       uint32_t flags, uint32_t fillColour) {
  if (lost()) return DDERR_SURFACELOST;
  if (locked_) return DDERR_SURFACEBUSY;
  const Rect dst = dstRect != nullptr ? *dstRect : Whole();
  if (RectIsEmpty(dst)) return DDERR_INVALIDRECT;
  const bool wait = (flags & DDBLT_WAIT) != 0;

  if (flags & DDBLT_COLORFILL) {
    Rect clip = dst;
    // A fill wholly outside the surface succeeds without drawing or publishing anything.
    if (!ClipRect(&clip, width_, height_)) return kOk;
    if (role_ == SurfaceRole::kFront) device_->SettleFront(&clip, false);
    device_->video()->Reclaim(pixels_.get());
    FillPixels(View(), clip, fillColour);
    Changed(wait);
    return kOk;
  }

  auto* src = dynamic_cast<SdlSurface*>(srcSurface);
  if (src == nullptr || src->device_ != device_) return DDERR_INVALIDPARAMS;
  if (src->lost()) return DDERR_SURFACELOST;
  if (src->locked_) return DDERR_SURFACEBUSY;
  const Rect from = srcRect != nullptr ? *srcRect : src->Whole();
  // Unlike a fill's destination, the source is not clipped: one pixel beyond the edge refuses the
  // blit.
  if (!Inside(from, src->width_, src->height_)) return DDERR_INVALIDRECT;
  if (src->role_ == SurfaceRole::kFront) device_->SettleFront(nullptr, true);

  if (role_ == SurfaceRole::kFront && src->kind_ == PixelKind::kYuy2 && kind_ != PixelKind::kPal8) {
    // The renderer converts and scales it.
    device_->BlitYuy2ToFront(src, from, dst, wait);
    // Changed is skipped on this path; the wait choice went to the device with the blit.
    return kOk;
  }
  if (role_ == SurfaceRole::kFront) {
    Rect clip = dst;
    if (ClipRect(&clip, width_, height_)) device_->SettleFront(&clip, false);
  }
  // After a flip the presenter may be reading this memory, so it is reclaimed before BlitPixels
  // writes to it.
  device_->video()->Reclaim(pixels_.get());

  PaletteEntry palette[256];
  // The table is filled for a palettised source only and holds no defined colours otherwise.
  if (src->kind_ == PixelKind::kPal8) device_->PaletteFor(src, palette);
  PixelView fromView = src->View();
  std::unique_ptr<uint8_t[]> copy;
  if (src == this) {
    // Overlapping blit within one surface: read from a copy.
    copy.reset(new (std::nothrow) uint8_t[bytes_]);
    if (copy == nullptr) return DDERR_OUTOFMEMORY;
    std::memcpy(copy.get(), pixels_.get(), bytes_);
    fromView.base = copy.get();
  }
  const Result r = BlitPixels(fromView, from, View(), dst, palette);
  if (r != kOk) return r;
  Changed(wait);
  return kOk;
}

// Exchanges only the pixel memory; both surface objects keep their identity, so pointers held by
// callers still mean front and back. An address from an earlier Lock, however, now belongs to the
// other surface.
Result SdlSurface::Flip(DisplaySurface* override, uint32_t flags) {
  if (role_ != SurfaceRole::kFront || back_ == nullptr) return DDERR_NOTFLIPPABLE;
  if (override != nullptr && override != back_) return DDERR_INVALIDPARAMS;
  if (lost() || back_->lost()) return DDERR_SURFACELOST;
  if (locked_ || back_->locked_) return DDERR_SURFACEBUSY;
  // The buffers change places: the back buffer's picture is shown, and the
  // back buffer then holds the picture shown before.
  std::swap(pixels_, back_->pixels_);
  device_->SettleFront(nullptr, false);
  // The new front is written again only after the next flip (or a lock or
  // blit, which reclaim it): the presenter shows the picture from it, without
  // a copy. The memory behind, which the hand-over no longer uses, is left
  // lent only when the hand-over did not happen.
  device_->ScreenChanged();
  device_->Publish((flags & DDFLIP_WAIT) != 0, true);
  // The old front's memory is now the back buffer, which the caller will draw into next.
  device_->video()->Reclaim(back_->pixels_.get());
  return kOk;
}

Result SdlSurface::GetAttachedSurface(uint32_t caps, DisplaySurface** surface) {
  if (surface == nullptr) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if (back_ == nullptr || (caps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP)) == 0) return DDERR_NOTFOUND;
  // The caller receives its own reference and must release it.
  back_->AddRef();
  *surface = back_;
  return kOk;
}

Result SdlSurface::SetPalette(DisplayPalette* palette) {
  if (kind_ != PixelKind::kPal8) return DDERR_INVALIDPIXELFORMAT;
  SdlPalette* p = nullptr;
  if (palette != nullptr && (p = dynamic_cast<SdlPalette*>(palette)) == nullptr)
    return DDERR_INVALIDPARAMS;
  // Taken before the old palette is released, so setting the same palette again cannot destroy it.
  // Null detaches the palette.
  if (p != nullptr) p->AddRef();
  if (palette_ != nullptr) palette_->Release();
  palette_ = p;
  if (role_ == SurfaceRole::kFront) {
    device_->ScreenChanged();
    device_->Publish(false);
  }
  return kOk;
}

Result SdlSurface::UpdateOverlay(const Rect* srcRect, DisplaySurface* dstSurface,
                                 const Rect* dstRect, uint32_t flags, uint32_t) {
  if (role_ != SurfaceRole::kOverlay) return DDERR_NOTAOVERLAYSURFACE;
  auto* dst = dynamic_cast<SdlSurface*>(dstSurface);
  if (dst == nullptr || dst != device_->front()) return DDERR_INVALIDPARAMS;
  if (lost() || dst->lost()) return DDERR_SURFACELOST;
  // Hiding wins over DDOVER_SHOW and returns before the rectangles are looked at, so the stored
  // ones stay as they were.
  if (flags & DDOVER_HIDE) {
    overlayShown_ = false;
    device_->OverlayShown(this, false);
    return kOk;
  }
  const Rect from = srcRect != nullptr ? *srcRect : Whole();
  const Rect to = dstRect != nullptr ? *dstRect : dst->Whole();
  // The source must lie within the overlay, while the destination is only required not to be empty
  // and may reach past the screen.
  if (!Inside(from, width_, height_) || RectIsEmpty(to)) return DDERR_INVALIDRECT;
  overlaySrc_ = from;
  overlayDst_ = to;
  // The arithmetic vertical stretch (DDOVERFX_ARITHSTRETCHY) is what the
  // renderer's filtering does anyway.
  if (flags & DDOVER_SHOW) overlayShown_ = true;
  // With neither show nor hide given, a visible overlay moves at once and a hidden one just
  // remembers its rectangles.
  if (overlayShown_) device_->OverlayShown(this, true);
  return kOk;
}

Result SdlSurface::SetColorKey(uint32_t flags, uint32_t low, uint32_t high) {
  if (flags != DDCKEY_DESTOVERLAY) return DDERR_NOCOLORKEYHW;
  if (role_ != SurfaceRole::kOverlay) return DDERR_NOTAOVERLAYSURFACE;
  // The key is kept on the overlay, though it is matched against the front's pixels. Set while
  // hidden, it is stored without telling the device.
  destKey_ = ColourKey{true, low, high};
  if (overlayShown_) device_->OverlayShown(this, true);
  return kOk;
}

}  // namespace kinemor
