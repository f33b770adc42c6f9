// Display service: devices, display mode, surfaces, palettes, blits and flips.
//
// The operations mirror what a DirectDraw-style display offers, so the engine's
// branches (surface lost, invalid parameters) and its error names work as the
// formats' players always behaved. Every call returns 0 or a DirectDraw result
// code (display_result.h). Objects are reference counted: Release() drops one
// reference and frees the object when none is left.
//
// Threads: a device and its surfaces are used by one thread at a time (the
// front end sets up, the playback thread decodes and presents).
#pragma once

#include <cstdint>

#include "platform/display_result.h"
#include "platform/types.h"

namespace kinemor {

// Four-character code of the packed 4:2:2 format (bytes Y0 U Y1 V).
constexpr uint32_t kFourCcYuy2 = 0x32595559;  // "YUY2"

// Hardware capability bits (DisplayCaps::caps).
constexpr uint32_t DDCAPS_BLTFOURCC = 0x100;
constexpr uint32_t DDCAPS_BLTSTRETCH = 0x200;
constexpr uint32_t DDCAPS_OVERLAYFOURCC = 0x2000;
constexpr uint32_t DDCAPS_OVERLAYSTRETCH = 0x4000;

// Surface capability bits (SurfaceRequest::caps).
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_FLIP = 0x10;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_OVERLAY = 0x80;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x4000;

// Pixel format flags (PixelFormat::flags).
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20;
constexpr uint32_t DDPF_RGB = 0x40;

// Cooperative level bits.
constexpr uint32_t DDSCL_FULLSCREEN = 0x1;
constexpr uint32_t DDSCL_NORMAL = 0x8;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;

// Blit flags.
constexpr uint32_t DDBLT_COLORFILL = 0x400;
constexpr uint32_t DDBLT_WAIT = 0x1000000;

// Flip, lock and vertical-blank flags.
constexpr uint32_t DDFLIP_WAIT = 0x1;
constexpr uint32_t DDLOCK_WAIT = 0x1;
constexpr uint32_t DDWAITVB_BLOCKBEGIN = 0x1;

// Overlay flags.
constexpr uint32_t DDOVER_HIDE = 0x200;
constexpr uint32_t DDOVER_SHOW = 0x4000;
constexpr uint32_t DDOVER_DDFX = 0x80000;
constexpr uint32_t DDOVERFX_ARITHSTRETCHY = 0x1;
constexpr uint32_t DDCKEY_DESTOVERLAY = 0x4;

// Palette creation flags.
constexpr uint32_t DDPCAPS_8BIT = 0x4;
constexpr uint32_t DDPCAPS_ALLOW256 = 0x40;

struct PixelFormat {
  uint32_t flags = 0;        // DDPF_*
  uint32_t fourCc = 0;       // with DDPF_FOURCC
  uint32_t rgbBitCount = 0;  // storage bits per pixel: 8, 16 or 32 (16 for YUY2)
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
};

// Surface description: size, and while locked the pixels and the pitch.
struct SurfaceDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t pitch = 0;         // bytes from one row to the next
  uint8_t* pixels = nullptr; // valid between Lock and Unlock
  PixelFormat format;
};

// What CreateSurface is asked for.
struct SurfaceRequest {
  uint32_t caps = 0;             // DDSCAPS_*
  uint32_t width = 0;            // ignored for the primary surface
  uint32_t height = 0;
  uint32_t backBufferCount = 0;  // with DDSCAPS_FLIP | DDSCAPS_COMPLEX
  bool hasPixelFormat = false;   // false: the display's own format
  PixelFormat format;
};

struct DisplayCaps {
  uint32_t caps = 0;  // DDCAPS_*
};

// Rectangle with exclusive right and bottom edges.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t flags = 0;
};

class DisplayPalette {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result SetEntries(uint32_t flags, uint32_t first, uint32_t count,
                            const PaletteEntry* entries) = 0;
  virtual Result GetEntries(uint32_t first, uint32_t count, PaletteEntry* entries) = 0;

 protected:
  virtual ~DisplayPalette() = default;
};

class DisplaySurface {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

  virtual Result GetSurfaceDesc(SurfaceDesc* desc) = 0;
  virtual Result GetPixelFormat(PixelFormat* format) = 0;
  // Locks the whole surface, waiting while it is busy.
  virtual Result Lock(SurfaceDesc* desc, uint32_t flags) = 0;
  virtual Result Unlock() = 0;
  // DDERR_SURFACELOST when the surface's memory has been taken away.
  virtual Result IsLost() = 0;
  virtual Result Restore() = 0;
  // With DDBLT_COLORFILL: fills dst (null: the whole surface) with fillColour.
  // Otherwise copies srcRect of src (null rects: whole surfaces) into dst,
  // scaling and converting the source format (YUY2 too) to this surface's.
  virtual Result Blt(const Rect* dst, DisplaySurface* src, const Rect* srcRect,
                     uint32_t flags, uint32_t fillColour) = 0;
  // Shows the back buffer of a flip chain; with DDFLIP_WAIT returns once done.
  virtual Result Flip(DisplaySurface* override, uint32_t flags) = 0;
  // The attached surface with the given caps (the back buffer of a flip chain).
  virtual Result GetAttachedSurface(uint32_t caps, DisplaySurface** surface) = 0;
  virtual Result SetPalette(DisplayPalette* palette) = 0;
  // Overlay surfaces only. ddfx: DDOVERFX_* with DDOVER_DDFX.
  virtual Result UpdateOverlay(const Rect* srcRect, DisplaySurface* dst, const Rect* dstRect,
                               uint32_t flags, uint32_t ddfx) = 0;
  virtual Result SetColorKey(uint32_t flags, uint32_t low, uint32_t high) = 0;

 protected:
  virtual ~DisplaySurface() = default;
};

class DisplayDevice {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

  // The device's second interface (IDirectDraw2 in the original); here the same
  // object with one more reference.
  virtual Result QueryDevice2(DisplayDevice** device2) = 0;
  virtual Result SetCooperativeLevel(WindowHandle window, uint32_t flags) = 0;
  virtual Result SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits) = 0;
  virtual Result RestoreDisplayMode() = 0;
  virtual Result CreateSurface(const SurfaceRequest& request, DisplaySurface** surface) = 0;
  virtual Result CreatePalette(uint32_t flags, const PaletteEntry* entries,
                               DisplayPalette** palette) = 0;
  virtual Result GetCaps(DisplayCaps* hardware, DisplayCaps* emulated) = 0;
  // count in: room in codes; out: codes reported. codes may be null.
  virtual Result GetFourCcCodes(uint32_t* count, uint32_t* codes) = 0;
  virtual Result WaitForVerticalBlank(uint32_t flags) = 0;

 protected:
  virtual ~DisplayDevice() = default;
};

// One entry of the device list. id is null for the primary display driver.
struct DisplayDeviceInfo {
  const void* id = nullptr;
  const char* description = "";
  const char* driverName = "";
};

// Device enumeration and creation (DirectDrawEnumerate / DirectDrawCreate).
class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;
  // Calls back once per device, in order, until the callback returns 0.
  using EnumCallback = int (*)(const DisplayDeviceInfo& info, void* context);
  virtual Result EnumerateDevices(EnumCallback callback, void* context) = 0;
  virtual Result CreateDevice(const void* id, DisplayDevice** device) = 0;
};

}  // namespace kinemor
