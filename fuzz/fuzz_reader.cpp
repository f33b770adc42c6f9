// Fuzzes MovieReader: the input is the movie, opened from memory; its last byte picks the
// surface format (low three bits, in SurfaceFormat's order) and whether the reader is
// rewound halfway (bit 3). Every picture is decoded into a surface with guard bytes around
// it and wider rows than the picture, then the sound is read to its end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_targets.h"
#include "kinemor/reader.h"

using namespace kinemor;

int kinemor::fuzz::FuzzReader(const uint8_t* data, size_t size) {
  // The movie as an exact-size copy: a read past its end is caught.
  std::unique_ptr<uint8_t[]> movie(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(movie.get(), data, size);
  const uint8_t setup = size > 0 ? data[size - 1] : 0;
  std::unique_ptr<MovieReader> reader;
  if (MovieReader::OpenMemory(movie.get(), size, &reader) != ReaderStatus::kOk) return 0;
  const MovieInfo& info = reader->Info();
  Check(info.width >= 0 && info.height >= 0 && info.frameCount >= 0);
  // Pictures above the cap are correct and slow; the codec fuzzers cover every size.
  if (static_cast<int64_t>(info.width) * info.height > kMaxFuzzPixels) return 0;
  const SurfaceFormat format = static_cast<SurfaceFormat>((setup & 7) % 5);
  const int32_t bpp = BytesPerPixel(format);
  const int32_t width = info.width > 0 ? info.width : 1, height = info.height > 0 ? info.height : 1;
  // A YUY2 row holds whole pixel pairs.
  const int32_t rowBytes = (format == SurfaceFormat::kYuy2 ? (width + 1) / 2 * 4 : width * bpp);
  GuardedTarget guarded(rowBytes, height, 1);
  const OutputTarget t = guarded.target();
  const Surface surface{t.base, t.pitch, width, height, format};
  Frame frame;
  const int32_t rewindAt = (setup & 8) ? info.frameCount / 2 : -1;
  bool rewound = false;
  for (int32_t n = 0; n < 4 * kMaxFuzzFrames; ++n) {
    const ReaderStatus s = reader->NextFrame(surface, &frame);
    Check(GuardsIntact(guarded, 1));
    if (s != ReaderStatus::kOk && s != ReaderStatus::kDamaged) break;
    if (s == ReaderStatus::kOk) Check(frame.width <= width && frame.height <= height);
    if (!rewound && n == rewindAt) {
      rewound = true;
      Check(reader->Rewind() == ReaderStatus::kOk);
    }
  }
  std::vector<int16_t> pcm(2 * 1024);
  for (int32_t n = 0; n < 256; ++n) {
    int32_t got = -1;
    const ReaderStatus s = reader->ReadAudio(pcm.data(), 1024, &got);
    if (s != ReaderStatus::kOk) break;
    Check(got >= 0 && got <= 1024);
  }
  return 0;
}
