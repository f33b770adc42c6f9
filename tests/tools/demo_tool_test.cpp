// kinemor-tool demo, run as the built binary: the movies it writes, as info,
// audio and frames see them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/memory/memory_display.h"
#include "tests/audio/audio_test_util.h"
#include "tools/demo_picture.h"
#include "tools/demo_sound.h"

namespace kinemor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The status is the exit code, or -1 when the shell did not exit normally, which equals none of
// the codes the tests expect.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty vector and no error, so the tests check the size
// before they index into the bytes.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DemoTool : public ::testing::Test {
 protected:
  // The process id and the test's name together keep tests that run at the same time in separate
  // processes apart. Leftovers under that name are removed first, which matters to the format test
  // below: it reuses a movie it finds in the folder.
  DemoTool() {
    dir_ = fs::temp_directory_path() /
           ("kinemor_demo_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~DemoTool() override { fs::remove_all(dir_); }

  // Arguments go into the shell command as they are, so callers put single quotes around their
  // paths. Output and errors land in the files out and err of the test's folder, which the next
  // run overwrites, so tests must not use these two names.
  ToolRun Tool(const std::string& args) {
    ToolRun r;
    const std::string cmd = std::string("'") + KINEMOR_TOOL_PATH + "' " + args + " >'" +
                            (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
    const int s = std::system(cmd.c_str());
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    const Bytes out = ReadFile(dir_ / "out"), err = ReadFile(dir_ / "err");
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

struct MovieCase {
  const char* args;  // after "demo MOVIE"
  int32_t frames;
  // With 15 frames, 15 * 1470 = 22050 is 787.5 blocks, so ADPCM gives 788 * 28 = 22064. With 30
  // frames, 44100 is exactly 1575 blocks and stays as it is.
  int32_t sound;  // sample frames: 1470 a frame, ADPCM rounded up to 28-frame blocks
  int32_t width, height;
  int32_t sizedFrames;  // frames whose header gives the size
  int32_t audioCodec;
  const char* frameTypes;  // as info --json lists them
};

// One case per codec, each sound coding twice, one with the defaults.
const MovieCase kMovies[] = {
    {"", 60, 88200, 320, 240, 1, 10,
     R"([{"frameType": 1, "codec": "KRN", "frames": 1},
         {"frameType": 2, "codec": "KRN", "frames": 59}])"},
    {"--codec dxr --seconds 1 --audio adpcm --size 200x152", 15, 22064, 200, 152, 15, 7,
     R"([{"frameType": 4, "codec": "DXR", "frames": 15}])"},
    {"--codec blw --seconds 2 --audio ima", 30, 44100, 320, 240, 30, 10,
     R"([{"frameType": 3, "codec": "BLW", "frames": 30}])"},
    // Motion frames 1 to 29, of which 3, 7, ..., 27 are not kept.
    {"--codec feh --seconds 2 --audio adpcm --size 160x96", 30, 44100, 160, 96, 30, 7,
     R"([{"frameType": 5, "codec": "FEH", "frames": 1},
         {"frameType": 6, "codec": "FEH", "frames": 22},
         {"frameType": 7, "codec": "FEH", "frames": 7}])"},
};

TEST_F(DemoTool, WritesAnAudioLedMovieThatInfoAndAudioDescribe) {
  using Json = nlohmann::json;
  for (const MovieCase& c : kMovies) {
    SCOPED_TRACE(c.args);
    const std::string movie = Path("demo.kmv");
    const ToolRun demo = Tool("demo '" + movie + "' " + c.args);
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(demo.err, "");

    const ToolRun info = Tool("info '" + movie + "' --json");
    ASSERT_EQ(info.status, 0) << info.err;
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the next check reports together with the text.
    const Json j = Json::parse(info.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << info.out;
    EXPECT_EQ(j["firstTag"], "SCHl");
    EXPECT_EQ(j["audioLed"], true);
    EXPECT_EQ(j["video"]["frames"], c.frames);
    EXPECT_EQ(j["video"]["frameTypes"], Json::parse(c.frameTypes));
    // The array has a single entry, so a movie whose headers disagree about the size fails here.
    EXPECT_EQ(j["video"]["sizes"],
              Json::array({{{"width", c.width}, {"height", c.height}, {"frames", c.sizedFrames}}}));
    ASSERT_EQ(j["audio"]["headers"].size(), 1u);
    const Json& h = j["audio"]["headers"][0];
    EXPECT_EQ(h["channels"], 2);
    EXPECT_EQ(h["rate"], 22050);
    EXPECT_EQ(h["bits"], 16);
    EXPECT_EQ(h["codec"], c.audioCodec);
    EXPECT_EQ(j["audio"]["dataChunks"], c.frames);
    EXPECT_EQ(j["audio"]["decodedFrames"], c.sound);
    EXPECT_EQ(j["problems"], Json::array());

    // The sound as the engine decodes it: the whole track, close to the music.
    const ToolRun audio = Tool("audio '" + movie + "' '" + Path("sound.wav") + "'");
    ASSERT_EQ(audio.status, 0) << audio.err;
    const Bytes wav = ReadFile(Path("sound.wav"));
    // A 44-byte header, then 4 bytes a sample frame for two 16-bit channels: 22064 sample frames
    // make 88300 bytes.
    ASSERT_EQ(wav.size(), 44u + 4u * c.sound);
    const test::Frames decoded =
        test::ToFrames(wav.data() + 44, static_cast<int32_t>(wav.size() - 44));
    // The music is generated to the decoded length, rounded up for ADPCM, so both tracks have
    // equally many samples to compare. It is interleaved left, right.
    const std::vector<int16_t> music = tool::DemoSoundTrack(22050, c.sound);
    test::Frames original;
    for (int32_t i = 0; i < c.sound; ++i) {
      original.left.push_back(music[2 * i]);
      original.right.push_back(music[2 * i + 1]);
    }
    EXPECT_GT(test::SnrDb(original, decoded), 30.0);
  }
}

struct Comparison {
  double psnr = 0;  // dB, 200 when equal
  double bias = 0;  // the largest mean difference of a channel
};

// A decoded rgb888 frame file (4 bytes a pixel: b, g, r, 0) against r, g, b
// bytes. The PSNR is taken after each channel's mean difference is taken
// out, since the codecs' RGB output may sit a few levels off as a whole (DXR
// is 15 levels darker through the RGB tables than through YUY2).
Comparison Compare(const Bytes& frame, const Bytes& rgb) {
  // The pixel count comes from rgb, so the frame must hold 4 bytes for every 3 of rgb; the test
  // checks the file's size before it calls this.
  const size_t pixels = rgb.size() / 3;
  double mean[3] = {}, sum = 0;
  for (size_t i = 0; i < pixels; ++i) {
    // The index 2 - k turns the byte order round: k = 0 (red) reads byte 2 of the pixel, k = 2
    // (blue) byte 0.
    for (int k = 0; k < 3; ++k) mean[k] += double(frame[4 * i + 2 - k]) - rgb[3 * i + k];
  }
  Comparison c;
  for (double& m : mean) {
    m /= pixels;
    c.bias = std::max(c.bias, std::abs(m));
  }
  for (size_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < 3; ++k) {
      // A frame 5 levels darker throughout leaves d at 0 everywhere: the PSNR is 200, and the bias
      // of 5 alone tells of the shift.
      const double d = double(frame[4 * i + 2 - k]) - rgb[3 * i + k] - mean[k];
      sum += d * d;
    }
  }
  // The mean squared error is sum / rgb.size(), over the three channels together. Sums below 1e-9
  // count as equal, which avoids a division by zero and absorbs rounding left by the means.
  c.psnr = sum < 1e-9 ? 200.0 : 10 * std::log10(255.0 * 255.0 * rgb.size() / sum);
  return c;
}

// A raw frame of the tool in one format as 32-bit 0x00RRGGBB pixels.
Bytes AsRgb888(const Bytes& raw, const std::string& format) {
  if (format == "rgb888") return raw;
  const size_t pixels = raw.size() / 2;
  Bytes out(4 * pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t v = raw[2 * i] | raw[2 * i + 1] << 8;
    uint8_t rgb[3];
    if (format == "yuy2") {
      // Two neighbouring pixels share one U and one V, stored as Y0 U Y1 V. Pixels 4 and 5 take
      // their Y from bytes 8 and 10, and both use U at byte 9 and V at byte 11. The pixel count
      // must therefore be even.
      const size_t pair = i & ~size_t{1};
      const uint8_t y = raw[2 * i], u = raw[2 * pair + 1], vv = raw[2 * pair + 3];
      YuvToRgb(y, u, vv, rgb);
    } else {
      const bool is565 = format == "rgb565";
      const uint32_t r = is565 ? v >> 11 : (v >> 10) & 31;
      const uint32_t g = is565 ? (v >> 5) & 63 : (v >> 5) & 31;
      const uint32_t b = v & 31;
      // Repeating the top bits in the empty low ones covers the full range: 31 becomes 248 | 7 =
      // 255, 16 becomes 128 | 4 = 132, and 0 stays 0. A plain shift would stop at 248 and add an
      // error of its own.
      rgb[0] = static_cast<uint8_t>(r << 3 | r >> 2);
      rgb[1] = static_cast<uint8_t>(is565 ? (g << 2 | g >> 4) : (g << 3 | g >> 2));
      rgb[2] = static_cast<uint8_t>(b << 3 | b >> 2);
    }
    out[4 * i] = rgb[2];
    out[4 * i + 1] = rgb[1];
    out[4 * i + 2] = rgb[0];
  }
  return out;
}

TEST_F(DemoTool, FramesDecodeToTheAnimationInEveryFormat) {
  struct Case {
    const char* codec;
    const char* format;
    double floor;  // PSNR in dB; 200: exact
  };
  // 16-bit formats add their own rounding to the coding loss.
  const Case cases[] = {
      {"krn", "rgb888", 200.0}, {"krn", "rgb565", 35.0}, {"krn", "rgb555", 33.0},
      {"dxr", "rgb888", 30.0},  {"dxr", "rgb565", 28.0}, {"dxr", "rgb555", 28.0},
      {"dxr", "yuy2", 30.0},    {"blw", "rgb888", 30.0}, {"blw", "rgb565", 28.0},
      {"blw", "rgb555", 28.0},  {"feh", "rgb888", 30.0}, {"feh", "rgb565", 28.0},
      {"feh", "rgb555", 28.0},
  };
  // One second at 15 frames a second. The picture needs the movie's size and frame count, here the
  // tool's default of 320 x 240, for Render(f) to give the frame that was encoded.
  constexpr int32_t kFrames = 15;
  const tool::DemoPicture picture(320, 240, kFrames);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.format);
    const std::string movie = Path(std::string(c.codec) + ".kmv");
    // The first format of a codec makes the movie, and the codec's other formats reuse it.
    if (!fs::exists(movie)) {
      ASSERT_EQ(Tool("demo '" + movie + "' --seconds 1 --codec " + c.codec).status, 0);
    }
    const fs::path out = dir_ / (std::string(c.codec) + "_" + c.format);
    fs::create_directories(out);
    const ToolRun frames = Tool("frames '" + movie + "' '" + out.string() + "' --format " +
                                c.format + " --raw");
    ASSERT_EQ(frames.status, 0) << frames.err;
    const size_t bytesPerPixel = std::string(c.format) == "rgb888" ? 4 : 2;
    Bytes indices(320 * 240), rgb(3 * 320 * 240);
    for (int32_t f = 0; f < kFrames; ++f) {
      picture.Render(f, indices.data());
      picture.ToRgb(indices.data(), rgb.data());
      char name[32];
      std::snprintf(name, sizeof name, "frame_%05d.raw", f);
      const Bytes frame = ReadFile(out / name);
      // A missing frame file reads as empty and stops the test here, before Compare would index
      // past its end.
      ASSERT_EQ(frame.size(), bytesPerPixel * 320 * 240) << name;
      const Comparison m = Compare(AsRgb888(frame, c.format), rgb);
      EXPECT_GE(m.psnr, c.floor) << name;
      // KRN as rgb888 must match without any shift. The other cases may be off by 16 levels, which
      // leaves room for the 15 of DXR.
      EXPECT_LE(m.bias, c.floor == 200.0 ? 0.0 : 16.0) << name;
    }
  }
}

TEST_F(DemoTool, RefusesBadOptions) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"", "needs OUT"},
      {"a.kmv b.kmv", "one argument too many: 'b.kmv'"},
      {"m.kmv --codec mpeg", "--codec takes krn, blw, dxr or feh"},
      {"m.kmv --codec", "--codec needs a value (C)"},
      {"m.kmv --seconds 0", "--seconds takes a whole number from 1 to 60"},
      {"m.kmv --seconds 2.5", "--seconds takes"},
      {"m.kmv --audio pcm", "--audio takes ima or adpcm"},
      {"m.kmv --size 320", "--size takes WxH, from 64x48 to 640x480"},
      {"m.kmv --size 32x32", "--size takes WxH"},
      {"m.kmv --size 642x480", "--size takes WxH"},
      {"m.kmv --size 322x240", "KRN pictures need a width and height that are multiples of 4"},
      {"m.kmv --codec feh --size 328x240",
       "FEH pictures need a width and height that are multiples of 16"},
      {"m.kmv --verbose", "unknown option '--verbose'"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Tool(std::string("demo ") + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    // The cases name the movie without a folder and Tool does not change directory, so a movie
    // written by mistake would appear in the test's own working directory.
    EXPECT_FALSE(fs::exists("m.kmv"));
  }
}

}  // namespace
}  // namespace kinemor
