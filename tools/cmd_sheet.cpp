// kinemor-tool sheet: a contact sheet of a movie, a grid of scaled-down frames, each with
// its frame number and the time the player shows it, as one PNG file.
//
// Layout (all in pixels; W is --width, H = W * picture height / picture width, rounded):
//   sheet width  = 2 * 8 + columns * W + (columns - 1) * 8
//   sheet height = 2 * 8 + rows * (H + 12) + (rows - 1) * 8
// with columns = min(--columns, frames shown) and rows = frames shown / columns, rounded
// up. Under each picture a 12-pixel strip holds "#N" (the frame number, counting video
// chunks from 0 as `frames` names its files) on the left and the time, m:ss.cc, on the
// right (audio-led movies only: the time follows from the sound).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kinemor/reader.h"
#include "tools/args.h"
#include "tools/commands.h"
#include "tools/movie_scan.h"
#include "tools/output_file.h"
#include "tools/png_writer.h"
#include "tools/progress.h"
#include "tools/tiny_font.h"

namespace kinemor::tool {
namespace {

// A sheet shows at most this many frames: beyond it the pictures are too small to read.
constexpr int32_t kMaxTiles = 1000;
// The sheet is built in memory: 64 Mpixels (192 MB of RGB) at the most.
constexpr int64_t kMaxSheetPixels = int64_t{64} << 20;
constexpr int32_t kMargin = 8;        // around the grid
constexpr int32_t kGap = 8;           // between tiles
constexpr int32_t kLabelHeight = 12;  // the strip under a picture: 3 + 7 (glyphs) + 2
constexpr int32_t kLabelTop = 3;

constexpr uint8_t kBackground[3] = {0x24, 0x24, 0x28};
constexpr uint8_t kLabelColour[3] = {0xE8, 0xE8, 0xE8};

constexpr OptionSpec kOptions[] = {
    {"every", "N", "one frame in N, from the first", nullptr, OptionType::kInt, 1, 1000000},
    {"count", "N", "N frames spread evenly from the first to the last", "24", OptionType::kInt, 1,
     kMaxTiles},
    {"columns", "C", "pictures across", "6", OptionType::kInt, 1, 100},
    {"width", "W", "width of each picture", "160", OptionType::kInt, 64, 1024},
    {kPngLevelOption, "L", "PNG compression, 0 none to 9 the smallest file", kPngLevelDefaultText,
     OptionType::kInt, kPngMinLevel, kPngMaxLevel},
    {"quiet", nullptr, "no progress line on a terminal", nullptr, OptionType::kFlag},
};

constexpr CommandSpec kSpec = {
    "sheet",
    "MOVIE OUT.png",
    2,
    2,
    "a contact sheet: frames in a grid, each with its frame number and time",
    kOptions,
    "--every and --count exclude each other. OUT.png may be - for standard output.\n"
    "Frame numbers count video chunks from 0, as `frames` names its files; times (m:ss.cc)\n"
    "follow from the sound of audio-led movies.\n"};

struct Layout {
  int32_t tileWidth = 0, tileHeight = 0;
  int32_t columns = 0, rows = 0;
  int32_t width = 0, height = 0;
};

Layout MakeLayout(int32_t pictureWidth, int32_t pictureHeight, int32_t tileWidth, int32_t columns,
                  int32_t tiles) {
  Layout l;
  l.tileWidth = tileWidth;
  l.tileHeight = std::max<int32_t>(
      1, static_cast<int32_t>((static_cast<int64_t>(tileWidth) * pictureHeight + pictureWidth / 2) /
                              pictureWidth));
  l.columns = std::min(columns, tiles);
  l.rows = (tiles + l.columns - 1) / l.columns;
  l.width = 2 * kMargin + l.columns * l.tileWidth + (l.columns - 1) * kGap;
  l.height = 2 * kMargin + l.rows * (l.tileHeight + kLabelHeight) + (l.rows - 1) * kGap;
  return l;
}

// The frames to show, in order.
std::vector<int32_t> Choose(int32_t total, int32_t every, int32_t count) {
  std::vector<int32_t> chosen;
  if (every > 0) {
    for (int64_t f = 0; f < total; f += every) chosen.push_back(static_cast<int32_t>(f));
  } else if (count >= total) {
    for (int32_t f = 0; f < total; ++f) chosen.push_back(f);
  } else if (count == 1) {
    chosen.push_back(0);
  } else {
    // The first and the last, and count - 2 evenly between (distinct: total > count).
    for (int32_t i = 0; i < count; ++i) {
      chosen.push_back(static_cast<int32_t>(static_cast<int64_t>(i) * (total - 1) / (count - 1)));
    }
  }
  return chosen;
}

// "m:ss.cc", or "h:mm:ss" from an hour on.
std::string TimeText(double seconds) {
  const auto centis = static_cast<int64_t>(std::llround(seconds * 100));
  char text[32];
  if (centis >= 360000) {
    const int64_t s = centis / 100;
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600, s / 60 % 60,
                  s % 60);
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%02" PRId64, centis / 6000,
                  centis / 100 % 60, centis % 100);
  }
  return text;
}

// The picture (32-bit pixels 0xAARRGGBB, little-endian, rows packed) scaled to the
// tile at (left, top) of the sheet: each tile pixel is the mean of its box of source
// pixels (one pixel at least, so a picture smaller than the tile is enlarged).
void DrawTile(const std::vector<uint8_t>& picture, int32_t width, int32_t height, const Layout& l,
              int32_t left, int32_t top, std::vector<uint8_t>* sheet) {
  for (int32_t ty = 0; ty < l.tileHeight; ++ty) {
    const int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(ty) * height / l.tileHeight);
    const int32_t y1 = std::max<int32_t>(
        y0 + 1, static_cast<int32_t>(static_cast<int64_t>(ty + 1) * height / l.tileHeight));
    uint8_t* out =
        sheet->data() + (static_cast<size_t>(top + ty) * l.width + static_cast<size_t>(left)) * 3;
    for (int32_t tx = 0; tx < l.tileWidth; ++tx, out += 3) {
      const int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(tx) * width / l.tileWidth);
      const int32_t x1 = std::max<int32_t>(
          x0 + 1, static_cast<int32_t>(static_cast<int64_t>(tx + 1) * width / l.tileWidth));
      uint32_t sum[3] = {0, 0, 0};
      for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* p = picture.data() + (static_cast<size_t>(y) * width + x0) * 4;
        for (int32_t x = x0; x < x1; ++x, p += 4) {
          sum[0] += p[2];  // bytes B G R A
          sum[1] += p[1];
          sum[2] += p[0];
        }
      }
      const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
}

void DrawLabel(const Layout& l, int32_t left, int32_t top, const Frame& frame, bool timed,
               std::vector<uint8_t>* sheet) {
  std::string number = "#";
  number += std::to_string(frame.number);
  const int32_t y = top + l.tileHeight + kLabelTop;
  DrawText(sheet->data(), l.width, l.height, left, y, number, kLabelColour);
  if (!timed) return;
  const std::string time = TimeText(frame.timeSeconds);
  const int32_t timeWidth = TextWidth(time);
  if (TextWidth(number) + kGlyphAdvance + timeWidth > l.tileWidth) return;  // no room
  DrawText(sheet->data(), l.width, l.height, left + l.tileWidth - timeWidth, y, time, kLabelColour);
}

}  // namespace

int RunSheet(int argc, char** argv) {
  Args args;
  if (const int status = ParseCommandLine(kSpec, argc, argv, &args); status >= 0) return status;
  if (args.Given("every") && args.Given("count")) {
    return UsageError(kSpec, "--every and --count exclude each other");
  }
  if (!PngAvailable()) return Fail("sheet", "this build has no PNG support (libpng was not found)");
  const std::string moviePath = args.positional()[0];
  const std::string outPath = args.positional()[1];
  const std::string inputs[] = {moviePath};
  OutputFile out;
  std::string error;
  if (!out.Open(outPath, inputs, &error, true)) return Fail("sheet", error);

  std::unique_ptr<MovieReader> reader;
  if (!OpenMovie(moviePath, &reader, &error)) return Fail("sheet", error);
  const MovieInfo& info = reader->Info();
  const int32_t total = info.frameCount;
  if (total == 0) return Fail("sheet", moviePath + " has no video chunks the player shows");
  if (info.width == 0) {
    return Fail("sheet", "no video chunk of " + moviePath + " gives a usable picture size");
  }

  const int32_t every = args.Given("every") ? static_cast<int32_t>(args.Int("every")) : 0;
  const std::vector<int32_t> chosen = Choose(total, every, static_cast<int32_t>(args.Int("count")));
  if (static_cast<int32_t>(chosen.size()) > kMaxTiles) {
    return UsageError(kSpec, "--every " + std::to_string(every) + " gives " +
                                 std::to_string(chosen.size()) + " of " + std::to_string(total) +
                                 " frames; a sheet shows at most " + std::to_string(kMaxTiles));
  }
  const Layout layout =
      MakeLayout(info.width, info.height, static_cast<int32_t>(args.Int("width")),
                 static_cast<int32_t>(args.Int("columns")), static_cast<int32_t>(chosen.size()));
  if (static_cast<int64_t>(layout.width) * layout.height > kMaxSheetPixels) {
    return Fail("sheet", "a sheet of " + std::to_string(layout.width) + "x" +
                             std::to_string(layout.height) +
                             " pixels is too large: show fewer frames or narrower pictures");
  }

  std::vector<uint8_t> sheet(static_cast<size_t>(layout.width) * layout.height * 3);
  for (size_t i = 0; i < sheet.size(); ++i) sheet[i] = kBackground[i % 3];

  // Every frame is decoded (each builds on the last) into one surface of the first
  // picture's size; the chosen ones are drawn.
  std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * info.height * 4, 0);
  Surface surface;
  surface.pixels = pixels.data();
  surface.pitch = info.width * 4;
  surface.width = info.width;
  surface.height = info.height;
  surface.format = SurfaceFormat::kRgba32;  // every codec writes it
  Progress progress("frames", chosen.back() + 1, args.Flag("quiet"));
  Frame frame;
  size_t next = 0;
  while (next < chosen.size()) {
    const ReaderStatus s = NextPicture(reader.get(), surface, &frame);
    if (s == ReaderStatus::kEnd) break;
    if (s != ReaderStatus::kOk && s != ReaderStatus::kDamaged) {
      progress.Finish();
      return Fail("sheet", "reading " + moviePath + ": " + ReaderStatusText(s));
    }
    progress.Update(frame.number + 1);
    if (frame.number != chosen[next]) continue;
    const auto tile = static_cast<int32_t>(next);
    const int32_t left = kMargin + (tile % layout.columns) * (layout.tileWidth + kGap);
    const int32_t top =
        kMargin + (tile / layout.columns) * (layout.tileHeight + kLabelHeight + kGap);
    DrawTile(pixels, info.width, info.height, layout, left, top, &sheet);
    DrawLabel(layout, left, top, frame, info.framesPerSecond > 0, &sheet);
    ++next;
  }
  progress.Finish();

  std::string reason;
  if (!WritePngStream(out.file(), layout.width, layout.height, sheet.data(),
                      static_cast<int>(args.Int(kPngLevelOption)), &reason)) {
    return Fail("sheet", "cannot write '" + outPath + "': " + reason);
  }
  const bool toStdout = out.isStdout();
  if (!out.Commit(&error)) return Fail("sheet", error);
  std::fprintf(toStdout ? stderr : stdout, "%s: %zu of %d frames, %d x %d pictures, %dx%d\n",
               outPath.c_str(), chosen.size(), total, layout.columns, layout.rows, layout.width,
               layout.height);
  return 0;
}

}  // namespace kinemor::tool
