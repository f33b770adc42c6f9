// The display service on SDL: memory surfaces presented through the SdlVideo.
//
// Devices are SDL's video displays. A display mode is a logical screen of that
// size and depth (8-bit palettised, 15 for 5-5-5, 16 for 5-6-5, 32), shown
// scaled with its aspect kept: full-screen on the desktop at the exclusive
// full-screen level, or, at DDSCL_NORMAL, in the player window, which the mode
// resizes. Surfaces are plain memory; what the primary surface shows reaches
// the screen when it changes (flip, blit or unlock of the primary, unlock of a
// shown overlay, palette change); flips, waiting blits to the primary and
// unlocks of what is shown return once the picture is on screen. YUY2 pictures blitted to the
// primary and the overlay are YUY2 textures that the renderer converts and scales.
//
// The device list, device creation, SetCooperativeLevel, SetDisplayMode and
// RestoreDisplayMode belong on the main thread (the last three answer
// DDERR_CURRENTLYNOTAVAIL elsewhere); the rest runs on any one thread at a
// time, the playback thread's flips waiting for the main thread to present.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/display.h"
#include "platform/sdl/sdl_video.h"

namespace kinemor {

// Longest side of any surface or display mode, in pixels.
constexpr uint32_t kMaxSurfaceSide = 8192;
// The device list holds at most this many displays.
constexpr int32_t kMaxDisplays = 16;

struct SdlDisplayOptions {
  bool overlay = true;   // report and create YUY2 overlays
  bool yuy2Blit = true;  // report and create YUY2 off-screen surfaces
};

class SdlDisplaySystem : public DisplaySystem {
 public:
  SdlDisplaySystem(SdlVideo* video, const SdlDisplayOptions& options);

  // One entry per SDL video display: the primary (the first) with a null id,
  // the video driver's name and the display's name.
  Result EnumerateDevices(EnumCallback callback, void* context) override;
  // One device at a time (DDERR_DIRECTDRAWALREADYCREATED while one is alive).
  Result CreateDevice(const void* id, DisplayDevice** device) override;

  // For the device: it has gone.
  void DeviceGone() { deviceAlive_ = false; }

 private:
  SdlVideo* video_;
  SdlDisplayOptions options_;
  std::atomic<bool> deviceAlive_{false};
  int32_t ids_[kMaxDisplays] = {};
  std::string driverName_;
  std::string names_[kMaxDisplays];
};

}  // namespace kinemor
