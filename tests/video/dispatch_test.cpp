/*
 * Drives DecodeFrame through a rig with a simulated display that records calls and can be told to
 * fail them. A typical test opens the output with a first frame, decodes further slots, then
 * checks the context, the movie description, the recorded calls and the pixels. The context
 * carries state from one frame to the next: picture size, output mode, surfaces and the pending
 * overlay. Open therefore comes before Decode, and the order of frames within a test matters. Call
 * records are often cleared after Open, so that the counts belong to decoding alone.
 */
#include "video/dispatch.h"

#include <gtest/gtest.h>

#include "tests/video/video_rig.h"

namespace kinemor {
namespace {

using testing::BlwPayload;
using testing::DisplayConfig;
using testing::DxrPayload;
using testing::Fault;
using testing::FehPayload;
using testing::kAllYuy2Caps;
using testing::VideoRig;

// With both flags the frame is decoded straight into the chain's back buffer; the table in
// DecodesIntoTheSurfaceOfTheConfiguration shows what either flag does alone.
constexpr uint32_t kDirectFlip = MOVIE_DIRECT | MOVIE_BACK_BUFFER;

// All frames go through one context, so each step changes a value the step before had set. That
// way a field left untouched shows up as a stale number.
TEST(DecodeFrame, ReadsTheHeaderFieldsOfEachFrameType) {
  VideoRig rig(DisplayConfig(640, 480, PixelFormat565()), kDirectFlip);
  rig.Open(FRAME_BLW, BlwPayload(16, 16));

  EXPECT_TRUE(rig.Decode(rig.Slot(FRAME_BLW, BlwPayload(320, 240, 77))));
  EXPECT_EQ(rig.ctx->currentFrameType, FRAME_BLW);
  EXPECT_EQ(rig.desc.movieWidth, 320);
  EXPECT_EQ(rig.desc.movieHeight, 240);
  EXPECT_EQ(rig.ctx->frameQuantiser, 77);

  EXPECT_TRUE(rig.Decode(rig.Slot(FRAME_DXR, DxrPayload(160, 120, 90, 3))));
  EXPECT_EQ(rig.desc.movieWidth, 160);
  EXPECT_EQ(rig.ctx->frameQuantiser, 90);
  // The two DXR payloads differ only in their last argument: 3 turns clamping on and 1 turns it
  // off again.
  EXPECT_NE(rig.ctx->dxrClampOutput, 0);
  EXPECT_TRUE(rig.Decode(rig.Slot(FRAME_DXR, DxrPayload(160, 120, 90, 1))));
  EXPECT_EQ(rig.ctx->dxrClampOutput, 0);

  // FEH: the size sits at offsets 8 to 11; the bytes before it do not count.
  std::vector<uint8_t> feh = FehPayload(320, 240);
  // A size wrongly read from these bytes would come out as 0x7F7F, 32639, instead of 320 x 240.
  for (int i = 0; i < 8; ++i) feh[static_cast<size_t>(i)] = 0x7F;
  // A marker value: FEH frames must leave the quantiser alone, so 5 has to be there after the
  // decode.
  rig.ctx->frameQuantiser = 5;
  EXPECT_TRUE(rig.Decode(rig.Slot(FRAME_FEH_KEY, feh)));
  EXPECT_EQ(rig.desc.movieWidth, 320);
  EXPECT_EQ(rig.desc.movieHeight, 240);
  EXPECT_EQ(rig.ctx->frameQuantiser, 5);
  EXPECT_EQ(rig.ctx->currentFrameType, FRAME_FEH_KEY);

  // A KRN inter frame carries no size: the last one stays.
  rig.Decode(rig.Slot(FRAME_KRN_INTER, std::vector<uint8_t>{0x10, 0x00, 0x10, 0x00}));
  // The decode result is not checked here; what matters is that the type is recorded while the
  // size of the FEH frame stays.
  EXPECT_EQ(rig.ctx->currentFrameType, FRAME_KRN_INTER);
  EXPECT_EQ(rig.desc.movieWidth, 320);
  EXPECT_EQ(rig.desc.movieHeight, 240);
  EXPECT_TRUE(rig.NoneLocked());
}

TEST(DecodeFrame, RefusesHeadersThatDoNotFitAndGoesOn) {
  struct Case {
    const char* what;
    int32_t frameType;
    std::vector<uint8_t> payload;
    // For DXR cases this holds the expected height, because those payloads spoil or enlarge the
    // height and keep the width at 32.
    int32_t widthAfter;  // a refused size leaves the last good one
    bool decoded;        // a picture larger than the display is shown cut at its edges
  };
  std::vector<uint8_t> shortBlw = BlwPayload(32, 32);
  // Four bytes are too few for the header, so the whole frame is refused and the size stays at 32.
  shortBlw.resize(4);
  const Case cases[] = {
      {"negative width", FRAME_BLW, BlwPayload(-32, 32), 32, false},
      {"negative height", FRAME_DXR, DxrPayload(32, -16), 32, false},
      {"zero width", FRAME_FEH_KEY, FehPayload(0, 32), 32, false},
      {"above the size limit", FRAME_FEH_KEY, FehPayload(32, 20000), 32, false},
      {"payload shorter than its header", FRAME_BLW, shortBlw, 32, false},
      {"wider than the surface", FRAME_BLW, BlwPayload(66, 32), 66, true},
      {"taller than the surface", FRAME_DXR, DxrPayload(32, 50), 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case, opened and given one good 32 x 32 frame, so that there is a last
    // good size to fall back to.
    VideoRig rig(DisplayConfig(64, 48, PixelFormat565()), kDirectFlip);
    rig.Open(FRAME_BLW, BlwPayload(32, 32));
    ASSERT_TRUE(rig.Decode(rig.Slot(FRAME_BLW, BlwPayload(32, 32))));
    EXPECT_EQ(rig.Decode(rig.Slot(c.frameType, c.payload)), c.decoded);
    EXPECT_EQ(c.frameType == FRAME_DXR ? rig.desc.movieHeight : rig.desc.movieWidth, c.widthAfter);
    EXPECT_TRUE(rig.NoneLocked());
    // The guards lie around the back buffer's pixels. They matter most for the 66 wide and 50 high
    // pictures, which exceed the 64 x 48 surface yet are decoded.
    EXPECT_TRUE(rig.Back()->GuardsIntact());
    // A refused frame must not spoil the context: the next good one decodes as usual.
    EXPECT_TRUE(rig.Decode(rig.Slot(FRAME_BLW, BlwPayload(32, 32))));
  }
}

TEST(DecodeFrame, DecodesIntoTheSurfaceOfTheConfiguration) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool back;
    int32_t locked;  // 0 primary, 1 back, 2 frameSurface
  };
  const Case cases[] = {
      {"direct with a back buffer", kDirectFlip, true, 1},
      {"direct alone", MOVIE_DIRECT, false, 0},
      {"off-screen", MOVIE_BACK_BUFFER, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoRig rig(DisplayConfig(64, 48, PixelFormat888()), c.flags, c.back);
    rig.Open(FRAME_BLW, BlwPayload(32, 16));
    rig.display.ClearCalls();
    EXPECT_TRUE(rig.Decode(rig.Slot(FRAME_BLW, BlwPayload(32, 16))));
    // Picked after the decode, because frameSurface is created by the first decoded frame and
    // would still be null before it.
    DisplaySurface* expected = c.locked == 0   ? rig.chain.primary
                               : c.locked == 1 ? rig.chain.back
                                               : rig.desc.frameSurface;
    ASSERT_NE(expected, nullptr);
    // One lock in total and one on the expected surface together prove that no other surface was
    // touched.
    EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock), 1);
    EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock, rig.Id(expected)), 1);
    EXPECT_EQ(rig.display.CountCalls(DisplayOp::kUnlock, rig.Id(expected)), 1);
    EXPECT_TRUE(rig.NoneLocked());
  }
}

TEST(DecodeFrame, OffscreenSurfacesAreSizedForTheWholeDoubledPicture) {
  VideoRig rig(DisplayConfig(128, 96, PixelFormat565()), MOVIE_BACK_BUFFER | MOVIE_DOUBLE_X |
                                                             MOVIE_LINE_DOUBLE | MOVIE_CENTRE_X |
                                                             MOVIE_CENTRE_Y | MOVIE_STRETCH_Y);
  // Stretching makes ySize the output height: (96 - 60) / 2 = 18. Across, the doubled width
  // counts: (128 - 64) / 2 = 32.
  rig.desc.ySize = 60;
  FrameSlot s = rig.Open(FRAME_BLW, BlwPayload(32, 16));
  // Centred at (32, 18) on the display, but decoded at the top-left of its own surface.
  EXPECT_TRUE(rig.Decode(s));
  EXPECT_EQ(rig.ctx->outputX, 32);
  EXPECT_EQ(rig.ctx->outputY, 18);
  ASSERT_NE(rig.Frame(), nullptr);
  // The surface has the size of the doubled picture, 2 x 32 by 2 x 16, and not the stretched
  // height of 60; stretching comes after decoding.
  EXPECT_EQ(rig.Frame()->width(), 64u);
  EXPECT_EQ(rig.Frame()->height(), 32u);
  EXPECT_TRUE(rig.Frame()->caps() & DDSCAPS_SYSTEMMEMORY);  // stretching
  EXPECT_EQ(rig.ctx->shownWidth, 64);
  EXPECT_EQ(rig.ctx->shownHeight, 32);
  EXPECT_EQ(AsMemorySurface(rig.desc.spareSurface)->height(), 32u);
  // Only the first frame creates them.
  EXPECT_TRUE(rig.Decode(s));
  // The count runs from the rig's construction: one call for the chain, then frameSurface and
  // spareSurface. The second decode adds none.
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kCreateSurface), 1 + 2);  // chain, then two
}

TEST(DecodeFrame, OffscreenCreationFailuresAreSurvived) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565()), MOVIE_BACK_BUFFER);
  FrameSlot s = rig.Open(FRAME_BLW, BlwPayload(32, 16));
  // This fault hits the first creation, so neither surface exists afterwards and the next frame
  // starts the creation afresh.
  rig.display.AddFault(Fault(DisplayOp::kCreateSurface, DDERR_OUTOFMEMORY));
  EXPECT_FALSE(rig.Decode(s));  // no surface: nothing decoded, tried again next frame
  EXPECT_EQ(rig.desc.frameSurface, nullptr);
  // This time the first creation goes through and the second fails, which leaves frameSurface in
  // place without a spare.
  rig.display.AddFault(Fault(DisplayOp::kCreateSurface, DDERR_OUTOFMEMORY, 0, 1));
  EXPECT_TRUE(rig.Decode(s));  // the spare failed: one surface serves
  EXPECT_NE(rig.desc.frameSurface, nullptr);
  EXPECT_EQ(rig.desc.spareSurface, nullptr);
}

// Whatever step of the YUY2 setup fails, the same frame must still be drawn as RGB. The mode is
// chosen in Open, but its surfaces are made at the first decode, so that is where the faults
// strike.
TEST(DecodeFrame, EveryYuy2FallBackLeadsToModeOne) {
  struct Case {
    const char* what;
    int32_t modes;
    DisplayOp op;
    bool failsCreation;
  };
  const Case cases[] = {
      {"FOURCC list refused, blit mode", 4, DisplayOp::kGetFourCcCodes, false},
      {"FOURCC list refused, overlay mode", 2, DisplayOp::kGetFourCcCodes, false},
      {"YUY2 surface refused", 4, DisplayOp::kCreateSurface, true},
      {"overlay surface refused", 2, DisplayOp::kCreateSurface, true},
      {"overlay colour key refused", 2, DisplayOp::kSetColorKey, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), testing::kAllYuy2Caps),
                 MOVIE_PROBE_YUV | kDirectFlip, true, c.modes);
    FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
    // Makes sure that Open really chose the YUY2 mode; otherwise the case would pass without any
    // fall-back.
    ASSERT_EQ(rig.ctx->outputMode, c.modes);
    // Counted before the fault: an equal count afterwards means that surfaces made on the way,
    // such as an overlay whose colour key was refused, have been released.
    const int32_t live = rig.display.LiveObjects();
    rig.display.AddFault(Fault(c.op, DDERR_UNSUPPORTED));
    rig.display.ClearCalls();
    // The frame is then drawn in mode 1, into the back buffer.
    EXPECT_TRUE(rig.Decode(s));
    EXPECT_EQ(rig.ctx->outputMode, OUTPUT_RGB);
    EXPECT_EQ(rig.desc.frameSurface, nullptr);
    EXPECT_EQ(rig.ctx->overlayBuffer, nullptr);
    EXPECT_EQ(rig.display.LiveObjects(), live);
    EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock, rig.Id(rig.chain.back)), 1);
    // A refused FOURCC list ends the attempt before any surface is asked for, while the other
    // cases get as far as creating one.
    EXPECT_EQ(rig.display.CountCalls(DisplayOp::kCreateSurface) > 0, c.failsCreation);
  }
}

TEST(DecodeFrame, OverlayModeCreatesItsSurfaceBufferAndKeyFill) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps),
               MOVIE_PROBE_YUV | MOVIE_DIRECT | MOVIE_CENTRE_X | MOVIE_CENTRE_Y, false, 7);
  FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
  ASSERT_EQ(rig.ctx->outputMode, OUTPUT_OVERLAY);
  EXPECT_TRUE(rig.Decode(s));
  ASSERT_NE(rig.Frame(), nullptr);
  EXPECT_TRUE(rig.Frame()->caps() & DDSCAPS_OVERLAY);
  ASSERT_NE(rig.ctx->overlayBuffer, nullptr);
  // Decoding leaves the overlay marked as pending; PresentFrame clears the mark, as
  // RestoredOverlayIsShownAgain checks.
  EXPECT_EQ(rig.ctx->overlayPending, 1);
  // The output rectangle of the primary is filled with the key colour 1.
  const uint8_t* row = rig.Primary()->Row(16);
  EXPECT_EQ(row[2 * 16], 1);
  EXPECT_EQ(row[2 * 16 - 2], 0);
  EXPECT_EQ(rig.Primary()->Row(15)[2 * 16], 0);
  // Decoded into the buffer: no surface locked.
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock), 0);
  // Non-DXR frames are not written into the YUY2 destination.
  EXPECT_FALSE(rig.Decode(rig.Slot(FRAME_BLW, BlwPayload(32, 16))));
  EXPECT_FALSE(rig.Decode(rig.Slot(FRAME_FEH_KEY, FehPayload(32, 16))));
  // A larger DXR frame does not fit the buffer made for the first.
  EXPECT_FALSE(rig.Decode(rig.Slot(FRAME_DXR, DxrPayload(48, 16))));
  // The first frame decodes again, so the three refusals have left the mode and its buffer usable.
  EXPECT_TRUE(rig.Decode(s));
}

TEST(DecodeFrame, OverlayKeyFillOfAStretchedPictureStopsAtTheDisplaysEdges) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps),
               MOVIE_PROBE_YUV | MOVIE_DIRECT | MOVIE_CENTRE_X | MOVIE_CENTRE_Y |
                   MOVIE_STRETCH_X | MOVIE_STRETCH_Y,
               false, 7);
  // (64 - 100) / 2 gives the -18 expected for outputX, and (48 - 20) / 2 gives 14 for outputY.
  rig.desc.xSize = 100;  // 18 past each side
  rig.desc.ySize = 20;
  FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
  ASSERT_EQ(rig.ctx->outputMode, OUTPUT_OVERLAY);
  EXPECT_TRUE(rig.Decode(s));
  EXPECT_EQ(rig.ctx->outputX, -18);
  EXPECT_EQ(rig.ctx->outputY, 14);
  // The fill is cut to columns 0 to 63 and covers rows 14 to 33, so rows 13 and 34 must still be
  // 0. An uncut fill would start 18 pixels before the row.
  EXPECT_EQ(rig.Primary()->Row(14)[0], 1);
  EXPECT_EQ(rig.Primary()->Row(14)[2 * 63], 1);
  EXPECT_EQ(rig.Primary()->Row(13)[0], 0);
  EXPECT_EQ(rig.Primary()->Row(34)[0], 0);
  EXPECT_TRUE(rig.Primary()->GuardsIntact());
}

TEST(DecodeFrame, YuyBlitModeDecodesIntoItsYuy2Surface) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps), MOVIE_PROBE_YUV | kDirectFlip,
               true, 4);
  FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
  ASSERT_EQ(rig.ctx->outputMode, OUTPUT_YUY2_BLIT);
  rig.display.ClearCalls();
  EXPECT_TRUE(rig.Decode(s));
  ASSERT_NE(rig.Frame(), nullptr);
  EXPECT_EQ(rig.Frame()->caps(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock, rig.Frame()->id()), 1);
  // The flags also ask for the back buffer, but in this mode decoding locks the YUY2 surface and
  // nothing else.
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock), 1);
  EXPECT_TRUE(rig.NoneLocked());
}

TEST(DecodeFrame, RestoresLostSurfacesInOrderAndSkipsTheFrameWhenARestoreFails) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565()), MOVIE_PRIMARY | MOVIE_BACK_BUFFER);
  FrameSlot s = rig.Open(FRAME_BLW, BlwPayload(32, 16));
  ASSERT_TRUE(rig.Decode(s));
  // Loses the chain and both off-screen surfaces at once; the records are cleared next, so that
  // the list below holds just the restores of one decode.
  rig.display.LoseAllSurfaces();
  rig.display.ClearCalls();
  EXPECT_TRUE(rig.Decode(s));
  std::vector<int32_t> restored;
  for (const DisplayCall& c : rig.display.Calls()) {
    if (c.op == DisplayOp::kRestore) restored.push_back(c.surface);
  }
  // Restoring the primary brings its back buffer with it.
  const std::vector<int32_t> order = {rig.Id(rig.chain.primary), rig.Id(rig.desc.frameSurface),
                                      rig.Id(rig.desc.spareSurface)};
  EXPECT_EQ(restored, order);

  // The display belongs to another program: frames are skipped until Restore succeeds.
  rig.display.LoseAllSurfaces();
  // The fault covers two Restore calls. Each skipped frame uses up one, since a decode gives up at
  // its first failed restore, and the third frame gets through.
  rig.display.AddFault(Fault(DisplayOp::kRestore, DDERR_NOEXCLUSIVEMODE, 0, 0, 2));
  rig.display.ClearCalls();
  EXPECT_FALSE(rig.Decode(s));
  EXPECT_FALSE(rig.Decode(s));
  // A frame that is skipped for a failed restore must stop before locking, as the surface is still
  // lost.
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock), 0);
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kUnlock), 0);
  EXPECT_TRUE(rig.Decode(s));
  EXPECT_TRUE(rig.NoneLocked());
}

TEST(DecodeFrame, RestoredOverlayIsShownAgain) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps),
               MOVIE_PROBE_YUV | MOVIE_DIRECT, false, 2);
  FrameSlot s = rig.Open(FRAME_DXR, DxrPayload(32, 16));
  ASSERT_TRUE(rig.Decode(s));
  // Presenting clears overlayPending, so the 1 at the end can come only from the restore in the
  // second decode.
  PresentFrame(rig.ctx.get());
  ASSERT_EQ(rig.ctx->overlayPending, 0);
  rig.Frame()->Lose();
  EXPECT_TRUE(rig.Decode(s));
  EXPECT_EQ(rig.ctx->overlayPending, 1);
}

TEST(DecodeFrame, LockFailureSkipsTheFrame) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565()), kDirectFlip);
  FrameSlot s = rig.Open(FRAME_BLW, BlwPayload(32, 16));
  rig.display.AddFault(Fault(DisplayOp::kLock, DDERR_SURFACEBUSY));
  rig.display.ClearCalls();
  EXPECT_FALSE(rig.Decode(s));
  // A lock that failed must not be paired with an unlock.
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kUnlock), 0);
  // A failed unlock is ignored.
  rig.display.AddFault(Fault(DisplayOp::kUnlock, DDERR_GENERIC));
  EXPECT_TRUE(rig.Decode(s));
}

TEST(DecodeFrame, UnknownFrameTypeKeepsGeometryAndDestinationButDecodesNothing) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565()), kDirectFlip | MOVIE_CENTRE_X);
  FrameSlot s = rig.Open(FRAME_BLW, BlwPayload(32, 16));
  ASSERT_TRUE(rig.Decode(s));
  rig.display.ClearCalls();
  // The payload claims 8 x 8, but with an unknown type its header is not read: the width stays 32
  // and the centred x stays (64 - 32) / 2 = 16. The destination is still locked and unlocked once.
  EXPECT_FALSE(rig.Decode(rig.Slot(9, BlwPayload(8, 8))));
  EXPECT_EQ(rig.ctx->currentFrameType, 9);
  EXPECT_EQ(rig.desc.movieWidth, 32);
  EXPECT_EQ(rig.ctx->outputX, 16);
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kLock), 1);
  EXPECT_EQ(rig.display.CountCalls(DisplayOp::kUnlock), 1);
}

TEST(DecodeFrame, CallerBuffersBoundTheFrameWithoutAnyDisplayCall) {
  struct Case {
    uint32_t flags;
    int32_t bitsPerPixel;
    int32_t width;
    bool decoded;
    int32_t shown;
  };
  // Doubling makes room for 200 two-byte pixels in a row, 400 bytes, which is also 100 four-byte
  // ones. So the doubled 16-bit case shows 200 and the doubled 24-bit case 100.
  const Case cases[] = {
      {MOVIE_USER_BUFFERS, 16, 100, true, 100},
      {MOVIE_USER_BUFFERS | MOVIE_DOUBLE_X, 16, 100, true, 200},
      {MOVIE_USER_BUFFERS | MOVIE_DOUBLE_X, 24, 100, true, 100},
      // 4-byte pixels do not fit rows of 2 bytes per picture pixel.
      {MOVIE_USER_BUFFERS, 24, 100, false, 0},
      // A larger frame than the first one the buffers were made for.
      {MOVIE_USER_BUFFERS, 16, 120, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Each buffer holds 200 x 20 pixels of 4 bytes, enough for the largest case shown.
    std::vector<uint8_t> a(200 * 4 * 20), b(200 * 4 * 20);
    VideoRig rig(DisplayConfig(64, 48, PixelFormat565()), c.flags);
    rig.desc.userBuffer = a.data();
    rig.desc.userBufferSpare = b.data();
    rig.desc.bitsPerPixel = c.bitsPerPixel;
    FrameSlot first = rig.Open(FRAME_BLW, BlwPayload(100, 20));
    rig.display.ClearCalls();
    // The result is left unchecked because the undoubled 24-bit case refuses this frame too; its
    // job is to come before the frame under test.
    rig.Decode(first);
    EXPECT_EQ(rig.Decode(rig.Slot(FRAME_BLW, BlwPayload(c.width, 20))), c.decoded);
    EXPECT_EQ(rig.ctx->shownWidth, c.shown);
    PresentFrame(rig.ctx.get());
    EXPECT_TRUE(rig.display.Calls().empty());
    // The buffers keep the width of the first frame, even after the 120 wide one was refused.
    EXPECT_EQ(rig.ctx->userWidth, 100);
  }
}

TEST(DecodeFrame, WithoutDisplayObjectsNothingIsDrawnAndNothingFails) {
  // The windowed case before any window surface exists.
  for (uint32_t flags : {uint32_t{MOVIE_DIRECT}, uint32_t{0}}) {
    // Built by hand instead of through the rig: the zeroed description leaves its display pointers
    // null.
    MovieDesc desc{};
    desc.flags = flags;
    auto ctx = std::make_unique<PlayContext>();
    ctx->desc = &desc;
    std::vector<uint8_t> payload = BlwPayload(32, 16);
    FrameSlot s;
    // The slot only points into payload, so the vector has to outlive the decode.
    s.data = payload.data();
    s.length = static_cast<int32_t>(payload.size());
    s.frameType = FRAME_BLW;
    ctx->frameSlots[0] = s;
    OpenOutput(ctx.get());
    DecodeFrame(ctx.get(), s);
    PresentFrame(ctx.get());
    // The header is still read, which gives the 32, but no picture counts as shown. CloseOutput
    // then has to cope with the same absence of surfaces.
    EXPECT_EQ(ctx->shownWidth, 0);
    EXPECT_EQ(desc.movieWidth, 32);
    CloseOutput(ctx.get());
  }
}

}  // namespace
}  // namespace kinemor
