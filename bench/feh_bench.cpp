// FEH decode benchmark: a generated 640x480 panning scene, encoded once as a
// key frame and a motion frame, decoded into 16- and 32-bit pixels. Each
// benchmark checks its decode against the encoder's picture before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/feh/feh.h"
#include "codecs/feh/feh_encoder.h"
#include "codecs/feh/feh_internal.h"

namespace kinemor {
namespace {

// Times three stages of FEH decoding on generated pictures: a key frame, a motion frame, and the
// conversion of a finished picture to display pixels. One encoder makes both payloads and also
// hands over its own decoded pictures, which serve as the expected results. A Setup couples a
// context with a pixel buffer and releases the decoder's buffers when it goes. A motion frame
// needs the key frame decoded into the same context first, since it is predicted from that
// reference.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// A textured background panned by (2 frame, frame) with a darker band.
FehPlanes Scene(int frame) {
  FehPlanes p;
  p.width = kWidth;
  p.height = kHeight;
  p.y.resize(static_cast<size_t>(kWidth) * kHeight);
  p.cb.resize(static_cast<size_t>(kWidth / 2) * (kHeight / 2));
  p.cr.resize(p.cb.size());
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      // Pixel (x, y) of frame 1 shows what frame 0 had at (x + 2, y + 1), so the picture moves
      // left and up.
      const int32_t u = x + 2 * frame, v = y + frame;
      double s = 64 + 30 * std::sin(u / 11.0) * std::cos(v / 17.0) + ((u / 32 + v / 32) % 2) * 12;
      // The band is tested on y, not on the panned v, so it stays on rows 301 to 359 while the
      // texture moves under it. A single motion vector therefore can't explain the whole picture.
      if (y > 300 && y < 360) s -= 25;
      p.y[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(s, 0.0, 127.0));
    }
  }
  for (int32_t y = 0; y < kHeight / 2; ++y) {
    for (int32_t x = 0; x < kWidth / 2; ++x) {
      // Chroma has half the resolution, so its coordinates are doubled before the pan is added.
      // One frame moves chroma by one sample across and half a sample down.
      const int32_t u = 2 * x + 2 * frame, v = 2 * y + frame;
      const size_t i = static_cast<size_t>(y) * (kWidth / 2) + x;
      p.cb[i] = static_cast<uint8_t>(64 + 20 * std::sin(u / 40.0));
      p.cr[i] = static_cast<uint8_t>(64 + 20 * std::cos(v / 30.0));
    }
  }
  return p;
}

struct Fixture {
  std::vector<uint8_t> key, motion;
  std::vector<uint8_t> keyPicture, motionPicture;  // the encoder's decoded pictures
};

// Made on first use and kept until the program ends. Both frames go through the same encoder, so
// the motion frame is coded against the key picture.
const Fixture& Frames() {
  static const Fixture f = [] {
    Fixture r;
    FehEncoder e;
    r.key = e.EncodeKey(Scene(0));
    r.keyPicture = e.decoded();
    // A copy of the counters as they stand after the key frame. Subtracting it below leaves the
    // intra blocks of the motion frame alone.
    const FehEncoderStats key = e.stats();
    r.motion = e.EncodeNotKept(Scene(1));
    r.motionPicture = e.decoded();
    std::printf("FEH fixture: key %zu bytes; motion %zu bytes, %lld blocks copied, %lld intra\n",
                r.key.size(), r.motion.size(), static_cast<long long>(e.stats().copiedBlocks),
                static_cast<long long>(e.stats().intraBlocks - key.intraBlocks));
    return r;
  }();
  return f;
}

// The target points into this object's own pixels, so a Setup has to stay where it was built and
// must not be copied.
struct Setup {
  MovieDesc desc{};
  PlayContext ctx{};
  std::vector<uint8_t> pixels;
  OutputTarget target;

  explicit Setup(int32_t bitsPerPixel) {
    const DisplayFormat& format = bitsPerPixel == 24 ? kRgb888 : kRgb565;
    desc.movieWidth = kWidth;
    desc.movieHeight = kHeight;
    UseFormat(format, &desc, &ctx);
    const int32_t bpp = format.bytesPerPixel;
    pixels.assign(static_cast<size_t>(kWidth) * kHeight * bpp, 0);
    target.base = pixels.data();
    target.pitch = kWidth * bpp;
    target.width = kWidth;
    target.height = kHeight;
    target.bytesPerPixel = bpp;
  }
  ~Setup() { FehReleaseBuffers(&ctx); }

  void Decode(const std::vector<uint8_t>& payload, int32_t frameType) {
    FehDecodeFrame(&ctx, payload.data(), static_cast<int32_t>(payload.size()), target, frameType);
  }
};

// Compares as many bytes as the expected picture holds, so the decoder's buffer must be at least
// that long.
bool Same(const std::vector<uint8_t>& expected, const uint8_t* picture) {
  return std::equal(expected.begin(), expected.end(), picture);
}

void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
  std::fprintf(stderr, "FEH benchmark: %s\n", what);
}

void BM_FehKeyFrame(benchmark::State& state) {
  const Fixture& f = Frames();
  Setup s(static_cast<int32_t>(state.range(0)));
  s.Decode(f.key, FRAME_FEH_KEY);
  // The comparison uses the picture buffer, not the display pixels, so it is exact and does not
  // depend on the output format.
  if (!Same(f.keyPicture, s.ctx.fehReference)) return Fail(state, "key frame decode differs");
  for (auto _ : state) {
    s.Decode(f.key, FRAME_FEH_KEY);
    benchmark::DoNotOptimize(s.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.key.size()));
}

// Motion frames are timed as not-kept frames, which decode the same way but
// leave the reference alone, so every pass does the same work.
void BM_FehMotionFrame(benchmark::State& state) {
  const Fixture& f = Frames();
  Setup s(static_cast<int32_t>(state.range(0)));
  s.Decode(f.key, FRAME_FEH_KEY);
  // A not-kept frame lands in fehExtra and leaves fehReference as the key frame set it. That is
  // why the same payload can be decoded over and over below.
  s.Decode(f.motion, FRAME_FEH_NOT_KEPT);
  if (!Same(f.motionPicture, s.ctx.fehExtra)) return Fail(state, "motion frame decode differs");
  for (auto _ : state) {
    s.Decode(f.motion, FRAME_FEH_NOT_KEPT);
    benchmark::DoNotOptimize(s.pixels.data());
  }
  // Items are pixels: 640 * 480 = 307200 per iteration.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.motion.size()));
}

// The pixel output alone: the picture buffer to display pixels.
void BM_FehOutput(benchmark::State& state) {
  const Fixture& f = Frames();
  Setup s(static_cast<int32_t>(state.range(0)));
  s.Decode(f.key, FRAME_FEH_KEY);
  for (auto _ : state) {
    // Reads the encoder's key picture from the fixture, with a stride of one picture width, so no
    // entropy decoding or transform enters the timing.
    FehOutputPicture(&s.ctx, f.keyPicture.data(), kWidth, kHeight, kWidth, s.target);
    benchmark::DoNotOptimize(s.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_FehKeyFrame)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FehMotionFrame)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FehOutput)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kinemor

BENCHMARK_MAIN();
