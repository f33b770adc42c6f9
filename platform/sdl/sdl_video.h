// The SDL window and its presenter: the one place that makes SDL video calls.
//
// SDL wants its video calls on the thread that started it (the main thread).
// The display's surfaces live in plain memory; whoever changes what the screen
// shows builds a Scene from them and hands it over with Submit. On the main
// thread the scene is presented at once; from another thread it goes into a
// mailbox, an SDL user event wakes the main thread's event wait, the main
// thread uploads the scene to textures and presents it with vsync, and the
// submitter (with wait) returns once the picture is on screen.
//
// The primary's picture goes into the mailbox in its own pixel format: the
// hand-over copies only the rectangle that differs from the picture handed over
// before (a flip's picture is not copied at all: the presenter reads it from
// the flip chain's new front buffer, which nothing writes until it is
// reclaimed, see Reclaim), and the presenter uploads only that rectangle: 32-bit pixels as they
// are, 16-bit and palettised ones (and keyed ones, which need alpha) converted
// once, straight into the texture. With SDL's software renderer, a picture
// shown alone at its own size skips the texture: it is written straight into
// the window's surface, which the renderer would otherwise copy it to. At its own size it draws only the part of
// the screen that was ever drawn, the rest filled with the colour of zeroed
// memory; the bars around the screen are filled in black.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/sdl/sdl_pixels.h"
#include "platform/sdl/sdl_wait.h"

namespace kinemor {

// A YUY2 picture the renderer converts and scales: the overlay, or the last
// YUY2 picture blitted to the primary surface.
struct Yuy2Layer {
  bool active = false;
  uint64_t version = 0;  // content version; equal versions hold equal pixels
  uint32_t width = 0;    // of the picture in pixels
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // rows of RowBytes(kYuy2, width) bytes
  Rect src;                     // part of the picture shown
  Rect dst;                     // where, in logical screen pixels (may reach outside)
};

// What the screen shows besides the primary's picture: the overlay under it
// (shown through the pixels that match its key) and a YUY2 blit layer over it.
struct Scene {
  bool keyed = false;  // the overlay shows where the primary matches key
  ColourKey key;
  Yuy2Layer overlay;
  Yuy2Layer blit;
};

// The primary's picture for the hand-over: its memory, and for a palettised
// one its 256 colours. inPlace: nothing writes that memory until it is
// reclaimed (SdlVideo::Reclaim) or another picture is handed over, so the
// presenter may show the picture from it rather than from a copy (a flip's
// new front buffer).
struct ScreenSource {
  PixelView view;
  const PaletteEntry* palette = nullptr;
  bool inPlace = false;
};

class SdlVideo {
 public:
  // Call on the main thread after SDL_Init(SDL_INIT_VIDEO).
  SdlVideo();
  ~SdlVideo();
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;

  bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // ---- window (main thread) ----
  // The player window: full-screen on the desktop, or a window of width x
  // height. Null when it cannot be created or one exists already.
  SDL_Window* CreateWindow(const char* title, bool fullScreen, int32_t width, int32_t height);
  void DestroyWindow();
  SDL_Window* window() const { return window_; }
  // Full-screen on the desktop of display index, or windowed.
  void SetFullScreen(bool fullScreen, int32_t display);
  // Windowed: makes the window's inside width x height.
  void SetWindowSize(int32_t width, int32_t height);

  // ---- presentation ----
  // Hands the scene over, exchanging its buffers with the mailbox's (the
  // caller's scene then holds older, self-consistent buffers to reuse), and
  // with screen the primary's new picture (copied; null: unchanged). With
  // wait, returns once the picture has been presented, or after
  // kPresentTimeoutMs when the main thread does not pump its events.
  void Submit(Scene* scene, const ScreenSource* screen, bool wait);
  // A new logical screen of width x height in kind, all black, with no layers.
  void ResetScreen(uint32_t width, uint32_t height, PixelKind kind);
  // Any thread, before the memory at base is written or freed: a picture
  // handed over in place from it (ScreenSource::inPlace) is copied into the
  // mailbox first.
  void Reclaim(const uint8_t* base);
  // Waits until the last picture submitted is on screen (at most
  // kPresentTimeoutMs); at once when none is pending.
  void WaitPresented();
  // Main thread: presents the mailbox's scene if it is newer than the one on
  // screen. Called by the event pump whenever it wakes.
  void PresentPending();
  // Main thread: handles the events that concern the presenter (its wake-up
  // event, exposure, minimising, renderer resets); true when it took the event.
  bool HandleEvent(const SDL_Event& event);

  // Main thread: the last presented picture at the logical screen size as RGB
  // bytes (3 per pixel, rows packed), read back from the renderer, so YUY2
  // layers are converted and scaled as the screen showed them. False when
  // nothing was presented or the renderer cannot read back.
  bool Capture(std::vector<uint8_t>* rgb, uint32_t* width, uint32_t* height);
  // Main thread: how often the renderer has drawn the window (any X calls a
  // drawing made may have read events off the connection).
  uint64_t renderCount() const { return renderCount_; }
  // Number of pictures presented so far.
  uint64_t presentedCount() const { return presentedCount_.load(); }
  // Called on the main thread after every presentation with its number.
  using PresentObserver = void (*)(void* context, uint64_t number);
  void SetPresentObserver(PresentObserver observer, void* context);

  // The main thread's wait for the window system and for hand-overs.
  SdlWaiter& waiter() { return waiter_; }

  // Bumped when the renderer lost its device: surfaces count as lost.
  uint32_t resetGeneration() const { return resetGeneration_.load(); }
  // Refresh period of the window's display in milliseconds (60 Hz when unknown).
  uint32_t RefreshPeriodMs() const;

  static constexpr uint32_t kPresentTimeoutMs = 250;

 private:
  struct LayerTexture {
    SDL_Texture* texture = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t version = 0;
  };

  // The primary's picture in the mailbox, in the primary's own format: in
  // pixels, or in place in the primary's memory at lent (then pixels is
  // behind, brought up to it by Reclaim).
  struct ScreenPicture {
    PixelKind kind = PixelKind::kUnknown;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;  // RowBytes of width: rows packed
    std::vector<uint8_t> pixels;
    const uint8_t* lent = nullptr;
    int64_t lentPitch = 0;
    const uint8_t* Row(uint32_t y) const {
      return lent != nullptr ? lent + lentPitch * y : pixels.data() + size_t{pitch} * y;
    }
    int64_t RowPitch() const { return lent != nullptr ? lentPitch : pitch; }
    PaletteEntry palette[256] = {};  // kPal8
    bool keyed = false;              // the key gives the texture its alpha
    ColourKey key;
    uint64_t generation = 0;  // bumped when the buffer is made anew
    Rect dirty{};             // changed since the presenter took it (empty: nothing)
    Rect content{};           // outside it every byte is 0
  };

  void CreateRenderer();
  void DestroyRenderer();
  // Destroys the textures and forgets what they held (the renderer stays).
  void DestroyTextures();
  bool UploadLayer(const Yuy2Layer& layer, LayerTexture* t);
  // Takes in what differs between view and the mailbox's picture, copied or
  // (source.inPlace) left where it is (mutex_ held).
  void TakeScreen(const ScreenSource& source, bool keyed, const ColourKey& key);
  // Copies a picture lent in place into screen_.pixels (mutex_ held).
  void CopyLent();
  // Main thread: brings the screen texture up to the mailbox's picture; false
  // when there is none. Sets the content rectangle and its outside colour.
  bool UploadScreen();
  // Main thread, software renderer: shows the mailbox's picture by writing it
  // straight into the window's surface, when nothing else is on screen and the
  // surface is the picture's size in X8R8G8B8; false when it does not apply.
  bool PresentToSurface();
  // Where presenting does not wait for the refresh, waits out the rest of it.
  void KeepToRefresh();
  void Render();
  void CopyLayer(const Yuy2Layer& layer, LayerTexture* t);
  // Draws the logical screen with its layers into sceneTexture_ (made when
  // missing); false when it cannot.
  bool Compose(bool overlay, bool blit);

  std::thread::id mainThread_;
  SdlWaiter waiter_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool minimised_ = false;
  Uint32 wakeEvent_ = 0;

  // Main thread only: the scene on screen and its textures.
  Scene current_;
  SDL_Texture* screenTexture_ = nullptr;
  Uint32 screenFormat_ = 0;  // of screenTexture_
  uint32_t screenWidth_ = 0;
  uint32_t screenHeight_ = 0;
  uint64_t uploadedGeneration_ = 0;  // of the picture screenTexture_ holds
  Rect shownContent_{};              // the picture's content at the upload
  uint32_t zeroColour_ = 0;          // 0x00RRGGBB of zeroed memory at the upload
  bool nativeXrgb_ = false;          // the renderer takes X8R8G8B8 textures
  bool softwareRenderer_ = false;    // it draws into the window's surface
  // The window's surface holds the picture of generation surfaceGeneration_
  // as it was when the presenter last took the mailbox's changes (cleared
  // whenever the renderer draws, or the surface may be made anew).
  bool surfaceCurrent_ = false;
  SDL_Surface* surface_ = nullptr;
  uint64_t surfaceGeneration_ = 0;
  bool presentedToSurface_ = false;  // the last presentation was PresentToSurface's
  bool layeredOverlay_ = false;  // layers of the last presentation, for Capture
  bool layeredBlit_ = false;
  SDL_Texture* sceneTexture_ = nullptr;  // the composed logical screen (layers, captures)
  LayerTexture overlayTexture_;
  LayerTexture blitTexture_;
  uint32_t lastPresentTicks_ = 0;
  uint64_t renderCount_ = 0;
  PresentObserver observer_ = nullptr;
  void* observerContext_ = nullptr;

  // The mailbox, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable presented_;
  Scene pending_;
  ScreenPicture screen_;
  uint64_t submitted_ = 0;    // sequence number of the last submitted scene
  uint64_t shown_ = 0;        // sequence number of the last presented scene
  bool wakePending_ = false;  // a wake-up event is in SDL's queue
  bool open_ = false;         // a window exists to present in

  std::atomic<uint64_t> presentedCount_{0};
  std::atomic<uint32_t> resetGeneration_{0};
};

}  // namespace kinemor
