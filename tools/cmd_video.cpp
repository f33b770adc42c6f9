// kinemor-tool video: the pictures as the player decodes them (MovieReader), as a
// YUV4MPEG2 (Y4M) stream at the movie's frame rate.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "kinemor/reader.h"
#include "tools/args.h"
#include "tools/commands.h"
#include "tools/movie_scan.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/y4m_writer.h"

namespace kinemor::tool {
namespace {

// Opens the movie and settles the frame rate, then loops: NextPicture draws into one RGBA buffer
// that lives for the whole run, Y4mWriter converts that buffer, and the bytes go to the output.
// The buffer is not cleared between frames, so a frame that draws nothing leaves the earlier
// picture to be written again. The stream header goes out once, before the first frame, and Commit
// comes last, after the reader has reported its end.
constexpr OptionSpec kOptions[] = {
    {"chroma", "C", "chroma subsampling", "420", OptionType::kChoice, 0, 0, "420|444"},
    {"fps", "N", "frames a second of a video-led movie", "15", OptionType::kInt, 1, 1000},
    {"quiet", nullptr, "no progress line", nullptr, OptionType::kFlag},
};

constexpr CommandSpec kSpec = {
    "video",
    "MOVIE OUT.y4m",
    2,
    2,
    "the pictures the player shows, as a YUV4MPEG2 stream (BT.601, studio range)",
    kOptions,
    "OUT.y4m may be - for standard output. An audio-led movie keeps the rate its sound\n"
    "gives; a video-led one, which the player shows as fast as the display flips, gets\n"
    "--fps. A frame that cannot be decoded repeats the picture before it.\n"};

int Fail(const std::string& message) { return tool::Fail("video", message); }

// The rate as a fraction: thousandths of a frame a second, reduced.
void RateFraction(double fps, uint32_t* num, uint32_t* den) {
  // 14.985 frames a second become 14985/1000, the common divisor is 5, and the result is 2997/200;
  // a plain 15 reduces to 15/1.
  uint64_t n = static_cast<uint64_t>(std::llround(fps * 1000.0));
  uint64_t d = 1000;
  // A rate under 0.0005 rounds to 0; the floor turns it into 1/1000 so that the numerator is not
  // zero.
  if (n == 0) n = 1;
  const uint64_t g = std::gcd(n, d);
  *num = static_cast<uint32_t>(n / g);
  *den = static_cast<uint32_t>(d / g);
}

}  // namespace

int RunVideo(int argc, char** argv) {
  Args args;
  // A negative status means carry on; zero or more is the exit status and ends the command here.
  if (const int status = ParseCommandLine(kSpec, argc, argv, &args); status >= 0) return status;
  const std::string path = args.positional()[0];
  const std::string outPath = args.positional()[1];
  const Y4mChroma chroma = args.Text("chroma") == "444" ? Y4mChroma::k444 : Y4mChroma::k420;
  std::unique_ptr<MovieReader> reader;
  std::string error;
  if (!OpenMovie(path, &reader, &error)) return Fail(error);
  reader->KeepSound(false);  // pictures only
  const MovieInfo& info = reader->Info();
  if (info.frameCount == 0) return Fail(path + " has no video chunks the player shows");
  if (info.width == 0) return Fail("no video chunk of " + path + " gives a usable picture size");

  uint32_t num = 0, den = 1;
  if (info.framesPerSecond > 0) {
    RateFraction(info.framesPerSecond, &num, &den);
  } else {
    // den is still 1 here, so --fps 25 gives 25/1.
    num = static_cast<uint32_t>(args.Int("fps"));
  }

  const int32_t width = info.width, height = info.height;
  // The cast comes first so that the whole product is computed in size_t rather than int32_t.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  Surface surface;
  surface.pixels = pixels.data();
  surface.pitch = width * 4;
  surface.width = width;
  surface.height = height;
  surface.format = SurfaceFormat::kRgba32;
  // Black until the first picture is decoded: opaque zeros.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;

  OutputFile out;
  const std::string inputs[] = {path};
  if (!out.Open(outPath, inputs, &error, /*allowStdout=*/true)) return Fail(error);
  Y4mWriter y4m(width, height, chroma);
  const std::string header = y4m.Header(num, den);
  if (!out.Write(header.data(), header.size(), &error)) return Fail(error);

  Progress progress("frames", info.frameCount, args.Flag("quiet"));
  int64_t frames = 0;
  Frame frame;
  for (;;) {
    // A larger picture than the first (or another codec's) is skipped: the stream keeps
    // its size and repeats the picture before.
    const ReaderStatus s = NextPicture(reader.get(), surface, &frame);
    if (s == ReaderStatus::kEnd) break;
    // A damaged frame still counts and is written, which keeps the number of pictures, and so the
    // timing, in step with the movie. Any other status ends the command before Commit.
    if (s != ReaderStatus::kOk && s != ReaderStatus::kDamaged) {
      return Fail("reading '" + path + "': " + ReaderStatusText(s));
    }
    const std::vector<uint8_t>& bytes = y4m.Frame(pixels.data(), surface.pitch);
    if (!out.Write(bytes.data(), bytes.size(), &error)) return Fail(error);
    progress.Update(++frames);
  }
  progress.Finish();
  if (!out.Commit(&error)) return Fail(error);
  return 0;
}

}  // namespace kinemor::tool
