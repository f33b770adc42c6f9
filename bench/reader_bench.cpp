// MovieReader benchmark: a generated 30-second 320x240 DXR movie with IMA sound (built in
// memory with the project's encoders), opened (one reading pass for Info), decoded frame by
// frame into RGBA32, and its sound read. Each run first checks the frame count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/dxr/dxr_encoder.h"
#include "engine/chunk_writer.h"
#include "kinemor/reader.h"

namespace kinemor {
namespace {

constexpr int32_t kWidth = 320, kHeight = 240, kFrames = 450;
constexpr int32_t kSoundPerFrame = 1470;  // 22050 Hz at 15 frames a second

// "SCHl" for IMA ADPCM at 22050 Hz stereo.
std::vector<uint8_t> ImaHeader() {
  return {'P', 'T', 0, 0, 0xFD, 0x82, 0x01, 0x02, 0x83, 0x01, 0x0A, 0x84, 0x02, 0x56, 0x22, 0x8A};
}

const std::vector<uint8_t>& Movie() {
  static const std::vector<uint8_t> movie = [] {
    ChunkWriter w;
    w.Add(tags::kAudioHeader, ImaHeader());
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    DxrEncodeOptions options;
    options.quantiser = 60;
    for (int32_t f = 0; f < kFrames; ++f) {
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
          p[0] = static_cast<uint8_t>(128 + 100 * std::sin((x + 3 * f) / 13.0 + y / 29.0));
          p[1] = static_cast<uint8_t>((x * y + f) >> 9);
          p[2] = static_cast<uint8_t>(((x / 24 + y / 24 + f / 8) % 2) ? 220 : 30);
        }
      }
      // IMA data: one byte a stereo frame (zeros decode to near silence).
      w.Add(tags::kAudioData, std::vector<uint8_t>(kSoundPerFrame, 0x11));
      w.Add(tags::kDxr,
            DxrEncodeFrame(DxrPictureFromRgb(rgb.data(), kWidth, kHeight, kWidth * 3), options));
    }
    w.Add(tags::kEnd, {});
    return w.bytes();
  }();
  return movie;
}

std::unique_ptr<MovieReader> Open() {
  std::unique_ptr<MovieReader> reader;
  const std::vector<uint8_t>& m = Movie();
  if (MovieReader::OpenMemory(m.data(), m.size(), &reader) != ReaderStatus::kOk ||
      reader->Info().frameCount != kFrames) {
    std::fprintf(stderr, "reader_bench: the movie does not read back\n");
    std::abort();
  }
  return reader;
}

void BM_Open(benchmark::State& state) {
  Movie();
  for (auto _ : state) benchmark::DoNotOptimize(Open());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Movie().size()));
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_NextFrameRgba32(benchmark::State& state) {
  std::unique_ptr<MovieReader> reader = Open();
  reader->KeepSound(false);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  Surface s{pixels.data(), kWidth * 4, kWidth, kHeight, SurfaceFormat::kRgba32};
  Frame frame;
  int64_t frames = 0;
  for (auto _ : state) {
    if (reader->NextFrame(s, &frame) != ReaderStatus::kOk) {
      state.PauseTiming();
      reader->Rewind();
      state.ResumeTiming();
      continue;
    }
    ++frames;
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_NextFrameRgba32)->Unit(benchmark::kMicrosecond);

void BM_ReadAudio(benchmark::State& state) {
  std::unique_ptr<MovieReader> reader = Open();
  std::vector<int16_t> pcm(2 * 4096);
  int64_t frames = 0;
  for (auto _ : state) {
    int32_t got = 0;
    if (reader->ReadAudio(pcm.data(), 4096, &got) != ReaderStatus::kOk) {
      state.PauseTiming();
      reader->Rewind();
      state.ResumeTiming();
    }
    frames += got;
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_ReadAudio)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kinemor

BENCHMARK_MAIN();
