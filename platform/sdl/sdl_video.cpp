// The SDL window, the presentation mailbox and the renderer's composition of a scene.
#include "platform/sdl/sdl_video.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/sdl/sdl_pixels.h"

namespace kinemor {
namespace {

// Moves the components of from that are newer than to's into to. Buffers are
// exchanged, never copied, together with their versions, so both scenes stay
// self-consistent: from ends up holding to's older buffers for reuse.
void TakeNewer(Scene* from, Scene* to) {
  to->width = from->width;
  to->height = from->height;
  to->keyed = from->keyed;
  if (from->screenVersion != to->screenVersion) {
    std::swap(from->screen, to->screen);
    std::swap(from->screenVersion, to->screenVersion);
  }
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
  CreateRenderer();
  SDL_RaiseWindow(window_);
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  return window_;
}

void SdlVideo::DestroyWindow() {
  if (window_ == nullptr) return;
  DestroyRenderer();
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
  renderer_ =
      SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr || !SDL_RenderTargetSupported(renderer_)) {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
}

void SdlVideo::DestroyTextures() {
  for (SDL_Texture** t :
       {&screenTexture_, &sceneTexture_, &overlayTexture_.texture, &blitTexture_.texture}) {
    if (*t != nullptr) SDL_DestroyTexture(*t);
    *t = nullptr;
  }
  overlayTexture_ = LayerTexture{};
  blitTexture_ = LayerTexture{};
  screenWidth_ = screenHeight_ = 0;
  uploadedScreen_ = 0;
}

void SdlVideo::DestroyRenderer() {
  DestroyTextures();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
}

void SdlVideo::Submit(Scene* scene, bool wait) {
  uint64_t seq = 0;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    TakeNewer(scene, &pending_);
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
    SDL_Event event{};
    event.type = wakeEvent_;
    SDL_PushEvent(&event);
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

void SdlVideo::Render() {
  if (renderer_ == nullptr || minimised_ || current_.width == 0 || current_.height == 0) return;
  const uint32_t w = current_.width, h = current_.height;
  if (screenTexture_ == nullptr || sceneTexture_ == nullptr || screenWidth_ != w ||
      screenHeight_ != h) {
    for (SDL_Texture** t : {&screenTexture_, &sceneTexture_}) {
      if (*t != nullptr) SDL_DestroyTexture(*t);
      *t = nullptr;
    }
    screenTexture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          static_cast<int>(w), static_cast<int>(h));
    sceneTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                      static_cast<int>(w), static_cast<int>(h));
    if (screenTexture_ == nullptr || sceneTexture_ == nullptr) return;
    SDL_SetTextureScaleMode(sceneTexture_, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(sceneTexture_, SDL_BLENDMODE_NONE);
    screenWidth_ = w;
    screenHeight_ = h;
    uploadedScreen_ = 0;
  }
  if (current_.screenVersion != uploadedScreen_ && current_.screen.size() >= size_t{w} * h) {
    SDL_UpdateTexture(screenTexture_, nullptr, current_.screen.data(), static_cast<int>(w * 4));
    uploadedScreen_ = current_.screenVersion;
  }
  const bool overlay = UploadLayer(current_.overlay, &overlayTexture_);
  const bool blit = UploadLayer(current_.blit, &blitTexture_);

  // Compose the logical screen: the overlay shows through the keyed pixels of
  // the primary (alpha 0), or lies on top of it without a key.
  SDL_SetRenderTarget(renderer_, sceneTexture_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (overlay && current_.keyed) CopyLayer(current_.overlay, &overlayTexture_);
  if (uploadedScreen_ != 0) {
    SDL_SetTextureBlendMode(screenTexture_,
                            overlay && current_.keyed ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer_, screenTexture_, nullptr, nullptr);
  }
  if (overlay && !current_.keyed) CopyLayer(current_.overlay, &overlayTexture_);
  if (blit) CopyLayer(current_.blit, &blitTexture_);

  // Show it scaled to the window with its aspect kept, bars in black.
  SDL_SetRenderTarget(renderer_, nullptr);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  const double scale = std::min(static_cast<double>(outW) / w, static_cast<double>(outH) / h);
  const int dw = static_cast<int>(w * scale + 0.5), dh = static_cast<int>(h * scale + 0.5);
  const SDL_Rect dst{(outW - dw) / 2, (outH - dh) / 2, dw, dh};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, sceneTexture_, nullptr, &dst);
  SDL_RenderPresent(renderer_);

  // Where presenting does not wait for the refresh (no vsync, a dummy
  // driver), keep to the display's rate so that flips still pace a movie.
  const uint32_t period = RefreshPeriodMs();
  const uint32_t since = SDL_GetTicks() - lastPresentTicks_;
  if (since < period * 3 / 4) SDL_Delay(period - since);
  lastPresentTicks_ = SDL_GetTicks();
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
      Render();
      return true;
    default:
      return false;
  }
}

bool SdlVideo::Capture(std::vector<uint8_t>* rgb, uint32_t* width, uint32_t* height) {
  if (renderer_ == nullptr || sceneTexture_ == nullptr || presentedCount_.load() == 0) return false;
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
