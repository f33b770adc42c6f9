// The SDL window, the presentation mailbox and the renderer's composition of a scene.
#include "platform/sdl/sdl_video.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/sdl/sdl_pixels.h"

namespace kinemor {
namespace {

// Moves the layers of from that are newer than to's into to. Buffers are
// exchanged, never copied, together with their versions, so both scenes stay
// self-consistent: from ends up holding to's older buffers for reuse.
void TakeNewer(Scene* from, Scene* to) {
  to->keyed = from->keyed;
  to->key = from->key;
  for (auto [f, t] : {std::pair{&from->overlay, &to->overlay}, std::pair{&from->blit, &to->blit}}) {
    t->active = f->active;
    t->src = f->src;
    t->dst = f->dst;
    if (f->version != t->version) {
      std::swap(f->pixels, t->pixels);
      std::swap(f->width, t->width);
      std::swap(f->height, t->height);
      std::swap(f->version, t->version);
    }
  }
}

// Offset of the first byte at which a and b differ (n when none does).
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// One past the last byte at which a and b differ (0 when none does).
size_t LastDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = n;
  for (; i >= 8; i -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i - 8, 8);
    std::memcpy(&y, b + i - 8, 8);
    if (x != y) break;
  }
  while (i > 0 && a[i - 1] == b[i - 1]) --i;
  return i;
}

Rect Union(const Rect& a, const Rect& b) {
  if (RectIsEmpty(a)) return b;
  if (RectIsEmpty(b)) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

SDL_Rect ToSdl(const Rect& r) {
  return SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

SdlVideo::SdlVideo() : mainThread_(std::this_thread::get_id()) {
  const Uint32 type = SDL_RegisterEvents(1);
  wakeEvent_ = type == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : type;
  // The codecs' YUY2 is full-range YCbCr with the JPEG coefficients.
  SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_JPEG);
}

SdlVideo::~SdlVideo() { DestroyWindow(); }

SDL_Window* SdlVideo::CreateWindow(const char* title, bool fullScreen, int32_t width,
                                   int32_t height) {
  if (window_ != nullptr) return nullptr;
  const Uint32 flags =
      SDL_WINDOW_SHOWN | (fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE);
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(width, 1), std::max(height, 1), flags);
  if (window_ == nullptr) return nullptr;
  minimised_ = false;
  waiter_.Attach(window_);
  CreateRenderer();
  SDL_RaiseWindow(window_);
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  return window_;
}

void SdlVideo::DestroyWindow() {
  if (window_ == nullptr) return;
  DestroyRenderer();
  waiter_.Attach(nullptr);
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  current_ = Scene{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    shown_ = submitted_;
  }
  presented_.notify_all();
}

void SdlVideo::SetFullScreen(bool fullScreen, int32_t display) {
  if (window_ == nullptr) return;
  if (fullScreen) {
    const int pos = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    if (SDL_GetWindowDisplayIndex(window_) != display) SDL_SetWindowPosition(window_, pos, pos);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_SetWindowFullscreen(window_, 0);
  }
}

void SdlVideo::SetWindowSize(int32_t width, int32_t height) {
  if (window_ == nullptr || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) return;
  SDL_SetWindowSize(window_, width, height);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

uint32_t SdlVideo::RefreshPeriodMs() const {
  SDL_DisplayMode mode;
  int rate = 0;
  if (window_ != nullptr && SDL_GetWindowDisplayMode(window_, &mode) == 0) rate = mode.refresh_rate;
  if (rate < 24 || rate > 500) rate = 60;
  return static_cast<uint32_t>(1000 / rate);
}

void SdlVideo::CreateRenderer() {
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  // The software renderer draws into the window's own surface: without this SDL
  // would load an OpenGL driver only to show that surface (on X, through Mesa's
  // LLVM: some 60 MB resident for nothing).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer_ =
      SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr || !SDL_RenderTargetSupported(renderer_)) {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  nativeXrgb_ = false;
  softwareRenderer_ = false;
  surfaceCurrent_ = false;
  SDL_RendererInfo info;
  if (renderer_ == nullptr || SDL_GetRendererInfo(renderer_, &info) != 0) return;
  softwareRenderer_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  // Only 32-bit pixels go to the renderer as they are. SDL's own expansion of
  // 5- and 6-bit fields rounds differently from ours (0x8410 would show as 131,
  // 129, 131 instead of 132, 130, 132), so 16-bit pictures are converted here,
  // straight into the texture, and show as they always did.
  for (Uint32 i = 0; i < info.num_texture_formats; ++i)
    nativeXrgb_ = nativeXrgb_ || info.texture_formats[i] == SDL_PIXELFORMAT_RGB888;
}

void SdlVideo::DestroyTextures() {
  for (SDL_Texture** t :
       {&screenTexture_, &sceneTexture_, &overlayTexture_.texture, &blitTexture_.texture}) {
    if (*t != nullptr) SDL_DestroyTexture(*t);
    *t = nullptr;
  }
  overlayTexture_ = LayerTexture{};
  blitTexture_ = LayerTexture{};
  screenFormat_ = 0;
  screenWidth_ = screenHeight_ = 0;
  uploadedGeneration_ = 0;
  surfaceCurrent_ = false;
}

void SdlVideo::DestroyRenderer() {
  DestroyTextures();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
}

void SdlVideo::ResetScreen(uint32_t width, uint32_t height, PixelKind kind) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ScreenPicture& p = screen_;
    p.kind = kind;
    p.width = width;
    p.height = height;
    p.pitch = RowBytes(kind, width);
    p.pixels.assign(size_t{p.pitch} * height, 0);
    p.lent = nullptr;
    std::fill(std::begin(p.palette), std::end(p.palette), PaletteEntry{});
    p.keyed = false;
    p.key = ColourKey{};
    ++p.generation;
    p.dirty = p.content = Rect{};
  }
  Scene blank;
  Submit(&blank, nullptr, false);
}

void SdlVideo::CopyLent() {
  ScreenPicture& p = screen_;
  if (p.lent == nullptr) return;
  const size_t bytes = p.pitch;
  for (uint32_t y = 0; y < p.height; ++y)
    CopyBytes(p.pixels.data() + bytes * y, p.lent + p.lentPitch * y, bytes);
  p.lent = nullptr;
}

void SdlVideo::Reclaim(const uint8_t* base) {
  if (base == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (screen_.lent == base) CopyLent();
}

void SdlVideo::TakeScreen(const ScreenSource& source, bool keyed, const ColourKey& key) {
  const PixelView& v = source.view;
  ScreenPicture& p = screen_;
  const uint32_t pitch = RowBytes(v.kind, v.width);
  if (p.kind != v.kind || p.width != v.width || p.height != v.height) {
    // Only with a new display mode; the zeroed buffer is compared below.
    p.kind = v.kind;
    p.width = v.width;
    p.height = v.height;
    p.pitch = pitch;
    p.pixels.assign(size_t{pitch} * v.height, 0);
    p.lent = nullptr;
    std::fill(std::begin(p.palette), std::end(p.palette), PaletteEntry{});
    ++p.generation;
    p.dirty = p.content = Rect{};
  }
  const Rect whole{0, 0, static_cast<int32_t>(p.width), static_cast<int32_t>(p.height)};
  if (v.kind == PixelKind::kPal8) {
    static const PaletteEntry kBlack[256] = {};
    const PaletteEntry* colours = source.palette != nullptr ? source.palette : kBlack;
    if (std::memcmp(colours, p.palette, sizeof p.palette) != 0) {
      std::memcpy(p.palette, colours, sizeof p.palette);
      p.dirty = whole;  // every pixel's colour is looked up again
    }
  }
  if (keyed != p.keyed ||
      (keyed && (key.active != p.key.active || key.low != p.key.low || key.high != p.key.high))) {
    p.keyed = keyed;
    p.key = key;
    p.dirty = whole;  // the key decides the alpha of every pixel
  }
  const uint32_t bpp = BytesPerPixel(v.kind);
  if (bpp == 0 || v.base == nullptr) return;
  // The picture handed over before, wherever it is: kept in place only when
  // this one is too (a flip, which leaves the memory it was in alone until it
  // is reclaimed), else copied out first.
  const bool inPlace = source.inPlace && v.base != p.lent;
  if (!inPlace) CopyLent();
  // The rectangle that differs from the picture handed over before; copied
  // row by row, or (in place) only found.
  Rect changed{static_cast<int32_t>(p.width), 0, 0, 0};
  bool any = false;
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* from = v.base + static_cast<int64_t>(y) * v.pitch;
    const uint8_t* before = p.Row(y);
    const size_t first = FirstDifference(from, before, pitch);
    if (first == pitch) continue;
    const size_t end = LastDifference(from, before, pitch);
    const uint32_t x0 = static_cast<uint32_t>(first / bpp);
    const uint32_t x1 = static_cast<uint32_t>((end + bpp - 1) / bpp);
    if (!inPlace)
      CopyBytes(p.pixels.data() + size_t{pitch} * y + size_t{x0} * bpp, from + size_t{x0} * bpp,
                size_t{x1 - x0} * bpp);
    if (!any) changed.top = static_cast<int32_t>(y);
    any = true;
    changed.bottom = static_cast<int32_t>(y + 1);
    changed.left = std::min(changed.left, static_cast<int32_t>(x0));
    changed.right = std::max(changed.right, static_cast<int32_t>(x1));
  }
  if (inPlace) {
    p.lent = v.base;
    p.lentPitch = v.pitch;
  }
  if (!any) return;
  p.dirty = Union(p.dirty, changed);
  p.content = Union(p.content, changed);
}

void SdlVideo::Submit(Scene* scene, const ScreenSource* screen, bool wait) {
  uint64_t seq = 0;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    TakeNewer(scene, &pending_);
    if (screen != nullptr) TakeScreen(*screen, scene->keyed, scene->key);
    seq = ++submitted_;
    if (!open_) {
      shown_ = seq;
      return;
    }
    wake = !wakePending_;
    wakePending_ = true;
  }
  if (OnMainThread()) {
    PresentPending();
    return;
  }
  if (wake) {
    // The main thread waits in its own wait, which the pipe ends, or (where
    // that cannot serve) in SDL's, which the event ends.
    if (!waiter_.ready()) {
      SDL_Event event{};
      event.type = wakeEvent_;
      SDL_PushEvent(&event);
    }
    waiter_.Wake();
  }
  if (!wait) return;
  std::unique_lock<std::mutex> lock(mutex_);
  presented_.wait_for(lock, std::chrono::milliseconds(kPresentTimeoutMs),
                      [&] { return shown_ >= seq; });
}

void SdlVideo::WaitPresented() {
  if (OnMainThread()) {
    PresentPending();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t seq = submitted_;
  presented_.wait_for(lock, std::chrono::milliseconds(kPresentTimeoutMs),
                      [&] { return shown_ >= seq; });
}

void SdlVideo::PresentPending() {
  uint64_t seq = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wakePending_ = false;
    if (shown_ >= submitted_) return;
    TakeNewer(&pending_, &current_);
    seq = submitted_;
  }
  Render();
  const uint64_t number = ++presentedCount_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_ = std::max(shown_, seq);
  }
  presented_.notify_all();
  if (observer_ != nullptr) observer_(observerContext_, number);
}

bool SdlVideo::UploadLayer(const Yuy2Layer& layer, LayerTexture* t) {
  if (!layer.active || layer.width == 0 || layer.height == 0) return false;
  if (t->texture == nullptr || t->width != layer.width || t->height != layer.height) {
    if (t->texture != nullptr) SDL_DestroyTexture(t->texture);
    *t = LayerTexture{};
    // YUY2 stores pixels in pairs: an odd width's last pixel has a whole pair in the layer's
    // rows, and the texture is made as wide as those rows (the copy's source rectangle
    // keeps to the picture), so that the upload never reads past a row.
    const uint32_t pairedWidth = (layer.width + 1) & ~1u;
    t->texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_YUY2, SDL_TEXTUREACCESS_STREAMING,
                                   static_cast<int>(pairedWidth), static_cast<int>(layer.height));
    if (t->texture == nullptr) return false;
    SDL_SetTextureScaleMode(t->texture, SDL_ScaleModeLinear);
    t->width = layer.width;
    t->height = layer.height;
  }
  const uint32_t pitch = RowBytes(PixelKind::kYuy2, layer.width);
  if (t->version != layer.version && layer.pixels.size() >= size_t{pitch} * layer.height) {
    SDL_UpdateTexture(t->texture, nullptr, layer.pixels.data(), static_cast<int>(pitch));
    t->version = layer.version;
  }
  return true;
}

void SdlVideo::CopyLayer(const Yuy2Layer& layer, LayerTexture* t) {
  const SDL_Rect src = ToSdl(layer.src);
  const SDL_Rect dst = ToSdl(layer.dst);
  SDL_RenderCopy(renderer_, t->texture, &src, &dst);
}

bool SdlVideo::UploadScreen() {
  std::lock_guard<std::mutex> lock(mutex_);
  const ScreenPicture& p = screen_;
  const uint32_t bpp = BytesPerPixel(p.kind);
  if (bpp == 0 || p.width == 0 || p.height == 0 || p.pixels.size() < size_t{p.pitch} * p.height)
    return false;
  const int64_t rowPitch = p.RowPitch();
  // 32-bit pictures go as they are (SDL's RGB888 is X8R8G8B8); the others are
  // converted: 16-bit ones expanded, palettised ones looked up, keyed ones
  // given the key as alpha.
  const bool native = !p.keyed && p.kind == PixelKind::kXrgb8888 && nativeXrgb_;
  const Uint32 format = p.keyed ? static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888)
                                : static_cast<Uint32>(SDL_PIXELFORMAT_RGB888);
  if (screenTexture_ == nullptr || screenFormat_ != format || screenWidth_ != p.width ||
      screenHeight_ != p.height) {
    if (screenTexture_ != nullptr) SDL_DestroyTexture(screenTexture_);
    screenFormat_ = 0;
    screenTexture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING,
                                       static_cast<int>(p.width), static_cast<int>(p.height));
    if (screenTexture_ == nullptr) return false;
    SDL_SetTextureScaleMode(screenTexture_, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(screenTexture_, SDL_BLENDMODE_NONE);
    screenFormat_ = format;
    screenWidth_ = p.width;
    screenHeight_ = p.height;
    uploadedGeneration_ = 0;
  }
  Rect r = p.dirty;
  if (uploadedGeneration_ != p.generation)
    r = Rect{0, 0, static_cast<int32_t>(p.width), static_cast<int32_t>(p.height)};
  if (!RectIsEmpty(r)) {
    const SDL_Rect area = ToSdl(r);
    const uint8_t* first = p.Row(static_cast<uint32_t>(r.top)) + size_t{bpp} * r.left;
    void* pixels = nullptr;
    int pitch = 0;
    if (native) {
      // Copied by rows ourselves rather than by SDL_UpdateTexture's memcpy
      // (see CopyBytes).
      if (SDL_LockTexture(screenTexture_, &area, &pixels, &pitch) == 0) {
        const size_t bytes = size_t{bpp} * static_cast<uint32_t>(area.w);
        for (int y = 0; y < area.h; ++y)
          CopyBytes(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(pitch) * y,
                    first + rowPitch * y, bytes);
        SDL_UnlockTexture(screenTexture_);
      }
    } else {
      if (SDL_LockTexture(screenTexture_, &area, &pixels, &pitch) == 0) {
        PixelView part;
        part.base = const_cast<uint8_t*>(first);
        part.pitch = static_cast<int32_t>(rowPitch);
        part.width = static_cast<uint32_t>(area.w);
        part.height = static_cast<uint32_t>(area.h);
        part.kind = p.kind;
        ConvertToArgb(part, p.palette, p.keyed ? p.key : ColourKey{}, static_cast<uint32_t*>(pixels),
                      static_cast<uint32_t>(pitch) / 4);
        SDL_UnlockTexture(screenTexture_);
      }
    }
    uploadedGeneration_ = p.generation;
  }
  screen_.dirty = Rect{};
  shownContent_ = p.content;
  zeroColour_ = p.kind == PixelKind::kPal8 ? static_cast<uint32_t>(p.palette[0].red) << 16 |
                                                 static_cast<uint32_t>(p.palette[0].green) << 8 |
                                                 p.palette[0].blue
                                           : 0;
  return true;
}

bool SdlVideo::PresentToSurface() {
  if (!softwareRenderer_) return false;
  for (const Yuy2Layer* layer : {&current_.overlay, &current_.blit})
    if (layer->active && layer->width != 0 && layer->height != 0) return false;
  // The surface the software renderer draws into (made anew after a resize).
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || surface->format == nullptr ||
      surface->format->format != SDL_PIXELFORMAT_RGB888 || SDL_MUSTLOCK(surface))
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const ScreenPicture& p = screen_;
    const uint32_t bpp = BytesPerPixel(p.kind);
    if (bpp == 0 || p.keyed || p.width == 0 || p.height == 0 ||
        p.pixels.size() < size_t{p.pitch} * p.height || surface->w != static_cast<int>(p.width) ||
        surface->h != static_cast<int>(p.height))
      return false;
    // Only what changed, when the surface still holds the rest; else all of
    // it (zeroed memory included, which converts to the colour that the
    // renderer would fill it with).
    Rect r = p.dirty;
    if (!surfaceCurrent_ || surface_ != surface || surfaceGeneration_ != p.generation)
      r = Rect{0, 0, static_cast<int32_t>(p.width), static_cast<int32_t>(p.height)};
    if (!RectIsEmpty(r)) {
      const int64_t rowPitch = p.RowPitch();
      const uint8_t* first = p.Row(static_cast<uint32_t>(r.top)) + size_t{bpp} * r.left;
      uint8_t* to = static_cast<uint8_t*>(surface->pixels) +
                    static_cast<ptrdiff_t>(surface->pitch) * r.top + size_t{4} * r.left;
      const uint32_t w = static_cast<uint32_t>(r.right - r.left);
      const uint32_t h = static_cast<uint32_t>(r.bottom - r.top);
      if (p.kind == PixelKind::kXrgb8888) {
        for (uint32_t y = 0; y < h; ++y)
          CopyBytes(to + static_cast<ptrdiff_t>(surface->pitch) * y, first + rowPitch * y,
                    size_t{w} * 4);
      } else {
        const PixelView part{const_cast<uint8_t*>(first), static_cast<int32_t>(rowPitch), w, h,
                             p.kind};
        ConvertToArgb(part, p.palette, ColourKey{}, reinterpret_cast<uint32_t*>(to),
                      static_cast<uint32_t>(surface->pitch) / 4);
      }
    }
    screen_.dirty = Rect{};
    uploadedGeneration_ = 0;  // the texture is behind: uploaded whole when next drawn from
    surface_ = surface;
    surfaceGeneration_ = p.generation;
    surfaceCurrent_ = true;
  }
  presentedToSurface_ = true;
  layeredOverlay_ = layeredBlit_ = false;
  // With nothing queued the renderer only hands the surface to the window.
  SDL_RenderPresent(renderer_);
  return true;
}

void SdlVideo::KeepToRefresh() {
  // Where presenting does not wait for the refresh (no vsync, a dummy
  // driver), keep to the display's rate so that flips still pace a movie.
  const uint32_t period = RefreshPeriodMs();
  const uint32_t since = SDL_GetTicks() - lastPresentTicks_;
  if (since < period * 3 / 4) SDL_Delay(period - since);
  lastPresentTicks_ = SDL_GetTicks();
}

bool SdlVideo::Compose(bool overlay, bool blit) {
  const uint32_t w = screenWidth_, h = screenHeight_;
  int tw = 0, th = 0;
  if (sceneTexture_ != nullptr &&
      (SDL_QueryTexture(sceneTexture_, nullptr, nullptr, &tw, &th) != 0 ||
       tw != static_cast<int>(w) || th != static_cast<int>(h))) {
    SDL_DestroyTexture(sceneTexture_);
    sceneTexture_ = nullptr;
  }
  if (sceneTexture_ == nullptr) {
    sceneTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                      static_cast<int>(w), static_cast<int>(h));
    if (sceneTexture_ == nullptr) return false;
    SDL_SetTextureScaleMode(sceneTexture_, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(sceneTexture_, SDL_BLENDMODE_NONE);
  }
  // The overlay shows through the keyed pixels of the primary (alpha 0), or
  // lies on top of it without a key.
  const bool keyed = overlay && current_.keyed && screenFormat_ == SDL_PIXELFORMAT_ARGB8888;
  SDL_SetRenderTarget(renderer_, sceneTexture_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (keyed) CopyLayer(current_.overlay, &overlayTexture_);
  SDL_SetTextureBlendMode(screenTexture_, keyed ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  SDL_RenderCopy(renderer_, screenTexture_, nullptr, nullptr);
  SDL_SetTextureBlendMode(screenTexture_, SDL_BLENDMODE_NONE);
  if (overlay && !keyed) CopyLayer(current_.overlay, &overlayTexture_);
  if (blit) CopyLayer(current_.blit, &blitTexture_);
  SDL_SetRenderTarget(renderer_, nullptr);
  return true;
}

void SdlVideo::Render() {
  if (renderer_ == nullptr || minimised_) return;
  ++renderCount_;
  if (PresentToSurface()) {
    KeepToRefresh();
    return;
  }
  if (!UploadScreen()) return;
  // The renderer draws over the whole surface.
  surfaceCurrent_ = false;
  presentedToSurface_ = false;
  const uint32_t w = screenWidth_, h = screenHeight_;
  const bool overlay = UploadLayer(current_.overlay, &overlayTexture_);
  const bool blit = UploadLayer(current_.blit, &blitTexture_);
  layeredOverlay_ = overlay;
  layeredBlit_ = blit;
  SDL_Texture* shown = screenTexture_;
  if ((overlay || blit) && Compose(overlay, blit)) shown = sceneTexture_;
  SDL_SetRenderTarget(renderer_, nullptr);

  // Shown scaled to the window with its aspect kept, bars in black.
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  const double scale = std::min(static_cast<double>(outW) / w, static_cast<double>(outH) / h);
  const int dw = static_cast<int>(w * scale + 0.5), dh = static_cast<int>(h * scale + 0.5);
  const SDL_Rect dst{(outW - dw) / 2, (outH - dh) / 2, dw, dh};
  SDL_Rect bars[4];
  int count = 0;
  auto bar = [&](int x, int y, int bw, int bh) {
    if (bw > 0 && bh > 0) bars[count++] = SDL_Rect{x, y, bw, bh};
  };
  bar(0, 0, outW, dst.y);
  bar(0, dst.y + dh, outW, outH - dst.y - dh);
  bar(0, dst.y, dst.x, dh);
  bar(dst.x + dw, dst.y, outW - dst.x - dw, dh);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (count > 0) SDL_RenderFillRects(renderer_, bars, count);

  Rect content = shownContent_;
  if (shown == screenTexture_ && dw == static_cast<int>(w) && dh == static_cast<int>(h) &&
      ClipRect(&content, w, h)) {
    // At its own size only what was ever drawn is copied; the rest of the
    // screen is zeroed memory, filled in its colour.
    count = 0;
    bar(dst.x, dst.y, dw, content.top);
    bar(dst.x, dst.y + content.bottom, dw, dh - content.bottom);
    bar(dst.x, dst.y + content.top, content.left, content.bottom - content.top);
    bar(dst.x + content.right, dst.y + content.top, dw - content.right,
        content.bottom - content.top);
    SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(zeroColour_ >> 16),
                           static_cast<Uint8>(zeroColour_ >> 8), static_cast<Uint8>(zeroColour_),
                           255);
    if (count > 0) SDL_RenderFillRects(renderer_, bars, count);
    const SDL_Rect from = ToSdl(content);
    const SDL_Rect to{dst.x + content.left, dst.y + content.top, from.w, from.h};
    SDL_RenderCopy(renderer_, screenTexture_, &from, &to);
  } else if (shown == screenTexture_ && dw == static_cast<int>(w) && dh == static_cast<int>(h)) {
    // Nothing drawn yet: zeroed memory.
    SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(zeroColour_ >> 16),
                           static_cast<Uint8>(zeroColour_ >> 8), static_cast<Uint8>(zeroColour_),
                           255);
    SDL_RenderFillRect(renderer_, &dst);
  } else {
    SDL_RenderCopy(renderer_, shown, nullptr, &dst);
  }
  SDL_RenderPresent(renderer_);
  KeepToRefresh();
}

bool SdlVideo::HandleEvent(const SDL_Event& event) {
  if (event.type == wakeEvent_) {
    PresentPending();
    return true;
  }
  switch (event.type) {
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          minimised_ = true;
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          if (event.window.event != SDL_WINDOWEVENT_EXPOSED) minimised_ = false;
          // A new size gives the window a new surface, whatever its address.
          if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surfaceCurrent_ = false;
          Render();
          break;
        default:
          break;
      }
      return false;  // the window system looks at focus and close too
    case SDL_RENDER_DEVICE_RESET:
      // The textures went with the device: build them again, and let the
      // display report its surfaces lost, as a device reset always did.
      DestroyTextures();
      ++resetGeneration_;
      Render();
      return true;
    case SDL_RENDER_TARGETS_RESET:
      surfaceCurrent_ = false;
      Render();
      return true;
    default:
      return false;
  }
}

bool SdlVideo::Capture(std::vector<uint8_t>* rgb, uint32_t* width, uint32_t* height) {
  if (renderer_ != nullptr && presentedToSurface_) {
    // The window's surface holds exactly the logical screen.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface != surface_ || !surfaceCurrent_) return false;
    const uint32_t w = static_cast<uint32_t>(surface->w), h = static_cast<uint32_t>(surface->h);
    rgb->resize(size_t{w} * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row =
          static_cast<const uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(surface->pitch) * y;
      uint8_t* out = rgb->data() + size_t{w} * 3 * y;
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, row + size_t{4} * x, 4);
        out[3 * x] = static_cast<uint8_t>(v >> 16);
        out[3 * x + 1] = static_cast<uint8_t>(v >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(v);
      }
    }
    *width = w;
    *height = h;
    return true;
  }
  if (renderer_ == nullptr || screenTexture_ == nullptr || presentedCount_.load() == 0) return false;
  // Composed again from the textures, as the last presentation showed them.
  if (!Compose(layeredOverlay_, layeredBlit_)) return false;
  const uint32_t w = screenWidth_, h = screenHeight_;
  rgb->resize(size_t{w} * h * 3);
  SDL_SetRenderTarget(renderer_, sceneTexture_);
  const int r = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb->data(),
                                     static_cast<int>(w * 3));
  SDL_SetRenderTarget(renderer_, nullptr);
  if (r != 0) return false;
  *width = w;
  *height = h;
  return true;
}

void SdlVideo::SetPresentObserver(PresentObserver observer, void* context) {
  observer_ = observer;
  observerContext_ = context;
}

}  // namespace kinemor
