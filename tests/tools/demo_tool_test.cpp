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
#include <string>
#include <vector>

#include "tests/audio/audio_test_util.h"
#include "tools/demo_picture.h"
#include "tools/demo_sound.h"

namespace kinemor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct ToolRun {
  int status = -1;
  std::string out, err;
};

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DemoTool : public ::testing::Test {
 protected:
  DemoTool() {
    dir_ = fs::temp_directory_path() /
           ("kinemor_demo_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~DemoTool() override { fs::remove_all(dir_); }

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
  int32_t sound;  // sample frames: 1470 a frame, ADPCM rounded up to 28-frame blocks
  const char* size;
  int32_t sizedFrames;  // frames whose header gives the size
  int32_t audioCodec;
  const char* frameTypes;  // as info --json lists them
};

// One case per codec, each sound coding twice, one with the defaults.
const MovieCase kMovies[] = {
    {"", 60, 88200, "\"width\": 320, \"height\": 240", 1, 10,
     "{\"frameType\": 1, \"codec\": \"KRN\", \"frames\": 1}, "
     "{\"frameType\": 2, \"codec\": \"KRN\", \"frames\": 59}"},
    {"--codec dxr --seconds 1 --audio adpcm --size 200x152", 15, 22064,
     "\"width\": 200, \"height\": 152", 15, 7,
     "{\"frameType\": 4, \"codec\": \"DXR\", \"frames\": 15}"},
    {"--codec blw --seconds 2 --audio ima", 30, 44100, "\"width\": 320, \"height\": 240", 30, 10,
     "{\"frameType\": 3, \"codec\": \"BLW\", \"frames\": 30}"},
    // Motion frames 1 to 29, of which 3, 7, ..., 27 are not kept.
    {"--codec feh --seconds 2 --audio adpcm --size 160x96", 30, 44100,
     "\"width\": 160, \"height\": 96", 30, 7,
     "{\"frameType\": 5, \"codec\": \"FEH\", \"frames\": 1}, "
     "{\"frameType\": 6, \"codec\": \"FEH\", \"frames\": 22}, "
     "{\"frameType\": 7, \"codec\": \"FEH\", \"frames\": 7}"},
};

TEST_F(DemoTool, WritesAnAudioLedMovieThatInfoAndAudioDescribe) {
  for (const MovieCase& c : kMovies) {
    SCOPED_TRACE(c.args);
    const std::string movie = Path("demo.kmv");
    const ToolRun demo = Tool("demo '" + movie + "' " + c.args);
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(demo.err, "");

    const ToolRun info = Tool("info '" + movie + "' --json");
    ASSERT_EQ(info.status, 0) << info.err;
    std::vector<std::string> expected = {
        "\"firstTag\": \"SCHl\"",
        "\"audioLed\": true",
        "\"frames\": " + std::to_string(c.frames) + ",",
        std::string("{") + c.size + ", \"frames\": " + std::to_string(c.sizedFrames) + "}",
        "\"channels\": 2, \"rate\": 22050, \"bits\": 16, \"codec\": " +
            std::to_string(c.audioCodec),
        "\"dataChunks\": " + std::to_string(c.frames) + ",",
        "\"decodedFrames\": " + std::to_string(c.sound) + ",",
        "\"problems\": []",
    };
    expected.push_back(c.frameTypes);
    for (const std::string& e : expected) {
      EXPECT_NE(info.out.find(e), std::string::npos) << e << "\n" << info.out;
    }

    // The sound as the engine decodes it: the whole track, close to the music.
    const ToolRun audio = Tool("audio '" + movie + "' '" + Path("sound.wav") + "'");
    ASSERT_EQ(audio.status, 0) << audio.err;
    const Bytes wav = ReadFile(Path("sound.wav"));
    ASSERT_EQ(wav.size(), 44u + 4u * c.sound);
    const test::Frames decoded =
        test::ToFrames(wav.data() + 44, static_cast<int32_t>(wav.size() - 44));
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
  const size_t pixels = rgb.size() / 3;
  double mean[3] = {}, sum = 0;
  for (size_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < 3; ++k) mean[k] += double(frame[4 * i + 2 - k]) - rgb[3 * i + k];
  }
  Comparison c;
  for (double& m : mean) {
    m /= pixels;
    c.bias = std::max(c.bias, std::abs(m));
  }
  for (size_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < 3; ++k) {
      const double d = double(frame[4 * i + 2 - k]) - rgb[3 * i + k] - mean[k];
      sum += d * d;
    }
  }
  c.psnr = sum < 1e-9 ? 200.0 : 10 * std::log10(255.0 * 255.0 * rgb.size() / sum);
  return c;
}

TEST_F(DemoTool, FramesDecodeToTheAnimation) {
  struct Case {
    const char* codec;
    double floor;  // PSNR in dB; KRN is exact
  };
  const Case cases[] = {{"krn", 200.0}, {"dxr", 30.0}, {"blw", 30.0}, {"feh", 30.0}};
  constexpr int32_t kFrames = 15;
  const tool::DemoPicture picture(320, 240, kFrames);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string movie = Path(std::string(c.codec) + ".kmv");
    ASSERT_EQ(Tool("demo '" + movie + "' --seconds 1 --codec " + c.codec).status, 0);
    const fs::path out = dir_ / c.codec;
    fs::create_directories(out);
    const ToolRun frames =
        Tool("frames '" + movie + "' '" + out.string() + "' --format rgb888 --raw");
    if (frames.err.find("not available") != std::string::npos) {
      GTEST_SKIP() << "kinemor-tool frames is not available yet";
    }
    ASSERT_EQ(frames.status, 0) << frames.err;
    Bytes indices(320 * 240), rgb(3 * 320 * 240);
    for (int32_t f = 0; f < kFrames; ++f) {
      picture.Render(f, indices.data());
      picture.ToRgb(indices.data(), rgb.data());
      char name[32];
      std::snprintf(name, sizeof name, "frame_%05d.raw", f);
      const Bytes frame = ReadFile(out / name);
      ASSERT_EQ(frame.size(), 4u * 320 * 240) << name;
      const Comparison m = Compare(frame, rgb);
      EXPECT_GE(m.psnr, c.floor) << name;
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
      {"", "no output file given"},
      {"a.kmv b.kmv", "one output file at a time"},
      {"m.kmv --codec mpeg", "--codec takes krn, blw, dxr or feh"},
      {"m.kmv --codec", "--codec takes"},
      {"m.kmv --seconds 0", "--seconds takes a whole number from 1 to 60"},
      {"m.kmv --seconds 2.5", "--seconds takes"},
      {"m.kmv --audio pcm", "--audio takes ima or adpcm"},
      {"m.kmv --size 320", "--size takes WxH, from 64x48 to 640x480"},
      {"m.kmv --size 32x32", "--size takes WxH"},
      {"m.kmv --size 642x480", "--size takes WxH"},
      {"m.kmv --size 322x240", "KRN pictures need a width and height that are multiples of 4"},
      {"m.kmv --codec feh --size 328x240",
       "FEH pictures need a width and height that are multiples of 16"},
      {"m.kmv --verbose", "unknown option --verbose"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Tool(std::string("demo ") + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_FALSE(fs::exists("m.kmv"));
  }
}

}  // namespace
}  // namespace kinemor
