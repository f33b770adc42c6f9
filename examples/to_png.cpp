// to_png MOVIE OUTDIR: every picture of the movie as OUTDIR/frame_NNNNN.png (MovieReader and
// libpng's simplified API). OUTDIR must exist.
#include <kinemor/kinemor.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace kinemor;
  if (argc != 3) return std::fprintf(stderr, "usage: to_png MOVIE OUTDIR\n"), 2;
  std::unique_ptr<MovieReader> reader;
  if (ReaderStatus s = MovieReader::OpenFile(argv[1], &reader); s != ReaderStatus::kOk) {
    return std::fprintf(stderr, "to_png: %s: %s\n", argv[1], ReaderStatusText(s)), 1;
  }
  const MovieInfo& info = reader->Info();
  if (info.width <= 0) return std::fprintf(stderr, "to_png: %s has no pictures\n", argv[1]), 1;
  // One surface for the whole movie: the codecs update pictures in place.
  std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * info.height * 4);
  const Surface surface{pixels.data(), info.width * 4, info.width, info.height,
                        SurfaceFormat::kRgba32};
  int written = 0;
  for (Frame frame;;) {
    const ReaderStatus s = reader->NextFrame(surface, &frame);
    if (s == ReaderStatus::kEnd) break;
    if (s == ReaderStatus::kDamaged) {
      std::fprintf(stderr, "to_png: frame %d is damaged; skipped\n", frame.number);
      continue;
    }
    if (s != ReaderStatus::kOk) {
      return std::fprintf(stderr, "to_png: %s: %s\n", argv[1], ReaderStatusText(s)), 1;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05d.png", frame.number);
    const std::string path = argv[2] + std::string(name);
    // Little-endian 0xAARRGGBB is the byte order B, G, R, A.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(info.width);
    image.height = static_cast<png_uint_32>(info.height);
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), surface.pitch, nullptr)) {
      return std::fprintf(stderr, "to_png: %s: %s\n", path.c_str(), image.message), 1;
    }
    ++written;
  }
  std::printf("%d frames written to %s\n", written, argv[2]);
  return 0;
}
