// The SDL display's device list, devices, display modes, palettes and the hand-over of
// what the primary surface shows.
#include "platform/sdl/sdl_display.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/sdl/sdl_display_internal.h"

namespace kinemor {

// ---- device list ----

SdlDisplaySystem::SdlDisplaySystem(SdlVideo* video, const SdlDisplayOptions& options)
    : video_(video), options_(options) {
  // Each slot holds its own index, so the address of a slot serves as a device id and its content
  // gives the display number back.
  for (int32_t i = 0; i < kMaxDisplays; ++i) ids_[i] = i;
}

Result SdlDisplaySystem::EnumerateDevices(EnumCallback callback, void* context) {
  if (callback == nullptr) return DDERR_INVALIDPARAMS;
  const char* driver = SDL_GetCurrentVideoDriver();
  driverName_ = driver != nullptr ? driver : "";
  // SDL reports a failure as a negative count; both loops then run zero times and the caller gets
  // kOk with an empty list.
  const int32_t count = std::min(SDL_GetNumVideoDisplays(), kMaxDisplays);
  for (int32_t i = 0; i < count; ++i) {
    const char* name = SDL_GetDisplayName(i);
    // The names are copied into members because the callback receives bare pointers: they stay
    // valid after it returns, until the next enumeration overwrites them.
    names_[i] = name != nullptr ? name : "";
  }
  for (int32_t i = 0; i < count; ++i) {
    DisplayDeviceInfo info;
    info.id = i == 0 ? nullptr : &ids_[i];
    info.description = names_[i].c_str();
    info.driverName = driverName_.c_str();
    // A zero from the callback ends the list early, which still counts as success.
    if (callback(info, context) == 0) break;
  }
  return kOk;
}

Result SdlDisplaySystem::CreateDevice(const void* id, DisplayDevice** device) {
  if (device == nullptr) return DDERR_INVALIDPARAMS;
  *device = nullptr;
  int32_t display = 0;
  if (id != nullptr) {
    const auto* p = static_cast<const int32_t*>(id);
    // The pointer itself is tested against the ids_ array before it is read, so an id that did not
    // come from EnumerateDevices is refused without being dereferenced.
    if (p < ids_ || p >= ids_ + kMaxDisplays) return DDERR_INVALIDDIRECTDRAWGUID;
    display = *p;
  }
  // Catches a display unplugged since the enumeration, and also display 0 when SDL reports no
  // display at all.
  if (display >= SDL_GetNumVideoDisplays()) return DDERR_INVALIDDIRECTDRAWGUID;
  // The exchange tests and claims the single device slot in one step. It comes after the other
  // checks so that a refused id does not leave the slot taken; DeviceGone, or the failure path
  // below, frees it.
  if (deviceAlive_.exchange(true)) return DDERR_DIRECTDRAWALREADYCREATED;
  *device = new (std::nothrow) SdlDisplayDevice(this, video_, display, options_);
  if (*device == nullptr) {
    deviceAlive_ = false;
    return DDERR_OUTOFMEMORY;
  }
  return kOk;
}

// ---- palette ----

SdlPalette::SdlPalette(SdlDisplayDevice* device, const PaletteEntry* entries) : device_(device) {
  // A palette keeps its device alive, and so the device slot taken: CreateDevice goes on failing
  // until the palettes are released too.
  device_->AddRef();
  if (entries != nullptr) std::memcpy(entries_, entries, sizeof entries_);
}

SdlPalette::~SdlPalette() { device_->Release(); }

uint32_t SdlPalette::AddRef() { return ++refs_; }

uint32_t SdlPalette::Release() {
  // The result of the decrement is kept in a local because refs_ no longer exists after the
  // delete.
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

Result SdlPalette::SetEntries(uint32_t, uint32_t first, uint32_t count,
                              const PaletteEntry* entries) {
  // Subtracting avoids the wrap that first + count could have. With first 250 a count of 6 passes
  // and 10 fails; first 256 passes with count 0 alone.
  if (entries == nullptr || first > 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(entries_ + first, entries, count * sizeof(PaletteEntry));
  }
  // Called with mutex_ released: PaletteChanged takes a Snapshot, which locks this same
  // non-recursive mutex on this thread.
  device_->PaletteChanged(this);
  return kOk;
}

Result SdlPalette::GetEntries(uint32_t first, uint32_t count, PaletteEntry* entries) {
  if (entries == nullptr || first > 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
  std::lock_guard<std::mutex> lock(mutex_);
  std::memcpy(entries, entries_ + first, count * sizeof(PaletteEntry));
  return kOk;
}

void SdlPalette::Snapshot(PaletteEntry* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memcpy(out, entries_, sizeof entries_);
}

// ---- device ----

SdlDisplayDevice::SdlDisplayDevice(SdlDisplaySystem* system, SdlVideo* video, int32_t display,
                                   const SdlDisplayOptions& options)
    : system_(system), video_(video), display_(display), options_(options) {}

// Frees the system's device slot, so that CreateDevice can succeed again.
SdlDisplayDevice::~SdlDisplayDevice() { system_->DeviceGone(); }

uint32_t SdlDisplayDevice::AddRef() { return ++refs_; }

uint32_t SdlDisplayDevice::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

Result SdlDisplayDevice::QueryDevice2(DisplayDevice** device2) {
  if (device2 == nullptr) return DDERR_INVALIDPARAMS;
  // Both interfaces are one object, so the second pointer needs a reference of its own and a
  // Release of its own.
  AddRef();
  *device2 = this;
  return kOk;
}

Result SdlDisplayDevice::SetCooperativeLevel(WindowHandle window, uint32_t flags) {
  if (!video_->OnMainThread()) return DDERR_CURRENTLYNOTAVAIL;
  // The flags must match exactly; either full-screen flag alone, or with others added, ends in
  // DDERR_INVALIDPARAMS below.
  const bool fullScreen = flags == (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  if (!fullScreen && flags != DDSCL_NORMAL) return DDERR_INVALIDPARAMS;
  if (window == nullptr && fullScreen) return DDERR_NOHWND;
  if (window != nullptr && window != video_->window()) return DDERR_INVALIDPARAMS;
  // A nonzero level is what SetDisplayMode and the creation of a primary surface test for.
  level_ = flags;
  video_->SetFullScreen(fullScreen, display_);
  if (modeWidth_ == 0) {
    // Until a mode is set the screen is the desktop (full screen) or the
    // window, at 32 bits.
    int w = 0, h = 0;
    SDL_DisplayMode desktop;
    if (fullScreen && SDL_GetDesktopDisplayMode(display_, &desktop) == 0) {
      w = desktop.w;
      h = desktop.h;
    } else if (video_->window() != nullptr) {
      SDL_GetWindowSize(video_->window(), &w, &h);
    }
    // With no window and no desktop size both sides are 0 and become 1. The width is therefore
    // nonzero from here on, and a later change of level leaves the mode as it is.
    modeWidth_ = static_cast<uint32_t>(std::clamp(w, 1, static_cast<int>(kMaxSurfaceSide)));
    modeHeight_ = static_cast<uint32_t>(std::clamp(h, 1, static_cast<int>(kMaxSurfaceSide)));
    modeKind_ = PixelKind::kXrgb8888;
  }
  return kOk;
}

Result SdlDisplayDevice::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits) {
  if (!video_->OnMainThread()) return DDERR_CURRENTLYNOTAVAIL;
  if (level_ == 0) return DDERR_NOCOOPERATIVELEVELSET;
  const PixelKind kind = KindOfDepth(bits);
  if (kind == PixelKind::kUnknown || width == 0 || height == 0 || width > kMaxSurfaceSide ||
      height > kMaxSurfaceSide)
    return DDERR_INVALIDMODE;
  // Done before the test for an unchanged mode, so that setting the same mode again still gives a
  // resized window its size back.
  if (level_ == DDSCL_NORMAL)
    video_->SetWindowSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
  // Returning here leaves the generation alone, so existing surfaces survive a repeated call.
  if (width == modeWidth_ && height == modeHeight_ && kind == modeKind_) return kOk;
  // Held to the end, so that Publish, which submits under the same lock, cannot hand over a
  // picture in the middle of the change.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  modeWidth_ = width;
  modeHeight_ = height;
  modeKind_ = kind;
  // Every surface of the old mode is lost; the screen goes black at the new size.
  ++modeGeneration_;
  blitLayer_.active = false;
  // Equal versions tell Publish that no picture is due, so nothing of the old mode is sent.
  // NewVersion locks mutex_ again, one reason why it is recursive.
  screenVersion_ = publishedVersion_ = NewVersion();
  std::fill(std::begin(shownPalette_), std::end(shownPalette_), PaletteEntry{});
  staging_.keyed = false;
  staging_.overlay.active = false;
  staging_.blit.active = false;
  video_->ResetScreen(width, height, kind);
  return kOk;
}

Result SdlDisplayDevice::RestoreDisplayMode() {
  if (!video_->OnMainThread()) return DDERR_CURRENTLYNOTAVAIL;
  SDL_DisplayMode desktop;
  // Outside the full-screen level the desktop's mode was not replaced, so there is nothing to
  // restore and the answer is success.
  if (level_ != (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) ||
      SDL_GetDesktopDisplayMode(display_, &desktop) != 0)
    return kOk;
  const uint32_t w =
      static_cast<uint32_t>(std::clamp(desktop.w, 1, static_cast<int>(kMaxSurfaceSide)));
  const uint32_t h =
      static_cast<uint32_t>(std::clamp(desktop.h, 1, static_cast<int>(kMaxSurfaceSide)));
  // This is an ordinary mode change: unless the desktop's mode is already set, every surface is
  // lost by it.
  return SetDisplayMode(w, h, 32);
}

Result SdlDisplayDevice::CreateSurface(const SurfaceRequest& request, DisplaySurface** surface) {
  if (surface == nullptr) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  const uint32_t caps = request.caps;
  const bool primary = (caps & DDSCAPS_PRIMARYSURFACE) != 0;
  const bool overlay = (caps & DDSCAPS_OVERLAY) != 0;
  const bool flip = (caps & DDSCAPS_FLIP) != 0;
  // A back buffer cannot be asked for by itself; it is made below together with its primary
  // surface.
  if ((primary && overlay) || (caps & DDSCAPS_BACKBUFFER) != 0) return DDERR_INVALIDCAPS;
  // The flag and the count must agree, and on a primary surface: DDSCAPS_FLIP with no back buffer
  // fails, and so does one back buffer without the flag.
  if (flip != (request.backBufferCount > 0) || (flip && !primary)) return DDERR_INVALIDCAPS;
  if (flip && (caps & DDSCAPS_COMPLEX) == 0) return DDERR_INVALIDCAPS;
  if (request.backBufferCount > 1) return DDERR_UNSUPPORTED;

  SurfaceRole role = SurfaceRole::kOffscreen;
  // Stands when the request names no format. An overlay has to name YUY2 itself to pass the test
  // below.
  PixelKind kind = modeKind_;
  uint32_t width = request.width, height = request.height;
  if (primary) {
    if (level_ == 0) return DDERR_NOCOOPERATIVELEVELSET;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (front_ != nullptr) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    role = SurfaceRole::kFront;
    // The size in the request is ignored for the primary surface, which has that of the mode.
    width = modeWidth_;
    height = modeHeight_;
  } else {
    if (request.hasPixelFormat) kind = ClassifyFormat(request.format);
    if (overlay) {
      if (!options_.overlay) return DDERR_NOOVERLAYHW;
      if (kind != PixelKind::kYuy2) return DDERR_INVALIDPIXELFORMAT;
      role = SurfaceRole::kOverlay;
    }
    if (kind == PixelKind::kUnknown) return DDERR_INVALIDPIXELFORMAT;
    if (kind == PixelKind::kYuy2 && !overlay && !options_.yuy2Blit) return DDERR_UNSUPPORTEDFORMAT;
    if (width == 0 || height == 0) return DDERR_INVALIDPARAMS;
    if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) return DDERR_TOOBIGSIZE;
  }

  auto* s = new (std::nothrow) SdlSurface(this, role, kind, width, height);
  if (s == nullptr) return DDERR_OUTOFMEMORY;
  if (!s->Allocate()) {
    // The reference count starts at one, so this gives up the sole reference.
    s->Release();
    return DDERR_OUTOFMEMORY;
  }
  if (primary) {
    if (flip) {
      auto* back = new (std::nothrow) SdlSurface(this, SurfaceRole::kBack, kind, width, height);
      if (back == nullptr || !back->Allocate()) {
        if (back != nullptr) back->Release();
        s->Release();
        return DDERR_OUTOFMEMORY;
      }
      // The reference that back was created with passes to the front, hence no AddRef.
      s->AttachBack(back);
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Set last, so that a failed allocation above leaves no front registered. The device holds no
    // reference; SurfaceGone clears the pointer.
    front_ = s;
    // Marks the new front as not yet handed over; it goes up with the next Publish.
    ScreenChanged();
  }
  *surface = s;
  return kOk;
}

Result SdlDisplayDevice::CreatePalette(uint32_t flags, const PaletteEntry* entries,
                                       DisplayPalette** palette) {
  if (palette == nullptr) return DDERR_INVALIDPARAMS;
  *palette = nullptr;
  if ((flags & DDPCAPS_8BIT) == 0) return DDERR_INVALIDPARAMS;
  *palette = new (std::nothrow) SdlPalette(this, entries);
  return *palette != nullptr ? kOk : DDERR_OUTOFMEMORY;
}

Result SdlDisplayDevice::GetCaps(DisplayCaps* hardware, DisplayCaps* emulated) {
  if (hardware == nullptr && emulated == nullptr) return DDERR_INVALIDPARAMS;
  DisplayCaps caps;
  if (options_.yuy2Blit) caps.caps |= DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH;
  if (options_.overlay) caps.caps |= DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH;
  // One software implementation stands behind both records, so they get the same capabilities.
  if (hardware != nullptr) *hardware = caps;
  if (emulated != nullptr) *emulated = caps;
  return kOk;
}

Result SdlDisplayDevice::GetFourCcCodes(uint32_t* count, uint32_t* codes) {
  if (count == nullptr) return DDERR_INVALIDPARAMS;
  const uint32_t available = options_.overlay || options_.yuy2Blit ? 1 : 0;
  // A null array asks just for the number of codes.
  if (codes == nullptr) {
    *count = available;
    return kOk;
  }
  *count = std::min(*count, available);
  // The count comes in as the array's capacity and goes out as the number written: 4 becomes 1,
  // while 0 stays 0 and codes is left untouched.
  if (*count > 0) codes[0] = kFourCcYuy2;
  return kOk;
}

Result SdlDisplayDevice::WaitForVerticalBlank(uint32_t flags) {
  if (flags != DDWAITVB_BLOCKBEGIN && flags != 4 /* DDWAITVB_BLOCKEND */) return DDERR_UNSUPPORTED;
  video_->WaitPresented();
  return kOk;
}

uint64_t SdlDisplayDevice::NewVersion() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // One counter numbers both screen pictures and blit layers, starting at 1, so a number is not
  // handed out twice.
  return ++nextVersion_;
}

void SdlDisplayDevice::SurfaceGone(SdlSurface* surface) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (surface == front_) {
    front_ = nullptr;
    blitLayer_.active = false;
  }
  if (surface == overlay_) {
    overlay_ = nullptr;
    // The screen under the overlay was converted with its colour key, so the picture has to be
    // sent again without it.
    ScreenChanged();
    Publish(false);
  }
}

// This just marks the picture as changed; nothing is shown until a Publish follows.
void SdlDisplayDevice::ScreenChanged() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  screenVersion_ = ++nextVersion_;
}

// Builds the scene in staging_ under the lock: the front's picture, the overlay and the blit
// layer, each with its own version so that unchanged pixels are not copied again.
void SdlDisplayDevice::Publish(bool wait, bool inPlace) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    SdlSurface* f = front_;
    // Leaves before the wait as well, since nothing was handed over.
    if (f == nullptr || f->lost()) return;
    const bool overlay = overlay_ != nullptr && overlay_->overlayShown() && !overlay_->lost();
    const ColourKey key = overlay ? overlay_->destKey() : ColourKey{};
    staging_.keyed = overlay && key.active;
    staging_.key = key;
    // The picture goes over only when it changed; the hand-over copies what
    // differs from the one before.
    ScreenSource source;
    // If ScreenChanged has raised the screen to 7 while 6 was published, the picture goes and both
    // become 7. A following call for a new overlay frame then passes no source.
    const bool changed = publishedVersion_ != screenVersion_;
    if (changed) {
      const bool pal = f->kind() == PixelKind::kPal8;
      // Written to the member because PaletteChanged later compares with it what is on screen.
      // Without any palette it is filled with black.
      if (pal) PaletteFor(f, shownPalette_);
      source.view = f->View();
      source.palette = pal ? shownPalette_ : nullptr;
      source.inPlace = inPlace;
      publishedVersion_ = screenVersion_;
    }

    Yuy2Layer& o = staging_.overlay;
    o.active = overlay;
    if (overlay) {
      o.src = overlay_->overlaySrc();
      o.dst = overlay_->overlayDst();
      // Moving or scaling the overlay alters the rectangles alone, so its pixels are copied again
      // just for new content.
      if (o.version != overlay_->contentVersion()) {
        const PixelView v = overlay_->View();
        const uint32_t row = RowBytes(PixelKind::kYuy2, v.width);
        // The copy is packed, without the surface's pitch padding: 320 by 240 pixels take 640
        // bytes a row, 153600 in all.
        o.pixels.resize(size_t{row} * v.height);
        for (uint32_t y = 0; y < v.height; ++y)
          std::memcpy(o.pixels.data() + size_t{row} * y, v.base + static_cast<int64_t>(y) * v.pitch,
                      row);
        o.width = v.width;
        o.height = v.height;
        o.version = overlay_->contentVersion();
      }
    }
    Yuy2Layer& b = staging_.blit;
    b.active = blitLayer_.active;
    b.src = blitLayer_.src;
    b.dst = blitLayer_.dst;
    if (b.active && b.version != blitLayer_.version) {
      b.pixels = blitLayer_.pixels;  // same size from frame to frame: no allocation
      b.width = blitLayer_.width;
      b.height = blitLayer_.height;
      b.version = blitLayer_.version;
    }
    video_->Submit(&staging_, changed ? &source : nullptr, false);
  }
  // Waits with the lock released: the main thread, which presents, takes the same mutex in
  // SetDisplayMode, and holding it here could block both threads.
  if (wait) video_->WaitPresented();
}

void SdlDisplayDevice::SettleFront(const Rect* covered, bool readOnly) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!blitLayer_.active || front_ == nullptr) return;
  Rect layer = blitLayer_.dst;
  // The layer is clipped before the comparison because covered is clipped too. On a 640 by 480
  // front, a layer from -10,-10 to 650,490 becomes the whole front, and a write to all of it drops
  // the layer.
  const bool visible = ClipRect(&layer, front_->width(), front_->height());
  // A write to the whole front replaces the layer, so drawing it first would be wasted; a read
  // still needs its pixels.
  if (covered == nullptr && !readOnly) {
    blitLayer_.active = false;
    return;
  }
  if (covered != nullptr && !readOnly &&
      (!visible || (covered->left <= layer.left && covered->top <= layer.top &&
                    covered->right >= layer.right && covered->bottom >= layer.bottom))) {
    blitLayer_.active = false;
    return;
  }
  // Draw the layer into the memory, as a converting blit would have.
  video_->Reclaim(front_->View().base);
  PixelView src;
  src.base = blitLayer_.pixels.data();
  src.pitch = static_cast<int32_t>(RowBytes(PixelKind::kYuy2, blitLayer_.width));
  src.width = blitLayer_.width;
  src.height = blitLayer_.height;
  src.kind = PixelKind::kYuy2;
  // The unclipped rectangle is passed, as the clipped one would change the scale between source
  // and destination.
  BlitPixels(src, blitLayer_.src, front_->View(), blitLayer_.dst, nullptr);
  blitLayer_.active = false;
  // The memory now differs from what was last handed over. Sending it is left to the next Publish.
  ScreenChanged();
}

// The front's memory is not touched and the screen version stays, so Publish sends the layer
// alone. SettleFront has to run before that memory is next used.
void SdlDisplayDevice::BlitYuy2ToFront(SdlSurface* src, const Rect& srcRect, const Rect& dstRect,
                                       bool wait) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const PixelView v = src->View();
    const uint32_t row = RowBytes(PixelKind::kYuy2, v.width);
    // The whole source is copied, not just srcRect, so the caller may overwrite its surface
    // straight after the call.
    blitLayer_.pixels.resize(size_t{row} * v.height);
    for (uint32_t y = 0; y < v.height; ++y)
      std::memcpy(blitLayer_.pixels.data() + size_t{row} * y,
                  v.base + static_cast<int64_t>(y) * v.pitch, row);
    blitLayer_.width = v.width;
    blitLayer_.height = v.height;
    blitLayer_.src = srcRect;
    blitLayer_.dst = dstRect;
    blitLayer_.active = true;
    blitLayer_.version = NewVersion();
  }
  Publish(wait);
}

void SdlDisplayDevice::OverlayShown(SdlSurface* overlay, bool shown) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (shown) {
    // One overlay shows at a time: a new one hides the one before. Hiding an overlay that is not
    // the current one leaves the current one in place.
    if (overlay_ != nullptr && overlay_ != overlay) overlay_->HideOverlay();
    overlay_ = overlay;
  } else if (overlay_ == overlay) {
    overlay_ = nullptr;
  }
  ScreenChanged();  // the key decides the alpha of the converted screen
  Publish(false);
}

void SdlDisplayDevice::PaletteChanged(SdlPalette* palette) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A palette that is not the front's, or a front that is not palettised, cannot alter the
  // picture.
  if (front_ == nullptr || front_->palette() != palette || front_->kind() != PixelKind::kPal8)
    return;
  PaletteEntry now[256];
  palette->Snapshot(now);
  // Shown at once when the colours differ from those on screen; the same
  // entries set again after every flip cost nothing.
  if (std::memcmp(now, shownPalette_, sizeof now) == 0) return;
  // The pixel indices are unchanged but their colours are not, so a new version is needed to make
  // Publish send the picture. Publish then also updates shownPalette_.
  ScreenChanged();
  Publish(false);
}

bool SdlDisplayDevice::PaletteFor(const SdlSurface* surface, PaletteEntry* out) const {
  const SdlPalette* p = surface->palette();
  // A surface without a palette borrows the front's, so an 8-bit off-screen picture takes the
  // colours of the screen.
  if (p == nullptr && front_ != nullptr) p = front_->palette();
  if (p == nullptr) {
    std::fill(out, out + 256, PaletteEntry{});
    return false;
  }
  p->Snapshot(out);
  return true;
}

}  // namespace kinemor
