// kinemor-tool frames: every frame of a movie as the player reads and decodes it
// (MovieReader), into one persistent surface, written after each frame as PNG or raw pixels.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/pixel_format.h"
#include "kinemor/reader.h"
#include "platform/memory/memory_display.h"
#include "tools/args.h"
#include "tools/commands.h"
#include "tools/movie_scan.h"
#include "tools/output_file.h"
#include "tools/png_pool.h"
#include "tools/png_writer.h"
#include "tools/progress.h"

namespace kinemor::tool {
namespace {

// Decodes a movie frame by frame into one surface and writes that surface out after each step, so
// a frame that cannot be decoded repeats the picture before it. RunFrames picks a row of the
// format table, sizes the surface from the first picture and then loops on the status of the
// reader. Raw pictures are written at once by WriteRaw, while PNG pictures go to a pool through
// Submit, and Finish must be called before success is reported. Frames build on what the surface
// already holds, so it must not be cleared or resized inside the loop.
struct Format {
  const char* name;
  SurfaceFormat surface;
  PixelFormat (*pixelFormat)();  // the same pixels as the memory display describes them
};

// The names must match the choice list of the format option below: RunFrames looks the chosen name
// up here, and a choice without a row would leave its format pointer null.
constexpr Format kFormats[] = {
    {"rgb888", SurfaceFormat::kRgba32, PixelFormat888},
    {"rgb565", SurfaceFormat::kRgb565, PixelFormat565},
    {"rgb555", SurfaceFormat::kRgb555, PixelFormat555},
    {"pal8", SurfaceFormat::kPal8, PixelFormatPal8},
    {"yuy2", SurfaceFormat::kYuy2, PixelFormatYuy2},
};

constexpr OptionSpec kOptions[] = {
    {"format", "FMT", "the pixel format decoded into", "rgb888", OptionType::kChoice, 0, 0,
     "rgb888|rgb565|rgb555|pal8|yuy2"},
    {"raw", nullptr, "raw pixels instead of PNG", nullptr, OptionType::kFlag},
    {kPngLevelOption, "N", "PNG compression level", kPngLevelDefaultText, OptionType::kInt,
     kPngMinLevel, kPngMaxLevel},
    {"quiet", nullptr, "no progress line", nullptr, OptionType::kFlag},
};

constexpr CommandSpec kSpec = {
    "frames",
    "MOVIE OUTDIR",
    2,
    2,
    "every frame as the player decodes it, as OUTDIR/frame_NNNNN.png (or .raw)",
    kOptions,
    "FMT: rgb888 (32-bit 8-8-8), rgb565, rgb555, pal8 (KRN movies), yuy2 (DXR movies).\n"
    "Raw files hold the rows packed, pixels as the decoder wrote them (rgb888: top byte 0;\n"
    "yuy2: whole pairs, an odd width's last pixel in a pair of its own).\n"};

int Fail(const std::string& message) { return tool::Fail("frames", message); }

// The picture's rows packed: the bytes of a row of the format (YUY2 in whole pairs).
size_t RowBytes(const Format& f, int32_t width) {
  // Two YUY2 pixels share four bytes, so an odd width is rounded up to a whole pair: width 5 gives
  // (5 + 1) / 2 * 4 = 12 bytes, the same as width 6.
  if (f.surface == SurfaceFormat::kYuy2) return (static_cast<size_t>(width) + 1) / 2 * 4;
  return static_cast<size_t>(width) * BytesPerPixel(f.surface);
}

std::string FramePath(const std::string& dir, int32_t number, bool raw) {
  char name[32];
  // Padding to five digits keeps the files in frame order when sorted by name, up to frame 99999;
  // frame 7 becomes frame_00007.png.
  std::snprintf(name, sizeof name, "frame_%05d.%s", number, raw ? "raw" : "png");
  return (std::filesystem::path(dir) / name).string();
}

bool WriteRaw(const std::string& path, const std::vector<uint8_t>& pixels, const std::string& input,
              std::string* error) {
  OutputFile out;
  const std::string inputs[] = {input};
  // The chain stops at the first step that fails, so Commit is reached only after all the bytes
  // were written, and error comes from the step that failed.
  return out.Open(path, inputs, error) && out.Write(pixels.data(), pixels.size(), error) &&
         out.Commit(error);
}

}  // namespace

int RunFrames(int argc, char** argv) {
  Args args;
  // A status of 0 or more is the exit code of a run that ends here; a negative one lets the
  // command go on.
  if (const int status = ParseCommandLine(kSpec, argc, argv, &args); status >= 0) return status;
  const Format* format = nullptr;
  for (const Format& f : kFormats) {
    if (args.Text("format") == f.name) format = &f;
  }
  const std::string movie = args.positional()[0];
  const std::string outDir = args.positional()[1];
  const bool raw = args.Flag("raw");
  if (!raw && !PngAvailable()) {
    return Fail("this build has no PNG support (libpng was not found); use --raw");
  }
  std::unique_ptr<MovieReader> reader;
  std::string error;
  if (!OpenMovie(movie, &reader, &error)) return Fail(error);
  reader->KeepSound(false);  // pictures only
  const MovieInfo& info = reader->Info();
  if (info.frameCount == 0) return Fail(movie + " has no video chunks the player shows");
  if (info.width == 0) return Fail("no video chunk of " + movie + " gives a usable picture size");

  // The surface takes the first picture's size for the whole movie.
  const int32_t width = info.width, height = info.height;
  const size_t rowBytes = RowBytes(*format, width);
  // Zeroed, so that a first frame that turns out damaged still leaves defined bytes to write.
  std::vector<uint8_t> pixels(rowBytes * height, 0);
  Surface surface;
  surface.pixels = pixels.data();
  surface.pitch = static_cast<int32_t>(rowBytes);
  surface.width = width;
  surface.height = height;
  surface.format = format->surface;

  Frame frame;
  // The first frame is read ahead of the loop, so that a format the movie cannot give ends the run
  // before the output directory is created. The loop then starts with this status and frame.
  ReaderStatus s = reader->NextFrame(surface, &frame);
  if (s == ReaderStatus::kUnsupportedFormat) {
    return Fail(std::string("format ") + format->name + " needs a " +
                (format->surface == SurfaceFormat::kYuy2 ? "DXR" : "KRN") + " movie; " + movie +
                " is a " + ReaderCodecName(info.codec) + " movie");
  }
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (!std::filesystem::is_directory(outDir)) return Fail("cannot create " + outDir);

  Progress progress("frames", info.frameCount, args.Flag("quiet"));
  // The progress line is cleared first, so that a warning does not land in the middle of it.
  auto warn = [&](const std::string& text) {
    progress.Clear();
    std::fprintf(stderr, "kinemor-tool frames: %s\n", text.c_str());
  };
  std::unique_ptr<PngPool> pool;
  if (!raw) {
    pool = std::make_unique<PngPool>(0, static_cast<int>(args.Int(kPngLevelOption)),
                                     std::vector<std::string>{movie});
  }
  const PixelFormat pixelFormat = format->pixelFormat();
  // The palette of the last decoded picture (a skipped frame carries none).
  uint8_t palette[256][3] = {};
  int32_t frames = 0;
  bool sizeWarned = false;
  while (s != ReaderStatus::kEnd) {
    switch (s) {
      case ReaderStatus::kOk:
        break;
      case ReaderStatus::kDamaged:
        warn("frame " + std::to_string(frame.number) +
             " could not be decoded; kept the previous picture");
        break;
      case ReaderStatus::kSurfaceTooSmall:
      case ReaderStatus::kUnsupportedFormat: {
        // The size is copied before SkipFrame, which is handed the same frame object to fill,
        // because the warning below reports it.
        const int32_t w = frame.width, h = frame.height;
        if (reader->SkipFrame(&frame) != ReaderStatus::kOk) {
          // The continue goes back to the loop condition, which sees kEnd and stops, so no file is
          // written for this frame.
          s = ReaderStatus::kEnd;
          continue;
        }
        // One flag serves both causes, so only the first skipped frame of a movie is reported, be
        // it for its size or its codec.
        if (!sizeWarned) {
          sizeWarned = true;
          warn(s == ReaderStatus::kUnsupportedFormat
                   ? "frame " + std::to_string(frame.number) + " is of another codec; kept " +
                         "the previous picture"
                   : "frame " + std::to_string(frame.number) + " is " + std::to_string(w) + "x" +
                         std::to_string(h) + "; the " + std::to_string(width) + "x" +
                         std::to_string(height) +
                         " surface keeps its size (larger pictures are not decoded)");
        }
        break;
      }
      default:
        return Fail(std::string("reading ") + movie + ": " + ReaderStatusText(s));
    }
    // A skipped frame must not reach this copy: the surface still shows the older picture, whose
    // pal8 indexes need the older palette.
    if (s == ReaderStatus::kOk || s == ReaderStatus::kDamaged) {
      std::memcpy(palette, frame.palette, sizeof palette);
    }
    const std::string path = FramePath(outDir, frame.number, raw);
    if (raw) {
      if (format->surface == SurfaceFormat::kRgba32) {
        // Raw files hold the pixels as the decoders write them, the top byte 0 (the
        // reader's surface has it 0xFF).
        SetTopBytes(pixels.data(), pixels.size() / 4, 0);
      }
      if (!WriteRaw(path, pixels, movie, &error)) return Fail(error);
    } else {
      // Converted to RGB on the pool's workers, as PixelToRgb converts.
      PngPicture picture;
      // The picture only points at the surface and the palette, and both are rewritten in place by
      // later turns of the loop.
      picture.pixels = pixels.data();
      picture.pitch = surface.pitch;
      picture.width = width;
      picture.height = height;
      picture.format = &pixelFormat;
      picture.paletteRgb = &palette[0][0];
      // A refused picture ends the loop early; the call to Finish below then decides whether the
      // run failed and supplies the message.
      if (!pool->Submit(path, picture)) break;
    }
    // Counts files written, so damaged and skipped frames are included in the total printed at the
    // end.
    progress.Update(++frames);
    s = reader->NextFrame(surface, &frame);
  }
  // The pool is null for raw output, where WriteRaw has already reported any failure.
  if (pool != nullptr && !pool->Finish(&error)) {
    progress.Finish();
    return Fail(error);
  }
  progress.Finish();
  std::printf("%d frames of %dx%d (%s) written to %s\n", frames, width, height, format->name,
              outDir.c_str());
  return 0;
}

}  // namespace kinemor::tool
