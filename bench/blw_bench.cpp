// Benchmarks of the shared inverse DCT, the row converters and BLW frame decoding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/colour_tables.h"
#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/blw/blw.h"
#include "codecs/blw/blw_encoder.h"
#include "codecs/dct/transform.h"

namespace kinemor {
namespace {


// Blocks as BLW streams leave them: a DC, a few low-frequency terms.
std::vector<int32_t> TypicalBlocks(int count, bool dcOnly) {
  // The fixed seed gives the same blocks on every run, so timings of two builds compare the same
  // work.
  std::mt19937 rng(1);
  std::uniform_int_distribution<int32_t> level(-12, 12);
  std::vector<int32_t> blocks(64 * static_cast<size_t>(count), 0);
  for (int b = 0; b < count; ++b) {
    int32_t* c = &blocks[64 * static_cast<size_t>(b)];
    // The DC is scaled by the prescale entry of position 0. For dcOnly the other 63 coefficients
    // keep the zeros of the vector.
    c[0] = level(rng) * 8 * IdctPrescale[0] * 10;
    if (dcOnly) continue;
    // Here k counts places in scan order, and both the coefficient and its prescale entry are
    // addressed through ScanOrder[k]. Indexing the prescale by k itself would pair a coefficient
    // with the factor of another position.
    for (int k = 1; k < 10; ++k) c[ScanOrder[k]] = level(rng) * 10 * IdctPrescale[ScanOrder[k]];
  }
  return blocks;
}

// Transforms one block per iteration, walking round a set of 256 so that the input changes from
// call to call. Before timing, the DC-only case is checked on block 0.
void BM_IdctBlock(benchmark::State& state) {
  const bool dcOnly = state.range(0) != 0;
  const std::vector<int32_t> blocks = TypicalBlocks(256, dcOnly);
  int32_t out[64];
  IdctBlock(blocks.data(), out, 8, false);
  // With only a DC, the last output sample must equal the DC that went in, which shows that the
  // transform spread it over the block without changing its scale.
  if (dcOnly && out[63] != blocks[0]) state.SkipWithError("DC-only block is not flat");
  size_t i = 0;
  for (auto _ : state) {
    // The mask works as a modulo because the set holds 256 blocks, a power of two: call 256 starts
    // again at block 0. A different block count needs a different mask.
    IdctBlock(&blocks[64 * (i++ & 255)], out, 8, false);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdctBlock)->Arg(0)->Arg(1)->ArgName("dcOnly");

// The converter is a template argument, so the timed call has a target known at compile time, and
// kBlwScale picks the sample range that this converter is fed.
template <RowConverter kConvert, bool kBlwScale>
void BM_ConvertRow(benchmark::State& state) {
  MovieDesc desc{};
  PlayContext ctx;
  UseFormat(kRgb565, &desc, &ctx);
  std::mt19937 rng(2);
  std::uniform_int_distribution<int32_t> sample(0, 127);
  int32_t y[16], chroma[128];
  // At BLW scale luma runs from -64 * 131072 = -8388608 to 63 * 131072 = 8257536, and chroma
  // covers half of that. The other converters get plain samples from 0 to 127.
  for (int32_t& v : y) v = kBlwScale ? (sample(rng) - 64) * 131072 : sample(rng);
  for (int32_t& v : chroma) v = kBlwScale ? (sample(rng) - 64) * 65536 : sample(rng);
  // 64 bytes hold 16 pixels at 4 bytes each, the widest output written here.
  uint8_t out[64], check[64];
  // Correctness first: the 16-bit converters agree with the 32-bit ones.
  if (kConvert == ConvertRowSum16) {
    ConvertRowSum32(&ctx.colour, y, chroma, check);
    ConvertRowSum16(&ctx.colour, y, chroma, out);
    // Both rows come from the same 5-6-5 tables, so the first two bytes of each 4-byte entry must
    // equal the 2-byte pixel: pixel 5 compares out[10..11] with check[20..21].
    for (int i = 0; i < 16; ++i) {
      if (std::memcmp(out + 2 * i, check + 4 * i, 2) != 0) state.SkipWithError("Sum16 != Sum32");
    }
  }
  for (auto _ : state) {
    kConvert(&ctx.colour, y, chroma, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(16 * state.iterations());  // pixels
}
BENCHMARK(BM_ConvertRow<ConvertRowSum32, true>)->Name("BM_ConvertRowSum32");
BENCHMARK(BM_ConvertRow<ConvertRowSum16, true>)->Name("BM_ConvertRowSum16");
BENCHMARK(BM_ConvertRow<ConvertRowClamp32, false>)->Name("BM_ConvertRowClamp32");
BENCHMARK(BM_ConvertRow<ConvertRowClamp16, false>)->Name("BM_ConvertRowClamp16");
BENCHMARK(BM_ConvertRow<ConvertRowYuy2, false>)->Name("BM_ConvertRowYuy2");

// A picture of ramps and texture, the kind that codes as DCT macroblocks.
std::vector<uint8_t> Picture(int32_t width, int32_t height) {
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
      // The wave moves a channel by at most 20, so red stays between 20 and 240. Green takes it
      // with the opposite sign, which puts texture into chroma as well as luma.
      const double t = 20 * std::sin(x * 0.21) * std::cos(y * 0.13);
      p[0] = static_cast<uint8_t>(std::clamp(40 + x * 180.0 / width + t, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(60 + y * 150.0 / height - t, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(
          std::clamp(200 - (x + y) * 120.0 / (width + height) + t, 0.0, 255.0));
    }
  }
  return rgb;
}

void BM_BlwDecodeFrame(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = width * 3 / 4;
  const bool dword = state.range(1) != 0;
  MovieDesc desc{};
  PlayContext ctx;
  UseFormat(dword ? kRgb888 : kRgb565, &desc, &ctx);
  const std::vector<uint8_t> rgb = Picture(width, height);
  BlwEncodeOptions options;
  options.quantiser = 75;
  options.useFlat = false;
  const std::vector<uint8_t> payload =
      BlwEncodeFrame(rgb.data(), width, height, 3 * width, nullptr, options);
  desc.movieWidth = width;
  desc.movieHeight = height;
  // The decoder takes the quantiser from the context, so it has to be the one the payload was
  // encoded with.
  ctx.frameQuantiser = options.quantiser;
  const int32_t bpp = dword ? 4 : 2;
  std::vector<uint8_t> surface(static_cast<size_t>(width) * height * bpp);
  OutputTarget target{surface.data(), width * bpp, width, height, bpp};

  // Correctness first: the decoded picture is close to the source.
  BlwDecodeFrame(&ctx, payload.data(), static_cast<int32_t>(payload.size()), target);
  if (dword) {
    double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      uint32_t px;
      std::memcpy(&px, &surface[4 * i], 4);
      for (int c = 0; c < 3; ++c) {
        // Red sits in bits 16 to 23, so shifts of 16, 8 and 0 give the R, G, B order of the
        // source.
        const double d = static_cast<int>((px >> (16 - 8 * c)) & 255) - rgb[3 * i + c];
        sum += d * d;
      }
    }
    // Starting the product with 255.0 keeps it in double. An exact decode has a sum of 0, which
    // gives infinity and passes the check.
    const double psnr = 10 * std::log10(255.0 * 255 * 3 * width * height / sum);
    // After SkipWithError the timing loop below ends at once. Only the 32-bit format is compared
    // with the source; 5-6-5 runs are timed without this check.
    if (psnr < 30) state.SkipWithError("decoded picture is off");
    state.counters["psnr_dB"] = psnr;
  }
  for (auto _ : state) {
    BlwDecodeFrame(&ctx, payload.data(), static_cast<int32_t>(payload.size()), target);
    benchmark::ClobberMemory();
  }
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlwDecodeFrame)
    ->Args({320, 1})
    ->Args({320, 0})
    ->Args({640, 1})
    ->Args({640, 0})
    ->ArgNames({"width", "dword"});

}  // namespace
}  // namespace kinemor

BENCHMARK_MAIN();
