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

struct Format {
  const char* name;
  PixelFormat (*pixelFormat)();
  bool yuy2;
};

constexpr Format kFormats[] = {
    {"rgb888", PixelFormat888, false}, {"rgb565", PixelFormat565, false},
    {"rgb555", PixelFormat555, false}, {"pal8", PixelFormatPal8, false},
    {"yuy2", PixelFormatYuy2, true},
};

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

// The codecs that can write a format: palette indices only KRN, YUY2 only DXR.
bool CodecWrites(const Format& f, int32_t frameType) {
  if (std::strcmp(f.name, "pal8") == 0) {
    return frameType == FRAME_KRN_KEY || frameType == FRAME_KRN_INTER;
  }
  if (f.yuy2) return frameType == FRAME_DXR;
  return true;
}

// One movie's decoding set-up: a display of the movie's size and format whose primary
// surface (or, for YUY2, the engine's YUY2 surface) is the persistent destination.
class FrameDecoder {
 public:
  FrameDecoder(const Format& format, int32_t width, int32_t height)
      : format_(format), width_(width), height_(height), display_(Config(format, width, height)) {
    chain_ = display_.CreateChain(false);
    desc_.flags = MOVIE_DIRECT | MOVIE_KEEP_PALETTE;
    desc_.outputModes = OUTPUT_RGB;
    if (format.yuy2) {
      desc_.flags |= MOVIE_PROBE_YUV;
      desc_.outputModes = OUTPUT_YUY2_BLIT;
    }
    desc_.directDraw2 = chain_.device;
    desc_.primarySurface = chain_.primary;
    ctx_->desc = &desc_;
  }
  ~FrameDecoder() {
    CloseOutput(ctx_.get());
    MemoryDisplay::ReleaseChain(&chain_);
  }

  bool ready() const { return chain_.primary != nullptr; }

  // Decodes one video chunk (the first one opens the output, as the engine's open does
  // with its first queued frame).
  void Decode(const VideoChunk& chunk) {
    FrameSlot slot;
    slot.data = chunk.data;
    slot.length = chunk.length;
    slot.frameType = chunk.frameType;
    if (!opened_) {
      ctx_->frameSlots[0] = slot;
      OpenOutput(ctx_.get());
      opened_ = true;
    }
    if (slot.data != nullptr) DecodeFrame(ctx_.get(), slot);
  }

  const MovieDesc& desc() const { return desc_; }
  int32_t outputMode() const { return ctx_->outputMode; }

  // The whole destination, rows packed; zeros while it does not exist yet.
  std::vector<uint8_t> Pixels() {
    const int32_t bpp = FormatBytesPerPixel(format_.pixelFormat());
    const size_t rowBytes = static_cast<size_t>(width_) * static_cast<size_t>(bpp);
    std::vector<uint8_t> out(rowBytes * static_cast<size_t>(height_), 0);
    DisplaySurface* s = format_.yuy2 ? desc_.frameSurface : desc_.primarySurface;
    SurfaceDesc sd;
    if (s == nullptr || s->Lock(&sd, DDLOCK_WAIT) != kOk) return out;
    const uint32_t rows = std::min<uint32_t>(sd.height, static_cast<uint32_t>(height_));
    const size_t bytes = std::min<size_t>(rowBytes, static_cast<size_t>(sd.width) * bpp);
    for (uint32_t y = 0; y < rows; ++y) {
      std::memcpy(out.data() + rowBytes * y, sd.pixels + static_cast<ptrdiff_t>(sd.pitch) * y,
                  bytes);
    }
    s->Unlock();
    return out;
  }

 private:
  static MemoryDisplayConfig Config(const Format& format, int32_t width, int32_t height) {
    MemoryDisplayConfig c;
    c.width = static_cast<uint32_t>(width);
    c.height = static_cast<uint32_t>(height);
    c.format = format.yuy2 ? PixelFormat565() : format.pixelFormat();
    if (format.yuy2) c.hardwareCaps = DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH;
    return c;
  }

  const Format& format_;
  int32_t width_, height_;
  MemoryDisplay display_;
  MemoryDisplay::Chain chain_;
  MovieDesc desc_{};
  std::unique_ptr<PlayContext> ctx_ = std::make_unique<PlayContext>();
  bool opened_ = false;
};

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
