// KRN benchmarks: the LZ unpacker, inter-frame decoding and pixel output, 640x480.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/krn/krn.h"
#include "codecs/krn/krn_encoder.h"
#include "codecs/krn/krn_internal.h"

namespace kinemor {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// Unlike assert, this also checks in builds with NDEBUG, which benchmark builds usually define.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "krn_bench: %s\n", what);
    std::abort();
  }
}

// Pictures of the kind game movies hold: smooth shading in a few dozen
// colours, flat areas, some detail.
Bytes Scene(int32_t w, int32_t h, int32_t shift, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes p(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // The shift wraps at the row end, so raising it pans the picture to the left and columns
      // that leave on one side return on the other.
      const int32_t u = (x + shift) % w;
      // The three zones use separate index ranges: 16 to 39, 64 to 111 and 128 to 133. For u =
      // 100, y = 200 the texture gives (103 + 600) >> 3 = 87, then 87 % 48 = 39, so index 103.
      uint8_t v;
      if (y < h / 3) {
        v = static_cast<uint8_t>(16 + (u / 12 + y / 20) % 24);  // shaded sky bands
      } else if (y < 2 * h / 3) {
        v = static_cast<uint8_t>(64 + ((u * u / 97 + y * 3) >> 3) % 48);  // texture
      } else {
        v = static_cast<uint8_t>(128 + (u / 40) % 6);  // flat ground
      }
      p[static_cast<size_t>(y) * w + x] = v;
    }
  }
  // Scatters w * h / 200 random specks, 1536 at full size. They depend on the seed and not on the
  // shift, so in a sequence with a new seed per picture they do not follow the pan.
  for (int32_t i = 0; i < w * h / 200; ++i) p[rng() % p.size()] = static_cast<uint8_t>(rng());
  return p;
}

Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes p(n);
  for (auto& v : p) v = static_cast<uint8_t>(rng());
  return p;
}

// Kind 0 is a drawn scene, 1 is random bytes that offer an LZ coder almost no matches, and any
// other value is one repeated byte. Together they cover ordinary input and both extremes.
void BM_KrnUnpackLz(benchmark::State& state, int32_t kind) {
  const Bytes picture = kind == 0   ? Scene(kWidth, kHeight, 0, 1)
                        : kind == 1 ? Noise(kWidth * kHeight, 2)
                                    : Bytes(kWidth * kHeight, 7);
  const Bytes stream = KrnPackLz(picture.data(), static_cast<int32_t>(picture.size()));
  Bytes out(picture.size());
  const int32_t streamBytes = static_cast<int32_t>(stream.size());
  const int32_t outBytes = static_cast<int32_t>(out.size());
  // Correct before fast.
  Require(
      KrnUnpackLz(stream.data(), streamBytes, out.data(), outBytes) == outBytes && out == picture,
      "unpacked picture differs");
  for (auto _ : state) {
    benchmark::DoNotOptimize(KrnUnpackLz(stream.data(), streamBytes, out.data(), outBytes));
    benchmark::ClobberMemory();
  }
  // Throughput counts unpacked bytes, so the three kinds compare directly although their streams
  // differ in length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * outBytes);
  state.counters["stream_bytes"] = static_cast<double>(streamBytes);
}
BENCHMARK_CAPTURE(BM_KrnUnpackLz, scene, 0);
BENCHMARK_CAPTURE(BM_KrnUnpackLz, noise, 1);
BENCHMARK_CAPTURE(BM_KrnUnpackLz, flat, 2);

// A cycle of pictures and the inter frames between them, the last leading
// back to the first, so that decoding can go round without key frames.
struct Sequence {
  std::vector<Bytes> pictures;
  std::vector<Bytes> inter;  // inter[i]: pictures[i] -> pictures[(i + 1) % n]
  // Codes pictures[0], where the cycle starts.
  Bytes key;
};

// Built on first use and then shared by the inter-frame and output benchmarks. Each picture is
// shifted 3 pixels further than the one before, up to 21, so the last inter frame has to jump back
// 21 pixels.
const Sequence& MotionCycle() {
  static const Sequence seq = [] {
    Sequence s;
    constexpr int32_t kFrames = 8;
    for (int32_t f = 0; f < kFrames; ++f)
      s.pictures.push_back(Scene(kWidth, kHeight, 3 * f, 10 + f));
    s.key = KrnEncodeKeyFrame(kWidth, kHeight, s.pictures[0].data(), nullptr, 0);
    for (int32_t f = 0; f < kFrames; ++f) {
      s.inter.push_back(KrnEncodeInterFrame(kWidth, kHeight, s.pictures[f].data(),
                                            s.pictures[(f + 1) % kFrames].data()));
      // An empty result from the encoder counts as failure. Without a complete chain the cycle
      // could not close.
      Require(!s.inter.back().empty(), "inter frame not encoded");
    }
    return s;
  }();
  return seq;
}

// One iteration decodes one inter frame on top of the previous result. The order is fixed: header,
// key frame, then inter[0], inter[1] and so on, because each frame changes the picture that the
// one before it left.
void BM_KrnDecodeInterFrame(benchmark::State& state) {
  const Sequence& seq = MotionCycle();
  MovieDesc desc{};
  desc.gamma = 100;
  PlayContext ctx{};
  ctx.desc = &desc;
  Require(KrnReadKeyHeader(&ctx, seq.key.data(), static_cast<int32_t>(seq.key.size())) == 0,
          "key header refused");
  KrnDecodeKeyFrame(&ctx, seq.key.data(), static_cast<int32_t>(seq.key.size()));
  const size_t n = seq.inter.size();
  // The check goes once round the cycle. After the last frame the context holds pictures[0] again,
  // which is the state the timed loop needs for inter[0].
  for (size_t i = 0; i < n; ++i) {
    KrnDecodeInterFrame(&ctx, seq.inter[i].data(), static_cast<int32_t>(seq.inter[i].size()));
    Require(Bytes(ctx.krnCurrent, ctx.krnCurrent + kWidth * kHeight) == seq.pictures[(i + 1) % n],
            "inter frame decodes wrongly");
  }
  size_t i = 0;
  int64_t payloadBytes = 0;
  for (auto _ : state) {
    const Bytes& p = seq.inter[i];
    KrnDecodeInterFrame(&ctx, p.data(), static_cast<int32_t>(p.size()));
    benchmark::ClobberMemory();
    payloadBytes += static_cast<int64_t>(p.size());
    i = (i + 1) % n;
  }
  // The picture can be compared with pictures[0] only if the loop stopped at the end of a cycle.
  // After 24 iterations i is 0 and the check applies; after 20 it is 4 and the check is passed
  // over.
  Require(i != 0 || Bytes(ctx.krnCurrent, ctx.krnCurrent + kWidth * kHeight) == seq.pictures[0],
          "sequence drifted");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  // This is the mean payload size per iteration. The max keeps the divisor at 1 or more if no
  // iteration ran.
  state.counters["payload_bytes"] = benchmark::Counter(static_cast<double>(payloadBytes) /
                                                       std::max<int64_t>(state.iterations(), 1));
  KrnReleaseBuffers(&ctx);
}
BENCHMARK(BM_KrnDecodeInterFrame);

// The output step on its own, per display form.
void BM_KrnWriteFrame(benchmark::State& state, const DisplayFormat& format, bool doubleX) {
  const Sequence& seq = MotionCycle();
  MovieDesc desc{};
  desc.gamma = 100;
  SetPixelFormat(format, &desc);
  const int32_t bitsPerPixel = format.bitsPerPixel;
  // The flag is set before the context sees the description and has to agree with the surface
  // width worked out below.
  if (doubleX) desc.flags |= MOVIE_DOUBLE_X;
  PlayContext ctx{};
  ctx.desc = &desc;
  KrnReadKeyHeader(&ctx, seq.key.data(), static_cast<int32_t>(seq.key.size()));
  KrnDecodeKeyFrame(&ctx, seq.key.data(), static_cast<int32_t>(seq.key.size()));
  // An 8-bit display takes the indices as they are. The other formats look each index up in
  // desc.pixelTable, which has to be built before the first KrnWriteFrame.
  if (bitsPerPixel != 8) KrnBuildPixelTable(&ctx);
  const int32_t bytesPerPixel = format.bytesPerPixel;
  // Only formats below 4 bytes per pixel get a doubled row here: 5-6-5 doubled needs 1280 pixels,
  // or 2560 bytes, while 32-bit output stays at 640 pixels.
  const int32_t pixelsPerRow = (doubleX && bytesPerPixel < 4) ? 2 * kWidth : kWidth;
  Bytes surface(static_cast<size_t>(pixelsPerRow) * bytesPerPixel * kHeight);
  OutputTarget target;
  target.base = surface.data();
  target.pitch = pixelsPerRow * bytesPerPixel;
  target.width = pixelsPerRow;
  target.height = kHeight;
  target.bytesPerPixel = bytesPerPixel;
  // One write before timing gives the check its data. It looks at the first byte only, which is
  // the low byte of the table entry on a little-endian machine.
  KrnWriteFrame(&ctx, target);
  Require(
      surface[0] == (bitsPerPixel == 8 ? ctx.krnCurrent[0]
                                       : static_cast<uint8_t>(desc.pixelTable[ctx.krnCurrent[0]])),
      "first pixel written wrongly");
  for (auto _ : state) {
    KrnWriteFrame(&ctx, target);
    benchmark::ClobberMemory();
  }
  // Counts source indices, one byte each, and not surface bytes, so the rates of the different
  // formats compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  KrnReleaseBuffers(&ctx);
}
BENCHMARK_CAPTURE(BM_KrnWriteFrame, pal8, kPal8, false);
BENCHMARK_CAPTURE(BM_KrnWriteFrame, pal8_double, kPal8, true);
BENCHMARK_CAPTURE(BM_KrnWriteFrame, rgb565, kRgb565, false);
BENCHMARK_CAPTURE(BM_KrnWriteFrame, rgb565_double, kRgb565, true);
BENCHMARK_CAPTURE(BM_KrnWriteFrame, rgb888, kRgb888, false);

}  // namespace
}  // namespace kinemor

BENCHMARK_MAIN();
