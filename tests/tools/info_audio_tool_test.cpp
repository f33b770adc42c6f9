// kinemor-tool info and audio, run as the built binary on generated movies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "audio/audio.h"
#include "engine/chunk_writer.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/tool_runner.h"

namespace kinemor {
namespace {

using test::ReadText;
using test::ToolRun;

// Builds small movies chunk by chunk, saves them in a scratch folder and runs the tool's info and
// audio commands on them through a shell, checking exit status, both output streams and the
// written WAV. The info tests look for facts in the text report and, with --json, in the parsed
// document. The audio test decodes the same payloads with the engine's own reader and wants
// identical samples. Many payloads are filler behind a few valid header fields, so changing a
// payload's length or a chunk's position also changes the sizes, durations and offsets expected
// further down.
class ToolTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  // Returns the path even when saving fails, because ASSERT cannot be used in a function with a
  // result. The failure is still recorded, and the tool run that follows will fail as well.
  std::string Save(const ChunkWriter& w, const std::string& name = "movie.kmv") {
    EXPECT_TRUE(w.Save(Path(name)));
    return Path(name);
  }

  ToolRun Tool(const std::string& args) { return test::RunTool(args, dir_.path()); }

  test::ScratchDir dir_{"kinemor_tool"};
};

// The rate is stored high byte first: 0x56, 0x22 is 0x5622 = 22050. The byte after 0x83, 0x01 is
// the codec, here 0x0A for codec 10.
std::vector<uint8_t> ImaHeader(uint8_t rateHigh = 0x56, uint8_t rateLow = 0x22) {
  return test::HeaderPayload(
      {0xFD, 0x82, 0x01, 0x02, 0x83, 0x01, 0x0A, 0x84, 0x02, rateHigh, rateLow, 0x8A});
}

// Frame payloads with the fields info reads.
std::vector<uint8_t> BlwFrame(int w, int h, int q) {
  std::vector<uint8_t> f(40, 0);
  // Sizes are little-endian: a width of 320 is 0x0140, stored as 0x40 and then 0x01. The quantiser
  // is the single byte behind width and height.
  f[0] = static_cast<uint8_t>(w);
  f[1] = static_cast<uint8_t>(w >> 8);
  f[2] = static_cast<uint8_t>(h);
  f[3] = static_cast<uint8_t>(h >> 8);
  f[4] = static_cast<uint8_t>(q);
  return f;
}
std::vector<uint8_t> FehFrame(int w, int h) {
  std::vector<uint8_t> f(40, 0);
  // FEH payloads carry the same two little-endian fields, but at offset 8 instead of 0, so
  // BlwFrame cannot stand in for this one.
  f[8] = static_cast<uint8_t>(w);
  f[9] = static_cast<uint8_t>(w >> 8);
  f[10] = static_cast<uint8_t>(h);
  f[11] = static_cast<uint8_t>(h >> 8);
  return f;
}

TEST_F(ToolTest, InfoDescribesAnAudioLedMovie) {
  ChunkWriter w;
  w.Add(tags::kAudioHeader, ImaHeader());
  for (int i = 0; i < 4; ++i) {
    // IMA ADPCM uses 4 bits per sample, so in stereo one byte is one frame. Four chunks of 1470
    // bytes make the 5880 frames expected below, and 5880 / 22050 is 0.267 s.
    w.Add(tags::kAudioData, std::vector<uint8_t>(1470, 0x21));
    // The quantisers are 3, 5, 7 and 9, hence "3 to 9". The last frame uses the other DXR tag, so
    // the report must count four DXR frames but list the tags as 3 and 1.
    w.Add(i < 3 ? tags::kDxr : tags::kQo2, BlwFrame(320, 240, 3 + 2 * i));
  }
  w.Add(tags::kEnd, nullptr, 0);
  std::string movie = Save(w);

  // The quotes keep the path one argument when the shell splits the command.
  ToolRun r = Tool("info '" + movie + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  const char* expected[] = {
      "stream: audio-led (first tag \"SCHl\")",
      "video: 4 frames",
      "FrameType 4, DXR frames: 4",
      "picture size 320x240: 4 frames",
      "quantiser: 3 to 9",
      "2 channels, 22050 Hz, 16 bits, codec 10 (IMA ADPCM)",
      "data chunks: 4, 5880 frames decoded, 0.267 s at 22050 Hz",
      "chunks: 10",
      "pRXD (video): 3",
      "QO2f (video): 1",
      "SCDl (audio-data): 4",
      "problems: none",
  };
  // Each line is searched for on its own, so the order of the report is not fixed by this test.
  for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;

  ToolRun json = Tool("info '" + movie + "' --json --chunks");
  EXPECT_EQ(json.status, 0);
  using Json = nlohmann::json;
  // With exceptions turned off, bad JSON gives a discarded value, and the next check can print the
  // output instead of ending the test with an exception.
  const Json j = Json::parse(json.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << json.out;
  EXPECT_EQ(j["audioLed"], true);
  EXPECT_EQ(j["video"]["frameTypes"],
            Json::parse(R"([{"frameType": 4, "codec": "DXR", "frames": 4}])"));
  EXPECT_EQ(j["video"]["sizes"], Json::parse(R"([{"width": 320, "height": 240, "frames": 4}])"));
  EXPECT_EQ(j["video"]["quantiser"], Json::parse(R"({"min": 3, "max": 9})"));
  EXPECT_EQ(j["audio"]["decodedFrames"], 5880);
  EXPECT_EQ(j["audio"]["rate"], 22050);
  EXPECT_NEAR(j["audio"]["durationSeconds"].get<double>(), 5880.0 / 22050, 1e-9);
  // Searched for rather than indexed, so the order of the tags in chunkCounts stays free.
  EXPECT_NE(std::find(j["chunkCounts"].begin(), j["chunkCounts"].end(),
                      Json::parse(R"({"tag": "SCDl", "kind": "audio-data", "count": 4})")),
            j["chunkCounts"].end());
  // The size includes the 8-byte chunk header: 12 bytes passed by ImaHeader, 4 that HeaderPayload
  // adds, and 8 make 24.
  EXPECT_EQ(j["chunks"][0], Json::parse(R"({"offset": 0, "tag": "SCHl", "size": 24,
                                            "kind": "audio-header"})"));
  EXPECT_EQ(j["problems"], Json::array());
}

// Any file name gives valid JSON: bytes that are not UTF-8 become U+FFFD in "file", and
// "fileHex" keeps the exact name.
TEST_F(ToolTest, InfoJsonForAnyFileName) {
  ChunkWriter w;
  w.Add(tags::kAudioHeader, ImaHeader());
  w.Add(tags::kEnd, nullptr, 0);
  struct Case {
    std::string name;
    std::string file;  // as "file" gives it
    const char* hex;   // "fileHex", or null when there is none
  };
  const Case cases[] = {
      {"plain.kmv", "plain.kmv", nullptr},
      {"caf\xC3\xA9 \xE2\x82\xAC.kmv", "caf\xC3\xA9 \xE2\x82\xAC.kmv", nullptr},  // UTF-8 kept
      {"caf\xE9.kmv", "caf\xEF\xBF\xBD.kmv", "636166e92e6b6d76"},                 // Latin-1
      {"a\xFF\xC3.kmv", "a\xEF\xBF\xBD\xEF\xBF\xBD.kmv", "61ffc32e6b6d76"},       // cut
      {"\xED\xA0\x80.kmv", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.kmv",            // a surrogate
       "eda0802e6b6d76"},
      {"q\"\\\x01.kmv", "q\"\\\x01.kmv", nullptr},  // escaped by JSON, not replaced
  };
  for (const Case& c : cases) {
    const std::string movie = Save(w, c.name);
    // The name reaches the shell through a variable, so that no byte of it is quoted.
    setenv("KINEMOR_TEST_MOVIE", movie.c_str(), 1);
    const ToolRun r = Tool("info \"$KINEMOR_TEST_MOVIE\" --json");
    // Cleared before the first ASSERT, which may leave the test early, so that the variable cannot
    // reach the tool runs of later tests.
    unsetenv("KINEMOR_TEST_MOVIE");
    ASSERT_EQ(r.status, 0) << r.err;
    using Json = nlohmann::json;
    const Json j = Json::parse(r.out, nullptr, false);  // strict: invalid UTF-8 fails
    ASSERT_FALSE(j.is_discarded()) << r.out;
    // "file" holds the whole path, so the expected name is joined to the folder in the same way as
    // the real one.
    EXPECT_EQ(j["file"].get<std::string>(), Path(c.file));
    if (c.hex == nullptr) {
      EXPECT_FALSE(j.contains("fileHex")) << c.file;
    } else {
      // The hex of the whole path: the folder's bytes, then the name's.
      std::string hex;
      // Path("") is the folder with its trailing separator, so the hex of the name can be appended
      // directly.
      for (const char ch : Path("")) {
        char pair[3];
        // Without the cast a signed char such as 0xE9 would be widened to ffffffe9 and cut to the
        // wrong two digits. The three bytes of pair are two digits and the terminator.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<uint8_t>(ch));
        hex += pair;
      }
      EXPECT_EQ(j["fileHex"], hex + c.hex);
    }
  }
}

TEST_F(ToolTest, InfoNamesEveryCodecAndSize) {
  ChunkWriter w;
  // A KRN key frame has its size in the same place as a BLW frame. Its zero in the quantiser
  // position must not count, since the range expected below starts at 1.
  std::vector<uint8_t> krn = BlwFrame(64, 48, 0);
  w.Add(tags::kKrnKey, krn);
  // Four zero bytes give an inter frame without a size. That is why the picture sizes below add up
  // to six frames while the movie has seven.
  w.Add(tags::kKrnInter, std::vector<uint8_t>(4, 0));
  w.Add(tags::kFehKey, FehFrame(96, 64));
  w.Add(tags::kFehMotion, FehFrame(96, 64));
  w.Add(tags::kFehNotKept, FehFrame(96, 64));
  w.Add(tags::kBlw, BlwFrame(32, 16, 12));
  w.Add(tags::kQo, BlwFrame(32, 16, 1));
  w.Add(tags::kEnd, nullptr, 0);
  ToolRun r = Tool("info '" + Save(w) + "'");
  EXPECT_EQ(r.status, 0);
  const char* expected[] = {
      "stream: video-led (first tag \"KRNk\")",
      "FrameType 1, KRN key frames: 1",
      "FrameType 2, KRN inter frames: 1",
      "FrameType 3, BLW frames: 2",
      "FrameType 5, FEH key frames: 1",
      "FrameType 6, FEH motion frames: 1",
      "FrameType 7, FEH frames not kept: 1",
      "picture size 32x16: 2 frames",
      "picture size 64x48: 1 frames",
      "picture size 96x64: 3 frames",
      "quantiser: 1 to 12",
      "audio: no audio header",
  };
  for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
}

TEST_F(ToolTest, InfoReportsDamageWithItsOffset) {
  // Every offset follows from the chunks before it, each taking 8 bytes plus its payload: 17 + 24
  // = 41, 41 + 11 = 52, 52 + 8 = 60, 60 + 10 = 70, 70 + 48 = 118. Changing one payload moves all
  // the expected offsets behind it.
  ChunkWriter w;
  w.Add(tags::kAudioHeader, test::HeaderPayload({0xFD, 0x83, 0x01, 0x05, 0x8A}));  // codec 5
  w.Add(tags::kAudioData, std::vector<uint8_t>(16, 0));                            // at 17
  w.Add("ABCD", std::vector<uint8_t>(3, 0));                                       // at 41
  // AddRaw is used to write a size field that does not match the data. The tool reports it and
  // still finds the chunk at 60, so it goes on right after the 8-byte header.
  w.AddRaw({'S', 'C', 'C', 'l', 2, 0, 0, 0});              // at 52: size below 8
  w.Add(tags::kBlw, std::vector<uint8_t>(2, 0));           // at 60: too short a frame header
  // The short chunk at 60 still counts as video, which makes this one the second in a row.
  w.Add(tags::kBlw, BlwFrame(8, 8, 1));                    // at 70
  w.AddRaw({'p', 'W', 'L', 'B', 0xE8, 0x03, 0, 0, 1, 2});  // at 118: 1000 bytes claimed
  ToolRun r = Tool("info '" + Save(w) + "'");
  // Damage is part of the report and not a failure of the command, so the status stays 0.
  EXPECT_EQ(r.status, 0);
  const char* expected[] = {
      "at 17: audio codec not 0, 7 or 10: nothing decoded",
      "at 41: unrecognised tag \"ABCD\": the player skips it",
      "at 52: chunk size 2 below 8",
      "at 60: video payload too short for its frame header",
      "at 70: two video chunks in a row in an audio-led stream",
      "at 118: chunk of 1000 bytes runs past the end of the file (2 payload bytes left)",
      "at 128: no end tag",
  };
  for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
}

TEST_F(ToolTest, AudioDecodesExactlyAsTheEngine) {
  test::Frames wave = test::TestWave(3000);
  test::ImaWriter ima;
  ChunkWriter w;
  w.Add(tags::kAudioHeader, ImaHeader(0x2B, 0x11));  // 11,025 Hz
  std::vector<std::vector<uint8_t>> payloads;
  for (int i = 0; i < 3; ++i) {
    // Three consecutive stretches of 1000 frames, encoded in order by the one writer, together
    // cover the whole wave.
    payloads.push_back(ima.Write(wave, 1000 * i, 1000));
    w.Add(tags::kAudioData, payloads.back());
    w.Add(tags::kBlw, BlwFrame(16, 16, 1));
  }
  w.Add(tags::kEnd, nullptr, 0);
  w.Add(tags::kAudioData, payloads[0]);  // after the end: never read
  std::string movie = Save(w);

  // The same payloads through the engine's reader.
  test::AudioHarness h;
  // The harness is fed data payloads only and sees no audio header, so the codec that the movie's
  // header names is set by hand.
  h.ctx()->audioCodec = 10;
  std::vector<uint8_t> expected;
  for (const auto& p : payloads) {
    h.Data(p);
    // Drained after each payload, so the samples are collected in stream order.
    std::vector<uint8_t> d = h.Drain();
    expected.insert(expected.end(), d.begin(), d.end());
  }

  ToolRun r = Tool("audio '" + movie + "' '" + Path("out.wav") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string wav = ReadText(Path("out.wav"));
  // A 44-byte header and then the samples. The check is fatal because the header reads and the
  // memcmp below would run past a shorter string.
  ASSERT_EQ(wav.size(), 44 + expected.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  // Reads a little-endian field. The inner casts matter where char is signed: a byte of 0x80 or
  // more would otherwise set all the bits above it.
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(
        static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8 |
        static_cast<uint8_t>(wav[at + 2]) << 16 | static_cast<uint8_t>(wav[at + 3]) << 24);
  };
  // RIFF counts what follows its own size field, so it is the file size less 8: 44 - 8 = 36, plus
  // the samples.
  EXPECT_EQ(u32(4), 36 + expected.size());
  // This field and the other masked ones are 16 bits wide, so the mask drops the neighbouring
  // field that u32 reads along with them.
  EXPECT_EQ(u32(20) & 0xFFFF, 1u);  // PCM
  EXPECT_EQ(u32(22) & 0xFFFF, 2u);  // stereo
  EXPECT_EQ(u32(24), 11025u);
  // Bytes per second: two channels of two bytes make 4 bytes for each frame.
  EXPECT_EQ(u32(28), 11025u * 4);
  EXPECT_EQ(u32(34) & 0xFFFF, 16u);  // bits
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), expected.size());
  EXPECT_EQ(0, std::memcmp(wav.data() + 44, expected.data(), expected.size()));
}

TEST_F(ToolTest, AudioOfAVideoLedMovieIsEmpty) {
  ChunkWriter w;
  // A video chunk in first place makes the stream video-led. The audio chunks behind it are then
  // left out, and the result is a valid WAV of just its 44-byte header, with a note on standard
  // error and status 0.
  w.Add(tags::kBlw, BlwFrame(16, 16, 1));
  w.Add(tags::kAudioHeader, ImaHeader());
  w.Add(tags::kAudioData, std::vector<uint8_t>(100, 0x11));
  w.Add(tags::kEnd, nullptr, 0);
  ToolRun r = Tool("audio '" + Save(w) + "' '" + Path("out.wav") + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("video-led"), std::string::npos);
  EXPECT_EQ(ReadText(Path("out.wav")).size(), 44u);
}

TEST_F(ToolTest, MissingUnreadableAndNonMovieFilesFail) {
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // tool runs.
  std::ofstream(Path("text.txt")) << "this is not a movie at all\n";
  std::ofstream(Path("short.kmv")) << "SCH";
  std::ofstream(Path("empty.kmv"));
  // Covers a missing file, a folder, text without chunks, a file shorter than one tag and an empty
  // file. Both commands have to refuse each of them.
  const std::string cases[] = {Path("missing.kmv"), dir_.path().string(), Path("text.txt"),
                               Path("short.kmv"), Path("empty.kmv")};
  for (const std::string& file : cases) {
    for (const std::string& cmd :
         {"info '" + file + "'", "audio '" + file + "' '" + Path("o.wav") + "'"}) {
      ToolRun r = Tool(cmd);
      EXPECT_NE(r.status, 0) << cmd;
      // Nothing may reach standard output on failure, so a caller that pipes the report never
      // receives half of one.
      EXPECT_TRUE(r.out.empty()) << cmd;
      // One line naming the file.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    }
  }
  // Too few arguments also fail: info without a movie, and audio without its output path.
  EXPECT_NE(Tool("info").status, 0);
  EXPECT_NE(Tool("audio '" + Path("text.txt") + "'").status, 0);
}

}  // namespace
}  // namespace kinemor
