// kinemor-tool frames, run as a program on movies written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/pixel_format.h"
#include "base/play_context.h"
#include "codecs/dxr/dxr.h"
#include "engine/chunk_writer.h"
#include "tests/support/frame_payloads.h"
#include "tests/support/png_read.h"
#include "tests/support/tool_runner.h"


namespace kinemor {
namespace {

namespace fs = std::filesystem;

using test::BlwPayload;
using test::DxrPayload;
using test::FehPayload;
using test::ReadBytes;

// A 16 x 4 KRN key frame with no palette whose picture unpacks to 64 zero indices.
std::vector<uint8_t> KrnZeroKey() {
  return std::vector<uint8_t>{
      16,   0,    4,    0,    0,    0, 0, 0, 0, 0, 0, 0,  // width 16, height 4, palette count 0
      0x00, 0x00, 0x00, 0x00, 0x40,                       // flags, unused, unpacked length 64
      0xE0, 0,    0,    0,    0,                          // 4 literal zeros
      0xB8, 0x00, 0x00,                                   // 60 bytes from 1 back
      0xFC,                                               // end
  };
}

// Each test gets its own scratch folder and tool runs of its own. Run returns the exit status and
// leaves the error text in err_, which the next Run overwrites, so a message has to be examined
// before the tool is started again.
class FramesTool : public ::testing::Test {
 protected:
  // Movies saved under the default name share one path, so a test that needs several at once
  // passes a name for each. A failed save is recorded with EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  std::string Movie(const ChunkWriter& w, const char* name = "movie.bin") {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(w.Save(path));
    return path;
  }
  // Exit status of the tool; its standard error in err_.
  int Run(const std::string& args) {
    // The scratch folder also receives the files in which the tool's output is captured. The tests
    // therefore send frames to subfolders, where Files lists nothing but the tool's own results.
    const test::ToolRun r = test::RunTool("frames " + args, dir_.path());
    err_ = r.err;
    return r.status;
  }
  std::vector<std::string> Files(const fs::path& d) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename());
    // A directory iterator gives names in no fixed order. Sorting makes the list comparable with a
    // literal one, and the zero-padded numbers make name order the same as frame order.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::ScratchDir dir_{"kinemor_frames"};
  std::string err_;
};

// Three video chunks of a BLW movie between chunks of other kinds.
ChunkWriter BlwMovie() {
  ChunkWriter w;
  w.Add(tags::kBlw, BlwPayload(32, 16));
  w.Add(tags::kSkipped, std::vector<uint8_t>(5, 0xEE));
  w.Add(tags::kBlw, BlwPayload(32, 16));
  w.Add(tags::kAudioData, std::vector<uint8_t>(40, 0x11));
  // A kQo chunk carries a BLW payload too and counts as a video frame, so it becomes the third
  // picture, frame_00002.
  w.Add(tags::kQo, BlwPayload(32, 16));
  w.Add(tags::kEnd, std::vector<uint8_t>());
  w.Add(tags::kBlw, BlwPayload(32, 16));  // after the end: not read
  return w;
}

TEST_F(FramesTool, RawFramesAreZeroFilledSurfacesOfTheMovieSizeInEachFormat) {
  const std::string movie = Movie(BlwMovie());
  struct Case {
    const char* format;
    // Bytes per pixel in the raw file. An rgb888 pixel takes four, not three, so a 32 x 16 frame
    // is 2048 bytes there and 1024 in the two 16-bit formats.
    size_t bytesPerPixel;
  };
  for (const Case& c : {Case{"rgb888", 4}, Case{"rgb565", 2}, Case{"rgb555", 2}}) {
    SCOPED_TRACE(c.format);
    const fs::path out = dir_ / c.format;
    ASSERT_EQ(Run(movie + " " + out.string() + " --format " + c.format + " --raw"), 0) << err_;
    // Numbers start at 0 and run without gaps over the chunks of other kinds. Exactly three names
    // also shows that the BLW chunk behind the end tag produced nothing.
    EXPECT_EQ(Files(out),
              (std::vector<std::string>{"frame_00000.raw", "frame_00001.raw", "frame_00002.raw"}));
    for (const std::string& f : Files(out)) {
      const std::vector<uint8_t> bytes = ReadBytes(out / f);
      EXPECT_EQ(bytes.size(), 32u * 16u * c.bytesPerPixel) << f;
      // The count of zero bytes has to equal the file size, so one byte left unset or drawn would
      // fail. The cast avoids comparing a signed count with an unsigned size.
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<ptrdiff_t>(bytes.size()));
    }
  }
}

TEST_F(FramesTool, UnknownChunksAreSkippedWholeAsThePlayerSkipsThem) {
  // The unknown chunk's payload is itself a complete video chunk: the player
  // never sees it, so neither may the tool.
  ChunkWriter inner;
  inner.Add(tags::kBlw, BlwPayload(32, 16));
  ChunkWriter w;
  w.Add(tags::kBlw, BlwPayload(32, 16));
  // inner.bytes() is a chunk with its own header and not just a payload, so a reader that searched
  // for the next known tag instead of stepping over the whole size would find a frame here.
  w.Add("XXXX", inner.bytes());
  w.Add(tags::kBlw, BlwPayload(32, 16));
  const fs::path out = dir_ / "unknown";
  ASSERT_EQ(Run(Movie(w) + " " + out.string() + " --format rgb888 --raw"), 0) << err_;
  // Two files, numbered without a gap: the unknown chunk neither yields a picture nor uses up a
  // number. Descending into it would give a third.
  EXPECT_EQ(Files(out), (std::vector<std::string>{"frame_00000.raw", "frame_00001.raw"}));
}

TEST_F(FramesTool, Pal8TakesAKrnMovieAsPaletteIndices) {
  ChunkWriter w;
  w.Add(tags::kKrnKey, KrnZeroKey());
  w.Add(tags::kKrnKey, KrnZeroKey());
  const std::string movie = Movie(w);
  ASSERT_EQ(Run(movie + " " + (dir_ / "p").string() + " --format pal8 --raw"), 0) << err_;
  ASSERT_EQ(Files(dir_ / "p").size(), 2u);
  // pal8 stores one index per pixel, so 16 x 4 gives 64 bytes, and they are the zeros that the key
  // frame unpacks to. The second frame is read, which also covers a key frame that follows
  // another.
  EXPECT_EQ(ReadBytes(dir_ / "p" / "frame_00001.raw"), std::vector<uint8_t>(16 * 4, 0));
}

// Whether the DXR decoder in this build writes anything for this payload.
bool DxrWritesSomething(const std::vector<uint8_t>& payload, int32_t w, int32_t h) {
  MovieDesc desc{};
  auto ctx = std::make_unique<PlayContext>();
  desc.movieWidth = w;
  desc.movieHeight = h;
  ctx->outputMode = OUTPUT_YUY2_BLIT;
  UseFormat(kRgb565, &desc, ctx.get());
  // The buffer starts as zeros, so a nonzero byte afterwards must come from the decoder. A decoder
  // that wrote only zeros would count as writing nothing, which suits the callers, since they use
  // the answer to expect an all-zero frame.
  std::vector<uint8_t> buffer(static_cast<size_t>(w * h * 2), 0);
  OutputTarget t;
  t.base = buffer.data();
  // The pitch is in bytes. At 2 bytes per pixel with no padding between rows, a width of 32 gives
  // 64, and 16 rows fill the 1024 bytes allocated above.
  t.pitch = w * 2;
  t.width = w;
  t.height = h;
  t.bytesPerPixel = 2;
  DxrDecodeFrame(ctx.get(), payload.data(), static_cast<int32_t>(payload.size()), t);
  return std::count(buffer.begin(), buffer.end(), 0) != static_cast<ptrdiff_t>(buffer.size());
}

TEST_F(FramesTool, Yuy2TakesADxrMovieThroughTheYuy2Path) {
  ChunkWriter w;
  w.Add(tags::kDxr, DxrPayload(32, 16));
  // kQo2 takes a DXR payload just as kDxr does, so the movie has two frames.
  w.Add(tags::kQo2, DxrPayload(32, 16));
  const std::string movie = Movie(w);
  ASSERT_EQ(Run(movie + " " + (dir_ / "y").string() + " --format yuy2 --raw"), 0) << err_;
  ASSERT_EQ(Files(dir_ / "y").size(), 2u);
  const std::vector<uint8_t> frame = ReadBytes(dir_ / "y" / "frame_00000.raw");
  EXPECT_EQ(frame.size(), 32u * 16u * 2u);
  // The pixel check depends on the decoder in the build. When it draws nothing the tool's frame
  // must still be all zeros; when it does draw, only the size is checked.
  if (!DxrWritesSomething(DxrPayload(32, 16), 32, 16)) {
    EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0));
  }
}

TEST_F(FramesTool, WrongFormatsAndArgumentsAreErrors) {
  ChunkWriter feh;
  feh.Add(tags::kFehKey, FehPayload(32, 16));
  ChunkWriter audioOnly;
  audioOnly.Add(tags::kAudioData, std::vector<uint8_t>(16, 0));
  const std::string blw = Movie(BlwMovie(), "blw.bin");
  const std::string fehMovie = Movie(feh, "feh.bin");
  const std::string noVideo = Movie(audioOnly, "audio.bin");
  const std::string out = (dir_ / "out").string();
  struct Case {
    std::string args;
    // Status 2 marks a command line that is wrong in itself: a format name, a missing argument, an
    // option. Status 1 marks a well-formed command that fails on the movie it was given.
    int status;
    const char* message;
  };
  // Errors after the options are checked with --raw, so that a build without libpng
  // reaches them too.
  const Case cases[] = {
      {blw + " " + out + " --format pal8 --raw", 1, "pal8 needs a KRN movie"},
      {fehMovie + " " + out + " --format yuy2 --raw", 1, "yuy2 needs a DXR movie"},
      {blw + " " + out + " --format rgb24", 2, "rgb24"},
      {blw + " --format rgb565", 2, "needs more arguments: MOVIE OUTDIR"},
      {blw + " " + out + " --format rgb565 --fast", 2, "unknown option '--fast'"},
      {(dir_ / "missing.bin").string() + " " + out + " --format rgb565 --raw", 1, "cannot open"},
      {noVideo + " " + out + " --format rgb565 --raw", 1, "no video chunks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run(c.args), c.status);
    // err_ holds the text of the run just made, and the message may stand anywhere in it, so the
    // wording around it can change without breaking the case.
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "frame_00000.png"));
  }
}

TEST_F(FramesTool, SurfaceKeepsTheFirstFrameSize) {
  ChunkWriter w;
  w.Add(tags::kBlw, BlwPayload(32, 16));
  w.Add(tags::kBlw, BlwPayload(64, 64));  // larger: not decoded, the surface stays
  w.Add(tags::kBlw, BlwPayload(16, 16));  // smaller: decoded into the corner
  const std::string movie = Movie(w);
  ASSERT_EQ(Run(movie + " " + (dir_ / "s").string() + " --format rgb565 --raw"), 0) << err_;
  // The run succeeds although a frame does not fit; the mismatch is only mentioned on standard
  // error.
  EXPECT_NE(err_.find("keeps its size"), std::string::npos);
  // Each file has the size of the first frame's surface, 32 x 16 x 2 = 1024 bytes. A 64 x 64
  // surface would give 8192 and a 16 x 16 one 512.
  for (const std::string& f : Files(dir_ / "s")) EXPECT_EQ(ReadBytes(dir_ / "s" / f).size(), 1024u);
}

#ifdef KINEMOR_HAVE_PNG
using test::ReadPng;

TEST_F(FramesTool, PngFramesAreTheSurfaceAsEightBitRgb) {
  const std::string movie = Movie(BlwMovie());
  ASSERT_EQ(Run(movie + " " + (dir_ / "png").string() + " --format rgb555"), 0) << err_;
  ASSERT_EQ(Files(dir_ / "png").size(), 3u);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb = ReadPng(dir_ / "png" / "frame_00002.png", &w, &h);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 16u);
  // The PNG has three bytes per pixel whatever the surface format, so the 2-byte rgb555 surface
  // comes out as 32 x 16 x 3 = 1536 bytes.
  EXPECT_EQ(rgb, std::vector<uint8_t>(32 * 16 * 3, 0));

  // Without --format: rgb888 PNGs.
  ASSERT_EQ(Run(movie + " " + (dir_ / "plain").string()), 0) << err_;
  ASSERT_EQ(Run(movie + " " + (dir_ / "rgb888").string() + " --format rgb888"), 0) << err_;
  EXPECT_EQ(Files(dir_ / "plain"), Files(dir_ / "rgb888"));
  // Comparing the files byte for byte fixes the default format without relying on what the picture
  // shows.
  EXPECT_EQ(test::ReadBytes(dir_ / "plain" / "frame_00002.png"),
            test::ReadBytes(dir_ / "rgb888" / "frame_00002.png"));

  ChunkWriter krn;
  krn.Add(tags::kKrnKey, KrnZeroKey());
  ASSERT_EQ(Run(Movie(krn, "krn.bin") + " " + (dir_ / "k").string() + " --format pal8"), 0);
  rgb = ReadPng(dir_ / "k" / "frame_00000.png", &w, &h);
  EXPECT_EQ(w, 16u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(rgb, std::vector<uint8_t>(16 * 4 * 3, 0));  // palette entry 0 is black

  ChunkWriter dxr;
  dxr.Add(tags::kDxr, DxrPayload(32, 16));
  ASSERT_EQ(Run(Movie(dxr, "dxr.bin") + " " + (dir_ / "d").string() + " --format yuy2"), 0);
  rgb = ReadPng(dir_ / "d" / "frame_00000.png", &w, &h);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 16u);
  // The size test keeps the three index expressions below within the vector. As in the raw yuy2
  // test, the colour is known only when the decoder leaves the surface at zero.
  if (!DxrWritesSomething(DxrPayload(32, 16), 32, 16) && rgb.size() >= 3) {
    // Y 0, U 0, V 0 through BT.601: no red or blue, green 0.344 x 128 + 0.714 x 128.
    EXPECT_EQ(rgb[0], 0);
    // The two terms are about 44.0 and 91.4, together 135.4, which is 135 as a byte. Red and blue
    // come out negative and are clamped to 0.
    EXPECT_EQ(rgb[1], 135);
    EXPECT_EQ(rgb[2], 0);
  }
}
#endif

}  // namespace
}  // namespace kinemor
