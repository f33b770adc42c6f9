#include "platform/memory/memory_display.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/memory_display_config.h"

namespace kinemor {
namespace {

using test::DisplayConfig;

// Asks the device for a surface that is not part of the flip chain; with DDSCAPS_OVERLAY as caps
// the same helper makes an overlay. Any failure becomes nullptr, so a test can check that a
// request was refused but not with which code. The caller owns the returned reference and must
// release it.
DisplaySurface* Offscreen(DisplayDevice* dev, uint32_t w, uint32_t h, bool yuy2 = false,
                          uint32_t caps = DDSCAPS_OFFSCREENPLAIN) {
  SurfaceRequest r;
  r.caps = caps;
  r.width = w;
  r.height = h;
  // Without this block the request names no format, and the surface takes the display's.
  if (yuy2) {
    r.hasPixelFormat = true;
    r.format.flags = DDPF_FOURCC;
    r.format.fourCc = kFourCcYuy2;
  }
  DisplaySurface* s = nullptr;
  if (dev->CreateSurface(r, &s) != kOk) return nullptr;
  return s;
}

// A flip exchanges the pixels of the two surfaces while the surface pointers stay valid, and
// records the new front picture with the palette of that moment. Traced here: 7 is written to the
// back, flip one shows 7 with red 1, the palette changes, and flip two shows the old front's 0
// with red 9.
TEST(MemoryDisplay, FlipChainExchangesBuffersAndRecordsFramesAndPalette) {
  MemoryDisplay display(DisplayConfig(4, 2, PixelFormatPal8()));
  MemoryDisplay::Chain chain = display.CreateChain(true);
  ASSERT_NE(chain.back, nullptr);
  DisplayPalette* palette = nullptr;
  PaletteEntry entries[256] = {};
  entries[7] = {1, 2, 3, 0};
  ASSERT_EQ(chain.device->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette), kOk);
  ASSERT_EQ(chain.primary->SetPalette(palette), kOk);

  SurfaceDesc desc;
  ASSERT_EQ(chain.back->Lock(&desc, DDLOCK_WAIT), kOk);
  // A surface takes one lock at a time, and a locked back buffer also blocks the flip requested on
  // the primary. Both calls are refused with an error even though the flags ask to wait, so a
  // forgotten Unlock shows up as a failure and not as a hang.
  EXPECT_EQ(chain.back->Lock(&desc, DDLOCK_WAIT), DDERR_SURFACEBUSY);
  EXPECT_EQ(chain.primary->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACEBUSY);  // back locked
  desc.pixels[0] = 7;
  ASSERT_EQ(chain.back->Unlock(), kOk);
  EXPECT_EQ(chain.back->Unlock(), DDERR_NOTLOCKED);
  ASSERT_EQ(chain.primary->Flip(nullptr, DDFLIP_WAIT), kOk);
  // The new colours reach the display only through SetEntries. The first flip record must still
  // hold red 1 afterwards, which proves that a record copies the colours and does not refer to the
  // live palette.
  entries[7] = {9, 9, 9, 0};
  ASSERT_EQ(palette->SetEntries(0, 0, 256, entries), kOk);
  ASSERT_EQ(chain.primary->Flip(nullptr, DDFLIP_WAIT), kOk);

  std::vector<FlipRecord> flips = display.Flips();
  ASSERT_EQ(flips.size(), 2u);
  // 4 x 2 pixels of one byte each give 8 bytes.
  EXPECT_EQ(flips[0].pixels.size(), 8u);
  EXPECT_EQ(flips[0].pixels[0], 7);
  EXPECT_EQ(flips[0].palette[7].red, 1);
  EXPECT_EQ(flips[1].pixels[0], 0);  // the old front came back to the back buffer
  EXPECT_EQ(flips[1].palette[7].red, 9);
  // Two flips bring the written picture back to the buffer it was drawn in.
  EXPECT_EQ(AsMemorySurface(chain.back)->Pixels()[0], 7);

  palette->Release();
  // The primary took its own reference in SetPalette, so after our release the count is 1 and the
  // palette can still be reached through the surface. It goes away with the chain, as the count of
  // live objects below confirms.
  EXPECT_EQ(AsMemoryPalette(AsMemorySurface(chain.primary)->palette())->refCount(), 1u);
  MemoryDisplay::ReleaseChain(&chain);
  EXPECT_EQ(display.LiveObjects(), 0);
}

// A display that runs as long as a movie plays keeps no records: they would hold a
// picture a flip. Flips still exchange the buffers.
TEST(MemoryDisplay, WithoutRecordsFlipsExchangeBuffersAndNothingIsKept) {
  MemoryDisplayConfig config = DisplayConfig(4, 2, PixelFormatPal8());
  // This switch turns off the call log as well as the flip records; both are checked to be empty
  // below.
  config.keepRecords = false;
  MemoryDisplay display(config);
  MemoryDisplay::Chain chain = display.CreateChain(true);
  ASSERT_NE(chain.back, nullptr);
  SurfaceDesc desc;
  ASSERT_EQ(chain.back->Lock(&desc, DDLOCK_WAIT), kOk);
  desc.pixels[0] = 7;
  ASSERT_EQ(chain.back->Unlock(), kOk);
  // The 7 moves to the front, to the back and to the front again, so it ends on the primary after
  // three flips.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(chain.primary->Flip(nullptr, DDFLIP_WAIT), kOk);
  EXPECT_EQ(AsMemorySurface(chain.primary)->Pixels()[0], 7);  // an odd number of flips
  EXPECT_EQ(AsMemorySurface(chain.back)->Pixels()[0], 0);
  EXPECT_TRUE(display.Flips().empty());
  EXPECT_TRUE(display.Calls().empty());
  MemoryDisplay::ReleaseChain(&chain);
  EXPECT_EQ(display.LiveObjects(), 0);
}

// The order of release is free: the primary owns a reference to its back buffer, and the chain's
// holder owns another. The primary's end therefore takes the back buffer's count from 2 to 1 and
// does not destroy it.
TEST(MemoryDisplay, ReferenceCountsKeepObjectsAliveUntilTheLastRelease) {
  MemoryDisplay display;
  MemoryDisplay::Chain chain = display.CreateChain(true);
  // Device, primary, back buffer.
  EXPECT_EQ(display.LiveObjects(), 3);
  EXPECT_EQ(AsMemorySurface(chain.back)->refCount(), 2u);  // the chain's and ours
  DisplayDevice* second = nullptr;
  ASSERT_EQ(chain.device->QueryDevice2(&second), kOk);
  // Release returns the count that is left: the 1 is the reference chain.device still holds.
  EXPECT_EQ(second->Release(), 1u);
  // Releasing the primary first leaves our back buffer reference valid.
  EXPECT_EQ(chain.primary->Release(), 0u);
  EXPECT_EQ(AsMemorySurface(chain.back)->refCount(), 1u);
  SurfaceRequest again;
  again.caps = DDSCAPS_PRIMARYSURFACE;
  DisplaySurface* primary = nullptr;
  // Only one primary may exist at a time. The surviving back buffer does not count as one, so this
  // request succeeds, while the next is refused as long as the new primary lives.
  ASSERT_EQ(chain.device->CreateSurface(again, &primary), kOk);  // the old one is gone
  DisplaySurface* second2 = nullptr;
  EXPECT_EQ(chain.device->CreateSurface(again, &second2), DDERR_PRIMARYSURFACEALREADYEXISTS);
  primary->Release();
  // The chain's primary was already released above, so the remaining two references are given back
  // one by one and not through ReleaseChain.
  EXPECT_EQ(chain.back->Release(), 0u);
  EXPECT_EQ(chain.device->Release(), 0u);
  EXPECT_EQ(display.LiveObjects(), 0);
}

// The display starts with no hardware capabilities, so plain surfaces can be made but YUY2 and
// overlay requests fail until the capabilities are added. A request without a format follows the
// display; one with a format keeps its own.
TEST(MemoryDisplay, SurfacesTakeTheDisplayFormatOrTheirOwn) {
  MemoryDisplayConfig c = DisplayConfig(64, 48, PixelFormat888(), 0);
  // Padding makes the pitch differ from width times pixel size, so code that steps rows by width
  // would be caught. It applies to each surface: 64 x 4 + 12 = 268 bytes for the primary, and 10 x
  // 2 + 12 = 32 for the YUY2 surface below.
  c.pitchPadding = 12;
  MemoryDisplay display(c);
  MemoryDisplay::Chain chain = display.CreateChain(false);
  EXPECT_EQ(chain.back, nullptr);
  // A primary created without a back buffer has nothing to exchange with, so the flip is refused.
  EXPECT_EQ(chain.primary->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
  SurfaceDesc desc;
  ASSERT_EQ(chain.primary->GetSurfaceDesc(&desc), kOk);
  EXPECT_EQ(desc.width, 64u);
  EXPECT_EQ(desc.height, 48u);
  EXPECT_EQ(desc.pitch, 64 * 4 + 12);

  DisplaySurface* off = Offscreen(chain.device, 10, 6);
  ASSERT_NE(off, nullptr);
  PixelFormat f;
  ASSERT_EQ(off->GetPixelFormat(&f), kOk);
  EXPECT_TRUE(SameFormat(f, PixelFormat888()));
  // YUY2 surfaces need the FOURCC capability; overlays the overlay hardware.
  EXPECT_EQ(Offscreen(chain.device, 10, 6, true), nullptr);
  EXPECT_EQ(Offscreen(chain.device, 10, 6, false, DDSCAPS_OVERLAY), nullptr);
  // Capabilities are looked up when a surface is requested, so the same device now accepts the
  // request it refused above.
  display.SetHardwareCaps(DDCAPS_BLTFOURCC | DDCAPS_OVERLAYFOURCC);
  DisplaySurface* yuy2 = Offscreen(chain.device, 10, 6, true);
  ASSERT_NE(yuy2, nullptr);
  EXPECT_TRUE(SameFormat(AsMemorySurface(yuy2)->format(), PixelFormatYuy2()));
  EXPECT_EQ(AsMemorySurface(yuy2)->pitch(), 20 + 12);
  DisplaySurface* overlay = Offscreen(chain.device, 10, 6, true, DDSCAPS_OVERLAY);
  ASSERT_NE(overlay, nullptr);
  // The count goes in as the room in the array, 64, and comes back as the number of codes, 1.
  uint32_t count = 64, codes[64] = {};
  ASSERT_EQ(chain.device->GetFourCcCodes(&count, codes), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(codes[0], kFourCcYuy2);
  // An empty surface and an absurdly wide one are both refused.
  EXPECT_EQ(Offscreen(chain.device, 0, 6), nullptr);
  EXPECT_EQ(Offscreen(chain.device, 100000, 6), nullptr);
  overlay->Release();
  yuy2->Release();
  off->Release();
  MemoryDisplay::ReleaseChain(&chain);
  EXPECT_EQ(display.LiveObjects(), 0);
}

// A mode change rewrites the display's own configuration, which is why the test reads the result
// back from Config(). Depth alone selects the format: 15 and 16 bits both take two bytes a pixel
// but differ in the green bits, 5 against 6.
TEST(MemoryDisplay, SetDisplayModeChoosesTheFormatByDepth) {
  MemoryDisplay display;
  DisplayDevice* dev = nullptr;
  ASSERT_EQ(display.CreateDevice(nullptr, &dev), kOk);
  struct Case {
    uint32_t bits;
    PixelFormat format;
  };
  const Case cases[] = {{8, PixelFormatPal8()},
                        {15, PixelFormat555()},
                        {16, PixelFormat565()},
                        {32, PixelFormat888()}};
  for (const Case& c : cases) {
    ASSERT_EQ(dev->SetDisplayMode(320, 200, c.bits), kOk) << c.bits;
    EXPECT_TRUE(SameFormat(display.Config().format, c.format)) << c.bits;
    EXPECT_EQ(display.Config().width, 320u);
  }
  // A depth outside the four in the table is an error and is not rounded to a near one.
  EXPECT_EQ(dev->SetDisplayMode(320, 200, 12), DDERR_INVALIDMODE);
  dev->Release();
}

TEST(MemoryDisplay, BltFillsCopiesScalesAndConvertsFormats) {
  MemoryDisplay display(DisplayConfig(8, 4, PixelFormat565(), DDCAPS_BLTFOURCC));
  MemoryDisplay::Chain chain = display.CreateChain(false);
  MemorySurface* primary = AsMemorySurface(chain.primary);
  // Colour fill of a rectangle of two rows.
  Rect r{1, 1, 3, 3};
  // The right and bottom edges are exclusive, so {1, 1, 3, 3} covers x 1 to 2 and y 1 to 2. The
  // fill value is a raw pixel in the surface's format, stored low byte first: byte 2 is the low
  // half of x 1, 0x34, and byte 5 the high half of x 2, 0x12.
  ASSERT_EQ(chain.primary->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0x1234), kOk);
  for (int y = 1; y <= 2; ++y) {
    EXPECT_EQ(primary->Row(y)[0], 0);  // x 0 is outside
    EXPECT_EQ(primary->Row(y)[2], 0x34);
    EXPECT_EQ(primary->Row(y)[5], 0x12);
    EXPECT_EQ(primary->Row(y)[6], 0);  // x 3 is outside
  }
  EXPECT_EQ(primary->Row(0)[2], 0);
  EXPECT_EQ(primary->Row(3)[2], 0);

  // A 2x1 32-bit source scaled to 4x2 and converted to 5-6-5.
  SurfaceRequest req;
  req.caps = DDSCAPS_OFFSCREENPLAIN;
  req.width = 2;
  req.height = 1;
  req.hasPixelFormat = true;
  req.format = PixelFormat888();
  DisplaySurface* src = nullptr;
  ASSERT_EQ(chain.device->CreateSurface(req, &src), kOk);
  uint8_t* s = AsMemorySurface(src)->Row(0);
  const uint32_t red = 0xFF0000, blue = 0x0000FF;
  std::memcpy(s, &red, 4);
  std::memcpy(s + 4, &blue, 4);
  Rect dst{4, 2, 8, 4};
  // No source rectangle means the whole source. Each source pixel covers a 2x2 block, red on x 4
  // to 5 and blue on x 6 to 7, and the edges are not blended. Full red keeps its top 5 bits, 31 <<
  // 11 = 0xF800, and full blue becomes 31 = 0x001F. The display has no stretch capability, so
  // scaling between RGB surfaces does not depend on it.
  ASSERT_EQ(chain.primary->Blt(&dst, src, nullptr, DDBLT_WAIT, 0), kOk);
  auto px = [&](int x, int y) {
    const uint8_t* row = primary->Row(static_cast<uint32_t>(y));
    return static_cast<uint32_t>(row[2 * x] | row[2 * x + 1] << 8);
  };
  EXPECT_EQ(px(4, 2), 0xF800u);
  EXPECT_EQ(px(5, 3), 0xF800u);
  EXPECT_EQ(px(6, 2), 0x001Fu);
  EXPECT_EQ(px(7, 3), 0x001Fu);
  EXPECT_EQ(px(3, 3), 0u);

  // Rectangles outside either surface are refused.
  Rect outside{6, 2, 9, 4};
  // The right edge 9 passes the width of 8; the blit is refused as a whole and not clipped.
  EXPECT_EQ(chain.primary->Blt(&outside, src, nullptr, DDBLT_WAIT, 0), DDERR_INVALIDRECT);
  Rect srcOutside{0, 0, 3, 1};
  EXPECT_EQ(chain.primary->Blt(&dst, src, &srcOutside, DDBLT_WAIT, 0), DDERR_INVALIDRECT);
  // Left equals right, so no pixel is covered; that is an error and not a blit that does nothing.
  Rect empty{2, 2, 2, 3};
  EXPECT_EQ(chain.primary->Blt(&empty, nullptr, nullptr, DDBLT_COLORFILL, 0), DDERR_INVALIDRECT);
  src->Release();
  MemoryDisplay::ReleaseChain(&chain);
}

// YUY2 packs two pixels in four bytes, with one U and one V for both. Blitting it at its own size
// needs DDCAPS_BLTFOURCC, and scaling it needs DDCAPS_BLTSTRETCH as well, unlike the RGB blit.
TEST(MemoryDisplay, Yuy2BlitConvertsWithBt601AndNeedsStretchCapsToScale) {
  MemoryDisplay display(DisplayConfig(4, 2, PixelFormat888(), DDCAPS_BLTFOURCC));
  MemoryDisplay::Chain chain = display.CreateChain(false);
  DisplaySurface* yuy2 = Offscreen(chain.device, 2, 1, true);
  ASSERT_NE(yuy2, nullptr);
  // Y0 U Y1 V: a full-range red and a grey pixel sharing chroma would clash, so use one pair
  // of equal luma, then check another pair below.
  uint8_t* p = AsMemorySurface(yuy2)->Row(0);
  // Luma 76 and 150 share U 85 and V 255, so the two pixels differ only in brightness: red comes
  // to 254 for the first and would pass 255 for the second.
  const uint8_t pair[4] = {76, 85, 150, 255};
  std::memcpy(p, pair, 4);
  Rect same{0, 0, 2, 1};
  ASSERT_EQ(chain.primary->Blt(&same, yuy2, nullptr, DDBLT_WAIT, 0), kOk);
  uint32_t v0, v1;
  std::memcpy(&v0, AsMemorySurface(chain.primary)->Row(0), 4);
  std::memcpy(&v1, AsMemorySurface(chain.primary)->Row(0) + 4, 4);
  EXPECT_EQ(v0, 0xFE0000u);   // R 76 + 1.402 x 127 = 254, G and B clamp to 0
  EXPECT_EQ(v1 >> 16, 255u);  // 150 + 178 clamps

  uint8_t rgb[3];
  // Chroma of 128 is neutral, so the three channels equal the luma.
  YuvToRgb(128, 128, 128, rgb);
  EXPECT_EQ(rgb[0], 128);
  EXPECT_EQ(rgb[1], 128);
  EXPECT_EQ(rgb[2], 128);
  // Blue is 29 + 1.772 x (255 - 128) = 254.04, hence 254.
  YuvToRgb(29, 255, 107, rgb);  // full-range blue
  EXPECT_EQ(rgb[2], 254);

  Rect stretched{0, 0, 4, 2};
  EXPECT_EQ(chain.primary->Blt(&stretched, yuy2, nullptr, DDBLT_WAIT, 0), DDERR_NOSTRETCHHW);
  display.SetHardwareCaps(DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH);
  EXPECT_EQ(chain.primary->Blt(&stretched, yuy2, nullptr, DDBLT_WAIT, 0), kOk);
  // Removing the capabilities does not destroy the YUY2 surface; it only makes further blits from
  // it fail, even at equal size.
  display.SetHardwareCaps(0);
  EXPECT_EQ(chain.primary->Blt(&same, yuy2, nullptr, DDBLT_WAIT, 0), DDERR_NOBLTHW);
  yuy2->Release();
  MemoryDisplay::ReleaseChain(&chain);
}

// An overlay is shown over a destination surface and keeps its rectangles, effects and colour key
// as state that the test can read. Showing needs a destination rectangle within the screen, here
// 64x48; hiding needs no rectangle and no destination.
TEST(MemoryDisplay, OverlayShowsHidesAndKeepsItsColourKey) {
  MemoryDisplay display(DisplayConfig(64, 48, PixelFormat565(), DDCAPS_OVERLAYFOURCC));
  MemoryDisplay::Chain chain = display.CreateChain(false);
  DisplaySurface* overlay = Offscreen(chain.device, 16, 8, true, DDSCAPS_OVERLAY);
  ASSERT_NE(overlay, nullptr);
  ASSERT_EQ(overlay->SetColorKey(DDCKEY_DESTOVERLAY, 1, 1), kOk);
  Rect src{0, 0, 15, 7}, dst{8, 8, 40, 24};
  ASSERT_EQ(overlay->UpdateOverlay(&src, chain.primary, &dst, DDOVER_SHOW | DDOVER_DDFX,
                                   DDOVERFX_ARITHSTRETCHY),
            kOk);
  MemorySurface::OverlayState o = AsMemorySurface(overlay)->overlay();
  EXPECT_TRUE(o.shown);
  EXPECT_EQ(o.dst.right, 40);
  EXPECT_EQ(o.ddfx, DDOVERFX_ARITHSTRETCHY);
  EXPECT_EQ(o.colorKeyFlags, DDCKEY_DESTOVERLAY);
  // The left edge lies at -8, and a partly visible overlay is refused and not clipped.
  Rect offScreen{-8, 0, 24, 16};
  EXPECT_EQ(overlay->UpdateOverlay(&src, chain.primary, &offScreen, DDOVER_SHOW, 0),
            DDERR_INVALIDRECT);
  ASSERT_EQ(overlay->UpdateOverlay(nullptr, nullptr, nullptr, DDOVER_HIDE, 0), kOk);
  // The state is fetched again because o is a copy taken while the overlay was shown.
  EXPECT_FALSE(AsMemorySurface(overlay)->overlay().shown);
  // The primary was not created as an overlay, so even a hide request on it is an error.
  EXPECT_EQ(chain.primary->UpdateOverlay(nullptr, nullptr, nullptr, DDOVER_HIDE, 0),
            DDERR_NOTAOVERLAYSURFACE);
  overlay->Release();
  MemoryDisplay::ReleaseChain(&chain);
}

// Loss hits the whole chain at once, and a lost surface answers lock, flip and fill with
// DDERR_SURFACELOST. A caller has to restore before it can draw again.
TEST(MemoryDisplay, LostSurfacesRefuseUseUntilRestored) {
  MemoryDisplay display(DisplayConfig(8, 8, PixelFormat565()));
  MemoryDisplay::Chain chain = display.CreateChain(true);
  display.LoseAllSurfaces();
  SurfaceDesc desc;
  EXPECT_EQ(chain.primary->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(chain.back->Lock(&desc, DDLOCK_WAIT), DDERR_SURFACELOST);
  EXPECT_EQ(chain.primary->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  EXPECT_EQ(chain.back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 0), DDERR_SURFACELOST);
  // A failing restore leaves it lost; restoring the primary brings the chain back.
  display.AddFault({DisplayOp::kRestore, DDERR_OUTOFVIDEOMEMORY, 0, 0, 1, false});
  // The injected fault is good for one call, so this restore fails and the next one succeeds.
  EXPECT_EQ(chain.primary->Restore(), DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(chain.primary->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(chain.primary->Restore(), kOk);
  // The back buffer was never restored itself; restoring the primary did it.
  EXPECT_EQ(chain.back->IsLost(), kOk);
  EXPECT_EQ(chain.back->Lock(&desc, DDLOCK_WAIT), kOk);
  chain.back->Unlock();
  MemoryDisplay::ReleaseChain(&chain);
}

// Every operation can be made to fail with a chosen code, after a number of successes.
TEST(MemoryDisplay, EveryOperationCanBeMadeToFail) {
  // The overlay capability is needed to create the YUY2 overlay that the last argument but one of
  // the case functions refers to.
  MemoryDisplay display(DisplayConfig(8, 8, PixelFormatPal8(), DDCAPS_OVERLAYFOURCC));
  MemoryDisplay::Chain chain = display.CreateChain(true);
  DisplaySurface* overlay = Offscreen(chain.device, 4, 4, true, DDSCAPS_OVERLAY);
  ASSERT_NE(overlay, nullptr);
  DisplayPalette* palette = nullptr;
  ASSERT_EQ(chain.device->CreatePalette(DDPCAPS_8BIT, nullptr, &palette), kOk);
  DisplayDevice* dev = chain.device;
  DisplaySurface* pri = chain.primary;
  DisplaySurface* back = chain.back;
  // One operation and a function that performs it and returns its result. The function runs three
  // times per case on shared objects, so it must leave them as it found them: references released,
  // locks undone.
  struct Case {
    DisplayOp op;
    Result (*run)(DisplayDevice*, DisplaySurface*, DisplaySurface*, DisplaySurface*,
                  DisplayPalette*);
  };
  // The functions below convert to plain function pointers and so cannot capture; a static local
  // can be named without a capture. After a run it points to a surface already released and must
  // not be used.
  static DisplaySurface* made = nullptr;
  const Case cases[] = {
      {DisplayOp::kQueryDevice2,
       [](DisplayDevice* d, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         DisplayDevice* d2 = nullptr;
         Result r = d->QueryDevice2(&d2);
         if (r == kOk) d2->Release();
         return r;
       }},
      {DisplayOp::kSetCooperativeLevel,
       [](DisplayDevice* d, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         return d->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
       }},
      {DisplayOp::kSetDisplayMode,
       [](DisplayDevice* d, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         // Repeats the mode the display was configured with, 8x8 at 8 bits, so the later cases
         // find the same format.
         return d->SetDisplayMode(8, 8, 8);
       }},
      {DisplayOp::kRestoreDisplayMode,
       [](DisplayDevice* d, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         return d->RestoreDisplayMode();
       }},
      {DisplayOp::kCreateSurface,
       [](DisplayDevice* d, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         SurfaceRequest req;
         req.caps = DDSCAPS_OFFSCREENPLAIN;
         req.width = req.height = 2;
         Result r = d->CreateSurface(req, &made);
         if (r == kOk) made->Release();
         return r;
       }},
      {DisplayOp::kCreatePalette,
       [](DisplayDevice* d, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         DisplayPalette* p = nullptr;
         Result r = d->CreatePalette(DDPCAPS_8BIT, nullptr, &p);
         if (r == kOk) p->Release();
         return r;
       }},
      {DisplayOp::kGetCaps,
       [](DisplayDevice* d, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         DisplayCaps a, b;
         return d->GetCaps(&a, &b);
       }},
      {DisplayOp::kGetFourCcCodes,
       [](DisplayDevice* d, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         uint32_t n = 0;
         // Room for zero codes and no array: the call only asks how many there are.
         return d->GetFourCcCodes(&n, nullptr);
       }},
      {DisplayOp::kWaitForVerticalBlank,
       [](DisplayDevice* d, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         return d->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN);
       }},
      {DisplayOp::kGetSurfaceDesc,
       [](DisplayDevice*, DisplaySurface* p, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         SurfaceDesc s;
         return p->GetSurfaceDesc(&s);
       }},
      {DisplayOp::kGetPixelFormat,
       [](DisplayDevice*, DisplaySurface* p, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         PixelFormat f;
         return p->GetPixelFormat(&f);
       }},
      {DisplayOp::kLock,
       [](DisplayDevice*, DisplaySurface*, DisplaySurface* b, DisplaySurface*, DisplayPalette*) {
         SurfaceDesc s;
         Result r = b->Lock(&s, DDLOCK_WAIT);
         // A lock left behind would make the next run fail as busy, and the flip case further down
         // too.
         if (r == kOk) b->Unlock();
         return r;
       }},
      {DisplayOp::kUnlock,
       [](DisplayDevice*, DisplaySurface*, DisplaySurface* b, DisplaySurface*, DisplayPalette*) {
         SurfaceDesc s;
         b->Lock(&s, DDLOCK_WAIT);
         Result r = b->Unlock();
         if (r != kOk) {
           // The failed unlock left it locked: a second one goes through.
           EXPECT_TRUE(AsMemorySurface(b)->locked());
           // The fault was due only once, so this unlock succeeds and the next run starts with an
           // unlocked surface.
           b->Unlock();
         }
         return r;
       }},
      {DisplayOp::kIsLost, [](DisplayDevice*, DisplaySurface* p, DisplaySurface*, DisplaySurface*,
                              DisplayPalette*) { return p->IsLost(); }},
      {DisplayOp::kRestore, [](DisplayDevice*, DisplaySurface* p, DisplaySurface*, DisplaySurface*,
                               DisplayPalette*) { return p->Restore(); }},
      {DisplayOp::kBlt,
       [](DisplayDevice*, DisplaySurface*, DisplaySurface* b, DisplaySurface*, DisplayPalette*) {
         return b->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 0);
       }},
      {DisplayOp::kFlip, [](DisplayDevice*, DisplaySurface* p, DisplaySurface*, DisplaySurface*,
                            DisplayPalette*) { return p->Flip(nullptr, DDFLIP_WAIT); }},
      {DisplayOp::kGetAttachedSurface,
       [](DisplayDevice*, DisplaySurface* p, DisplaySurface*, DisplaySurface*, DisplayPalette*) {
         DisplaySurface* s = nullptr;
         Result r = p->GetAttachedSurface(DDSCAPS_BACKBUFFER, &s);
         // The attached surface comes with a reference of its own; keeping it would leave the back
         // buffer alive at the final count.
         if (r == kOk) s->Release();
         return r;
       }},
      {DisplayOp::kSetPalette,
       [](DisplayDevice*, DisplaySurface* p, DisplaySurface*, DisplaySurface*,
          DisplayPalette* pal) { return p->SetPalette(pal); }},
      {DisplayOp::kUpdateOverlay,
       [](DisplayDevice*, DisplaySurface* p, DisplaySurface*, DisplaySurface* o, DisplayPalette*) {
         return o->UpdateOverlay(nullptr, p, nullptr, DDOVER_SHOW, 0);
       }},
      {DisplayOp::kSetColorKey,
       [](DisplayDevice*, DisplaySurface*, DisplaySurface*, DisplaySurface* o, DisplayPalette*) {
         return o->SetColorKey(DDCKEY_DESTOVERLAY, 1, 1);
       }},
      {DisplayOp::kPaletteSetEntries,
       [](DisplayDevice*, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette* pal) {
         PaletteEntry e[256] = {};
         return pal->SetEntries(0, 0, 256, e);
       }},
      {DisplayOp::kPaletteGetEntries,
       [](DisplayDevice*, DisplaySurface*, DisplaySurface*, DisplaySurface*, DisplayPalette* pal) {
         PaletteEntry e[256] = {};
         return pal->GetEntries(0, 256, e);
       }},
  };
  // No other check in these tests expects this code, so getting it back shows that the injected
  // fault answered and not a genuine refusal.
  constexpr Result kCode = DDERR_NOEMULATION;
  for (const Case& c : cases) {
    SCOPED_TRACE(DisplayOpName(c.op));
    // The fields after the code are the surface id, with 0 for any surface, the calls to let
    // through, the calls to fail, and whether the surface is lost as well. With 1 and 1 the first
    // run passes, the second gets kCode and the third passes again.
    display.AddFault({c.op, kCode, 0, 1, 1, false});
    EXPECT_EQ(c.run(dev, pri, back, overlay, palette), kOk);    // skipped once
    EXPECT_EQ(c.run(dev, pri, back, overlay, palette), kCode);  // fails once
    EXPECT_EQ(c.run(dev, pri, back, overlay, palette), kOk);    // then works again
  }
  palette->Release();
  overlay->Release();
  MemoryDisplay::ReleaseChain(&chain);
  EXPECT_EQ(display.LiveObjects(), 0);
}

// A fault can be tied to one surface by its id, can lose that surface, and can last until it is
// cleared. The guards around the pixels let a test notice writes beyond a surface.
TEST(MemoryDisplay, FaultsCanTargetOneSurfaceAndLoseIt) {
  MemoryDisplay display(DisplayConfig(8, 8, PixelFormat565()));
  MemoryDisplay::Chain chain = display.CreateChain(true);
  const int32_t backId = AsMemorySurface(chain.back)->id();
  // The code is 0, but the last field marks the surface as lost, so the caller sees
  // DDERR_SURFACELOST. The primary's lock neither fails nor uses up the fault.
  display.AddFault({DisplayOp::kLock, 0, backId, 0, 1, true});
  SurfaceDesc desc;
  EXPECT_EQ(chain.primary->Lock(&desc, DDLOCK_WAIT), kOk);  // another surface: untouched
  chain.primary->Unlock();
  EXPECT_EQ(chain.back->Lock(&desc, DDLOCK_WAIT), DDERR_SURFACELOST);
  EXPECT_TRUE(AsMemorySurface(chain.back)->lost());
  EXPECT_EQ(chain.back->Restore(), kOk);
  EXPECT_EQ(chain.back->Lock(&desc, DDLOCK_WAIT), kOk);
  // Writing inside the locked rows keeps the guards; a write past them is seen.
  std::memset(desc.pixels, 0xFF, static_cast<size_t>(desc.pitch) * desc.height);
  EXPECT_TRUE(AsMemorySurface(chain.back)->GuardsIntact());
  // The offset pitch x height is the first byte after the last row, so this single write is enough
  // to break the guard.
  desc.pixels[desc.pitch * desc.height] = 0;
  EXPECT_FALSE(AsMemorySurface(chain.back)->GuardsIntact());
  chain.back->Unlock();
  // Every fault forever.
  display.AddFault({DisplayOp::kGetCaps, DDERR_UNSUPPORTED, 0, 0, -1, false});
  DisplayCaps caps;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chain.device->GetCaps(&caps, nullptr), DDERR_UNSUPPORTED);
  display.ClearFaults();
  EXPECT_EQ(chain.device->GetCaps(&caps, nullptr), kOk);
  // Failed calls count too: the lock that lost the surface and the one after the restore make 2,
  // while the primary's lock is left out by the id.
  EXPECT_EQ(display.CountCalls(DisplayOp::kLock, backId), 2);
  MemoryDisplay::ReleaseChain(&chain);
}

// Enumeration and device creation are calls on the display itself, not on a device, so their
// faults are tried here and not in the table of operations above.
TEST(MemoryDisplay, EnumeratesConfiguredDevicesAndCreatesOnlyThose) {
  MemoryDisplayConfig c;
  c.deviceCount = 2;
  MemoryDisplay display(c);
  std::vector<DisplayDeviceInfo> seen;
  // The context pointer is handed through to the callback, which collects into the vector behind
  // it. Returning 1 asks for the next device.
  display.EnumerateDevices(
      [](const DisplayDeviceInfo& info, void* ctx) {
        static_cast<std::vector<DisplayDeviceInfo>*>(ctx)->push_back(info);
        return 1;
      },
      &seen);
  ASSERT_EQ(seen.size(), 2u);
  // The first entry is the default device, whose id is null; the second has a real id, and
  // CreateDevice accepts it after the enumeration has ended.
  EXPECT_EQ(seen[0].id, nullptr);
  EXPECT_NE(seen[1].id, nullptr);
  DisplayDevice* dev = nullptr;
  ASSERT_EQ(display.CreateDevice(seen[1].id, &dev), kOk);
  dev->Release();
  // The address of a local variable cannot match the id of a configured device, so creation must
  // fail.
  int other = 0;
  EXPECT_EQ(display.CreateDevice(&other, &dev), DDERR_INVALIDDIRECTDRAWGUID);
  display.AddFault({DisplayOp::kEnumerateDevices, DDERR_NODIRECTDRAWHW, 0, 0, 1, false});
  display.AddFault({DisplayOp::kCreateDevice, DDERR_NODIRECTDRAWHW, 0, 0, 1, false});
  seen.clear();
  EXPECT_EQ(display.EnumerateDevices([](const DisplayDeviceInfo&, void*) { return 1; }, nullptr),
            DDERR_NODIRECTDRAWHW);
  EXPECT_EQ(display.CreateDevice(nullptr, &dev), DDERR_NODIRECTDRAWHW);
}

}  // namespace
}  // namespace kinemor
