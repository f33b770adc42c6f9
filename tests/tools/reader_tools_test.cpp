// kinemor-tool info, frames, audio and video on the player's reading path (MovieReader),
// run as the built binary: Y4M read back, the player's sound rules, odd YUY2 widths,
// inputs that never end or block.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/chunk_writer.h"
#include "kinemor/reader.h"
#include "tests/support/frame_payloads.h"
#include "tests/support/png_read.h"
#include "tests/support/tool_runner.h"
#include "tools/y4m_writer.h"


namespace kinemor {
namespace {

using test::ReadBytes;
using test::ToolRun;

class ReaderTools : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  ToolRun Tool(const std::string& args) { return test::RunTool(args, dir_.path()); }
  std::string Demo(const std::string& codec, const std::string& size = "64x48") {
    const std::string path = Path(codec + "_" + size + ".kmv");
    const ToolRun r = Tool("demo '" + path + "' --seconds 1 --codec " + codec + " --size " + size);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
  }
  std::string Save(const ChunkWriter& w, const std::string& name) {
    EXPECT_TRUE(w.Save(Path(name)));
    return Path(name);
  }
  test::ScratchDir dir_{"kinemor_reader_tools"};
};

// ---- a small Y4M parser ------------------------------------------------------------------

struct Y4m {
  int32_t width = 0, height = 0;
  std::string rate, chroma;
  std::vector<std::vector<uint8_t>> frames;  // Y, then Cb, then Cr
  bool ok = false;
};

Y4m ParseY4m(const std::vector<uint8_t>& bytes) {
  Y4m y;
  const auto* end = bytes.data() + bytes.size();
  const uint8_t* p = bytes.data();
  const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(p, '\n', bytes.size()));
  if (nl == nullptr) return y;
  std::istringstream header(std::string(p, nl));
  std::string word;
  header >> word;
  if (word != "YUV4MPEG2") return y;
  while (header >> word) {
    if (word[0] == 'W') y.width = std::stoi(word.substr(1));
    if (word[0] == 'H') y.height = std::stoi(word.substr(1));
    if (word[0] == 'F') y.rate = word.substr(1);
    if (word[0] == 'C') y.chroma = word.substr(1);
  }
  const bool sub = y.chroma.rfind("420", 0) == 0;
  const size_t cw = sub ? (y.width + 1) / 2 : y.width, ch = sub ? (y.height + 1) / 2 : y.height;
  const size_t frameBytes = static_cast<size_t>(y.width) * y.height + 2 * cw * ch;
  p = nl + 1;
  while (p < end) {
    if (end - p < 6 || std::memcmp(p, "FRAME\n", 6) != 0) return y;
    p += 6;
    if (static_cast<size_t>(end - p) < frameBytes) return y;
    y.frames.emplace_back(p, p + frameBytes);
    p += frameBytes;
  }
  y.ok = true;
  return y;
}

TEST_F(ReaderTools, VideoWritesTheReadersPicturesAsY4m) {
  const std::string movie = Demo("dxr", "101x71");  // odd sides: rounded-up chroma planes
  std::unique_ptr<MovieReader> reader;
  ASSERT_EQ(MovieReader::OpenFile(movie.c_str(), &reader), ReaderStatus::kOk);
  const int32_t w = 101, h = 71;
  std::vector<std::vector<uint8_t>> pictures;
  {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    Surface s{px.data(), w * 4, w, h, SurfaceFormat::kRgba32};
    Frame f;
    while (reader->NextFrame(s, &f) == ReaderStatus::kOk) pictures.push_back(px);
  }
  ASSERT_EQ(pictures.size(), 15u);

  for (const char* chroma : {"420", "444"}) {
    SCOPED_TRACE(chroma);
    const std::string out = Path(std::string("out") + chroma + ".y4m");
    const ToolRun r = Tool("video '" + movie + "' '" + out + "' --chroma=" + chroma);
    ASSERT_EQ(r.status, 0) << r.err;
    const Y4m y = ParseY4m(ReadBytes(out));
    ASSERT_TRUE(y.ok);
    EXPECT_EQ(y.width, w);
    EXPECT_EQ(y.height, h);
    EXPECT_EQ(y.rate, "15:1");
    EXPECT_EQ(y.chroma, std::string(chroma) == "420" ? "420jpeg" : "444");
    ASSERT_EQ(y.frames.size(), pictures.size());
    for (size_t f = 0; f < pictures.size(); ++f) {
      const uint8_t* rgba = pictures[f].data();
      for (int32_t i = 0; i < w * h; ++i) {
        const uint8_t* p = rgba + 4 * i;  // blue, green, red, alpha
        ASSERT_EQ(y.frames[f][i], tool::LumaOf(p[2], p[1], p[0])) << "frame " << f << " " << i;
      }
      if (std::string(chroma) == "444") {
        const uint8_t* p = rgba + 4 * (w * h - 1);  // the last pixel's own Cb and Cr
        EXPECT_EQ(y.frames[f][2 * w * h - 1], tool::CbOf(p[2], p[1], p[0]));
        EXPECT_EQ(y.frames[f][3 * w * h - 1], tool::CrOf(p[2], p[1], p[0]));
      }
    }
  }
  // Standard output carries the same stream.
  const ToolRun piped = Tool("video '" + movie + "' - --chroma 444");
  EXPECT_EQ(piped.status, 0) << piped.err;
  const std::vector<uint8_t> file = ReadBytes(Path("out444.y4m"));
  EXPECT_TRUE(piped.out == std::string(file.begin(), file.end()));
}

TEST_F(ReaderTools, AudioToStandardOutputIsTheWavFile) {
  const std::string movie = Demo("krn");
  ASSERT_EQ(Tool("audio '" + movie + "' '" + Path("a.wav") + "'").status, 0);
  const ToolRun r = Tool("audio '" + movie + "' -");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> wav = ReadBytes(Path("a.wav"));
  EXPECT_EQ(wav.size(), 44u + 22050u * 4);
  EXPECT_TRUE(r.out == std::string(wav.begin(), wav.end()));
}

// An audio-led stream with two video chunks in a row after the priming: the player takes
// no sound from there, and neither does audio; info says how much it drops.
TEST_F(ReaderTools, AudioStopsWhereThePlayerStopsTakingSound) {
  ChunkWriter w;
  w.Add(tags::kFixedAudioHeader, std::vector<uint8_t>(4, 0));
  for (int i = 0; i < 30; ++i) {
    w.Add(tags::kAudioData, std::vector<uint8_t>(100, 0x11));
    w.Add(tags::kBlw, test::BlwPayload(16, 16));
  }
  w.Add(tags::kBlw, test::BlwPayload(16, 16));
  w.Add(tags::kBlw, test::BlwPayload(16, 16));
  for (int i = 0; i < 5; ++i) {
    w.Add(tags::kAudioData, std::vector<uint8_t>(100, 0x11));
    w.Add(tags::kBlw, test::BlwPayload(16, 16));
  }
  w.Add(tags::kEnd, {});
  const std::string movie = Save(w, "pairs.kmv");
  ASSERT_EQ(Tool("audio '" + movie + "' '" + Path("s.wav") + "'").status, 0);
  EXPECT_EQ(ReadBytes(Path("s.wav")).size(), 44u + 30u * 100 * 4);
  const ToolRun info = Tool("info '" + movie + "' --strict");
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.out.find("the player takes 3000 of the 3500 sound frames"), std::string::npos)
      << info.out;
}

TEST_F(ReaderTools, InfoReportsSizesTheDecodersRefuse) {
  struct Case {
    int32_t width;
    const char* problem;
  };
  for (const Case& c : {Case{0x9000, "picture size -28672x16 is not decoded"},
                        Case{-1, "picture size -1x16 is not decoded"},
                        Case{4097, "picture size 4097x16 is not decoded"}}) {
    SCOPED_TRACE(c.width);
    ChunkWriter w;
    w.Add(tags::kBlw, test::BlwPayload(c.width, 16));
    w.Add(tags::kBlw, test::BlwPayload(16, 16));
    w.Add(tags::kEnd, {});
    const std::string movie = Save(w, "sizes.kmv");
    const ToolRun r = Tool("info '" + movie + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.problem), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("problems: none"), std::string::npos);
    EXPECT_NE(r.out.find("picture size 16x16: 1 frames"), std::string::npos) << r.out;
    EXPECT_EQ(Tool("info '" + movie + "' --strict").status, 1);
  }
  const ToolRun clean = Tool("info '" + Demo("blw") + "' --strict --json");
  EXPECT_EQ(clean.status, 0) << clean.out;
  const nlohmann::json j = nlohmann::json::parse(clean.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << clean.out;
  EXPECT_EQ(j["player"]["frames"], 15);
  EXPECT_NEAR(j["player"]["framesPerSecond"].get<double>(), 15.0, 1e-9);
  EXPECT_NEAR(j["player"]["durationSeconds"].get<double>(), 1.0, 1e-9);
}

TEST_F(ReaderTools, EndlessAndBlockingInputsAreRefusedAtOnce) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> commands = {
      "info '" + fifo + "'",
      "info /dev/zero",
      "frames /dev/zero '" + Path("o") + "' --format rgb565 --raw",  // --raw: also without libpng
      "audio '" + fifo + "' '" + Path("o.wav") + "'",
      "video /dev/zero '" + Path("o.y4m") + "'",
  };
  for (const std::string& args : commands) {
    SCOPED_TRACE(args);
    // timeout: a tool that blocks or reads for ever fails the test instead of hanging it.
    const ToolRun r = test::RunTool(args, dir_.path(), /*timeoutSeconds=*/20);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  }
}

#ifdef KINEMOR_HAVE_PNG
using test::ReadPng;

// YUY2 stores pixel pairs: an odd width's last pixel has a pair of its own, which every
// YUY2 path must hold (a row of width x 2 bytes cut it in half, and the PNG conversion read
// past the buffer).
TEST_F(ReaderTools, OddYuy2WidthsKeepTheirLastPixel) {
  const std::string movie = Demo("dxr", "101x71");
  ASSERT_EQ(Tool("frames '" + movie + "' '" + Path("y") + "' --format yuy2").status, 0);
  ASSERT_EQ(Tool("frames '" + movie + "' '" + Path("r") + "' --format rgb888").status, 0);
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> yuy2 = ReadPng(Path("y/frame_00014.png"), &w, &h);
  EXPECT_EQ(w, 101u);
  EXPECT_EQ(h, 71u);
  const std::vector<uint8_t> rgb = ReadPng(Path("r/frame_00014.png"), &w, &h);
  ASSERT_EQ(yuy2.size(), rgb.size());
  // The last column through YUY2 is near the RGB decoder's, as every other column is.
  int32_t worst = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (int c = 0; c < 3; ++c) {
      const size_t i = (static_cast<size_t>(y) * w + w - 1) * 3 + c;
      worst = std::max(worst, std::abs(yuy2[i] - rgb[i]));
    }
  }
  EXPECT_LE(worst, 40);

  // A first picture of 1 x 2048 (one pixel in a pair of its own on every row).
  ChunkWriter tall;
  tall.Add(tags::kDxr, test::DxrPayload(1, 2048));
  tall.Add(tags::kDxr, test::DxrPayload(3, 5));
  tall.Add(tags::kEnd, {});
  const std::string t = Save(tall, "tall.kmv");
  const ToolRun r = Tool("frames '" + t + "' '" + Path("t") + "' --format yuy2");
  ASSERT_EQ(r.status, 0) << r.err;
  ReadPng(Path("t/frame_00001.png"), &w, &h);
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 2048u);
  ASSERT_EQ(Tool("frames '" + t + "' '" + Path("traw") + "' --format yuy2 --raw").status, 0);
  EXPECT_EQ(ReadBytes(Path("traw/frame_00000.raw")).size(), 4u * 2048);
}
#endif

}  // namespace
}  // namespace kinemor
