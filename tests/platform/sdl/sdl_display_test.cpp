/*
 * Drives the SDL implementation of the DirectDraw-style display on a headless video driver and
 * compares what it shows with known colours or with a reference conversion. The fixture opens a
 * window, then a device on it; a test sets a mode, builds a primary with one back buffer, writes
 * raw pixels through locks, flips or blits, and reads the presented picture back. Pictures are
 * read after the waiting events are drained, since the event pump also presents. Later tests read
 * the window's own pixels as well as the capture, and flip from a second thread while the main
 * thread pumps or doesn't.
 */
#ifdef KINEMOR_HAVE_SDL

#include "platform/sdl/sdl_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/memory_display.h"
#include "platform/sdl/sdl_pixels.h"
#include "tests/platform/sdl/sdl_test_env.h"

namespace kinemor {
namespace {

struct Colour {
  int r, g, b;
};

class SdlDisplayTest : public ::testing::Test {
 protected:
  // The order matters: the cooperative level needs both the window and the device, and the modes
  // set later depend on that level. A fatal assertion returns from this function only, leaving the
  // later members null, which TearDown allows for.
  void Start(const SdlDisplayOptions& options, bool fullScreen) {
    sdl_ = sdltest::StartHeadless(options);
    ASSERT_NE(sdl_, nullptr);
    ws_ = sdl_->window();
    window_ = ws_->CreatePlayerWindow("Kinemor v1.50a", fullScreen);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(sdl_->display()->CreateDevice(nullptr, &dd_), kOk);
    ASSERT_EQ(dd_->SetCooperativeLevel(
                  window_, fullScreen ? DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN : DDSCL_NORMAL),
              kOk);
  }
  void SetUp() override { Start(SdlDisplayOptions{}, true); }

  // Releases in the reverse order of creation: back buffer, primary, device, window. A test that
  // releases the chain itself must set back_ and primary_ to null, or they would be released twice
  // here.
  void TearDown() override {
    for (DisplaySurface* s : {back_, primary_}) {
      if (s != nullptr) s->Release();
    }
    if (dd_ != nullptr) dd_->Release();
    if (ws_ != nullptr && window_ != nullptr) ws_->DestroyWindow(window_);
  }

  // The display mode and its flip chain.
  void OpenChain(uint32_t w, uint32_t h, uint32_t bits) {
    ASSERT_EQ(dd_->SetDisplayMode(w, h, bits), kOk);
    // No size or format is given, because a primary takes both from the display mode just set.
    SurfaceRequest request;
    request.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    request.backBufferCount = 1;
    ASSERT_EQ(dd_->CreateSurface(request, &primary_), kOk);
    // back_ is a reference of its own and has to be released as well as the primary.
    ASSERT_EQ(primary_->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back_), kOk);
  }

  DisplaySurface* Create(uint32_t caps, uint32_t w, uint32_t h, const PixelFormat* format) {
    SurfaceRequest request;
    request.caps = caps;
    request.width = w;
    request.height = h;
    // Without a format the request leaves the choice to the device.
    if (format != nullptr) {
      request.hasPixelFormat = true;
      request.format = *format;
    }
    DisplaySurface* s = nullptr;
    EXPECT_EQ(dd_->CreateSurface(request, &s), kOk);
    return s;
  }

  static PixelFormat Yuy2Format() {
    PixelFormat f;
    f.flags = DDPF_FOURCC;
    f.fourCc = kFourCcYuy2;
    // An average: one group of 4 bytes holds two pixels, with a brightness each and a shared U and
    // V.
    f.rgbBitCount = 16;
    return f;
  }

  // Writes raw pixels (row after row) into the surface, at its bytes per pixel.
  static void Write(DisplaySurface* s, const std::vector<uint32_t>& raw) {
    SurfaceDesc d;
    ASSERT_EQ(s->Lock(&d, DDLOCK_WAIT), kOk);
    // Copying the first bytes of v takes its low ones on a little-endian machine: 0xF800 at 16
    // bits is stored as 00 F8. A 15-bit mode reports 16 bits here and so uses 2 bytes too. Rows
    // step by the pitch, which may be larger than the width in bytes.
    const uint32_t bpp = d.format.rgbBitCount / 8;
    for (uint32_t y = 0; y < d.height; ++y) {
      for (uint32_t x = 0; x < d.width; ++x) {
        const uint32_t v = raw[y * d.width + x];
        std::memcpy(d.pixels + y * d.pitch + x * bpp, &v, bpp);
      }
    }
    ASSERT_EQ(s->Unlock(), kOk);
  }

  // Writes YUY2 rows given as bytes Y0 U Y1 V.
  static void WriteYuy2(DisplaySurface* s, const std::vector<uint8_t>& bytes) {
    SurfaceDesc d;
    ASSERT_EQ(s->Lock(&d, DDLOCK_WAIT), kOk);
    // An odd width still needs a whole last group: 5 pixels take 3 groups, 12 bytes. The input is
    // packed by this size, while the surface steps by its pitch.
    const uint32_t row = (d.width + 1) / 2 * 4;
    for (uint32_t y = 0; y < d.height; ++y)
      std::memcpy(d.pixels + y * d.pitch, &bytes[y * row], row);
    ASSERT_EQ(s->Unlock(), kOk);
  }

  static uint32_t ReadRaw(DisplaySurface* s, uint32_t x, uint32_t y) {
    SurfaceDesc d;
    EXPECT_EQ(s->Lock(&d, DDLOCK_WAIT), kOk);
    // Starts at zero, so the bytes a narrower format does not fill stay zero and the value
    // compares directly with the raw pixel written.
    uint32_t v = 0;
    std::memcpy(&v, d.pixels + y * d.pitch + x * (d.format.rgbBitCount / 8),
                d.format.rgbBitCount / 8);
    EXPECT_EQ(s->Unlock(), kOk);
    return v;
  }

  // The picture on screen, after taking the events waiting.
  std::vector<uint8_t> Screen(uint32_t wantW, uint32_t wantH) {
    // Anything still to be presented goes up while events are pumped; a capture taken before that
    // could be an older picture.
    sdltest::DrainEvents(ws_);
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(sdl_->CapturePresented(&rgb, &w, &h));
    EXPECT_EQ(w, wantW);
    EXPECT_EQ(h, wantH);
    // After a wrong size the checks above have failed the test but it goes on, so the buffer is
    // brought to the wanted size to keep ExpectColour inside it.
    rgb.resize(size_t{wantW} * wantH * 3);
    return rgb;
  }

  static void ExpectColour(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t x, uint32_t y,
                           Colour want, int tolerance) {
    const uint8_t* p = &rgb[(y * width + x) * 3];
    EXPECT_NEAR(p[0], want.r, tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR(p[1], want.g, tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(p[2], want.b, tolerance) << "blue at " << x << "," << y;
  }

  std::unique_ptr<SdlBackends> sdl_;
  WindowSystem* ws_ = nullptr;
  WindowHandle window_ = nullptr;
  DisplayDevice* dd_ = nullptr;
  DisplaySurface* primary_ = nullptr;
  DisplaySurface* back_ = nullptr;
};

TEST_F(SdlDisplayTest, ListsTheVideoDisplaysWithThePrimaryFirst) {
  struct Seen {
    int count = 0;
    // Starts as a non-null address, so that finding null afterwards proves the callback ran and
    // the first display reported a null id.
    const void* firstId = &count;
    std::string driver, description;
  } seen;
  ASSERT_EQ(sdl_->display()->EnumerateDevices(
                [](const DisplayDeviceInfo& info, void* context) {
                  auto* s = static_cast<Seen*>(context);
                  if (s->count++ == 0) {
                    s->firstId = info.id;
                    s->driver = info.driverName;
                    s->description = info.description;
                  }
                  // A non-zero result asks for the next display, so the count covers them all.
                  return 1;
                },
                &seen),
            kOk);
  EXPECT_EQ(seen.count, SDL_GetNumVideoDisplays());
  EXPECT_EQ(seen.firstId, nullptr);
  EXPECT_EQ(seen.driver, "dummy");
  EXPECT_EQ(seen.description, SDL_GetDisplayName(0));

  // One device at a time; the device's second interface is itself.
  DisplayDevice* other = nullptr;
  EXPECT_EQ(sdl_->display()->CreateDevice(nullptr, &other), DDERR_DIRECTDRAWALREADYCREATED);
  // An address that no enumeration handed out, so it names no device.
  const int32_t bogus = 0;
  EXPECT_EQ(sdl_->display()->CreateDevice(&bogus, &other), DDERR_INVALIDDIRECTDRAWGUID);
  DisplayDevice* dd2 = nullptr;
  ASSERT_EQ(dd_->QueryDevice2(&dd2), kOk);
  EXPECT_EQ(dd2, dd_);
  // The same object came back with a further reference, which is given up here; the fixture still
  // holds its own.
  dd2->Release();
}

TEST_F(SdlDisplayTest, ReportsYuy2BlitsStretchAndOverlay) {
  DisplayCaps hw, emulated;
  ASSERT_EQ(dd_->GetCaps(&hw, &emulated), kOk);
  EXPECT_EQ(hw.caps,
            DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH | DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH);
  uint32_t codes[64] = {};
  // In: the room in codes; out: how many were written.
  uint32_t count = 64;
  ASSERT_EQ(dd_->GetFourCcCodes(&count, codes), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(codes[0], kFourCcYuy2);
  EXPECT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN), kOk);
}

TEST(SdlDisplayOptions, WithoutYuy2TheCapsAreEmptyAndYuy2SurfacesRefused) {
  // Options are fixed when SDL is started, so this test builds its own backend, window and device
  // instead of using the fixture, and releases the device before the window.
  auto sdl = sdltest::StartHeadless(SdlDisplayOptions{false, false});
  ASSERT_NE(sdl, nullptr);
  WindowHandle w = sdl->window()->CreatePlayerWindow("Kinemor v1.50a", true);
  DisplayDevice* dd = nullptr;
  ASSERT_EQ(sdl->display()->CreateDevice(nullptr, &dd), kOk);
  ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), kOk);
  DisplayCaps hw;
  ASSERT_EQ(dd->GetCaps(&hw, nullptr), kOk);
  EXPECT_EQ(hw.caps, 0u);
  SurfaceRequest overlay;
  overlay.caps = DDSCAPS_OVERLAY;
  overlay.width = 16;
  overlay.height = 16;
  overlay.hasPixelFormat = true;
  overlay.format = PixelFormat{DDPF_FOURCC, kFourCcYuy2, 16, 0, 0, 0};
  DisplaySurface* s = nullptr;
  EXPECT_EQ(dd->CreateSurface(overlay, &s), DDERR_NOOVERLAYHW);
  // The same YUY2 request as an off-screen surface in video memory: refused as well, with the
  // pointer still null.
  overlay.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  EXPECT_NE(dd->CreateSurface(overlay, &s), kOk);
  EXPECT_EQ(s, nullptr);
  dd->Release();
  sdl->window()->DestroyWindow(w);
}

// One display depth with the format its primary must report, eight raw pixels, and the colours
// expected for them.
struct FormatCase {
  uint32_t bits;
  PixelFormat format;
  std::vector<uint32_t> raw;  // 4 x 2 pixels
  std::vector<Colour> shown;  // what the screen shows for them
};

TEST_F(SdlDisplayTest, PresentsEachPrimaryFormatConvertedToRgb) {
  // A 5- or 6-bit field is widened to 8 bits so that its maximum gives 255. In 5-6-5, 0x8410 holds
  // 16, 32, 16: the fives give 128 + 4 = 132 and the six gives 128 + 2 = 130, the top bits
  // repeated below. The top byte of the 32-bit pixel 0xFF010203 has no effect on the colour.
  const FormatCase cases[] = {
      {32,
       {DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF},
       {0x123456, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0x808080, 0xFF010203},
       {{0x12, 0x34, 0x56},
        {255, 0, 0},
        {0, 255, 0},
        {0, 0, 255},
        {255, 255, 255},
        {0, 0, 0},
        {128, 128, 128},
        {1, 2, 3}}},
      {16,
       {DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F},
       {0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF, 0x0000, 0x0821, 0x7BEF},
       {{255, 0, 0},
        {0, 255, 0},
        {0, 0, 255},
        {132, 130, 132},
        {255, 255, 255},
        {0, 0, 0},
        {8, 4, 8},
        {123, 125, 123}}},
      {15,
       {DDPF_RGB, 0, 16, 0x7C00, 0x03E0, 0x001F},
       {0x7C00, 0x03E0, 0x001F, 0x4210, 0x7FFF, 0x0000, 0x0421, 0xBDEF},
       {{255, 0, 0},
        {0, 255, 0},
        {0, 0, 255},
        {132, 132, 132},
        {255, 255, 255},
        {0, 0, 0},
        {8, 8, 8},
        {123, 123, 123}}},  // bit 15 unused
      {8,
       {DDPF_RGB | DDPF_PALETTEINDEXED8, 0, 8, 0, 0, 0},
       {0, 1, 2, 3, 4, 5, 6, 255},
       {{0, 255, 0},
        {30, 225, 7},
        {60, 195, 14},
        {90, 165, 21},
        {120, 135, 28},
        {150, 105, 35},
        {180, 75, 42},
        {9, 8, 7}}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.bits);
    OpenChain(4, 2, c.bits);
    PixelFormat f;
    ASSERT_EQ(primary_->GetPixelFormat(&f), kOk);
    EXPECT_EQ(f.flags, c.format.flags);
    EXPECT_EQ(f.rgbBitCount, c.format.rgbBitCount);
    EXPECT_EQ(f.redMask, c.format.redMask);
    EXPECT_EQ(f.greenMask, c.format.greenMask);
    EXPECT_EQ(f.blueMask, c.format.blueMask);
    SurfaceDesc d;
    ASSERT_EQ(back_->GetSurfaceDesc(&d), kOk);
    EXPECT_EQ(d.width, 4u);
    EXPECT_EQ(d.height, 2u);
    // A lower bound only, since rows may be padded.
    EXPECT_GE(d.pitch, static_cast<int32_t>(4 * f.rgbBitCount / 8));

    DisplayPalette* palette = nullptr;
    if (c.bits == 8) {
      PaletteEntry entries[256] = {};
      // Entry i is (30i, 255 - 30i, 7i), so index 3 shows as 90, 165, 21, matching the table
      // above. Index 255 gets a colour of its own to cover the last entry.
      for (int i = 0; i < 7; ++i)
        entries[i] = PaletteEntry{static_cast<uint8_t>(i * 30), static_cast<uint8_t>(255 - i * 30),
                                  static_cast<uint8_t>(i * 7), 0};
      entries[255] = PaletteEntry{9, 8, 7, 0};
      ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette), kOk);
      ASSERT_EQ(primary_->SetPalette(palette), kOk);
    }
    Write(back_, c.raw);
    ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
    const std::vector<uint8_t> rgb = Screen(4, 2);
    // Pixel i of the eight lies at column i % 4 and row i / 4. No tolerance: the conversion must
    // be exact.
    for (uint32_t i = 0; i < 8; ++i) ExpectColour(rgb, 4, i % 4, i / 4, c.shown[i], 0);

    if (palette != nullptr) {
      // A palette change shows at once, without a flip.
      const PaletteEntry red{255, 0, 0, 0};
      ASSERT_EQ(palette->SetEntries(0, 255, 1, &red), kOk);
      // The last pixel, at (3, 1), holds index 255, the one entry changed. Its surface memory is
      // the same as before; only the palette differs.
      ExpectColour(Screen(4, 2), 4, 3, 1, Colour{255, 0, 0}, 0);
      palette->Release();
    }
    back_->Release();
    primary_->Release();
    // Set to null so that TearDown does not release them again. The release itself is needed too,
    // as the next round creates a new primary and two may not exist at once.
    back_ = primary_ = nullptr;
  }
}

// The two surface objects keep their roles while their contents change places. primary_ shows
// 0x222222 in its second pixel although only back_ was written, and after the second flip back_
// holds the first picture, 0x111111, again.
TEST_F(SdlDisplayTest, FlipExchangesFrontAndBack) {
  OpenChain(2, 1, 32);
  Write(back_, {0x111111, 0x222222});
  ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
  Write(back_, {0x333333, 0x444444});
  EXPECT_EQ(ReadRaw(primary_, 1, 0), 0x222222u);
  // Naming the back buffer has the same effect as null in a chain with one back buffer.
  ASSERT_EQ(primary_->Flip(back_, DDFLIP_WAIT), kOk);
  // The back buffer now holds the picture that was shown before.
  EXPECT_EQ(ReadRaw(back_, 0, 0), 0x111111u);
  ExpectColour(Screen(2, 1), 2, 0, 0, Colour{0x33, 0x33, 0x33}, 0);
  EXPECT_EQ(back_->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
}

TEST_F(SdlDisplayTest, ThePresentedPictureIsObservedAndSaved) {
  OpenChain(4, 2, 32);
  struct Seen {
    uint64_t calls = 0, last = 0;
  } seen;
  sdl_->SetPresentObserver(
      [](void* context, uint64_t number) {
        auto* s = static_cast<Seen*>(context);
        ++s->calls;
        s->last = number;
      },
      &seen);
  Write(back_, std::vector<uint32_t>(8, 0x0A0B0C));
  ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
  // One flip on the main thread has presented exactly once by the time it returns, and the number
  // handed to the observer is the running count of presentations.
  EXPECT_EQ(seen.calls, 1u);
  EXPECT_EQ(seen.last, sdl_->presentedCount());
  // The observer holds a pointer to the local seen, so it is taken away before this function ends
  // and a later presentation could call it.
  sdl_->SetPresentObserver(nullptr, nullptr);

  // The process id keeps test runs at the same time from sharing a file.
  const std::string path =
      ::testing::TempDir() + "kinemor_capture_" + std::to_string(getpid()) + ".ppm";
  ASSERT_TRUE(sdl_->SaveCapture(path.c_str()));
  std::ifstream in(path, std::ios::binary);
  const std::string ppm((std::istreambuf_iterator<char>(in)), {});
  std::remove(path.c_str());
  const std::string header = "P6\n4 2\n255\n";
  // The header is followed by 4 x 2 pixels of 3 bytes, 24 in all, with no padding.
  ASSERT_EQ(ppm.size(), header.size() + 24);
  EXPECT_EQ(ppm.substr(0, header.size()), header);
  EXPECT_EQ(ppm.substr(header.size(), 3), "\x0A\x0B\x0C");
}

// Both ways of drawing straight into the primary, a lock and a colour fill, must mark the picture
// as changed, because no flip follows to present it. The fill value is a raw 5-6-5 pixel, here
// pure green, and not an RGB colour.
TEST_F(SdlDisplayTest, DrawingIntoThePrimaryShowsWithoutAFlip) {
  OpenChain(2, 1, 16);
  // As with -nodoublebuffer: the picture is drawn in place.
  Write(primary_, {0xF800, 0x001F});
  std::vector<uint8_t> rgb = Screen(2, 1);
  ExpectColour(rgb, 2, 0, 0, Colour{255, 0, 0}, 0);
  ExpectColour(rgb, 2, 1, 0, Colour{0, 0, 255}, 0);
  // A colour fill of the primary shows too.
  ASSERT_EQ(primary_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0x07E0), kOk);
  ExpectColour(Screen(2, 1), 2, 1, 0, Colour{0, 255, 0}, 0);
}

TEST_F(SdlDisplayTest, BlitsOffscreenPicturesConvertingAndStretching) {
  OpenChain(8, 4, 32);
  // A blue background, so that pixels the stretched blit must leave alone can be told from those
  // it writes.
  ASSERT_EQ(back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0x0000FF), kOk);
  // A 2x2 off-screen surface in 5-6-5, stretched to 6x2 at (5, 1), past the
  // right edge: clipped there, the scale kept (3 columns per source column).
  const PixelFormat rgb565{DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F};
  DisplaySurface* small = Create(DDSCAPS_OFFSCREENPLAIN, 2, 2, &rgb565);
  ASSERT_NE(small, nullptr);
  Write(small, {0xF800, 0x07E0, 0xFFFF, 0x0000});
  const Rect dst{5, 1, 11, 3};  // columns 5-7 visible, all from source column 0
  ASSERT_EQ(back_->Blt(&dst, small, nullptr, DDBLT_WAIT, 0), kOk);
  // (4, 1) is left of the blit and (5, 3) below it, and both stay blue. Row 1 comes from the red
  // start of source row 0, row 2 from the white start of source row 1. Were the picture squeezed
  // into the three visible columns instead of clipped, column 7 would show source column 1.
  EXPECT_EQ(ReadRaw(back_, 4, 1), 0x0000FFu);
  EXPECT_EQ(ReadRaw(back_, 5, 1), 0xFF0000u);
  EXPECT_EQ(ReadRaw(back_, 7, 1), 0xFF0000u);
  EXPECT_EQ(ReadRaw(back_, 7, 2), 0xFFFFFFu);
  EXPECT_EQ(ReadRaw(back_, 5, 3), 0x0000FFu);

  // Rectangles outside the source or empty are refused.
  const Rect outside{0, 0, 3, 2};
  EXPECT_EQ(back_->Blt(nullptr, small, &outside, DDBLT_WAIT, 0), DDERR_INVALIDRECT);
  const Rect empty{4, 4, 4, 5};
  EXPECT_EQ(back_->Blt(&empty, small, nullptr, DDBLT_WAIT, 0), DDERR_INVALIDRECT);
  // Not while either side is locked.
  SurfaceDesc d;
  ASSERT_EQ(small->Lock(&d, DDLOCK_WAIT), kOk);
  // Asking to wait does not help: the lock is held by this same test, so the call has to return
  // busy and not block.
  EXPECT_EQ(small->Lock(&d, DDLOCK_WAIT), DDERR_SURFACEBUSY);
  EXPECT_EQ(back_->Blt(nullptr, small, nullptr, DDBLT_WAIT, 0), DDERR_SURFACEBUSY);
  ASSERT_EQ(small->Unlock(), kOk);
  EXPECT_EQ(small->Unlock(), DDERR_NOTLOCKED);
  small->Release();
}

TEST_F(SdlDisplayTest, Yuy2BlitsToThePrimaryAreConvertedAndScaledByTheRenderer) {
  OpenChain(8, 4, 32);
  ASSERT_EQ(primary_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0x00FF00), kOk);
  const PixelFormat yuy2 = Yuy2Format();
  DisplaySurface* frame = Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 4, 2, &yuy2);
  ASSERT_NE(frame, nullptr);
  // Bytes run Y0 U Y1 V. The red pair has Y 76, U 85, V 255: red is 76 + 1.402 x (255 - 128),
  // about 254, and blue is 76 + 1.772 x (85 - 128), about 0. Grey and white have U and V at 128,
  // which adds no colour.
  WriteYuy2(frame, {76, 85, 76, 255, 29, 255, 29, 107,         // red pair, blue pair
                    128, 128, 128, 128, 255, 128, 255, 128});  // grey pair, white pair
  // The same 4 x 2 size as the source, so this first blit places the picture without scaling it.
  const Rect dst{2, 1, 6, 3};
  ASSERT_EQ(primary_->Blt(&dst, frame, nullptr, DDBLT_WAIT, 0), kOk);
  std::vector<uint8_t> rgb = Screen(8, 4);
  // Full-range YCbCr; the renderer's fixed point may differ by a level or two.
  ExpectColour(rgb, 8, 2, 1, Colour{254, 0, 0}, 3);
  ExpectColour(rgb, 8, 3, 1, Colour{254, 0, 0}, 3);
  ExpectColour(rgb, 8, 4, 1, Colour{0, 0, 254}, 3);
  ExpectColour(rgb, 8, 2, 2, Colour{128, 128, 128}, 3);
  ExpectColour(rgb, 8, 5, 2, Colour{255, 255, 255}, 3);
  // The pixels just left and right of the blit keep the green fill exactly; no tolerance, since no
  // YUY2 conversion touches them.
  ExpectColour(rgb, 8, 1, 1, Colour{0, 255, 0}, 0);
  ExpectColour(rgb, 8, 6, 2, Colour{0, 255, 0}, 0);

  // Reading the primary's memory afterwards finds the converted picture.
  EXPECT_EQ(ReadRaw(primary_, 2, 1), 0xFE0000u);
  // Read through a lock the values are exact, while the screen checks above allow 3 levels. The
  // fill outside the blit must be found in memory as well.
  EXPECT_EQ(ReadRaw(primary_, 5, 2), 0xFFFFFFu);
  EXPECT_EQ(ReadRaw(primary_, 1, 1), 0x00FF00u);

  // A stretch over the whole screen: every pixel of a grey picture is grey.
  WriteYuy2(frame, std::vector<uint8_t>(16, 128));
  // No destination means the whole primary, so 4 x 2 is doubled to 8 x 4.
  ASSERT_EQ(primary_->Blt(nullptr, frame, nullptr, DDBLT_WAIT, 0), kOk);
  rgb = Screen(8, 4);
  for (uint32_t i = 0; i < 32; ++i) ExpectColour(rgb, 8, i % 8, i / 8, Colour{128, 128, 128}, 3);

  // A palettised primary cannot take YUY2.
  frame->Release();
  back_->Release();
  primary_->Release();
  back_ = primary_ = nullptr;
  // The new chain is 8-bit. Creating the YUY2 surface still works there; it is the blit to the
  // primary that is refused.
  OpenChain(8, 4, 8);
  frame = Create(DDSCAPS_OFFSCREENPLAIN, 4, 2, &yuy2);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(primary_->Blt(nullptr, frame, nullptr, DDBLT_WAIT, 0), DDERR_UNSUPPORTED);
  frame->Release();
}

TEST_F(SdlDisplayTest, OverlayShowsThroughTheDestinationKey) {
  OpenChain(8, 4, 16);
  ASSERT_EQ(primary_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0x07E0), kOk);
  // The overlay's rectangle is filled with raw pixel value 1, the key set below, and then one
  // pixel at (5, 2) is put back to green.
  const Rect out{2, 1, 6, 3};
  ASSERT_EQ(primary_->Blt(&out, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 1), kOk);
  // One pixel inside the overlay's rectangle is not the key colour.
  const Rect notKey{5, 2, 6, 3};
  ASSERT_EQ(primary_->Blt(&notKey, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0x07E0), kOk);

  const PixelFormat yuy2 = Yuy2Format();
  DisplaySurface* overlay = Create(DDSCAPS_OVERLAY, 4, 2, &yuy2);
  ASSERT_NE(overlay, nullptr);
  // The two numbers are the low and high end of the key, so a single value matches.
  ASSERT_EQ(overlay->SetColorKey(DDCKEY_DESTOVERLAY, 1, 1), kOk);
  const Rect src{0, 0, 4, 2};
  ASSERT_EQ(overlay->UpdateOverlay(&src, primary_, &out, DDOVER_SHOW | DDOVER_DDFX,
                                   DDOVERFX_ARITHSTRETCHY),
            kOk);
  // Written while the overlay is already showing: a lock and unlock of the overlay alone must
  // bring the new frame to the screen, with no blit or flip.
  WriteYuy2(overlay, std::vector<uint8_t>(16, 128));  // the engine's copy of each frame
  std::vector<uint8_t> rgb = Screen(8, 4);
  ExpectColour(rgb, 8, 2, 1, Colour{128, 128, 128}, 3);
  ExpectColour(rgb, 8, 4, 2, Colour{128, 128, 128}, 3);
  ExpectColour(rgb, 8, 5, 2, Colour{0, 255, 0}, 0);  // not keyed: the primary shows
  ExpectColour(rgb, 8, 0, 0, Colour{0, 255, 0}, 0);

  // Hidden, the key colour itself shows (5-6-5 value 1: blue level 8).
  ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary_, nullptr, DDOVER_HIDE, 0), kOk);
  ExpectColour(Screen(8, 4), 8, 2, 1, Colour{0, 0, 8}, 0);

  // Only onto the primary, and only overlays.
  EXPECT_EQ(overlay->UpdateOverlay(&src, back_, &out, DDOVER_SHOW, 0), DDERR_INVALIDPARAMS);
  // One column wider than the 4-column overlay.
  const Rect tooBig{0, 0, 5, 2};
  EXPECT_EQ(overlay->UpdateOverlay(&tooBig, primary_, &out, DDOVER_SHOW, 0), DDERR_INVALIDRECT);
  EXPECT_EQ(back_->UpdateOverlay(&src, primary_, &out, DDOVER_SHOW, 0), DDERR_NOTAOVERLAYSURFACE);
  overlay->Release();
}

TEST_F(SdlDisplayTest, ModeChangeLosesSurfacesAndTheChainRestoresOnlyInItsMode) {
  OpenChain(8, 4, 16);
  DisplaySurface* off = Create(DDSCAPS_OFFSCREENPLAIN, 4, 4, nullptr);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->IsLost(), kOk);
  ASSERT_EQ(dd_->SetDisplayMode(16, 8, 32), kOk);
  // The off-screen surface is lost along with the chain, although it was never shown.
  for (DisplaySurface* s : {primary_, back_, off}) EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
  SurfaceDesc d;
  EXPECT_EQ(primary_->Lock(&d, DDLOCK_WAIT), DDERR_SURFACELOST);
  EXPECT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  EXPECT_EQ(back_->Blt(nullptr, off, nullptr, DDBLT_WAIT, 0), DDERR_SURFACELOST);
  // A primary is tied to the mode it was made in, 8 x 4 at 16 bits, and cannot come back in
  // another. The off-screen surface has no such tie and restores in the new mode.
  EXPECT_EQ(primary_->Restore(), DDERR_WRONGMODE);
  EXPECT_EQ(off->Restore(), kOk);
  EXPECT_EQ(off->IsLost(), kOk);
  // A second primary waits until the first is released.
  SurfaceRequest request;
  request.caps = DDSCAPS_PRIMARYSURFACE;
  DisplaySurface* again = nullptr;
  // A lost primary still counts as existing until it is released.
  EXPECT_EQ(dd_->CreateSurface(request, &again), DDERR_PRIMARYSURFACEALREADYEXISTS);

  // Back in the chain's mode the restore works, for the whole chain.
  ASSERT_EQ(dd_->SetDisplayMode(8, 4, 16), kOk);
  EXPECT_EQ(primary_->Restore(), kOk);
  // Only the primary was restored; its back buffer has to come back with it.
  EXPECT_EQ(back_->IsLost(), kOk);
  EXPECT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
  // Setting the mode that is already set loses nothing.
  ASSERT_EQ(dd_->SetDisplayMode(8, 4, 16), kOk);
  EXPECT_EQ(primary_->IsLost(), kOk);
  off->Release();
}

TEST_F(SdlDisplayTest, RendererResetLosesSurfacesUntilRestored) {
  OpenChain(4, 2, 32);
  // Posts the event SDL sends when the graphics device has been reset, as no real reset can be
  // caused here. The backend reacts when the event is taken from the queue, so the drain below is
  // part of the setup.
  SDL_Event reset{};
  reset.type = SDL_RENDER_DEVICE_RESET;
  ASSERT_EQ(SDL_PushEvent(&reset), 1);
  sdltest::DrainEvents(ws_);
  EXPECT_EQ(primary_->IsLost(), DDERR_SURFACELOST);
  // The mode has not changed, so the chain restores at once. The back buffer is then written in
  // full before the flip, so the check does not rest on what a restored surface contains.
  EXPECT_EQ(primary_->Restore(), kOk);
  EXPECT_EQ(back_->IsLost(), kOk);
  Write(back_, std::vector<uint32_t>(8, 0xABCDEF));
  ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
  ExpectColour(Screen(4, 2), 4, 3, 1, Colour{0xAB, 0xCD, 0xEF}, 0);
}

TEST_F(SdlDisplayTest, RefusesRequestsItCannotServe) {
  // One refused request and its expected error. Requests that ask for a flip chain or a back
  // buffer wrongly fail on their caps before any size or format comes into question.
  struct Case {
    const char* what;
    uint32_t caps;
    uint32_t backBuffers;
    uint32_t width, height;
    bool hasFormat;
    PixelFormat format;
    Result want;
  };
  const Case cases[] = {
      {"flip without complex",
       DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP,
       1,
       0,
       0,
       false,
       {},
       DDERR_INVALIDCAPS},
      {"back buffers without flip", DDSCAPS_PRIMARYSURFACE, 1, 0, 0, false, {}, DDERR_INVALIDCAPS},
      {"flip chain off screen",
       DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_COMPLEX,
       1,
       8,
       8,
       false,
       {},
       DDERR_INVALIDCAPS},
      {"a back buffer alone", DDSCAPS_BACKBUFFER, 0, 8, 8, false, {}, DDERR_INVALIDCAPS},
      {"no size", DDSCAPS_OFFSCREENPLAIN, 0, 0, 8, false, {}, DDERR_INVALIDPARAMS},
      {"too wide", DDSCAPS_OFFSCREENPLAIN, 0, kMaxSurfaceSide + 1, 8, false, {}, DDERR_TOOBIGSIZE},
      {"24-bit packed",
       DDSCAPS_OFFSCREENPLAIN,
       0,
       8,
       8,
       true,
       {DDPF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF},
       DDERR_INVALIDPIXELFORMAT},
      {"another FOURCC",
       DDSCAPS_OFFSCREENPLAIN,
       0,
       8,
       8,
       true,
       {DDPF_FOURCC, 0x32315659, 12, 0, 0, 0},
       DDERR_INVALIDPIXELFORMAT},
      {"RGB overlay",
       DDSCAPS_OVERLAY,
       0,
       8,
       8,
       true,
       {DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x1F},
       DDERR_INVALIDPIXELFORMAT},
  };
  for (const Case& c : cases) {
    SurfaceRequest request;
    request.caps = c.caps;
    request.backBufferCount = c.backBuffers;
    request.width = c.width;
    request.height = c.height;
    request.hasPixelFormat = c.hasFormat;
    request.format = c.format;
    DisplaySurface* s = nullptr;
    EXPECT_EQ(dd_->CreateSurface(request, &s), c.want) << c.what;
    EXPECT_EQ(s, nullptr) << c.what;
  }
  // A 24-bit mode is refused, as is the packed 24-bit surface above; a zero width and an exclusive
  // level without full screen follow.
  EXPECT_EQ(dd_->SetDisplayMode(640, 480, 24), DDERR_INVALIDMODE);
  EXPECT_EQ(dd_->SetDisplayMode(0, 480, 16), DDERR_INVALIDMODE);
  EXPECT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
  // A 5-6-5 surface takes no palette.
  OpenChain(4, 2, 16);
  DisplayPalette* palette = nullptr;
  // Null entries are accepted: the palette is created without initial colours.
  ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT, nullptr, &palette), kOk);
  EXPECT_EQ(primary_->SetPalette(palette), DDERR_INVALIDPIXELFORMAT);
  PaletteEntry e[2];
  // Starting at 255, two entries would reach 256, one past the end of the table.
  EXPECT_EQ(palette->SetEntries(0, 255, 2, e), DDERR_INVALIDPARAMS);
  palette->Release();
}

// The same setup with an ordinary window instead of full screen, so that the window's own size and
// pixels can be checked. The tests of the base fixture are not run again for it.
class SdlWindowedDisplayTest : public SdlDisplayTest {
 protected:
  void SetUp() override { Start(SdlDisplayOptions{}, false); }
};

TEST_F(SdlWindowedDisplayTest, TheModeSizesTheWindow) {
  OpenChain(320, 240, 16);
  int w = 0, h = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(SDL_GetWindowFlags(static_cast<SDL_Window*>(window_)) & SDL_WINDOW_FULLSCREEN, 0u);
  SurfaceDesc d;
  ASSERT_EQ(primary_->GetSurfaceDesc(&d), kOk);
  EXPECT_EQ(d.width, 320u);
  EXPECT_EQ(d.height, 240u);
  ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
  // The return value is not needed: Screen itself checks that the capture has the mode's size.
  Screen(320, 240);
}

// What the window itself shows, read back from the renderer after the events waiting.
std::vector<uint8_t> WindowPixels(WindowSystem* ws, WindowHandle window, int* w, int* h) {
  // Pumped first, because that may redraw the window and the pixels read below should be the final
  // ones.
  sdltest::DrainEvents(ws);
  SDL_Renderer* renderer = SDL_GetRenderer(static_cast<SDL_Window*>(window));
  EXPECT_NE(renderer, nullptr);
  SDL_GetRendererOutputSize(renderer, w, h);
  // Packed rows of 3 bytes per pixel, matching the w * 3 pitch passed to SDL and the layout
  // FirstDifference expects.
  std::vector<uint8_t> rgb(size_t(*w) * *h * 3);
  EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), *w * 3), 0)
      << SDL_GetError();
  return rgb;
}

// A picture as the whole-screen conversion to 0xAARRGGBB shows it, as RGB bytes.
std::vector<uint8_t> ConvertedRgb(const PixelView& view, const PaletteEntry* palette) {
  std::vector<uint32_t> argb(size_t{view.width} * view.height);
  // The default colour key is passed, as this picture is not drawn over another.
  ConvertToArgb(view, palette, ColourKey{}, argb.data());
  std::vector<uint8_t> rgb(argb.size() * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(argb[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(argb[i]);
  }
  return rgb;
}

// The primary's memory as the memory display shows it (the reference picture),
// and (converted) as the whole-screen conversion to 0xAARRGGBB shows it.
std::vector<uint8_t> ReferencePicture(DisplaySurface* primary, const PixelFormat& format,
                                      const uint8_t* paletteRgb, std::vector<uint8_t>* converted) {
  SurfaceDesc d;
  // Both conversions read straight from the locked memory, so they have to finish before the
  // unlock at the end.
  EXPECT_EQ(primary->Lock(&d, DDLOCK_WAIT), kOk);
  std::vector<uint8_t> rgb(size_t{d.width} * d.height * 3);
  for (uint32_t y = 0; y < d.height; ++y) {
    for (uint32_t x = 0; x < d.width; ++x)
      PixelToRgb(format, d.pixels + y * d.pitch, x, paletteRgb, &rgb[(y * d.width + x) * 3]);
  }
  // The same colours in the form the whole-screen conversion takes; PixelToRgb wants them as
  // packed RGB bytes.
  PaletteEntry palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = PaletteEntry{paletteRgb[3 * i], paletteRgb[3 * i + 1], paletteRgb[3 * i + 2], 0};
  *converted = ConvertedRgb(PixelView{d.pixels, d.pitch, d.width, d.height, ClassifyFormat(format)},
                            palette);
  EXPECT_EQ(primary->Unlock(), kOk);
  return rgb;
}

// The first pixel (x, y) at which two pictures of width w differ, or "" when none does.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            uint32_t w, int tolerance = 0) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    // The bytes widen to int before the subtraction, so a negative difference is handled too.
    if (std::abs(got[i] - want[i]) > tolerance) {
      // Turns a byte index into a place: with w = 37, byte 116 is pixel 38, reported as 1,1
      // channel 2.
      const size_t pixel = i / 3;
      return "pixel " + std::to_string(pixel % w) + "," + std::to_string(pixel / w) + " channel " +
             std::to_string(i % 3) + ": " + std::to_string(got[i]) + " for " +
             std::to_string(want[i]);
    }
  }
  return "";
}

// A movie's picture drawn away from the origin of a larger screen, frame after
// frame: the window and the captured screen show exactly the whole-screen
// conversion of the primary (what was always shown), within a level of the
// memory display's picture, the part never drawn included, when the whole
// picture changes, when only a small block of it does, and (8-bit) when the
// palette does.
TEST_F(SdlWindowedDisplayTest, APictureAwayFromTheOriginShowsAsTheReferenceInEveryFormat) {
  struct Case {
    uint32_t bits;
    PixelFormat format;
    uint32_t mask;  // of a raw pixel
  };
  const Case cases[] = {
      {32, PixelFormat888(), 0xFFFFFFFFu},
      {16, PixelFormat565(), 0xFFFFu},
      {15, PixelFormat555(), 0x7FFFu},
      {8, PixelFormatPal8(), 0xFFu},
  };
  constexpr uint32_t kW = 37, kH = 21;       // an odd screen
  const Rect picture{6, 5, 6 + 23, 5 + 13};  // odd size, odd place
  // A fixed seed, so that a failure repeats with the same pixels.
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    OpenChain(kW, kH, c.bits);
    DisplayPalette* palette = nullptr;
    PaletteEntry entries[256];
    uint8_t paletteRgb[256 * 3] = {};
    // Fills the entries for the display and the packed copy for the reference together; if they
    // differed, the comparison would mean nothing.
    auto setPalette = [&] {
      for (int i = 0; i < 256; ++i) {
        entries[i] = PaletteEntry{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                  static_cast<uint8_t>(random()), 0};
        paletteRgb[3 * i] = entries[i].red;
        paletteRgb[3 * i + 1] = entries[i].green;
        paletteRgb[3 * i + 2] = entries[i].blue;
      }
    };
    if (c.bits == 8) {
      setPalette();  // entry 0 not black: the memory never drawn shows in it
      ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette), kOk);
      ASSERT_EQ(primary_->SetPalette(palette), kOk);
    }
    // Zero outside the picture, which matches the memory never drawn and, at 8 bits, selects
    // palette entry 0.
    std::vector<uint32_t> frame(size_t{kW} * kH, 0);
    for (int y = picture.top; y < picture.bottom; ++y) {
      for (int x = picture.left; x < picture.right; ++x)
        frame[y * kW + x] = static_cast<uint32_t>(random()) & c.mask;
    }
    // The reference is taken from the primary's memory at this moment, so the check asks whether
    // window and capture agree with that memory, not whether the memory holds the right frame.
    auto check = [&](const char* what) {
      SCOPED_TRACE(what);
      std::vector<uint8_t> converted;
      const std::vector<uint8_t> reference =
          ReferencePicture(primary_, c.format, paletteRgb, &converted);
      int w = 0, h = 0;
      const std::vector<uint8_t> window = WindowPixels(ws_, window_, &w, &h);
      ASSERT_EQ(w, static_cast<int>(kW));
      ASSERT_EQ(h, static_cast<int>(kH));
      const std::vector<uint8_t> capture = Screen(kW, kH);
      EXPECT_EQ(FirstDifference(window, converted, kW), "") << "the window";
      EXPECT_EQ(FirstDifference(capture, converted, kW), "") << "the capture";
      // Field expansion may round one step apart from the memory display's.
      EXPECT_EQ(FirstDifference(window, reference, kW, 1), "") << "the window";
    };
    for (int i = 0; i < 2; ++i) {  // two frames: both buffers of the chain shown
      Write(back_, frame);
      ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
      check("whole picture");
      // Changes the picture for the next frame but keeps zeros at zero, so the surroundings stay
      // as never drawn.
      for (uint32_t& v : frame) v = v != 0 ? (v * 7 + 1) & c.mask : 0;
    }
    // Only a 3 x 2 block changes, at an odd place inside the picture.
    Write(back_, frame);
    ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
    // The frame just flipped is now in front, so the next differs from the one on screen in these
    // six pixels only. The XOR value has bits inside each mask, so all six really change.
    for (int y = 8; y < 10; ++y) {
      for (int x = 13; x < 16; ++x) frame[y * kW + x] ^= 0x55u & c.mask;
    }
    Write(back_, frame);
    ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
    check("a small block");
    if (palette != nullptr) {
      setPalette();
      // No pixel is written and nothing is flipped, yet the whole picture must change its colours,
      // the surroundings included.
      ASSERT_EQ(palette->SetEntries(0, 0, 256, entries), kOk);
      check("a new palette");
      palette->Release();
    }
    back_->Release();
    primary_->Release();
    back_ = primary_ = nullptr;
  }
}

// A YUY2 picture of odd width blitted at its own size away from the origin: its
// last pixel takes the chroma of its pair, as in the memory display, and the
// primary shows around it.
TEST_F(SdlWindowedDisplayTest, AnOddWidthYuy2BlitShowsAsTheReference) {
  OpenChain(16, 8, 32);
  ASSERT_EQ(primary_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0x203040), kOk);
  const PixelFormat yuy2 = Yuy2Format();
  constexpr uint32_t kW = 5, kH = 3;
  DisplaySurface* frame = Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, kW, kH, &yuy2);
  ASSERT_NE(frame, nullptr);
  std::mt19937 random(5);
  // Five pixels take three groups of 4 bytes, 12 bytes a row; the second brightness of the last
  // group belongs to no visible pixel.
  const uint32_t row = (kW + 1) / 2 * 4;
  std::vector<uint8_t> bytes(size_t{row} * kH);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(64 + random() % 128);  // no clamping
  WriteYuy2(frame, bytes);
  const Rect dst{7, 3, 7 + kW, 3 + kH};
  ASSERT_EQ(primary_->Blt(&dst, frame, nullptr, DDBLT_WAIT, 0), kOk);
  for (const bool window : {true, false}) {
    SCOPED_TRACE(window ? "the window" : "the capture");
    int w = 16, h = 8;
    const std::vector<uint8_t> rgb = window ? WindowPixels(ws_, window_, &w, &h) : Screen(16, 8);
    ASSERT_EQ(w, 16);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        const bool inside = x >= 7 && x < 7 + kW && y >= 3 && y < 3 + kH;
        uint8_t want[3] = {0x20, 0x30, 0x40};
        // The blit starts at (7, 3), so screen column 11 is source pixel 4: the first of the third
        // group, using that group's U and V.
        if (inside) PixelToRgb(PixelFormatYuy2(), &bytes[(y - 3) * row], x - 7, nullptr, want);
        // The renderer's fixed point may differ by a level or two.
        ExpectColour(rgb, 16, x, y, Colour{want[0], want[1], want[2]}, inside ? 3 : 0);
      }
    }
  }
  frame->Release();
}

// Shown alone at its own size the picture goes straight into the window's
// surface; after a larger window (drawn by the renderer, scaled) and back, and
// after a YUY2 layer (which the renderer draws), a picture that changes only
// in a small block still shows whole.
TEST_F(SdlWindowedDisplayTest, APictureShowsWholeAfterTheRendererDrewTheWindow) {
  constexpr uint32_t kW = 24, kH = 10;
  for (const uint32_t bits : {16u, 32u, 8u}) {
    SCOPED_TRACE(bits);
    OpenChain(kW, kH, bits);
    const PixelFormat format = bits == 16   ? PixelFormat565()
                               : bits == 32 ? PixelFormat888()
                                            : PixelFormatPal8();
    uint8_t paletteRgb[256 * 3];
    PaletteEntry entries[256];
    for (int i = 0; i < 256; ++i) {
      entries[i] = PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                static_cast<uint8_t>(i * 5), 0};
      paletteRgb[3 * i] = entries[i].red;
      paletteRgb[3 * i + 1] = entries[i].green;
      paletteRgb[3 * i + 2] = entries[i].blue;
    }
    DisplayPalette* palette = nullptr;
    if (bits == 8) {
      ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette), kOk);
      ASSERT_EQ(primary_->SetPalette(palette), kOk);
    }
    // At 32 bits the unused top byte is left at zero; the other depths use all their bits.
    const uint32_t mask = bits == 16 ? 0xFFFFu : bits == 32 ? 0xFFFFFFu : 0xFFu;
    std::vector<uint32_t> frame(size_t{kW} * kH);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = static_cast<uint32_t>(i * 2654435761u) & mask;
    // Six pixels are flipped in the kept frame and the whole frame is written. A display that
    // refreshes only what changed would be right to touch just this block, unless the window's old
    // contents can no longer be relied on, which is the case under test.
    auto flipWithBlockChanged = [&] {
      for (int y = 3; y < 5; ++y) {
        for (int x = 9; x < 12; ++x) frame[y * kW + x] ^= 0x5Au & mask;
      }
      Write(back_, frame);
      ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
    };
    auto check = [&](const char* what) {
      SCOPED_TRACE(what);
      std::vector<uint8_t> converted;
      // Only the converted picture is used; the reference it returns is dropped.
      ReferencePicture(primary_, format, paletteRgb, &converted);
      int w = 0, h = 0;
      const std::vector<uint8_t> window = WindowPixels(ws_, window_, &w, &h);
      ASSERT_EQ(w, static_cast<int>(kW));
      ASSERT_EQ(h, static_cast<int>(kH));
      EXPECT_EQ(FirstDifference(window, converted, kW), "") << "the window";
      EXPECT_EQ(FirstDifference(Screen(kW, kH), converted, kW), "") << "the capture";
    };
    // Two flips, so both buffers of the chain hold this frame before the block changes.
    for (int i = 0; i < 2; ++i) {
      Write(back_, frame);
      ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
    }
    check("shown alone");
    // First 48 x 20, where the picture has to be scaled, then back to 24 x 10. Draining after each
    // size makes sure the renderer has drawn at the large one before the window shrinks.
    for (const int scale : {2, 1}) {
      SDL_SetWindowSize(static_cast<SDL_Window*>(window_), static_cast<int>(kW) * scale,
                        static_cast<int>(kH) * scale);
      sdltest::DrainEvents(ws_);
    }
    flipWithBlockChanged();
    check("after a larger window and back");
    // A palettised primary refuses YUY2 blits, so this part is left out at 8 bits.
    if (bits != 8) {
      // A YUY2 picture blitted to the primary is a layer the renderer draws.
      const PixelFormat yuy2 = Yuy2Format();
      DisplaySurface* layer = Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 6, 4, &yuy2);
      ASSERT_NE(layer, nullptr);
      // Six pixels are three groups, 12 bytes a row, for 4 rows.
      WriteYuy2(layer, std::vector<uint8_t>(12 * 4, 200));
      const Rect dst{2, 1, 8, 5};
      ASSERT_EQ(primary_->Blt(&dst, layer, nullptr, DDBLT_WAIT, 0), kOk);
      // Has the layer really drawn before the next flip replaces the picture; the flipped frame
      // knows nothing of it, so no trace may remain.
      sdltest::DrainEvents(ws_);
      layer->Release();
      flipWithBlockChanged();
      check("after a YUY2 layer");
    }
    if (palette != nullptr) palette->Release();
    back_->Release();
    primary_->Release();
    back_ = primary_ = nullptr;
  }
}

// A flip's new front is shown from its own memory, not from a copy, until
// something draws into it. Whatever is then drawn into the back buffer (the
// front before) or into the front, the window and the capture show exactly
// the primary's picture: after a redraw of the window too, and when two flips
// from another thread come before the main thread presents either.
TEST_F(SdlWindowedDisplayTest, AFlippedPictureShowsFromItsBufferUntilDrawnInto) {
  // The actions a case strings together. The loop below carries them out on the display and on a
  // plain model of the picture, and the two are compared once, after the last step.
  enum class Step { kFlip, kDrawBack, kDrawFront, kFillFront, kRedraw, kFlipsFromThread };
  using enum Step;
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the back drawn after a flip", {kFlip, kFlip, kDrawBack, kRedraw}},
      {"the front drawn after a flip", {kFlip, kFlip, kDrawFront, kDrawBack, kFlip}},
      {"the front filled after a flip", {kFlip, kFillFront, kRedraw, kFlip}},
      {"flips after a redraw", {kFlip, kRedraw, kFlip, kDrawBack, kFlip}},
      {"two flips before a presentation", {kFlip, kFlipsFromThread, kDrawBack, kRedraw}},
  };
  constexpr uint32_t kW = 24, kH = 10;
  for (const uint32_t bits : {16u, 32u}) {
    const uint32_t mask = bits == 16 ? 0xFFFFu : 0xFFFFFFu;
    const uint32_t bpp = bits / 8;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(bits) + " bits");
      OpenChain(kW, kH, bits);
      // The model: what the screen should show now, as raw pixels. It starts at zero like the
      // memory of a new chain.
      std::vector<uint32_t> shown(size_t{kW} * kH, 0);
      uint32_t seed = 1;
      // The picture shown with a block of it changed, at a place of its own each time.
      auto next = [&] {
        std::vector<uint32_t> f = shown;
        // Seed 1 puts the 4 x 3 block at (5, 3), seed 2 at (10, 6). The remainders keep the block
        // inside: x0 is at most 19 and y0 at most 6 on a 24 x 10 screen.
        const uint32_t x0 = seed * 5 % (kW - 4), y0 = seed * 3 % (kH - 3);
        for (uint32_t y = y0; y < y0 + 3; ++y) {
          for (uint32_t x = x0; x < x0 + 4; ++x)
            f[y * kW + x] = (f[y * kW + x] + seed * 40503u) & mask;
        }
        ++seed;
        return f;
      };
      for (const Step step : c.steps) {
        switch (step) {
          case kFlip: {
            const std::vector<uint32_t> f = next();
            Write(back_, f);
            ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), kOk);
            shown = f;
            break;
          }
          case kDrawBack:
            // The model stays as it is: this memory was in front before the last flip, so a
            // display still showing from it would let this single colour through.
            Write(back_, std::vector<uint32_t>(size_t{kW} * kH, 0x1234u & mask));
            break;
          case kDrawFront:
            // Drawn into the front, so the model changes with it, without a flip.
            shown = next();
            Write(primary_, shown);
            break;
          case kFillFront: {
            // Right and bottom are exclusive, as the model's loops below assume: columns 3 to 8,
            // rows 2 to 6.
            const Rect r{3, 2, 9, 7};
            ASSERT_EQ(
                primary_->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0x4321u & mask),
                kOk);
            for (int y = r.top; y < r.bottom; ++y) {
              for (int x = r.left; x < r.right; ++x) shown[y * kW + x] = 0x4321u & mask;
            }
            break;
          }
          case kRedraw:
            // Doubling the window and shrinking it back forces a redraw with no new picture.
            for (const int scale : {2, 1}) {
              SDL_SetWindowSize(static_cast<SDL_Window*>(window_), static_cast<int>(kW) * scale,
                                static_cast<int>(kH) * scale);
              sdltest::DrainEvents(ws_);
            }
            break;
          case kFlipsFromThread: {
            // Nobody pumps: each flip gives up waiting and returns.
            const std::vector<uint32_t> a = next(), b = next();
            std::thread playback([&] {
              Write(back_, a);
              primary_->Flip(nullptr, DDFLIP_WAIT);
              Write(back_, b);
              primary_->Flip(nullptr, DDFLIP_WAIT);
            });
            // The main thread waits here and so presents neither flip. What is shown afterwards
            // must be the later one.
            playback.join();
            shown = b;
            break;
          }
        }
      }
      // Packs the model into bytes at the display's pixel size, rows without padding, so that it
      // passes through the same conversion as a surface would.
      std::vector<uint8_t> raw(shown.size() * bpp);
      for (size_t i = 0; i < shown.size(); ++i) std::memcpy(&raw[i * bpp], &shown[i], bpp);
      const std::vector<uint8_t> want =
          ConvertedRgb(PixelView{raw.data(), static_cast<int32_t>(kW * bpp), kW, kH,
                                 bits == 16 ? PixelKind::kRgb565 : PixelKind::kXrgb8888},
                       nullptr);
      int w = 0, h = 0;
      const std::vector<uint8_t> window = WindowPixels(ws_, window_, &w, &h);
      ASSERT_EQ(w, static_cast<int>(kW));
      ASSERT_EQ(h, static_cast<int>(kH));
      EXPECT_EQ(FirstDifference(window, want, kW), "") << "the window";
      EXPECT_EQ(FirstDifference(Screen(kW, kH), want, kW), "") << "the capture";
      back_->Release();
      primary_->Release();
      back_ = primary_ = nullptr;
    }
  }
}

// The playback thread flips; the main thread pumps events and presents.
TEST_F(SdlWindowedDisplayTest, FlipFromAnotherThreadReturnsOnceThePictureIsPresented) {
  OpenChain(8, 4, 32);
  constexpr int kFlips = 5;
  // The one value both threads use while they run, hence atomic. The two vectors are written by
  // the playback thread alone and read after the join.
  std::atomic<bool> done{false};
  std::vector<uint64_t> presentedAfter(kFlips);
  std::vector<Result> results(kFlips);
  std::thread playback([&] {
    for (int i = 0; i < kFlips; ++i) {
      // Grey levels rise by 0x10 a flip, so the fifth and last shows 0x50 in each channel.
      back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0x101010u * (i + 1));
      results[i] = primary_->Flip(nullptr, DDFLIP_WAIT);
      presentedAfter[i] = sdl_->presentedCount();
    }
    done = true;
  });
  // GetEvent on this thread is what presents the pictures the other thread is waiting for. The 30
  // ms limit lets the loop look at done again after the last flip.
  WindowEvent e;
  while (!done) ws_->GetEvent(&e, 30);
  playback.join();
  // Starts at 1 because a count is compared with the one before it. A rising count shows that each
  // of these flips came back only after a further presentation.
  for (int i = 1; i < kFlips; ++i) {
    EXPECT_EQ(results[i], kOk);
    EXPECT_GT(presentedAfter[i], presentedAfter[i - 1]) << "flip " << i;
  }
  ExpectColour(Screen(8, 4), 8, 7, 3, Colour{0x50, 0x50, 0x50}, 0);
}

TEST_F(SdlWindowedDisplayTest, FlipFromAnotherThreadDoesNotHangWithoutThePump) {
  OpenChain(8, 4, 32);
  const auto start = std::chrono::steady_clock::now();
  Result r = kFail;
  std::thread playback([&] { r = primary_->Flip(nullptr, DDFLIP_WAIT); });
  // The main thread is stuck in this join and cannot pump, so the flip has to give up waiting by
  // itself. It still reports success, because the exchange of buffers is done and only the showing
  // is late.
  playback.join();
  EXPECT_EQ(r, kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The picture goes up at the next pump.
  const uint64_t before = sdl_->presentedCount();
  // The count was read just before, so the rise shows that the picture was still waiting and that
  // this pump presented it.
  sdltest::DrainEvents(ws_);
  EXPECT_GT(sdl_->presentedCount(), before);
}

}  // namespace
}  // namespace kinemor

#endif  // KINEMOR_HAVE_SDL
