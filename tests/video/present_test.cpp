/*
 * Checks how a decoded frame reaches the screen in each output mode, and what happens when the
 * display refuses. A rig opens the output for a first frame type, Decode fills the target surface
 * or buffer, and PresentFrame then flips, blits or shows an overlay. The tests compare the
 * display's recorded calls, flips and surface contents, and plant faults to reach the paths that
 * retry, skip a frame or fall back to RGB. The last test covers the table that turns DirectDraw
 * results into text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/video/video_rig.h"
#include "video/dd_result.h"

namespace kinemor {
namespace {

using testing::BlwPayload;
using testing::DisplayConfig;
using testing::DxrPayload;
using testing::Fault;
using testing::FehPayload;
using testing::kAllYuy2Caps;
using testing::VideoRig;

// Captures the debugger output while it lives.
class DebugCapture {
 public:
  // Copies the current platform and swaps just the debug hook, so the other hooks keep working.
  // The list is cleared here because it is shared: a second capture made while one is alive would
  // empty the first one's lines.
  DebugCapture() : saved_(CurrentPlatform()) {
    Platform p = saved_;
    p.debugOutput = [](const char* text) { Lines().push_back(text); };
    SetPlatform(p);
    Lines().clear();
  }
  ~DebugCapture() { SetPlatform(saved_); }
  // Static, because the hook is a lambda without captures and has no object through which to reach
  // a member.
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  Platform saved_;
};

uint16_t Pixel16(MemorySurface* s, uint32_t x, uint32_t y) {
  const uint8_t* row = s->Row(y);
  // Puts the pixel together low byte first, so it doesn't depend on the alignment of the row:
  // bytes 0x1F, 0x00 give 0x001F.
  return static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
}

TEST(PresentFrame, DirectFlipShowsTheBackBufferAndReportsAFailedFlip) {
  DebugCapture capture;
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565()), MOVIE_DIRECT | MOVIE_BACK_BUFFER);
  FrameSlot s = rig.Open(FRAME_BLW, BlwPayload(32, 16));
  rig.Decode(s);
  PresentFrame(rig.ctx.get());
  EXPECT_EQ(rig.display.Flips().size(), 1u);
  EXPECT_TRUE(capture.Lines().empty());
  // Planted after one good presentation, so the single line captured below must belong to the
  // failed flip.
  rig.display.AddFault(Fault(DisplayOp::kFlip, DDERR_NOT8BITCOLOR));
  PresentFrame(rig.ctx.get());
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0], "DDERR_NOT8BITCOLOR ");
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kBlt), 0);
}

TEST(PresentFrame, EightBitDisplayInstallsTheMoviePaletteAfterEachPresentation) {
  // Without a back buffer there is nothing to flip, yet the palette must still be installed.
  for (bool back : {true, false}) {
    SCOPED_TRACE(back);
    DebugCapture capture;
    VideoRig rig(DisplayConfig(64, 48, PixelFormatPal8()),
                 MOVIE_DIRECT | (back ? MOVIE_BACK_BUFFER : 0u), back);
    FrameSlot s = rig.Open(FRAME_KRN_KEY, BlwPayload(32, 16));
    for (int frame = 0; frame < 2; ++frame) {
      // The colours are set by hand and change with each frame, so a palette installed just once
      // would show the old values in the second round. Slots 3 and 255 also check that the copy
      // reaches the end of the table.
      rig.desc.paletteRgb[3][0] = static_cast<uint8_t>(10 + frame);
      rig.desc.paletteRgb[255][2] = static_cast<uint8_t>(200 + frame);
      rig.Decode(s);
      PresentFrame(rig.ctx.get());
      std::vector<PaletteEntry> shown = AsMemoryPalette(rig.desc.palette)->entries();
      EXPECT_EQ(shown[3].red, 10 + frame);
      EXPECT_EQ(shown[255].blue, 200 + frame);
      EXPECT_EQ(shown[255].flags, 0);
    }
    EXPECT_EQ(rig.display.Flips().size(), back ? 2u : 0u);
    // One call for each presentation: two frames, two palette updates.
    EXPECT_EQ(rig.display.CountCalls(DisplayOp::kPaletteSetEntries), 2);
    // A failed flip on an 8-bit display is not reported, and the palette still goes up.
    if (back) {
      rig.display.AddFault(Fault(DisplayOp::kFlip, DDERR_SURFACEBUSY));
      PresentFrame(rig.ctx.get());
      EXPECT_TRUE(capture.Lines().empty());
      EXPECT_EQ(rig.display.CountCalls(DisplayOp::kPaletteSetEntries), 3);
    }
  }
}

TEST(PresentFrame, OffscreenPathBlitsThePictureToTheOutputRectangleThenFlips) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565()),
               MOVIE_BACK_BUFFER | MOVIE_CENTRE_X | MOVIE_CENTRE_Y);
  FrameSlot s = rig.Open(FRAME_BLW, BlwPayload(32, 16));
  ASSERT_TRUE(rig.Decode(s));
  // Stand in for a decoder: the picture's last column and row are marked.
  MemorySurface* frame = rig.Frame();
  // Sets the low byte of the last pixel, which is full blue in 5-6-5. A blit whose rectangle ended
  // one pixel short would lose it.
  frame->Row(15)[2 * 31] = 0x1F;
  rig.display.ClearCalls();
  PresentFrame(rig.ctx.get());
  std::vector<DisplayCall> calls = rig.display.Calls();
  ASSERT_GE(calls.size(), 2u);
  // The blit has to come right before the flip. Counting from the end leaves room for other calls
  // ahead of it.
  const DisplayCall& blt = calls[calls.size() - 2];
  EXPECT_EQ(blt.op, DisplayOp::kBlt);
  EXPECT_EQ(blt.surface, rig.Id(rig.chain.back));
  EXPECT_EQ(blt.other, frame->id());
  EXPECT_EQ(blt.flags, DDBLT_WAIT);
  // The 32 x 16 picture is centred on 64 x 48: left (64 - 32) / 2 = 16, top (48 - 16) / 2 = 16.
  // Right and bottom lie one past the last pixel.
  EXPECT_EQ(blt.dst.left, 16);
  EXPECT_EQ(blt.dst.top, 16);
  EXPECT_EQ(blt.dst.right, 48);
  EXPECT_EQ(blt.dst.bottom, 32);
  EXPECT_EQ(blt.src.right, 32);  // the whole picture, its last column and row included
  EXPECT_EQ(blt.src.bottom, 16);
  EXPECT_EQ(calls.back().op, DisplayOp::kFlip);
  ASSERT_EQ(rig.display.Flips().size(), 1u);
  const std::vector<uint8_t> shown = rig.display.Flips()[0].pixels;
  // Picture pixel (31, 15) moved by (16, 16) lands at (47, 31), at two bytes a pixel.
  EXPECT_EQ(shown[(31 * 64 + 47) * 2], 0x1F);
}

TEST(PresentFrame, OffscreenPathWithALostDisplayRestoresItOrSkips) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565()), MOVIE_BACK_BUFFER);
  FrameSlot s = rig.Open(FRAME_BLW, BlwPayload(32, 16));
  ASSERT_TRUE(rig.Decode(s));
  rig.Back()->Lose();
  // The first restore fails, so the frame is dropped with neither blit nor flip. The fault is then
  // used up, and the second PresentFrame restores the surface and shows the picture.
  rig.display.AddFault(Fault(DisplayOp::kRestore, DDERR_NOEXCLUSIVEMODE));
  PresentFrame(rig.ctx.get());
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kBlt, rig.Id(rig.chain.back)), 0);
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kFlip), 0);
  PresentFrame(rig.ctx.get());
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kBlt, rig.Id(rig.chain.back)), 1);
  EXPECT_EQ(rig.display.Flips().size(), 1u);
}

TEST(PresentFrame, OverlayIsShownOnceAndFedFromItsBuffer) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps),
               MOVIE_PROBE_YUV | MOVIE_DIRECT | MOVIE_BACK_BUFFER | MOVIE_CENTRE_X, true, 2);
  FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
  ASSERT_TRUE(rig.Decode(s));
  for (int32_t i = 0; i < 32 * 16 * 2; ++i) {
    // The overlay's picture is kept in a buffer in YUY2, two bytes a pixel, and PresentFrame
    // copies it to the overlay surface. The pattern lets the comparison below notice shifted or
    // missing bytes.
    rig.ctx->overlayBuffer[i] = static_cast<uint8_t>(i * 7);
  }
  PresentFrame(rig.ctx.get());
  MemorySurface::OverlayState o = rig.Frame()->overlay();
  EXPECT_TRUE(o.shown);
  EXPECT_EQ(o.ddfx, DDOVERFX_ARITHSTRETCHY);
  EXPECT_EQ(o.dst.left, 16);
  EXPECT_EQ(o.dst.right, 48);
  EXPECT_EQ(o.src.right, 32);
  EXPECT_EQ(o.src.bottom, 16);
  EXPECT_EQ(o.dstSurface, rig.Id(rig.chain.primary));
  EXPECT_EQ(rig.ctx->overlayPending, 0);
  std::vector<uint8_t> copied = rig.Frame()->Pixels();
  EXPECT_EQ(0, std::memcmp(copied.data(), rig.ctx->overlayBuffer, copied.size()));
  EXPECT_TRUE(rig.Frame()->GuardsIntact());
  EXPECT_EQ(rig.display.Flips().size(), 0u);  // no flip in mode 2
  // With overlayPending cleared the overlay is already on screen, so a second presentation must
  // not call UpdateOverlay again.
  PresentFrame(rig.ctx.get());
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kUpdateOverlay), 1);
}

TEST(PresentFrame, OverlayFailuresRetryRestoreOrFallBackToModeOne) {
  struct Case {
    const char* what;
    Result error;
    int32_t modeAfter;
    bool restored;
  };
  // Only invalid parameters end the overlay for good. The other two errors leave it pending for
  // the next frame, and a lost surface is restored as well.
  const Case cases[] = {
      {"another error: retried every frame", DDERR_INVALIDRECT, OUTPUT_OVERLAY, false},
      {"surface lost: restored", DDERR_SURFACELOST, OUTPUT_OVERLAY, true},
      {"invalid parameters: mode 1", DDERR_INVALIDPARAMS, OUTPUT_RGB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps),
                 MOVIE_PROBE_YUV | MOVIE_DIRECT | MOVIE_BACK_BUFFER, true, 2);
    FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
    ASSERT_TRUE(rig.Decode(s));
    // The last argument makes two calls fail. The third presentation is the first to succeed,
    // which is why three UpdateOverlay calls are expected further down.
    rig.display.AddFault(Fault(DisplayOp::kUpdateOverlay, c.error, 0, 0, 2));
    rig.display.ClearCalls();
    PresentFrame(rig.ctx.get());
    EXPECT_EQ(rig.ctx->outputMode, c.modeAfter);
    EXPECT_EQ(rig.display.CountCalls(DisplayOp::kRestore) > 0, c.restored);
    if (c.modeAfter == OUTPUT_RGB) {
      EXPECT_EQ(rig.display.Flips().size(), 1u);  // flipped at once in mode 1
      rig.display.ClearCalls();
      EXPECT_TRUE(rig.Decode(s));
      // The mode also steers the decoder: after the fallback, the next frame is written straight
      // to the back buffer.
      EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock, rig.Id(rig.chain.back)), 1);
      continue;
    }
    EXPECT_EQ(rig.ctx->overlayPending, 1);
    PresentFrame(rig.ctx.get());
    EXPECT_EQ(rig.ctx->overlayPending, 1);
    PresentFrame(rig.ctx.get());  // the faults are used up: shown now
    EXPECT_EQ(rig.ctx->overlayPending, 0);
    EXPECT_EQ(rig.display.CountCalls(DisplayOp::kUpdateOverlay), 3);
  }
}

TEST(PresentFrame, YuyBlitStretchesOntoThePrimaryAndFallsBackWhenItFails) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps),
               MOVIE_PROBE_YUV | MOVIE_DIRECT | MOVIE_BACK_BUFFER | MOVIE_WAIT_VBLANK |
                   MOVIE_DOUBLE_X | MOVIE_LINE_DOUBLE,
               true, 4);
  FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
  ASSERT_TRUE(rig.Decode(s));
  // Stand in for the decoder: a white picture (Y 255, no chroma).
  for (uint32_t y = 0; y < 16; ++y) {
    uint8_t* row = rig.Frame()->Row(y);
    // In YUY2 the even bytes carry the brightness and the odd ones the chroma, where 128 means
    // none.
    for (int x = 0; x < 32; ++x) row[2 * x] = 255, row[2 * x + 1] = 128;
  }
  rig.display.ClearCalls();
  PresentFrame(rig.ctx.get());
  std::vector<DisplayCall> calls = rig.display.Calls();
  // The exact sequence matters: the blit goes to the visible primary, so the wait for the vertical
  // blank has to come before it, and no flip follows.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, DisplayOp::kWaitForVerticalBlank);
  EXPECT_EQ(calls[0].flags, DDWAITVB_BLOCKBEGIN);
  EXPECT_EQ(calls[1].op, DisplayOp::kIsLost);
  EXPECT_EQ(calls[2].op, DisplayOp::kBlt);
  EXPECT_EQ(calls[2].surface, rig.Id(rig.chain.primary));
  EXPECT_EQ(calls[2].other, rig.Frame()->id());
  EXPECT_EQ(calls[2].src.right, 32);
  EXPECT_EQ(calls[2].src.bottom, 16);
  EXPECT_EQ(calls[2].dst.right, 64);
  EXPECT_EQ(calls[2].dst.bottom, 32);
  EXPECT_EQ(rig.ctx->outputMode, OUTPUT_YUY2_BLIT);
  EXPECT_EQ(rig.display.Flips().size(), 0u);
  // The blit itself: 32 x 16 YUY2 stretched to the 64 x 32 output rectangle.
  EXPECT_EQ(Pixel16(rig.Primary(), 0, 0), 0xFFFF);
  EXPECT_EQ(Pixel16(rig.Primary(), 63, 31), 0xFFFF);
  EXPECT_EQ(Pixel16(rig.Primary(), 0, 32), 0);

  // The first failing blit: that frame is flipped in mode 1, later ones go to the back buffer.
  rig.display.AddFault(Fault(DisplayOp::kBlt, DDERR_NOBLTHW));
  ASSERT_TRUE(rig.Decode(s));
  PresentFrame(rig.ctx.get());
  EXPECT_EQ(rig.ctx->outputMode, OUTPUT_RGB);
  EXPECT_EQ(rig.display.Flips().size(), 1u);
  rig.display.ClearCalls();
  EXPECT_TRUE(rig.Decode(s));
  // One lock of the back buffer shows that Decode has followed the change of mode.
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock, rig.Id(rig.chain.back)), 1);
  PresentFrame(rig.ctx.get());
  // ClearCalls doesn't empty the list of flips, so this counts the fallback frame and the one
  // after it.
  EXPECT_EQ(rig.display.Flips().size(), 2u);
}

TEST(PresentFrame, StretchBlitsPastTheDisplaysEdgesAreCutToIt) {
  struct Case {
    const char* what;
    uint32_t path;
    int32_t modes;
  };
  // The mode serves twice: as the mask of permitted modes and as the mode expected at the end.
  const Case cases[] = {
      {"YUY2 blit", MOVIE_PROBE_YUV | MOVIE_DIRECT, OUTPUT_YUY2_BLIT},
      {"off-screen RGB", MOVIE_BACK_BUFFER, OUTPUT_RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 32 x 16 stretched to 128 x 16 on a 64-wide display: the middle half of the source.
    VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps),
                 c.path | MOVIE_CENTRE_X | MOVIE_CENTRE_Y | MOVIE_STRETCH_X, true, c.modes);
    rig.desc.xSize = 128;
    FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
    ASSERT_TRUE(rig.Decode(s));
    rig.display.ClearCalls();
    PresentFrame(rig.ctx.get());
    bool blitted = false;
    for (const DisplayCall& call : rig.display.Calls()) {
      // Skips blits without a source surface, such as colour fills, whose rectangles are not the
      // picture's.
      if (call.op != DisplayOp::kBlt || call.other == 0) continue;
      blitted = true;
      EXPECT_EQ(call.result, kOk);
      EXPECT_EQ(call.dst.left, 0);
      EXPECT_EQ(call.dst.right, 64);
      EXPECT_EQ(call.dst.top, 16);
      EXPECT_EQ(call.dst.bottom, 32);
      // The width grows by 4 and the picture starts at (64 - 128) / 2 = -32. Cutting 32 screen
      // pixels on each side takes 32 / 4 = 8 source columns from each, leaving 8 to 24. Cutting
      // the destination alone would squeeze the whole picture into the display.
      EXPECT_EQ(call.src.left, 8);
      EXPECT_EQ(call.src.right, 24);
    }
    EXPECT_TRUE(blitted);
    // A refused YUY2 blit would have switched to RGB, so an unchanged mode confirms that the cut
    // rectangle was accepted.
    EXPECT_EQ(rig.ctx->outputMode, c.modes);
  }
}

TEST(PresentFrame, YuyBlitSkipsTheFrameWhenItsSurfaceCannotBeRestored) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps),
               MOVIE_PROBE_YUV | MOVIE_DIRECT, false, 4);
  FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
  ASSERT_TRUE(rig.Decode(s));
  rig.Frame()->Lose();
  rig.display.AddFault(Fault(DisplayOp::kRestore, DDERR_OUTOFVIDEOMEMORY));
  PresentFrame(rig.ctx.get());
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kBlt), 0);
  // A lost surface costs this frame but not the mode, unlike a blit that fails, which falls back
  // to RGB.
  EXPECT_EQ(rig.ctx->outputMode, OUTPUT_YUY2_BLIT);
}

TEST(DescribeDdResult, NamesEveryCodeAndFallsBack) {
  struct Case {
    Result code;
    const char* text;
  };
  // The generic, out of memory and unsupported codes are general COM results outside DirectDraw's
  // own range, so the lookup has to compare whole values. The last three rows, among them 0 for
  // success, have no entry and get the fallback text, whose spelling is part of what is checked.
  const Case cases[] = {
      {DDERR_SURFACELOST, "DDERR_SURFACELOST"},
      {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS"},
      {DDERR_NOT8BITCOLOR, "DDERR_NOT8BITCOLOR "},             // with its trailing blank
      {DDERR_ALREADYINITIALIZED, "DDERR_ALREADYINITIALIZED"},  // first entry
      {DDERR_UNSUPPORTEDMODE, "DDERR_UNSUPPORTEDMODE"},        // last entry
      {DDERR_GENERIC, "DDERR_GENERIC"},
      {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY"},
      {DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED"},
      {DDERR_COLORKEYNOTSET, "DDERR_COLORKEYNOTSET"},
      {0, "Uknown Error Code"},
      {static_cast<Result>(0x88780032), "Uknown Error Code"},  // a sound device error
      {static_cast<Result>(0x88760001), "Uknown Error Code"},
  };
  for (const Case& c : cases) EXPECT_STREQ(DescribeDdResult(c.code), c.text);
}

}  // namespace
}  // namespace kinemor
