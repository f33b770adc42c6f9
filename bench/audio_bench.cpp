// Decode speed of the three audio codings, through the data reader.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/audio.h"
#include "platform/memory/memory_file.h"

namespace kinemor {
namespace {

// A context over one payload, read again and again; slots are taken at once.
struct Reader {
  MovieDesc desc{};
  std::unique_ptr<PlayContext> ctx = std::make_unique<PlayContext>();
  std::vector<uint8_t> area = std::vector<uint8_t>(kAudioAreaBytes);
  std::vector<uint8_t> payload;

  // ctx and the file work on this object's own desc, area and payload, so they must outlive every
  // read. The reader is opened on payload because p is already empty after the move.
  Reader(int32_t codec, int32_t channels, std::vector<uint8_t> p) : payload(std::move(p)) {
    ctx->desc = &desc;
    ctx->audioArea = area.data();
    ctx->audioWrite = area.data();
    ctx->audioCodec = codec;
    ctx->audioChannels = channels;
    desc.file = OpenMemoryReader(payload.data(), payload.size());
  }
  // Runs before the members are destroyed, so the file closes while payload still exists.
  ~Reader() { desc.file->Close(); }

  // Rewinds, decodes the payload into one slot, then does the feeder's part: empties the slot,
  // advances the read index and lowers the count, so that slots don't stay occupied between
  // passes. Returns the decoded bytes, or -1 unless the reader returned 2.
  int32_t Once() {
    desc.file->Seek(0, SeekOrigin::kStart);
    int32_t r = ReadAudioData(ctx.get(), static_cast<int32_t>(payload.size()));
    int32_t bytes = ctx->audioSlots[ctx->audioReadIndex.load() % kQueueSlots].bytes;
    ctx->audioSlots[ctx->audioReadIndex.load() % kQueueSlots] = AudioSlot{};
    ctx->audioReadIndex.fetch_add(1);
    ctx->audioQueued.fetch_sub(1);
    return r == 2 ? bytes : -1;
  }
};

// The fixed seed gives the same bytes on every run. x also advances through the zeroed header, so
// the header's length doesn't change the bytes after it.
std::vector<uint8_t> Noise(size_t n, size_t headerZeros) {
  std::vector<uint8_t> p(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    p[i] = i < headerZeros ? 0 : static_cast<uint8_t>(x >> 16);
  }
  return p;
}

void Run(benchmark::State& state, Reader* r, int32_t expectedBytes) {
  // Correct before fast: the chunk decodes to the bytes it should.
  if (r->Once() != expectedBytes) {
    std::fprintf(stderr, "unexpected decoded size\n");
    std::abort();
  }
  for (auto _ : state) benchmark::DoNotOptimize(r->Once());
  // Counts decoded PCM, not payload bytes, so the codings compare on equal output.
  state.SetBytesProcessed(state.iterations() * expectedBytes);
  state.counters["chunks/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// One chunk of 1,470 frames (1/15 s at 22,050 Hz) in each coding.
void BM_Pcm(benchmark::State& state) {
  std::vector<uint8_t> p = Noise(4 + 1470 * 4, 0);
  // The frame count, low byte first: 1470 = 190 + 5 * 256.
  p[0] = 1470 & 0xFF;
  p[1] = 1470 >> 8;
  p[2] = p[3] = 0;
  Reader r(0, 2, p);
  Run(state, &r, 1470 * 4);
}
// A 30-byte block gives 28 stereo frames (112 bytes), so 1,470 frames round up from 52.5 to 53
// blocks.
void BM_AdpcmStereo(benchmark::State& state) {
  std::vector<uint8_t> p = Noise(12 + 53 * 30, 12);
  for (size_t b = 12; b < p.size(); b += 30) p[b] &= 0x33;  // filters 0 to 3
  Reader r(7, 2, p);
  Run(state, &r, 53 * 112);
}
// Half the block size of stereo for the same 112 bytes, as the output is stereo here too.
void BM_AdpcmMono(benchmark::State& state) {
  std::vector<uint8_t> p = Noise(12 + 53 * 15, 12);
  for (size_t b = 12; b < p.size(); b += 15) p[b] &= 0x3F;
  Reader r(7, 1, p);
  Run(state, &r, 53 * 112);
}
void BM_Ima(benchmark::State& state) {
  Reader r(10, 2, Noise(1470, 0));
  // Each payload byte becomes one 4-byte stereo frame, a 4-bit code per channel.
  Run(state, &r, 1470 * 4);
}
BENCHMARK(BM_Pcm);
BENCHMARK(BM_AdpcmStereo);
BENCHMARK(BM_AdpcmMono);
BENCHMARK(BM_Ima);

}  // namespace
}  // namespace kinemor

BENCHMARK_MAIN();
