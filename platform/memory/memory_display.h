// In-memory display service: surfaces of any pixel format, a flip chain, off-screen, YUY2
// and overlay surfaces, palettes, blits, fault injection and a log of every call.
//
// Every object handed out by a MemoryDisplay shares one state record with it, so a test can
// look at surfaces, flips, calls and reference counts through the MemoryDisplay while the
// engine holds the objects. All operations take one mutex: the playback thread may use the
// objects while the test thread reads the records. The MemoryDisplay must outlive the use of
// the objects it handed out only for its inspection calls; the objects keep the shared state
// alive themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/display.h"

namespace kinemor {

// Every operation of the display interfaces, for faults and the call log.
enum class DisplayOp : int32_t {
  kEnumerateDevices,
  kCreateDevice,
  kQueryDevice2,
  kSetCooperativeLevel,
  kSetDisplayMode,
  kRestoreDisplayMode,
  kCreateSurface,
  kCreatePalette,
  kGetCaps,
  kGetFourCcCodes,
  kWaitForVerticalBlank,
  kGetSurfaceDesc,
  kGetPixelFormat,
  kLock,
  kUnlock,
  kIsLost,
  kRestore,
  kBlt,
  kFlip,
  kGetAttachedSurface,
  kSetPalette,
  kUpdateOverlay,
  kSetColorKey,
  kPaletteSetEntries,
  kPaletteGetEntries,
};
const char* DisplayOpName(DisplayOp op);

// Pixel formats the memory display knows.
PixelFormat PixelFormatPal8();
PixelFormat PixelFormat555();   // 16-bit storage, masks 0x7C00, 0x3E0, 0x1F
PixelFormat PixelFormat565();   // masks 0xF800, 0x7E0, 0x1F
PixelFormat PixelFormat888();   // 32-bit storage, masks 0xFF0000, 0xFF00, 0xFF
PixelFormat PixelFormatYuy2();  // FOURCC "YUY2", 16 bits per pixel
bool SameFormat(const PixelFormat& a, const PixelFormat& b);
// Bytes of storage per pixel: 1, 2 or 4.
int32_t FormatBytesPerPixel(const PixelFormat& format);
// Bytes of a row of width pixels of the format: YUY2 rows hold whole Y0 U Y1 V pairs, so
// an odd width's last pixel takes a pair of its own (4 bytes).
uint32_t FormatRowBytes(const PixelFormat& format, uint32_t width);
// Pixel x of a row in the given format as 8-bit red, green, blue. Palettised pixels go
// through paletteRgb (256 entries of red, green, blue), or show their index as grey without
// one; YUY2 is converted with the BT.601 full-range equations below. The row must hold
// FormatRowBytes(format, x + 1) bytes (a YUY2 pixel is read with its whole pair).
void PixelToRgb(const PixelFormat& format, const uint8_t* row, uint32_t x,
                const uint8_t* paletteRgb, uint8_t rgb[3]);
// BT.601 full range: R = Y + 1.402 (V - 128), G = Y - 0.344136 (U - 128) - 0.714136 (V - 128),
// B = Y + 1.772 (U - 128), in 16.16 fixed point, rounded and clamped to 0..255.
void YuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t rgb[3]);

struct MemoryDisplayConfig {
  uint32_t width = 640;  // display mode: the primary surface's size and format
  uint32_t height = 480;
  PixelFormat format = PixelFormat565();
  PixelFormat format16 = PixelFormat565();  // what SetDisplayMode(..., 16) gives
  // Hardware capabilities (GetCaps). DDCAPS_BLTFOURCC also allows YUY2 off-screen surfaces
  // and YUY2-to-RGB blits, DDCAPS_OVERLAYFOURCC YUY2 overlay surfaces; stretching a YUY2
  // source needs DDCAPS_BLTSTRETCH.
  uint32_t hardwareCaps = 0;
  uint32_t emulatedCaps = 0;
  int32_t pitchPadding = 0;  // extra bytes after every row of every surface
  int32_t deviceCount = 1;   // devices listed by EnumerateDevices
  // Calls and flips are recorded (Calls, Flips) for tests to look at; false keeps none, for
  // a display that runs as long as a movie plays (every flip's record holds its pixels).
  bool keepRecords = true;
};

// A fault: the matching calls fail with code instead of running.
struct DisplayFault {
  DisplayOp op = DisplayOp::kLock;
  Result code = DDERR_GENERIC;
  int32_t surface = 0;  // only calls on (or, for CreateSurface, creating) this id; 0: any
  int32_t skip = 0;     // matching calls that still succeed first
  int32_t times = 1;    // failing calls; -1: every matching call from then on
  // Instead of failing with code, the call's surface is lost first and the call goes on as
  // on a lost surface (which for most operations means DDERR_SURFACELOST).
  bool loseSurface = false;
};

// One entry of the call log.
struct DisplayCall {
  DisplayOp op = DisplayOp::kLock;
  int32_t surface = 0;  // id of the surface called (0: the device or a palette)
  int32_t other = 0;    // Blt: source surface; UpdateOverlay: destination surface
  uint32_t flags = 0;
  bool hasDst = false, hasSrc = false;
  Rect dst, src;       // Blt and UpdateOverlay rectangles as passed
  uint32_t value = 0;  // Blt fill colour, UpdateOverlay ddfx, SetColorKey low, SetEntries count
  Result result = 0;
};

// What a Flip put on the screen.
struct FlipRecord {
  int32_t surface = 0;                // the primary surface flipped
  std::vector<uint8_t> pixels;        // the new front buffer, rows packed (no pitch padding)
  std::vector<PaletteEntry> palette;  // the primary's palette at the flip; empty without one
};

class MemoryPalette;
class MemorySurface;
struct MemoryDisplayState;

class MemoryDisplay : public DisplaySystem {
 public:
  explicit MemoryDisplay(const MemoryDisplayConfig& config = MemoryDisplayConfig());
  ~MemoryDisplay() override;

  Result EnumerateDevices(EnumCallback callback, void* context) override;
  Result CreateDevice(const void* id, DisplayDevice** device) override;

  // Faults and loss.
  void AddFault(const DisplayFault& fault);
  void ClearFaults();
  void LoseAllSurfaces();  // as when another program takes the display

  // Records.
  std::vector<DisplayCall> Calls() const;
  int32_t CountCalls(DisplayOp op, int32_t surface = 0) const;  // surface 0: any
  void ClearCalls();
  std::vector<FlipRecord> Flips() const;
  // Devices, surfaces and palettes created and not yet freed.
  int32_t LiveObjects() const;
  // The surface with this id while it lives, else null.
  MemorySurface* FindSurface(int32_t id) const;
  MemoryDisplayConfig Config() const;
  void SetHardwareCaps(uint32_t caps);

  // Convenience for tests: a device (one reference, from CreateDevice) and, when asked, the
  // display's primary surface with a back buffer (two references: the caller's primary
  // and back buffer, as the front end holds them).
  struct Chain {
    DisplayDevice* device = nullptr;
    DisplaySurface* primary = nullptr;
    DisplaySurface* back = nullptr;  // null without a back buffer
  };
  Chain CreateChain(bool backBuffer);
  static void ReleaseChain(Chain* chain);

 private:
  std::shared_ptr<MemoryDisplayState> state_;
};

// The memory surface behind a surface handed out by a MemoryDisplay (null for others).
MemorySurface* AsMemorySurface(DisplaySurface* surface);
MemoryPalette* AsMemoryPalette(DisplayPalette* palette);

class MemorySurface : public DisplaySurface {
 public:
  // For tests: the object's state. The pixel accessors work whether or not it is locked.
  int32_t id() const { return id_; }
  uint32_t caps() const { return caps_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  PixelFormat format() const { return format_; }
  uint32_t refCount() const;
  bool locked() const;
  bool lost() const;
  void Lose();
  uint8_t* Row(uint32_t y);  // start of row y
  // The surface rows packed without pitch padding.
  std::vector<uint8_t> Pixels() const;
  // Fills the whole surface memory (padding too) with a byte.
  void Fill(uint8_t value);
  // True while nothing has written into the guard bytes around the surface memory.
  bool GuardsIntact() const;
  MemorySurface* backBuffer() const { return back_; }
  MemoryPalette* palette() const { return palette_; }
  struct OverlayState {
    bool shown = false;
    Rect src, dst;
    uint32_t ddfx = 0;
    int32_t dstSurface = 0;
    uint32_t colorKeyFlags = 0, colorKeyLow = 0, colorKeyHigh = 0;
  };
  OverlayState overlay() const;

  // DisplaySurface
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

 private:
  friend class MemoryDisplayDevice;
  friend class MemoryDisplay;
  MemorySurface(std::shared_ptr<MemoryDisplayState> state, int32_t id, uint32_t caps,
                uint32_t width, uint32_t height, const PixelFormat& format);
  ~MemorySurface() override;
  uint8_t* Origin() { return memory_.data() + kGuardBytes; }
  const uint8_t* Origin() const { return memory_.data() + kGuardBytes; }
  void FreeLocked();  // with the state's mutex held
  Result BltLocked(const Rect* dst, MemorySurface* src, const Rect* srcRect, uint32_t flags,
                   uint32_t fillColour);

  static constexpr int32_t kGuardBytes = 64;
  static constexpr uint8_t kGuardValue = 0xA5;

  std::shared_ptr<MemoryDisplayState> state_;
  int32_t id_;
  uint32_t caps_;
  uint32_t width_, height_;
  int32_t pitch_ = 0;
  PixelFormat format_;
  std::vector<uint8_t> memory_;  // guard, height rows of pitch bytes, guard
  uint32_t refs_ = 1;
  bool locked_ = false;
  bool lost_ = false;
  MemorySurface* back_ = nullptr;     // the primary's back buffer (one reference held)
  MemorySurface* front_ = nullptr;    // the back buffer's primary (not counted)
  MemoryPalette* palette_ = nullptr;  // one reference held
  OverlayState overlay_;
};

class MemoryPalette : public DisplayPalette {
 public:
  std::vector<PaletteEntry> entries() const;
  uint32_t refCount() const;

  uint32_t AddRef() override;
  uint32_t Release() override;
  Result SetEntries(uint32_t flags, uint32_t first, uint32_t count,
                    const PaletteEntry* entries) override;
  Result GetEntries(uint32_t first, uint32_t count, PaletteEntry* entries) override;

 private:
  friend class MemoryDisplayDevice;
  friend class MemorySurface;
  MemoryPalette(std::shared_ptr<MemoryDisplayState> state, const PaletteEntry* entries);
  ~MemoryPalette() override;

  std::shared_ptr<MemoryDisplayState> state_;
  PaletteEntry entries_[256] = {};
  uint32_t refs_ = 1;
};

}  // namespace kinemor
