// kinemor-tool frames: every video chunk of a movie decoded by the engine's own dispatch
// into one persistent surface, written after each chunk as PNG or raw pixels.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/play_context.h"
#include "platform/memory/memory_display.h"
#include "tools/commands.h"
#include "tools/frame_decoder.h"
#include "tools/frame_walk.h"
#include "tools/movie_scan.h"
#include "tools/png_pool.h"
#include "tools/png_writer.h"
#include "tools/progress.h"
#include "video/dispatch.h"
#include "video/frame_header.h"
#include "video/output.h"

namespace kinemor::tool {
namespace {

constexpr const char kUsage[] =
    "usage: kinemor-tool frames MOVIE OUTDIR --format FMT [--raw]\n"
    "  FMT: rgb888 (32-bit 8-8-8), rgb565, rgb555, pal8 (KRN movies), yuy2 (DXR movies)\n"
    "  writes OUTDIR/frame_NNNNN.png (or .raw: packed rows, pixels as the decoder wrote them)\n";

struct Options {
  std::string movie, outDir;
  const Format* format = nullptr;
  bool raw = false;
};

int UsageError(const char* message, const char* detail = "") {
  std::fprintf(stderr, "kinemor-tool frames: %s%s\n%s", message, detail, kUsage);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kinemor-tool frames: %s\n", message.c_str());
  return 1;
}

// 0 when the arguments are complete, else the exit status of a usage error.
int ParseOptions(int argc, char** argv, Options* o) {
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--raw") == 0) {
      o->raw = true;
    } else if (std::strcmp(a, "--format") == 0) {
      if (i + 1 >= argc) return UsageError("--format needs a value");
      const char* name = argv[++i];
      o->format = nullptr;
      for (const Format& f : kFormats) {
        if (std::strcmp(f.name, name) == 0) o->format = &f;
      }
      if (o->format == nullptr) return UsageError("unknown format ", name);
    } else if (a[0] == '-' && a[1] != '\0') {
      return UsageError("unknown option ", a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return UsageError("expected MOVIE and OUTDIR");
  if (o->format == nullptr) return UsageError("--format is required");
  o->movie = positional[0];
  o->outDir = positional[1];
  return 0;
}

std::string FramePath(const Options& o, int32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%05d.%s", index, o.raw ? "raw" : "png");
  return (std::filesystem::path(o.outDir) / name).string();
}

bool WriteRaw(const std::string& path, const std::vector<uint8_t>& pixels, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = "cannot create " + path;
    return false;
  }
  const bool ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
  if (std::fclose(f) != 0 || !ok) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

int RunFrames(int argc, char** argv) {
  Options o;
  if (int status = ParseOptions(argc, argv, &o)) return status;
  if (!o.raw && !PngAvailable()) {
    return Fail("this build has no PNG support (libpng was not found); use --raw");
  }
  FrameWalker walker;
  std::string error, warning;
  if (!walker.Open(o.movie, &error)) return Fail(error);

  VideoChunk chunk;
  if (!walker.Next(&chunk, &warning)) {
    return Fail(o.movie + " has no video chunks" + (warning.empty() ? "" : " (" + warning + ")"));
  }
  // The surface takes the first frame's size for the whole movie.
  FrameHeader first;
  if (chunk.oversized || !PeekFrameHeader(chunk.frameType, chunk.data, chunk.length, &first) ||
      !PictureSizeValid(first.width, first.height)) {
    return Fail("the first video chunk (a " + std::string(FrameCodecName(chunk.frameType)) +
                " frame) gives no usable picture size");
  }
  if (!CodecWrites(*o.format, chunk.frameType)) {
    return Fail(std::string("format ") + o.format->name + " needs a " +
                (o.format->yuy2 ? "DXR" : "KRN") + " movie; " + o.movie + " is a " +
                FrameCodecName(chunk.frameType) + " movie");
  }
  std::error_code ec;
  std::filesystem::create_directories(o.outDir, ec);
  if (!std::filesystem::is_directory(o.outDir)) return Fail("cannot create " + o.outDir);

  FrameDecoder decoder(*o.format, first.width, first.height);
  if (!decoder.ready()) return Fail("cannot set up a display of the movie's size");
  // PNG files are compressed on worker threads while this one decodes.
  PngPool pool(0, kPngDefaultLevel, {o.movie});
  const PixelFormat pixelFormat = o.format->pixelFormat();
  const int32_t rowBytes = first.width * FormatBytesPerPixel(pixelFormat);
  Progress progress("frames", 0, false);
  int32_t frames = 0;
  bool more = true;
  bool sizeWarned = false;
  while (more) {
    if (chunk.oversized) {
      progress.Clear();
      std::fprintf(stderr,
                   "kinemor-tool frames: video chunk %d is too large to play; kept "
                   "the previous picture\n",
                   chunk.index);
    }
    FrameHeader h;
    if (!sizeWarned && PeekFrameHeader(chunk.frameType, chunk.data, chunk.length, &h) &&
        (h.width != first.width || h.height != first.height)) {
      sizeWarned = true;
      progress.Clear();
      std::fprintf(stderr,
                   "kinemor-tool frames: video chunk %d is %dx%d; the %dx%d surface "
                   "keeps its size (larger pictures are not decoded)\n",
                   chunk.index, h.width, h.height, first.width, first.height);
    }
    decoder.Decode(chunk);
    const std::vector<uint8_t> pixels = decoder.Pixels();
    const std::string path = FramePath(o, chunk.index);
    if (o.raw) {
      if (!WriteRaw(path, pixels, &error)) return Fail(error);
    } else {
      const PngPicture picture{pixels.data(), rowBytes, first.width, first.height, &pixelFormat,
                               &decoder.desc().paletteRgb[0][0]};
      if (!pool.Submit(path, picture)) break;  // Finish says why
    }
    ++frames;
    progress.Update(frames);
    more = walker.Next(&chunk, &warning);
  }
  progress.Finish();
  if (!pool.Finish(&error)) return Fail(error);
  if (!warning.empty()) std::fprintf(stderr, "kinemor-tool frames: %s\n", warning.c_str());
  std::printf("%d frames of %dx%d (%s) written to %s\n", frames, first.width, first.height,
              o.format->name, o.outDir.c_str());
  return 0;
}

}  // namespace kinemor::tool
