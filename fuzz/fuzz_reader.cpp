// Fuzzes MovieReader: the input is a movie file as it stands. The first byte picks the
// surface format and whether sound is read between the frames; every frame is decoded into
// a surface with guard bytes, every sound frame read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_targets.h"
#include "kinemor/reader.h"

using namespace kinemor;

namespace {

constexpr int32_t kMaxSide = 1024;  // larger pictures are tried on a smaller surface
constexpr size_t kGuard = 64;
constexpr SurfaceFormat kSurfaceFormats[] = {SurfaceFormat::kRgba32, SurfaceFormat::kRgb565,
                                      SurfaceFormat::kRgb555, SurfaceFormat::kPal8,
                                      SurfaceFormat::kYuy2};

}  // namespace

int kinemor::fuzz::FuzzReader(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t setup = data[0];
  const std::unique_ptr<uint8_t[]> movie =
      fuzz::ExactCopy(std::vector<uint8_t>(data + 1, data + size));
  std::unique_ptr<MovieReader> reader;
  if (MovieReader::OpenMemory(movie.get(), size - 1, &reader) != ReaderStatus::kOk) return 0;
  const MovieInfo& info = reader->Info();
  const SurfaceFormat format = kSurfaceFormats[setup % 5];
  const bool interleave = (setup & 8) != 0;
  Surface s;
  s.format = format;
  s.width = info.width > 0 && info.width <= kMaxSide ? info.width : 16;
  s.height = info.height > 0 && info.height <= kMaxSide ? info.height : 16;
  s.pitch =
      format == SurfaceFormat::kYuy2 ? (s.width + 1) / 2 * 4 : s.width * BytesPerPixel(format);
  std::vector<uint8_t> memory(static_cast<size_t>(s.pitch) * s.height + kGuard, 0xA5);
  s.pixels = memory.data();
  Frame frame;
  int16_t pcm[2 * 256];
  int32_t got = 0;
  int32_t frames = 0;
  for (;;) {
    ReaderStatus r = reader->NextFrame(s, &frame);
    if (r == ReaderStatus::kSurfaceTooSmall || r == ReaderStatus::kUnsupportedFormat) {
      r = reader->SkipFrame(&frame);
    }
    if (r == ReaderStatus::kEnd) break;
    fuzz::Check(r == ReaderStatus::kOk || r == ReaderStatus::kDamaged);
    fuzz::Check(++frames <= info.frameCount);
    if (interleave) reader->ReadAudio(pcm, 256, &got);
  }
  for (size_t i = memory.size() - kGuard; i < memory.size(); ++i) fuzz::Check(memory[i] == 0xA5);
  while (reader->ReadAudio(pcm, 256, &got) == ReaderStatus::kOk) fuzz::Check(got > 0 && got <= 256);
  return 0;
}
