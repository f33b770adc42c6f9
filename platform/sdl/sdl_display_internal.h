// The SDL display's device, surface and palette objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_pixels.h"
#include "platform/sdl/sdl_video.h"

namespace kinemor {

class SdlDisplayDevice;

class SdlPalette final : public DisplayPalette {
 public:
  // Holds a reference on device. entries: 256, or null for black.
  SdlPalette(SdlDisplayDevice* device, const PaletteEntry* entries);

  uint32_t AddRef() override;
  uint32_t Release() override;
  Result SetEntries(uint32_t flags, uint32_t first, uint32_t count,
                    const PaletteEntry* entries) override;
  Result GetEntries(uint32_t first, uint32_t count, PaletteEntry* entries) override;

  void Snapshot(PaletteEntry* out) const;  // 256 entries

 private:
  ~SdlPalette() override;

  std::atomic<uint32_t> refs_{1};
  SdlDisplayDevice* device_;
  mutable std::mutex mutex_;
  PaletteEntry entries_[256];
};

enum class SurfaceRole {
  kFront,      // the primary surface (front of the flip chain)
  kBack,       // its back buffer
  kOffscreen,  // off-screen plain
  kOverlay,    // YUY2 overlay
};

class SdlSurface final : public DisplaySurface {
 public:
  // Holds a reference on device. Call Allocate before use.
  SdlSurface(SdlDisplayDevice* device, SurfaceRole role, PixelKind kind, uint32_t width,
             uint32_t height);
  // Allocates zeroed pixels; false when out of memory.
  bool Allocate();

  uint32_t AddRef() override;
  uint32_t Release() override;
  Result GetSurfaceDesc(SurfaceDesc* desc) override;
  Result GetPixelFormat(PixelFormat* format) override;
  Result Lock(SurfaceDesc* desc, uint32_t flags) override;
  Result Unlock() override;
  Result IsLost() override;
  Result Restore() override;
  Result Blt(const Rect* dst, DisplaySurface* src, const Rect* srcRect, uint32_t flags,
             uint32_t fillColour) override;
  Result Flip(DisplaySurface* override, uint32_t flags) override;
  Result GetAttachedSurface(uint32_t caps, DisplaySurface** surface) override;
  Result SetPalette(DisplayPalette* palette) override;
  Result UpdateOverlay(const Rect* srcRect, DisplaySurface* dst, const Rect* dstRect,
                       uint32_t flags, uint32_t ddfx) override;
  Result SetColorKey(uint32_t flags, uint32_t low, uint32_t high) override;

  // ---- for the device ----
  PixelView View();
  SurfaceRole role() const { return role_; }
  PixelKind kind() const { return kind_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool lost() const;
  SdlPalette* palette() const { return palette_; }
  void AttachBack(SdlSurface* back) { back_ = back; }
  bool overlayShown() const { return overlayShown_; }
  const Rect& overlaySrc() const { return overlaySrc_; }
  const Rect& overlayDst() const { return overlayDst_; }
  const ColourKey& destKey() const { return destKey_; }
  uint64_t contentVersion() const { return contentVersion_; }
  void HideOverlay() { overlayShown_ = false; }

 private:
  ~SdlSurface() override;
  Rect Whole() const;
  // After a change of the pixels: shows what changed if it is on screen.
  void Changed(bool wait);
  void ZeroPixels();

  std::atomic<uint32_t> refs_{1};
  SdlDisplayDevice* device_;
  const SurfaceRole role_;
  const PixelKind kind_;
  const uint32_t width_;
  const uint32_t height_;
  int32_t pitch_ = 0;
  std::unique_ptr<uint8_t[]> pixels_;
  size_t bytes_ = 0;
  bool locked_ = false;
  uint32_t modeGeneration_ = 0;   // device's mode generation at creation or restore
  uint32_t resetGeneration_ = 0;  // renderer's reset generation likewise
  SdlPalette* palette_ = nullptr;
  SdlSurface* back_ = nullptr;  // front only: the back buffer, one reference held
  uint64_t contentVersion_ = 0;
  // Overlay only.
  bool overlayShown_ = false;
  Rect overlaySrc_;
  Rect overlayDst_;
  ColourKey destKey_;

  friend class SdlDisplayDevice;
};

class SdlDisplayDevice final : public DisplayDevice {
 public:
  SdlDisplayDevice(SdlDisplaySystem* system, SdlVideo* video, int32_t display,
                   const SdlDisplayOptions& options);

  uint32_t AddRef() override;
  uint32_t Release() override;
  Result QueryDevice2(DisplayDevice** device2) override;
  Result SetCooperativeLevel(WindowHandle window, uint32_t flags) override;
  Result SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits) override;
  Result RestoreDisplayMode() override;
  Result CreateSurface(const SurfaceRequest& request, DisplaySurface** surface) override;
  Result CreatePalette(uint32_t flags, const PaletteEntry* entries,
                       DisplayPalette** palette) override;
  Result GetCaps(DisplayCaps* hardware, DisplayCaps* emulated) override;
  Result GetFourCcCodes(uint32_t* count, uint32_t* codes) override;
  // Returns once the picture handed over last is on screen: the picture that
  // follows (a blit or flip, which wait for the refresh themselves) then goes
  // up at the next refresh.
  Result WaitForVerticalBlank(uint32_t flags) override;

  // ---- for surfaces and palettes ----
  SdlVideo* video() const { return video_; }
  uint32_t modeGeneration() const { return modeGeneration_.load(); }
  PixelKind modeKind() const { return modeKind_; }
  uint32_t modeWidth() const { return modeWidth_; }
  uint32_t modeHeight() const { return modeHeight_; }
  SdlSurface* front() const { return front_; }
  uint64_t NewVersion();
  void SurfaceGone(SdlSurface* surface);
  // The front's pixels changed (or what shows through them).
  void ScreenChanged();
  // Hands the current picture to the presenter; with wait, returns once shown.
  // inPlace: the front's memory stays as it is until it is reclaimed (after a
  // flip), so the presenter may show the picture from it.
  void Publish(bool wait, bool inPlace = false);
  // Before the front's memory is read or written: a YUY2 blit layer over it is
  // dropped when covered (the whole front or that rectangle, clipped) is null
  // or covers it, else first drawn into the memory.
  void SettleFront(const Rect* covered, bool readOnly);
  // A YUY2 blit to the front: shown as a layer that the renderer converts.
  void BlitYuy2ToFront(SdlSurface* src, const Rect& srcRect, const Rect& dstRect, bool wait);
  void OverlayShown(SdlSurface* overlay, bool shown);
  void PaletteChanged(SdlPalette* palette);
  // The palette for a palettised source: its own, or the front's.
  bool PaletteFor(const SdlSurface* surface, PaletteEntry* out) const;

 private:
  ~SdlDisplayDevice() override;

  std::atomic<uint32_t> refs_{1};
  SdlDisplaySystem* system_;
  SdlVideo* video_;
  const int32_t display_;
  const SdlDisplayOptions options_;
  uint32_t level_ = 0;  // cooperative level flags, 0 before it is set
  std::atomic<uint32_t> modeGeneration_{0};
  PixelKind modeKind_ = PixelKind::kXrgb8888;
  uint32_t modeWidth_ = 0;
  uint32_t modeHeight_ = 0;

  // Guards what the screen shows and its hand-over.
  std::recursive_mutex mutex_;
  SdlSurface* front_ = nullptr;
  SdlSurface* overlay_ = nullptr;  // the overlay shown, if any
  uint64_t nextVersion_ = 0;
  uint64_t screenVersion_ = 0;
  Yuy2Layer blitLayer_;
  uint64_t publishedVersion_ = 0;        // screen version last handed over
  PaletteEntry shownPalette_[256] = {};  // palette of the front's last hand-over
  Scene staging_;
};

}  // namespace kinemor
