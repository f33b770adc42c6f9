// DXR frame decode benchmark: a generated 640×480 picture, encoded once,
// decoded into each output format. Each run first checks the decode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/dxr/dxr.h"
#include "codecs/dxr/dxr_encoder.h"

namespace kinemor {
namespace {

// Builds one 640x480 picture, encodes it once and times its decoding into a configured display.
// The picture and the payload are function-local statics, so the first caller pays for them and
// later benchmarks reuse them. Configure must run on a Setup before it is decoded into, because it
// sizes the pixel buffer and points the target at it. Each benchmark call first decodes to YUY2
// and compares the luma with the source, and aborts the program if it is too far off.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

DxrPicture BenchPicture() {
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 13.0 + y / 29.0));
      // The product reaches 639 * 479 = 306081, and shifted by 9 that is 597, which the cast wraps
      // to 85. The wraps put hard curved edges into the picture.
      p[1] = static_cast<uint8_t>((x * y) >> 9);
      p[2] = static_cast<uint8_t>(((x / 24 + y / 24) % 2) ? 220 : 30);
    }
  }
  return DxrPictureFromRgb(rgb.data(), kWidth, kHeight, kWidth * 3);
}

// The target points into pixels, so a copied Setup would still draw into the buffer of the
// original. It is therefore filled in place through a pointer.
struct Setup {
  MovieDesc desc{};
  PlayContext ctx{};
  std::vector<uint8_t> pixels;
  OutputTarget target;
};

// A 16- or 24-bit display in the given output mode, its colour tables built.
void Configure(Setup* s, int32_t bitsPerPixel, int32_t outputMode) {
  MovieDesc& d = s->desc;
  d.movieWidth = kWidth;
  d.movieHeight = kHeight;
  s->ctx.outputMode = outputMode;
  // Must match the quantiser that Payload() encodes with.
  s->ctx.frameQuantiser = 99;
  s->ctx.dxrClampOutput = 1;
  UseFormat(bitsPerPixel == 24 ? kRgb888 : kRgb565, &d, &s->ctx);
  // Only RGB output on a 24-bit display takes 4 bytes per pixel; 5-6-5 and YUY2 both take 2.
  const int32_t bytesPerPixel = outputMode == OUTPUT_RGB && bitsPerPixel == 24 ? 4 : 2;
  s->pixels.assign(static_cast<size_t>(kWidth) * kHeight * bytesPerPixel, 0);
  // Taken after assign, which may move the buffer.
  s->target.base = s->pixels.data();
  s->target.pitch = kWidth * bytesPerPixel;
  s->target.width = kWidth;
  s->target.height = kHeight;
  s->target.bytesPerPixel = bytesPerPixel;
}

const DxrPicture& Picture() {
  static const DxrPicture picture = BenchPicture();
  return picture;
}

const std::vector<uint8_t>& Payload() {
  static const std::vector<uint8_t> payload = DxrEncodeFrame(Picture(), {99, true});
  return payload;
}

// The decoded YUY2 luma against the source: a broken decoder fails here.
void CheckDecode() {
  Setup s;
  Configure(&s, 16, OUTPUT_OVERLAY);
  DxrDecodeFrame(&s.ctx, Payload().data(), static_cast<int32_t>(Payload().size()), s.target);
  double sum = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      // YUY2 keeps luma in the even bytes of a row of 1280. For x = 3, y = 1 this reads byte 1286
      // and compares it with source sample 643.
      const double d = s.pixels[static_cast<size_t>(y) * kWidth * 2 + 2 * x] -
                       Picture().y[static_cast<size_t>(y) * kWidth + x];
      sum += d * d;
    }
  }
  // The small term keeps the division finite when the decode is exact.
  const double psnr = 10 * std::log10(255.0 * 255.0 * kWidth * kHeight / (sum + 1e-9));
  if (psnr < 30) {
    std::fprintf(stderr, "DXR decode check failed: luma PSNR %.2f dB\n", psnr);
    std::abort();
  }
}

// The check and the set-up stay outside the timed loop. The library may call this function several
// times while it looks for an iteration count, and the check then runs each time.
void BM_DxrDecodeFrame(benchmark::State& state) {
  CheckDecode();
  Setup s;
  Configure(&s, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const std::vector<uint8_t>& payload = Payload();
  for (auto _ : state) {
    DxrDecodeFrame(&s.ctx, payload.data(), static_cast<int32_t>(payload.size()), s.target);
    benchmark::DoNotOptimize(s.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());  // frames
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
// Arguments: bits per pixel, output mode (1 RGB, 2 overlay YUY2).
BENCHMARK(BM_DxrDecodeFrame)
    ->ArgNames({"bpp", "mode"})
    ->Args({24, OUTPUT_RGB})
    ->Args({16, OUTPUT_RGB})
    ->Args({16, OUTPUT_OVERLAY})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kinemor

BENCHMARK_MAIN();
