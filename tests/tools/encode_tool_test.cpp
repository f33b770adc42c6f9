// kinemor-tool encode, run as the built binary: movies made from generated
// pictures and sounds come back through frames and audio, --like keeps a
// movie's layout, and every input problem fails cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/blw/blw_encoder.h"
#include "engine/chunk_writer.h"
#include "tests/support/tool_runner.h"
#include "tools/audio_encoder.h"
#include "tools/png_writer.h"
#include "tools/wav_reader.h"

namespace kinemor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::ToolRun;

// Both sides are multiples of 16, so one set of pictures suits every codec, including FEH, which
// takes no other sizes.
constexpr int32_t kWidth = 64, kHeight = 48, kFrames = 6;

// Picture f of a short sequence: a soft diagonal ramp and a disc moving two
// pixels a frame, every channel on a grid of 51 so that the whole sequence
// keeps to 216 colours (KRN shows it exactly).
Bytes Picture(int32_t f, int32_t width = kWidth, int32_t height = kHeight) {
  Bytes rgb(3 * static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The disc has a radius of 10 and its centre starts at (20, 24). By frame 5 the centre is at
      // x = 30, so the disc stays inside the 64 x 48 picture throughout.
      const double dx = x - (20 + 2 * f), dy = y - 24;
      const bool disc = dx * dx + dy * dy < 100;
      // The integer division gives steps 0 to 4, so the ramps take the levels 0 to 204: x = 63 of
      // 64 gives 315 / 64 = 4, and 4 * 51 = 204. The disc's 255 adds a sixth level, and 6 * 6 * 6
      // = 216 bounds the colours.
      const int32_t level[3] = {disc ? 255 : (x * 5 / width) * 51,
                                disc ? 204 : (y * 5 / height) * 51,
                                disc ? 51 : ((x + y) * 5 / (width + height)) * 51};
      for (int c = 0; c < 3; ++c) rgb[3 * (static_cast<size_t>(y) * width + x) + c] = level[c];
    }
  }
  return rgb;
}

// A WAV file of a 440 Hz tone (a 660 Hz one on the right) as the format stores it.
Bytes Wav(int32_t rate, int32_t channels, int32_t bits, int32_t frames) {
  const int32_t bytesPerSample = bits / 8;
  const uint32_t data = static_cast<uint32_t>(frames * channels * bytesPerSample);
  Bytes w;
  // Writes the low n bytes of v, lowest first, which is the byte order of WAV files.
  auto put = [&w](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&put](const char* t) {
    for (int i = 0; i < 4; ++i) put(static_cast<uint8_t>(t[i]), 1);
  };
  tag("RIFF");
  // The RIFF size leaves out its own tag and size field: the 44-byte header less 8 is 36, plus the
  // samples.
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  // Format 1 is plain PCM. The fields sit at fixed offsets, with the channel count at byte 22 and
  // the bits per sample at byte 34; InputProblemsFailNamingTheFile patches these two bytes, so the
  // header's layout must not change without it.
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * bytesPerSample, 4);
  put(channels * bytesPerSample, 2);
  put(bits, 2);
  tag("data");
  put(data, 4);
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < channels; ++c) {
      const double v = 0.5 * std::sin(2 * 3.14159265358979 * (c == 0 ? 440 : 660) * i / rate);
      if (bits == 8) {
        // 8-bit WAV samples are unsigned with silence at 128, while 16-bit ones are signed with
        // silence at 0.
        put(static_cast<uint32_t>(std::lround(128 + 127 * v)), 1);
      } else {
        // The cast through int32_t keeps the two's complement bits of negative samples, so the low
        // two bytes come out right: -2 is stored as FE FF.
        put(static_cast<uint32_t>(static_cast<int32_t>(std::lround(32767 * v))), 2);
      }
    }
  }
  return w;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Both inputs must have the same size, which callers check first. Equal pictures give 99, and a
// floor of 99 does demand equality at this size: one byte of the 9216 in a 64 x 48 picture off by
// one level already gives about 88.
double Psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  const double mse = sum / a.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The RGB bytes of a raw 32-bit 8-8-8 frame (blue, green, red, unused in memory).
Bytes RawToRgb(const Bytes& raw) {
  Bytes rgb(raw.size() / 4 * 3);
  for (size_t i = 0; i < raw.size() / 4; ++i) {
    // The index 2 - c reverses blue, green, red into red, green, blue and passes over the fourth
    // byte.
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = raw[4 * i + 2 - c];
  }
  return rgb;
}

class EncodeTool : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_ / name; }
  // The quotes keep a path with spaces together as one argument. Names that go into a command line
  // need this form; Path is for direct file access.
  std::string Quoted(const std::string& name) const { return "'" + Path(name).string() + "'"; }
  ToolRun Tool(const std::string& args) { return test::RunTool(args, dir_.path()); }

  // frames/frame_00000.png ... of the sequence.
  void WriteFrames(int32_t count = kFrames) {
    fs::create_directories(Path("frames"));
    for (int32_t f = 0; f < count; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "frames/frame_%05d.png", f);
      std::string error;
      // A failed ASSERT leaves this helper but not the test that called it; the test goes on with
      // the frames written so far and the failure is recorded.
      ASSERT_TRUE(
          tool::WritePngRgb(Path(name).string(), kWidth, kHeight, Picture(f).data(), &error))
          << error;
    }
  }

  // The files of the scratch folder at its top level, tool output excluded.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string n = e.path().filename().string();
      // Comparing at position 0 makes this a test for the prefix tool_std. Those files come and go
      // with tool runs and would upset a comparison of listings from before and after one.
      if (n.rfind("tool_std", 0) != 0) names.push_back(n);
    }
    // A directory is read in no defined order, so two listings can be compared only once they are
    // sorted.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The tag and kind columns of info --chunks.
  std::vector<std::string> ChunkKinds(const std::string& movie) {
    const ToolRun r = Tool("info " + Quoted(movie) + " --chunks");
    // An EXPECT, since gtest's ASSERT macros need a function that returns void. After a failed run
    // the list is likely empty, which the caller has to guard against.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> kinds;
    std::istringstream lines(r.out);
    std::string line;
    bool table = false;
    while (std::getline(lines, line)) {
      // Rows count only after the heading line that starts with "offset"; the summary text before
      // it is passed over.
      if (line.rfind("offset", 0) == 0) {
        table = true;
        continue;
      }
      if (!table || line.empty()) continue;
      std::istringstream fields(line);
      std::string offset, tag, size, kind;
      // Offset and size are read but dropped, so two movies compare equal when their chunks have
      // the same tags and kinds in the same order, whatever their sizes.
      if (fields >> offset >> tag >> size >> kind) kinds.push_back(tag + " " + kind);
    }
    return kinds;
  }

  test::ScratchDir dir_{"kinemor_encode"};
};

// Pictures go in as PNG files: without libpng the tool reads none (Y4M still works).
#ifdef KINEMOR_HAVE_PNG
#define SKIP_WITHOUT_PNG() static_cast<void>(0)
#else
// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body, ahead of any step that needs PNG files.
#define SKIP_WITHOUT_PNG() GTEST_SKIP() << "built without libpng"
#endif

TEST_F(EncodeTool, EveryCodecAndSoundCodingComesBack) {
  SKIP_WITHOUT_PNG();
  struct Case {
    const char* codec;
    const char* audioCodec;
    int32_t channels, bits;
    double floor;  // dB against the source pictures
    bool exactSound;
  } cases[] = {
      {"krn", "pcm", 2, 16, 99, true},  // 216 colours: the palette holds them all
      {"blw", "adpcm", 1, 16, 25.5, false}, {"dxr", "ima", 2, 8, 22, false},
      {"feh", "ima", 1, 8, 27, false},      {"krn", "adpcm", 2, 8, 99, false},
      {"blw", "pcm", 1, 8, 25.5, true},
  };
  WriteFrames();
  // At 15 frames a second, six frames last 6 * 22050 / 15 = 8820 sample frames, so sound and
  // pictures have the same length.
  const int32_t rate = 22050, soundFrames = kFrames * rate / 15;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.audioCodec + " " + std::to_string(c.channels) +
                 "x" + std::to_string(c.bits));
    WriteFile(Path("in.wav"), Wav(rate, c.channels, c.bits, soundFrames));
    // The picture folder is emptied for each case, or frames left by the previous codec could
    // stand in for ones the tool failed to write.
    fs::remove_all(Path("out"));
    ToolRun r = Tool("encode " + Quoted("m.kmv") + " --codec " + c.codec + " " +
                     Quoted("frames/frame_%05d.png") + " --audio " + Quoted("in.wav") +
                     " --audio-codec " + c.audioCodec);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Tool("frames " + Quoted("m.kmv") + " " + Quoted("out") + " --format rgb888 --raw");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int32_t f = 0; f < kFrames; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "out/frame_%05d.raw", f);
      const Bytes rgb = RawToRgb(test::ReadBytes(Path(name)));
      ASSERT_EQ(rgb.size(), 3u * kWidth * kHeight) << name;
      EXPECT_GE(Psnr(rgb, Picture(f)), c.floor) << name;
    }
    // The sound, as the player decodes it, against the WAV as it was read.
    r = Tool("audio " + Quoted("m.kmv") + " " + Quoted("back.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    tool::WavSound in, back;
    std::string error;
    ASSERT_TRUE(tool::ReadWav(Path("in.wav").string(), &in, &error)) << error;
    ASSERT_TRUE(tool::ReadWav(Path("back.wav").string(), &back, &error)) << error;
    EXPECT_EQ(back.rate, rate);
    // The decoded track may be longer than the input but not shorter. The loop below covers the
    // input's length and ignores a surplus at the end.
    ASSERT_GE(back.frames(), in.frames());
    double signal = 0, noise = 0;
    int64_t differ = 0;
    for (int64_t i = 0; i < in.frames(); ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        // A mono input is compared with both output channels, as the decoded file is read as
        // stereo in either case.
        const int32_t want = in.samples[i * in.channels + (in.channels == 1 ? 0 : ch)];
        const int32_t got = back.samples[i * 2 + ch];
        signal += static_cast<double>(want) * want;
        noise += static_cast<double>(got - want) * (got - want);
        differ += got != want;
      }
    }
    if (c.exactSound) {
      EXPECT_EQ(differ, 0);
    } else {
      // Noise may have at most a hundredth of the signal's power. Raising it to at least 1 avoids
      // a division by zero when the sound comes back exactly.
      EXPECT_GE(10 * std::log10(signal / std::max(noise, 1.0)), 20.0);
    }
  }
}

TEST_F(EncodeTool, Y4mInputAndScaling) {
  // A 4:4:4 full-range Y4M stream of two grey-level frames, read from
  // standard input and scaled to 32x24.
  std::string y4m = "YUV4MPEG2 W64 H48 F25:1 C444 XCOLORRANGE=FULL\n";
  for (int f = 0; f < 2; ++f) {
    y4m += "FRAME\n";
    for (int i = 0; i < 64 * 48; ++i) y4m += static_cast<char>(100 + 50 * f);  // Y
    // Cb and Cr at 128 carry no colour, so in full range red, green and blue all equal Y: 100 in
    // the first frame and 150 in the second.
    y4m += std::string(2 * 64 * 48, static_cast<char>(128));                   // Cb, Cr
  }
  WriteFile(Path("in.y4m"), Bytes(y4m.begin(), y4m.end()));
  // The "-" stands for standard input, which the redirection at the end of the command fills from
  // the file.
  ToolRun r =
      Tool("encode " + Quoted("m.kmv") + " --codec blw - --size 32x24 <" + Quoted("in.y4m"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("BLW 32x24, 2 frames"), std::string::npos) << r.out;
  r = Tool("frames " + Quoted("m.kmv") + " " + Quoted("out") + " --format rgb888 --raw");
  ASSERT_EQ(r.status, 0) << r.err;
  for (int f = 0; f < 2; ++f) {
    const Bytes rgb =
        RawToRgb(test::ReadBytes(Path(f == 0 ? "out/frame_00000.raw" : "out/frame_00001.raw")));
    ASSERT_EQ(rgb.size(), 3u * 32 * 24);
    // A flat picture stays flat when scaled, so each byte has a known value; the tolerance of 3
    // covers coding loss and rounding.
    for (uint8_t v : rgb) EXPECT_NEAR(v, 100 + 50 * f, 3);
  }
}

TEST_F(EncodeTool, ReadsWhatVideoWrites) {
  // demo -> video (Y4M, studio range, 4:4:4) -> encode: the pictures survive.
  ASSERT_EQ(Tool("demo " + Quoted("demo.kmv") + " --codec krn --seconds 1 --size 96x64").status, 0);
  ASSERT_EQ(Tool("video " + Quoted("demo.kmv") + " " + Quoted("demo.y4m") + " --chroma 444").status,
            0);
  const ToolRun r = Tool("encode " + Quoted("again.kmv") + " " + Quoted("demo.y4m") + " --like " +
                         Quoted("demo.kmv"));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(
      Tool("frames " + Quoted("demo.kmv") + " " + Quoted("a") + " --format rgb888 --raw").status,
      0);
  ASSERT_EQ(
      Tool("frames " + Quoted("again.kmv") + " " + Quoted("b") + " --format rgb888 --raw").status,
      0);
  // The first and the last of the 15 frames, so a picture dropped or repeated on the way would
  // show at the end.
  for (const char* name : {"frame_00000.raw", "frame_00014.raw"}) {
    const Bytes a = RawToRgb(test::ReadBytes(Path("a") / name));
    const Bytes b = RawToRgb(test::ReadBytes(Path("b") / name));
    ASSERT_EQ(a.size(), 3u * 96 * 64) << name;
    ASSERT_EQ(b.size(), a.size()) << name;
    // The way through studio-range YCbCr rounds the colours, so even with KRN the pictures come
    // back close and not equal.
    EXPECT_GE(Psnr(a, b), 35.0) << name;
  }
}

TEST_F(EncodeTool, LikeKeepsTheLayoutOfAMovie) {
  SKIP_WITHOUT_PNG();
  // A demo movie (ADPCM sound, whose chunks alternate in size), and a movie
  // made by hand with a skipped chunk after its header, a sound lead-in and
  // BLW pictures under their second tag.
  ASSERT_EQ(
      Tool("demo " + Quoted("demo.kmv") + " --codec dxr --seconds 1 --audio adpcm --size 96x64")
          .status,
      0);
  {
    // The movie holds 12 chunks: sound header, skipped chunk, lead-in, four pairs of sound and
    // picture, and the end. Each sound chunk has 1470 sample frames, one picture's worth at 15
    // frames a second.
    ChunkWriter w;
    w.Add(tags::kAudioHeader, tool::AudioHeaderPayload(22050, 2, tool::kAudioCodecIma));
    w.Add(tags::kSkipped, Bytes{'g', 'a', 'm', 'e'});
    tool::ImaEncoder ima;
    const std::vector<int16_t> silence(2 * 1470, 0);
    w.Add(tags::kAudioData, ima.Encode(silence.data(), 1470));
    for (int f = 0; f < 4; ++f) {
      w.Add(tags::kAudioData, ima.Encode(silence.data(), 1470));
      const Bytes rgb = Picture(f);
      w.Add(tags::kQo, BlwEncodeFrame(rgb.data(), kWidth, kHeight, 3 * kWidth, nullptr, {}));
    }
    w.Add(tags::kEnd, nullptr, 0);
    ASSERT_TRUE(w.Save(Path("hand.kmv")));
  }
  for (const char* movie : {"demo.kmv", "hand.kmv"}) {
    SCOPED_TRACE(movie);
    // Encode is given the whole folder, so the 15 pictures of the first movie must be gone before
    // the 4 of the second are written, or the leftovers would be encoded too.
    fs::remove_all(Path("out"));
    ASSERT_EQ(Tool("frames " + Quoted(movie) + " " + Quoted("out") + " --format rgb888").status, 0);
    ASSERT_EQ(Tool("audio " + Quoted(movie) + " " + Quoted("sound.wav")).status, 0);
    const ToolRun r = Tool("encode " + Quoted("again.kmv") + " " + Quoted("out") + " --audio " +
                           Quoted("sound.wav") + " --like " + Quoted(movie));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> kinds = ChunkKinds(movie);
    // Two empty lists would compare equal, so this makes sure that the chunk table was really
    // read.
    EXPECT_GT(kinds.size(), 8u);
    EXPECT_EQ(ChunkKinds("again.kmv"), kinds);
  }
}

TEST_F(EncodeTool, InputProblemsFailNamingTheFile) {
  SKIP_WITHOUT_PNG();
  // The two good frames let a case put a valid picture ahead of a bad one, so the fault turns up
  // after reading has begun.
  WriteFrames(2);
  std::string error;
  ASSERT_TRUE(
      tool::WritePngRgb(Path("small.png").string(), 32, 32, Picture(0, 32, 32).data(), &error));
  ASSERT_TRUE(
      tool::WritePngRgb(Path("odd.png").string(), 66, 48, Picture(0, 66, 48).data(), &error));
  WriteFile(Path("garbage.png"), Bytes(100, 0x42));
  {
    Bytes cut = test::ReadBytes(Path("frames/frame_00000.png"));
    cut.resize(cut.size() / 2);
    WriteFile(Path("cut.png"), cut);
  }
  WriteFile(Path("good.wav"), Wav(22050, 2, 16, 2000));
  WriteFile(Path("garbage.wav"), Bytes(60, 0x42));
  Bytes wide = Wav(22050, 2, 16, 100);
  // Just this field changes; the block size and byte rate still describe 16-bit samples.
  wide[34] = 24;  // bits per sample
  WriteFile(Path("wide.wav"), wide);
  Bytes three = Wav(22050, 2, 16, 100);
  three[22] = 3;  // channels
  WriteFile(Path("three.wav"), three);
  WriteFile(Path("bad.y4m"),
            Bytes{'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G', '2', ' ', 'W', '8', '\n'});
  const std::string frame0 = Quoted("frames/frame_00000.png");

  struct Case {
    std::string args;   // after "encode OUT"
    const char* named;  // the file the message names
  } cases[] = {
      {"--codec blw " + Quoted("missing.png"), "missing.png"},
      {"--codec blw " + Quoted("garbage.png"), "garbage.png"},             // not a PNG
      {"--codec blw " + frame0 + " " + Quoted("cut.png"), "cut.png"},      // damaged PNG
      {"--codec dxr " + frame0 + " " + Quoted("small.png"), "small.png"},  // mixed sizes
      {"--codec krn " + Quoted("odd.png"), "odd.png"},                     // not a multiple of 4
      {"--codec feh " + Quoted("odd.png"), "odd.png"},                     // not a multiple of 16
      {"--codec blw " + Quoted("nothing_%03d.png"), "nothing_%03d.png"},   // no file matches
      {"--codec blw " + Quoted("frames") + " --audio " + Quoted("garbage.wav"), "garbage.wav"},
      {"--codec blw " + Quoted("frames") + " --audio " + Quoted("wide.wav"), "wide.wav"},
      {"--codec blw " + Quoted("frames") + " --audio " + Quoted("three.wav"), "three.wav"},
      {"--codec blw " + Quoted("frames") + " --audio " + Quoted("none.wav"), "none.wav"},
      {"--codec blw " + Quoted("bad.y4m"), "bad.y4m"},  // no picture height
      {"--codec blw " + Quoted("frames") + " --like " + Quoted("good.wav"),
       "good.wav"},  // no movie
  };
  // Taken after all the inputs are written, so any name added later comes from the tool.
  const std::vector<std::string> before = Listing();
  for (const Case& c : cases) {
    const ToolRun r = Tool("encode " + Quoted("m.kmv") + " " + c.args);
    // Status 1 stands for input that cannot be used.
    EXPECT_EQ(r.status, 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
    // One line break means a single line of message, with no usage text or follow-up errors after
    // it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Listing(), before) << c.args;  // no movie, no temporary left
  }
}

TEST_F(EncodeTool, RateControlKeepsChunksWithinTheLimit) {
  SKIP_WITHOUT_PNG();
  WriteFrames();
  for (const char* codec : {"blw", "dxr", "feh"}) {
    ToolRun r = Tool("encode " + Quoted("m.kmv") + " --codec " + codec + " " + Quoted("frames") +
                     " --max-chunk 700");
    ASSERT_EQ(r.status, 0) << codec << ": " << r.err;
    r = Tool("info " + Quoted("m.kmv") + " --chunks");
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string offset, tag, size, kind;
      // The heading and the rows of other kinds drop out here, as their fourth field is not
      // "video" or is missing.
      if (fields >> offset >> tag >> size >> kind && kind == "video") {
        // The listed size may exceed the limit by 8 bytes: 708 passes and 709 fails.
        EXPECT_LE(std::stoi(size), 700 + 8) << codec << ": " << line;
      }
    }
  }
  // KRN cannot coarsen: a limit it cannot keep is an error, and nothing is left.
  const ToolRun r =
      Tool("encode " + Quoted("k.kmv") + " --codec krn " + Quoted("frames") + " --max-chunk 100");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--max-chunk"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("k.kmv")));
}

}  // namespace
}  // namespace kinemor
