// A DXR movie played through the engine in each output mode on the memory
// display: mode 1 decodes RGB into the back buffer and flips, mode 2 feeds a
// YUY2 overlay, mode 4 stretch-blits a YUY2 surface onto the primary. Each
// shows the encoded picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/dxr/dxr_encoder.h"
#include "engine/chunk_writer.h"
#include "engine/movie.h"
#include "platform/memory/memory_display.h"
#include "tests/support/memory_platform.h"

namespace kinemor {
namespace {

constexpr int kH = 48;
int kW = 64;  // the picture's width: even, then odd (YUY2 keeps the last pixel in a pair)

std::vector<uint8_t> SourceRgb() {
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(y * kW + x) * 3];
      p[0] = static_cast<uint8_t>(40 + 2 * x);
      p[1] = static_cast<uint8_t>(60 + 3 * y);
      p[2] = static_cast<uint8_t>(200 - x - y);
    }
  }
  return rgb;
}

MovieDesc* gDesc = nullptr;
std::vector<uint8_t> gShown;  // RGB of what the display shows after each frame
int gMode = 0;

void CaptureShown() {
  gShown.assign(kW * kH * 3, 0);
  MemorySurface* surface = nullptr;
  if (gMode == OUTPUT_OVERLAY) {
    surface = AsMemorySurface(gDesc->frameSurface);  // the overlay, shown by the hardware
  } else {
    surface = AsMemorySurface(gDesc->primarySurface);  // the front buffer
  }
  ASSERT_NE(surface, nullptr);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      PixelToRgb(surface->format(), surface->Row(y), x, nullptr, &gShown[(y * kW + x) * 3]);
    }
  }
}

int32_t OnFrame() {
  CaptureShown();
  return 0;
}

// PSNR of b against a, each channel's mean difference taken out first when
// asked (the RGB path's tables place the levels a fixed step lower).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool removeOffset) {
  double offset[3] = {0, 0, 0};
  const size_t n = a.size() / 3;
  if (removeOffset) {
    for (size_t i = 0; i < a.size(); ++i) offset[i % 3] += b[i] - a[i];
    for (double& o : offset) o /= static_cast<double>(n);
  }
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = b[i] - a[i] - offset[i % 3];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The last column of an RGB picture of kW x kH.
std::vector<uint8_t> LastColumn(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> column;
  for (int y = 0; y < kH; ++y) {
    const uint8_t* p = &rgb[(y * kW + kW - 1) * 3];
    column.insert(column.end(), p, p + 3);
  }
  return column;
}

TEST(DxrOutputModes, EachModeShowsThePicture) {
  for (int width : {64, 63}) {
    SCOPED_TRACE(width);
    kW = width;
    const std::vector<uint8_t> source = SourceRgb();
    DxrEncodeOptions options;
    options.quantiser = 100;
    const std::vector<uint8_t> frame =
        DxrEncodeFrame(DxrPictureFromRgb(source.data(), kW, kH, kW * 3), options);
    ChunkWriter w;
    for (int i = 0; i < 3; ++i) w.Add(tags::kDxr, frame);
    w.Add(tags::kEnd, {});

    struct Case {
      int32_t outputModes;
      int32_t expectedMode;
      bool removeOffset;
      double floor;
    };
    const Case cases[] = {
        {OUTPUT_RGB, OUTPUT_RGB, true, 30.0},
        {OUTPUT_OVERLAY, OUTPUT_OVERLAY, false, 30.0},
        {OUTPUT_YUY2_BLIT, OUTPUT_YUY2_BLIT, false, 30.0},
    };
    for (const Case& c : cases) {
      test::MemoryPlatform platform;
      MemoryDisplayConfig config;
      config.width = 64;
      config.height = kH;
      config.format = PixelFormat888();
      config.hardwareCaps =
          DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH;
      MemoryDisplay display(config);
      platform.Install(&display, nullptr);
      platform.files.AddFile("dxr.mov", w.bytes());
      MemoryDisplay::Chain chain = display.CreateChain(true);

      MovieDesc desc{};
      desc.flags =
          MOVIE_DIRECT | MOVIE_PROBE_YUV | MOVIE_BACK_BUFFER | MOVIE_PRIMARY | MOVIE_FRAME_CALLBACK;
      desc.outputModes = c.outputModes;
      desc.directDraw2 = chain.device;
      desc.primarySurface = chain.primary;
      desc.backSurface = chain.back;
      desc.frameCallback = OnFrame;
      gDesc = &desc;
      gMode = c.expectedMode;
      gShown.clear();
      EXPECT_EQ(MovieOpen("dxr.mov", nullptr, &desc), nullptr);  // played on this thread
      EXPECT_EQ(desc.playState.load(), PLAY_CLOSED);
      ASSERT_FALSE(gShown.empty()) << c.outputModes;
      EXPECT_GE(Psnr(source, gShown, c.removeOffset), c.floor) << "modes " << c.outputModes;
      EXPECT_GE(Psnr(LastColumn(source), LastColumn(gShown), c.removeOffset), c.floor)
          << "last column, modes " << c.outputModes;

      const int32_t flips = display.CountCalls(DisplayOp::kFlip);
      const int32_t overlays = display.CountCalls(DisplayOp::kUpdateOverlay);
      if (c.expectedMode == OUTPUT_RGB) {
        EXPECT_EQ(flips, 3);
      }
      if (c.expectedMode == OUTPUT_OVERLAY) {
        EXPECT_GE(overlays, 1);  // shown, later hidden
      }
      if (c.expectedMode == OUTPUT_YUY2_BLIT) {
        EXPECT_EQ(flips, 0);
        EXPECT_EQ(display.CountCalls(DisplayOp::kBlt, AsMemorySurface(chain.primary)->id()), 3);
      }
      MemoryDisplay::ReleaseChain(&chain);
      EXPECT_EQ(display.LiveObjects(), 0);
    }
  }
}

}  // namespace
}  // namespace kinemor
