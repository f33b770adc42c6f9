// Movies in different display formats decoded at the same time on two
// threads, each through its own PlayContext and so its own colour tables:
// every frame comes out as it does when the movie is decoded alone.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/blw/blw.h"
#include "codecs/blw/blw_encoder.h"
#include "codecs/dxr/dxr.h"
#include "codecs/dxr/dxr_encoder.h"
#include "codecs/feh/feh.h"
#include "codecs/feh/feh_encoder.h"
#include "video/frame_header.h"

namespace kinemor {
namespace {

constexpr int32_t kWidth = 64, kHeight = 48;

struct Frame {
  int32_t frameType;
  std::vector<uint8_t> payload;
};

// A moving textured picture, RGB.
std::vector<uint8_t> Picture(int t) {
  std::vector<uint8_t> rgb(3 * kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgb[3 * (y * kWidth + x)];
      const double s = 40 * std::sin((x + 2 * t) * 0.3) * std::cos(y * 0.2);
      p[0] = static_cast<uint8_t>(std::lround(120 + s + x));
      p[1] = static_cast<uint8_t>(std::lround(100 - s + y));
      p[2] = static_cast<uint8_t>(std::lround(140 + s / 2 - x / 2));
    }
  }
  return rgb;
}

// BLW, DXR and FEH (key and motion) frames of the same scene, interleaved.
std::vector<Frame> Stream() {
  std::vector<Frame> frames;
  FehEncoder feh;
  for (int t = 0; t < 4; ++t) {
    const std::vector<uint8_t> rgb = Picture(t);
    BlwEncodeOptions blw;
    blw.useFlat = false;
    frames.push_back(
        {FRAME_BLW, BlwEncodeFrame(rgb.data(), kWidth, kHeight, 3 * kWidth, nullptr, blw)});
    frames.push_back(
        {FRAME_DXR,
         DxrEncodeFrame(DxrPictureFromRgb(rgb.data(), kWidth, kHeight, 3 * kWidth), {80, true})});
    const FehPlanes planes = FehPlanesFromRgb(rgb.data(), kWidth, kHeight, 3 * kWidth);
    frames.push_back(t == 0 ? Frame{FRAME_FEH_KEY, feh.EncodeKey(planes)}
                            : Frame{FRAME_FEH_MOTION, feh.EncodeMotion(planes)});
  }
  return frames;
}

// Decodes every frame as the dispatch does (header fields first) and returns
// the target's bytes after each, one after the other.
std::vector<uint8_t> DecodeAll(const DisplayFormat& format, const std::vector<Frame>& frames) {
  MovieDesc desc{};
  PlayContext ctx;
  ctx.outputMode = OUTPUT_RGB;
  UseFormat(format, &desc, &ctx);
  const int32_t bytes = format.bytesPerPixel == 4 ? 4 : 2;
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * bytes);
  const OutputTarget target{picture.data(), kWidth * bytes, kWidth, kHeight, bytes};
  std::vector<uint8_t> out;
  for (const Frame& f : frames) {
    FrameHeader h;
    const auto length = static_cast<int32_t>(f.payload.size());
    if (!PeekFrameHeader(f.frameType, f.payload.data(), length, &h)) return {};
    desc.movieWidth = h.width;
    desc.movieHeight = h.height;
    ctx.frameQuantiser = h.quantiser;
    ctx.dxrClampOutput = h.dxrFlags & 2;
    if (f.frameType == FRAME_BLW) BlwDecodeFrame(&ctx, f.payload.data(), length, target);
    if (f.frameType == FRAME_DXR) DxrDecodeFrame(&ctx, f.payload.data(), length, target);
    if (f.frameType >= FRAME_FEH_KEY) {
      FehDecodeFrame(&ctx, f.payload.data(), length, target, f.frameType);
    }
    out.insert(out.end(), picture.begin(), picture.end());
  }
  FehReleaseBuffers(&ctx);
  return out;
}

TEST(ParallelDecode, TwoFormatsAtOnceMatchTheirSingleThreadedDecodes) {
  const std::vector<Frame> frames = Stream();
  const DisplayFormat* formats[2] = {&kRgb565, &kRgb888};
  std::vector<uint8_t> alone[2];
  for (int i = 0; i < 2; ++i) {
    alone[i] = DecodeAll(*formats[i], frames);
    ASSERT_FALSE(alone[i].empty());
  }
  ASSERT_NE(alone[0].size(), alone[1].size());

  constexpr int kRounds = 8;
  std::vector<uint8_t> together[2][kRounds];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, i] {
      for (int r = 0; r < kRounds; ++r) together[i][r] = DecodeAll(*formats[i], frames);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 2; ++i) {
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_TRUE(together[i][r] == alone[i]) << formats[i]->name << " round " << r;
    }
  }
}

}  // namespace
}  // namespace kinemor
