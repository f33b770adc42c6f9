// kinemor-tool demo: writes a short generated demo movie, audio-led, with the
// project's own video and sound encoders.
//
// Layout: "SCHl" (the sound's rate, channels and codec), then per frame one
// "SCDl" with that frame's share of the sound and the frame's video chunk,
// then "SCEl". The player paces an audio-led movie by its sound, so the
// frame rate follows from the sound each data chunk carries: rate / fps
// sample frames.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/chunk_writer.h"
#include "tools/args.h"
#include "tools/audio_encoder.h"
#include "tools/commands.h"
#include "tools/demo_picture.h"
#include "tools/demo_sound.h"
#include "tools/demo_video.h"
#include "tools/movie_sound.h"
#include "tools/output_file.h"

namespace kinemor::tool {
namespace {

constexpr int32_t kRate = 22050;
constexpr int32_t kFps = 15;
// Ten minutes: the movie is built in memory before it is written.
constexpr int32_t kMaxSeconds = 600;
// The player's largest picture; each codec's own limits (DemoSizeProblem)
// narrow it further. Large pictures may pass the chunk ring's per-frame
// budget (the tool says so).
constexpr int32_t kMaxWidth = 4096;
constexpr int32_t kMaxHeight = 4096;

constexpr OptionSpec kOptions[] = {
    {"codec", "C", "the video codec", "krn", OptionType::kChoice, 0, 0, "krn|blw|dxr|feh"},
    {"seconds", "N", "the movie's length", "4", OptionType::kInt, 1, kMaxSeconds},
    {"audio", "A", "the sound coding", "ima", OptionType::kChoice, 0, 0, "ima|adpcm"},
    {"size", "WxH", "the picture size, from 64x48 to what the codec carries", "320x240"},
};

constexpr CommandSpec kSpec = {
    "demo",
    "OUT",
    1,
    1,
    "writes a generated demo movie (audio-led, 15 frames a second, sound 22050 Hz stereo)",
    kOptions,
    "OUT may be - for standard output. The largest sizes: 4096x4096 for BLW and DXR,\n"
    "4096x2048 for KRN (sides multiples of 4), 2048x1536 for FEH (multiples of 16).\n"};

struct Options {
  std::string out;
  DemoCodec codec = DemoCodec::kKrn;
  int32_t seconds = 4;
  int32_t audioCodec = kAudioCodecIma;
  int32_t width = 320, height = 240;
};

// A whole decimal number within [low, high], or false.
bool ParseNumber(const std::string& s, int32_t low, int32_t high, int32_t* value) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool ParseSize(const std::string& s, int32_t* width, int32_t* height) {
  const size_t x = s.find('x');
  if (x == std::string::npos) return false;
  return ParseNumber(s.substr(0, x), kDemoMinWidth, kMaxWidth, width) &&
         ParseNumber(s.substr(x + 1), kDemoMinHeight, kMaxHeight, height);
}

// -1 when the options are complete, else the exit status (after --help or a usage error).
int ParseOptions(int argc, char** argv, Options* o) {
  Args args;
  if (const int status = ParseCommandLine(kSpec, argc, argv, &args); status >= 0) return status;
  o->out = args.positional()[0];
  DemoCodecFromName(args.Text("codec").c_str(), &o->codec);
  o->seconds = static_cast<int32_t>(args.Int("seconds"));
  o->audioCodec = args.Text("audio") == "adpcm" ? kAudioCodecAdpcm : kAudioCodecIma;
  if (!ParseSize(args.Text("size"), &o->width, &o->height)) {
    return UsageError(kSpec, "--size takes WxH, from " + std::to_string(kDemoMinWidth) + "x" +
                                 std::to_string(kDemoMinHeight) + " to " +
                                 std::to_string(kMaxWidth) + "x" + std::to_string(kMaxHeight) +
                                 ", not '" + args.Text("size") + "'");
  }
  return -1;
}

}  // namespace

int RunDemo(int argc, char** argv) {
  Options o;
  if (const int status = ParseOptions(argc, argv, &o); status >= 0) return status;
  const char* name = DemoCodecName(o.codec);
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  if (const std::string problem = DemoSizeProblem(o.codec, o.width, o.height); !problem.empty()) {
    return UsageError(kSpec, problem);
  }

  const int32_t frames = o.seconds * kFps;
  const DemoPicture picture(o.width, o.height, frames);
  std::unique_ptr<DemoVideoEncoder> video = MakeDemoVideoEncoder(o.codec, picture);
  const std::vector<int16_t> sound =
      DemoSoundTrack(kRate, static_cast<int32_t>(SoundBefore(frames, kRate, kFps, o.audioCodec)));
  ImaEncoder ima;
  AdpcmEncoder adpcm;

  // Opened before the work so that a refused output costs nothing.
  OutputFile file;
  std::string error;
  if (!file.Open(o.out, {}, &error, true)) return Fail("demo", error);

  ChunkWriter writer;
  writer.Add(tags::kAudioHeader, AudioHeaderPayload(kRate, 2, o.audioCodec));
  const size_t pixels = static_cast<size_t>(picture.width()) * picture.height();
  std::vector<uint8_t> indices(pixels), rgb(3 * pixels);
  size_t largest = 0;
  int32_t largestFrame = 0;
  for (int32_t f = 0; f < frames; ++f) {
    const int64_t from = SoundBefore(f, kRate, kFps, o.audioCodec);
    const auto count = static_cast<int32_t>(SoundBefore(f + 1, kRate, kFps, o.audioCodec) - from);
    const int16_t* samples = sound.data() + 2 * from;
    writer.Add(tags::kAudioData, o.audioCodec == kAudioCodecIma ? ima.Encode(samples, count)
                                                                : adpcm.Encode(samples, count));
    picture.Render(f, indices.data());
    picture.ToRgb(indices.data(), rgb.data());
    DemoChunk chunk;
    if (!video->Encode(indices.data(), rgb.data(), &chunk)) {
      return Fail("demo", "the " + upper + " encoder refused frame " + std::to_string(f));
    }
    if (chunk.payload.size() > largest) {
      largest = chunk.payload.size();
      largestFrame = f;
    }
    writer.Add(chunk.tag, chunk.payload);
  }
  writer.Add(tags::kEnd, nullptr, 0);
  const bool toStdout = file.isStdout();
  if (!file.Write(writer.bytes().data(), writer.bytes().size(), &error) || !file.Commit(&error)) {
    return Fail("demo", error);
  }
  // The summary goes to standard error when the movie itself goes to standard output.
  std::fprintf(
      toStdout ? stderr : stdout, "%s: %s %dx%d, %d frames at %d fps, %s %d Hz stereo, %zu bytes\n",
      o.out.c_str(), upper.c_str(), picture.width(), picture.height(), frames, kFps,
      o.audioCodec == kAudioCodecIma ? "IMA ADPCM" : "ADPCM", kRate, writer.bytes().size());
  if (largest > kDemoFrameBudget) {
    std::fprintf(stderr,
                 "kinemor-tool demo: note: frame %d takes %zu bytes; over %d bytes a frame the "
                 "player's chunk ring may not hold all queued frames\n",
                 largestFrame, largest, kDemoFrameBudget);
  }
  return 0;
}

}  // namespace kinemor::tool
