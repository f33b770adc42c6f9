/*
 * Checks how a play context's output is sized, opened and closed, using a display held in memory.
 * The open and close tests build a VideoRig from a display description and movie flags, change
 * fields or plant a fault, and then open the output, because opening is what reads them. Results
 * are read back from the context, the movie description and the display's record of calls and live
 * objects, so a leak shows as a changed object count. The geometry, surface creation and frame
 * header tests call their functions directly, without a rig.
 */
#include "video/output.h"

#include <gtest/gtest.h>

#include "base/colour_tables.h"
#include "tests/video/video_rig.h"
#include "video/frame_header.h"

namespace kinemor {
namespace {

using testing::BlwPayload;
using testing::DisplayConfig;
using testing::DxrPayload;
using testing::Fault;
using testing::kAllYuy2Caps;
using testing::VideoRig;

// The rectangle is built in a fixed order: doubling sets the size, a non-zero stretch size
// replaces it for that axis, centring uses the resulting size, and the offsets are added last.
// Changing that order breaks rows that combine flags.
TEST(OutputGeometry, FollowsDoublingCentringOffsetsAndStretching) {
  constexpr uint32_t kCentred = MOVIE_CENTRE_X | MOVIE_CENTRE_Y;
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t movieW, movieH, surfaceW, surfaceH;
    int32_t xOffset, yOffset, xSize, ySize;
    int32_t x, y, w, h;
  };
  // Centring halves the difference and rounds down: (640 - 641) / 2 must give -1, where a
  // truncating division would give 0. In the row with doubled width and stretched height, 160
  // becomes 320 and x is (640 - 320) / 2 = 160, while the height is 200 and y is (480 - 200) / 2 =
  // 140.
  const Case cases[] = {
      {"centred", MOVIE_CENTRE_X | MOVIE_CENTRE_Y, 320, 240, 640, 480, 0, 0, 0, 0, 160, 120, 320,
       240},
      {"centred and doubled", MOVIE_CENTRE_X | MOVIE_CENTRE_Y | MOVIE_DOUBLE_X | MOVIE_LINE_DOUBLE,
       320, 240, 640, 480, 0, 0, 0, 0, 0, 0, 640, 480},
      {"wider than the surface", MOVIE_CENTRE_X, 700, 240, 640, 480, 0, 0, 0, 0, -30, 0, 700, 240},
      {"one wider: floor", MOVIE_CENTRE_X, 641, 240, 640, 480, 0, 0, 0, 0, -1, 0, 641, 240},
      {"centred for the stretched size", MOVIE_CENTRE_X | MOVIE_STRETCH_X, 320, 240, 640, 480, 0,
       0, 400, 0, 120, 0, 400, 240},
      {"stretch sizes replace the doubled ones", kCentred | MOVIE_DOUBLE_X | MOVIE_STRETCH_Y, 160,
       120, 640, 480, 0, 0, 0, 200, 160, 140, 320, 200},
      {"a stretch size of 0 is not used", kCentred | MOVIE_STRETCH_X, 320, 240, 640, 480, 0, 0, 0,
       0, 160, 120, 320, 240},
      {"both line flags double once", MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP, 320, 240, 640, 480, 0, 0,
       0, 0, 0, 0, 320, 480},
      {"offsets after centring", MOVIE_CENTRE_X | MOVIE_OFFSET_X | MOVIE_OFFSET_Y, 320, 240, 640,
       480, 5, -10, 0, 0, 165, -10, 320, 240},
      {"stretch y replaces the doubled height", MOVIE_LINE_SKIP | MOVIE_STRETCH_Y, 320, 240, 640,
       480, 0, 0, 0, 300, 0, 0, 320, 300},
      {"no surface size: centring goes negative", MOVIE_CENTRE_Y, 320, 240, 0, 0, 0, 0, 0, 0, 0,
       -120, 320, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovieDesc desc{};
    PlayContext ctx;
    ctx.desc = &desc;
    desc.flags = c.flags;
    desc.movieWidth = c.movieW;
    desc.movieHeight = c.movieH;
    desc.xOffset = c.xOffset;
    desc.yOffset = c.yOffset;
    desc.xSize = c.xSize;
    desc.ySize = c.ySize;
    // The surface size is written by hand because no output is opened here; in the tests below it
    // comes from the primary surface.
    ctx.surfaceWidth = c.surfaceW;
    ctx.surfaceHeight = c.surfaceH;
    UpdateOutputGeometry(&ctx);
    EXPECT_EQ(ctx.outputX, c.x);
    EXPECT_EQ(ctx.outputY, c.y);
    EXPECT_EQ(ctx.outputWidth, c.w);
    EXPECT_EQ(ctx.outputHeight, c.h);
  }
}

TEST(OpenOutput, AnalysesThePrimarySurfaceFormat) {
  struct Case {
    PixelFormat format;
    int32_t bits[3], shifts[3], bitsPerPixel;
    uint32_t mask;
  };
  // Bits and shifts are listed red, green, blue. The bitsPerPixel field counts colour bits, not
  // storage, so 5-5-5 gives 15 although a pixel takes two bytes, and the mask covers the same
  // bits: 31 << 10 | 31 << 5 | 31 = 0x7FFF.
  const Case cases[] = {
      {PixelFormat565(), {5, 6, 5}, {11, 5, 0}, 16, 0xFFFF},
      {PixelFormat555(), {5, 5, 5}, {10, 5, 0}, 15, 0x7FFF},
      {PixelFormat888(), {8, 8, 8}, {16, 8, 0}, 24, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    VideoRig rig(DisplayConfig(640, 480, c.format), MOVIE_DIRECT | MOVIE_BACK_BUFFER);
    rig.Open(FRAME_BLW, BlwPayload(16, 16));
    SCOPED_TRACE(c.bitsPerPixel);
    EXPECT_EQ(rig.ctx->surfaceWidth, 640);
    EXPECT_EQ(rig.ctx->surfaceHeight, 480);
    EXPECT_EQ(rig.desc.redBits, c.bits[0]);
    EXPECT_EQ(rig.desc.greenBits, c.bits[1]);
    EXPECT_EQ(rig.desc.blueBits, c.bits[2]);
    EXPECT_EQ(rig.desc.redShift, c.shifts[0]);
    EXPECT_EQ(rig.desc.greenShift, c.shifts[1]);
    EXPECT_EQ(rig.desc.blueShift, c.shifts[2]);
    EXPECT_EQ(rig.desc.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(rig.desc.pixelMask, c.mask);
    // An RGB display gets no palette; the next test covers the 8-bit display, where one is
    // created.
    EXPECT_EQ(rig.desc.palette, nullptr);
    EXPECT_EQ(rig.ctx->outputReady, 1);
    EXPECT_EQ(rig.ctx->outputMode, OUTPUT_RGB);
  }
}

TEST(OpenOutput, EightBitDisplayGetsAZeroedPaletteUnlessKept) {
  VideoRig rig(DisplayConfig(320, 200, PixelFormatPal8()), MOVIE_DIRECT | MOVIE_BACK_BUFFER);
  rig.desc.redBits = 77;  // the colour fields are left alone on an 8-bit display
  // Nothing is decoded in this test, so a BLW payload can stand behind the KRN frame type.
  rig.Open(FRAME_KRN_KEY, BlwPayload(16, 16));
  EXPECT_EQ(rig.desc.bitsPerPixel, 8);
  EXPECT_EQ(rig.desc.redBits, 77);
  ASSERT_NE(rig.desc.palette, nullptr);
  ASSERT_NE(rig.desc.paletteEntries, nullptr);
  // Reading the last slot also shows that the table spans 256 entries.
  EXPECT_EQ(rig.desc.paletteEntries[255].red, 0);
  EXPECT_EQ(rig.Primary()->palette(), AsMemoryPalette(rig.desc.palette));
  CloseOutput(rig.ctx.get());
  EXPECT_EQ(rig.desc.palette, nullptr);
  EXPECT_EQ(rig.desc.paletteEntries, nullptr);
  // The primary still holds the palette it was given; releasing the chain frees it.
  MemoryDisplay::ReleaseChain(&rig.chain);
  EXPECT_EQ(rig.display.LiveObjects(), 0);

  // With MOVIE_KEEP_PALETTE no palette may be created at all, not merely left unattached, hence
  // the call count below.
  VideoRig kept(DisplayConfig(320, 200, PixelFormatPal8()),
                MOVIE_DIRECT | MOVIE_BACK_BUFFER | MOVIE_KEEP_PALETTE);
  kept.Open(FRAME_KRN_KEY, BlwPayload(16, 16));
  EXPECT_EQ(kept.desc.palette, nullptr);
  EXPECT_EQ(kept.desc.paletteEntries, nullptr);
  EXPECT_EQ(kept.display.CountCalls(DisplayOp::kCreatePalette), 0);
}

TEST(OpenOutput, GammaIsForcedTo100WithoutTheFlagAndTablesAreBuilt) {
  VideoRig rig(DisplayConfig(640, 480, PixelFormat565()), MOVIE_DIRECT);
  rig.desc.gamma = 150;
  // Cleared first, so that the 128 found after opening can only come from the tables being built
  // then.
  rig.ctx->colour.Yuy2ClampTable[640] = 0;
  rig.Open(FRAME_BLW, BlwPayload(16, 16));
  EXPECT_EQ(rig.desc.gamma, 100);
  EXPECT_EQ(rig.ctx->colour.Yuy2ClampTable[640], 128u);
  // The word holds the same 16-bit pixel twice: 0x8410 is red 16, green 32, blue 16 in 5-6-5, a
  // middle grey.
  EXPECT_EQ(rig.ctx->colour.LumaTable[0], 0x84108410u);  // built for the 5-6-5 display

  VideoRig withGamma(DisplayConfig(640, 480, PixelFormat565()), MOVIE_DIRECT | MOVIE_GAMMA);
  withGamma.desc.gamma = 150;
  withGamma.Open(FRAME_BLW, BlwPayload(16, 16));
  EXPECT_EQ(withGamma.desc.gamma, 150);
}

// An 8-bit display and a gamma of 150 without MOVIE_GAMMA are chosen because a normal open would
// create a palette and reset the gamma to 100. Both staying untouched shows that OpenOutput
// returns before either step, and CloseOutput must then have nothing to undo.
TEST(OpenOutput, AudioOnlyStreamTouchesNothing) {
  VideoRig rig(DisplayConfig(640, 480, PixelFormatPal8()), MOVIE_DIRECT | MOVIE_BACK_BUFFER);
  rig.desc.audioOnly = 1;
  rig.desc.gamma = 150;
  rig.display.ClearCalls();
  OpenOutput(rig.ctx.get());
  EXPECT_EQ(rig.ctx->outputReady, 0);
  EXPECT_EQ(rig.desc.gamma, 150);
  EXPECT_TRUE(rig.display.Calls().empty());
  CloseOutput(rig.ctx.get());
  EXPECT_TRUE(rig.display.Calls().empty());
}

TEST(OpenOutput, ObtainsAndReleasesTheSecondDeviceInterfaceItself) {
  VideoRig rig(DisplayConfig(640, 480, PixelFormat565()), MOVIE_DIRECT);
  rig.desc.directDraw = rig.chain.device;
  // With the second interface missing, OpenOutput has to obtain it from the first one. It then
  // holds a reference of its own, and ownsDirectDraw2 records that CloseOutput must give it back.
  rig.desc.directDraw2 = nullptr;
  rig.Open(FRAME_BLW, BlwPayload(16, 16));
  EXPECT_EQ(rig.desc.directDraw2, rig.chain.device);
  EXPECT_EQ(rig.ctx->ownsDirectDraw2, 1);
  const int32_t live = rig.display.LiveObjects();
  CloseOutput(rig.ctx.get());
  EXPECT_EQ(rig.desc.directDraw2, nullptr);
  EXPECT_EQ(rig.ctx->ownsDirectDraw2, 0);
  EXPECT_EQ(rig.display.LiveObjects(), live);  // the caller's reference keeps the device
  // AddRef returns the new count, so 2 means one reference was left after closing. An engine
  // reference still held would make it 3.
  EXPECT_EQ(rig.chain.device->AddRef(), 2u);   // ours, plus this one
  rig.chain.device->Release();
}

// A YUV mode needs several things at once: the probe flag, MOVIE_DIRECT, no caller's buffers,
// readable capabilities with both the FOURCC and the stretch bit, permission in the modes mask,
// and a DXR movie. If one is lacking the result is OUTPUT_RGB, even where the mask leaves it out,
// as with mask 4 and no blit stretch.
TEST(OpenOutput, ChoosesTheOutputModeFromCapabilitiesModesAndTheMovie) {
  struct Case {
    const char* what;
    uint32_t caps;
    int32_t modes;
    uint32_t flags;
    int32_t firstType;
    bool getCapsFails;
    int32_t mode;
  };
  const uint32_t probe = MOVIE_PROBE_YUV | MOVIE_DIRECT;
  // In the modes mask, 2 permits the overlay and 4 the YUY2 blit. Mask 7 permits both and the
  // overlay wins; mask 5 lacks the 2, so the blit is taken on the same hardware.
  const Case cases[] = {
      {"both qualify: overlay", kAllYuy2Caps, 7, probe, FRAME_DXR, false, OUTPUT_OVERLAY},
      {"only mode 1 allowed", kAllYuy2Caps, 1, probe, FRAME_DXR, false, OUTPUT_RGB},
      {"blit only allowed", kAllYuy2Caps, 5, probe, FRAME_DXR, false, OUTPUT_YUY2_BLIT},
      {"overlay without stretch", DDCAPS_OVERLAYFOURCC | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH, 7,
       probe, FRAME_DXR, false, OUTPUT_YUY2_BLIT},
      {"blit without stretch", DDCAPS_BLTFOURCC, 4, probe, FRAME_DXR, false, OUTPUT_RGB},
      {"no probe", kAllYuy2Caps, 7, MOVIE_DIRECT, FRAME_DXR, false, OUTPUT_RGB},
      {"GetCaps fails", kAllYuy2Caps, 7, probe, FRAME_DXR, true, OUTPUT_RGB},
      {"BLW movie", kAllYuy2Caps, 7, probe, FRAME_BLW, false, OUTPUT_RGB},
      {"KRN movie", kAllYuy2Caps, 7, probe, FRAME_KRN_KEY, false, OUTPUT_RGB},
      {"FEH movie", kAllYuy2Caps, 7, probe, FRAME_FEH_KEY, false, OUTPUT_RGB},
      {"without MOVIE_DIRECT", kAllYuy2Caps, 7, MOVIE_PROBE_YUV, FRAME_DXR, false, OUTPUT_RGB},
      {"caller's buffers", kAllYuy2Caps, 7, probe | MOVIE_USER_BUFFERS, FRAME_DXR, false,
       OUTPUT_RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoRig rig(DisplayConfig(640, 480, PixelFormat565(), c.caps), c.flags, true, c.modes);
    // The fault has to be planted before Open, which is when the capabilities are read.
    if (c.getCapsFails) rig.display.AddFault(Fault(DisplayOp::kGetCaps, DDERR_GENERIC));
    // The payload is a DXR one for each row, so the frame type alone has to rule out the other
    // codecs.
    rig.Open(c.firstType, DxrPayload(16, 16));
    EXPECT_EQ(rig.ctx->outputMode, c.mode);
    EXPECT_EQ(rig.desc.frameSurface, nullptr);  // created with the first frame
  }
}

// The settings equal the first row of the table above, which gives an overlay. Without a queued
// frame the codec is unknown, so the RGB mode stays.
TEST(OpenOutput, NoQueuedFrameKeepsModeOne) {
  VideoRig rig(DisplayConfig(640, 480, PixelFormat565(), kAllYuy2Caps),
               MOVIE_PROBE_YUV | MOVIE_DIRECT, true, 7);
  OpenOutput(rig.ctx.get());
  EXPECT_EQ(rig.ctx->outputMode, OUTPUT_RGB);
}

TEST(CloseOutput, ReleasesEverythingTheEngineCreated) {
  VideoRig rig(DisplayConfig(64, 48, PixelFormat565()), MOVIE_BACK_BUFFER);
  // Counted after the rig has made its device and surfaces, so the two extra objects below are
  // just the frame surface and the spare one.
  const int32_t before = rig.display.LiveObjects();
  FrameSlot s = rig.Open(FRAME_BLW, BlwPayload(16, 16));
  rig.Decode(s);
  ASSERT_NE(rig.desc.frameSurface, nullptr);
  ASSERT_NE(rig.desc.spareSurface, nullptr);
  EXPECT_EQ(rig.display.LiveObjects(), before + 2);
  CloseOutput(rig.ctx.get());
  EXPECT_EQ(rig.desc.frameSurface, nullptr);
  EXPECT_EQ(rig.desc.spareSurface, nullptr);
  EXPECT_EQ(rig.ctx->outputReady, 0);
  EXPECT_EQ(rig.display.LiveObjects(), before);
  CloseOutput(rig.ctx.get());  // a second close does nothing
  EXPECT_EQ(rig.display.LiveObjects(), before);
}

TEST(CreateSurfaces, OverlayNeedsItsColourKeyAndIsReleasedWithoutIt) {
  MemoryDisplay display(DisplayConfig(64, 48, PixelFormat565(), kAllYuy2Caps));
  DisplayDevice* dev = nullptr;
  ASSERT_EQ(display.CreateDevice(nullptr, &dev), kOk);
  DisplaySurface* s = nullptr;
  // These creation functions return 0 for success and 1 for failure, and on success the caller
  // owns the surface and must release it.
  ASSERT_EQ(CreateOverlaySurface(dev, &s, 32, 16, kFourCcYuy2), 0);
  MemorySurface* m = AsMemorySurface(s);
  EXPECT_TRUE(m->caps() & DDSCAPS_OVERLAY);
  EXPECT_TRUE(SameFormat(m->format(), PixelFormatYuy2()));
  EXPECT_EQ(m->width(), 32u);
  EXPECT_EQ(m->overlay().colorKeyFlags, DDCKEY_DESTOVERLAY);
  EXPECT_EQ(m->overlay().colorKeyLow, 1u);
  EXPECT_EQ(m->overlay().colorKeyHigh, 1u);
  s->Release();

  const int32_t live = display.LiveObjects();
  // The surface is created before its colour key is set. When the key is refused, the function has
  // to release the surface itself and leave the caller a null pointer.
  display.AddFault(Fault(DisplayOp::kSetColorKey, DDERR_NOCOLORKEYHW));
  s = nullptr;
  EXPECT_EQ(CreateOverlaySurface(dev, &s, 32, 16, kFourCcYuy2), 1);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(display.LiveObjects(), live);  // the surface made before the key was freed
  // A planted fault is used up by one call, so the first creation fails and the second succeeds.
  display.AddFault(Fault(DisplayOp::kCreateSurface, DDERR_OUTOFVIDEOMEMORY));
  EXPECT_EQ(CreateYuy2Surface(dev, &s, 32, 16, kFourCcYuy2), 1);
  ASSERT_EQ(CreateYuy2Surface(dev, &s, 32, 16, kFourCcYuy2), 0);
  EXPECT_EQ(AsMemorySurface(s)->caps(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
  s->Release();
  dev->Release();
}

TEST(FrameHeader, PeeksTheFieldsEachFrameTypeKeeps) {
  FrameHeader h;
  // The 0xFF filler makes a read from a wrong offset visible. Bytes 8 to 11 hold two little-endian
  // 16-bit sizes: 0x0140 is 320 and 0x00F0 is 240, so 12 bytes suffice and 11 do not.
  std::vector<uint8_t> feh(16, 0xFF);
  feh[8] = 0x40, feh[9] = 0x01, feh[10] = 0xF0, feh[11] = 0x00;
  ASSERT_TRUE(PeekFrameHeader(FRAME_FEH_MOTION, feh.data(), 12, &h));
  EXPECT_EQ(h.width, 320);
  EXPECT_EQ(h.height, 240);
  EXPECT_FALSE(PeekFrameHeader(FRAME_FEH_MOTION, feh.data(), 11, &h));
  const uint8_t krn[4] = {0x00, 0x90, 0x10, 0x00};  // unsigned: 36864
  ASSERT_TRUE(PeekFrameHeader(FRAME_KRN_KEY, krn, 4, &h));
  EXPECT_EQ(h.width, 36864);
  // A KRN inter frame carries no size, so the peek fails although the same four bytes were enough
  // for a key frame.
  EXPECT_FALSE(PeekFrameHeader(FRAME_KRN_INTER, krn, 4, &h));
  std::vector<uint8_t> dxr = DxrPayload(-16, 32, 7, 3);
  ASSERT_TRUE(PeekFrameHeader(FRAME_DXR, dxr.data(), 8, &h));
  EXPECT_EQ(h.width, -16);  // signed
  EXPECT_EQ(h.dxrFlags, 3);
  EXPECT_FALSE(PeekFrameHeader(FRAME_DXR, dxr.data(), 7, &h));
  // The peek hands on a negative width as it is; turning it down is the job of PictureSizeValid,
  // which also refuses a zero height and a width above kMaxPictureSide.
  EXPECT_FALSE(PictureSizeValid(h.width, h.height));
  EXPECT_FALSE(PictureSizeValid(16, 0));
  EXPECT_FALSE(PictureSizeValid(kMaxPictureSide + 1, 16));
  EXPECT_TRUE(PictureSizeValid(kMaxPictureSide, 1));
}

}  // namespace
}  // namespace kinemor
