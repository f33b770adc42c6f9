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
#include "tools/audio_encoder.h"
#include "tools/commands.h"
#include "tools/demo_picture.h"
#include "tools/demo_sound.h"
#include "tools/demo_video.h"

namespace kinemor::tool {
namespace {

constexpr const char kUsage[] =
    "usage: kinemor-tool demo OUT [--codec krn|blw|dxr|feh] [--seconds N] [--audio ima|adpcm]\n"
    "                         [--size WxH]\n"
    "  defaults: --codec krn --seconds 4 --audio ima --size 320x240 (15 frames a second,\n"
    "  sound 22050 Hz stereo); --seconds 1 to 600; --size from 64x48 up to what the codec\n"
    "  carries: 4096x4096 for BLW and DXR, 4096x2048 for KRN (multiples of 4),\n"
    "  2048x1536 for FEH (multiples of 16)\n";

constexpr int32_t kRate = 22050;
constexpr int32_t kFps = 15;
// Ten minutes: the movie is built in memory before it is written.
constexpr int32_t kMaxSeconds = 600;
// The player's largest picture; each codec's own limits (DemoSizeProblem)
// narrow it further. Large pictures may pass the chunk ring's per-frame
// budget (the tool says so).
constexpr int32_t kMaxWidth = 4096;
constexpr int32_t kMaxHeight = 4096;

struct Options {
  const char* out = nullptr;
  DemoCodec codec = DemoCodec::kKrn;
  int32_t seconds = 4;
  int32_t audioCodec = kAudioCodecIma;
  int32_t width = 320, height = 240;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kinemor-tool demo: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// A whole decimal number within [low, high], or false.
bool ParseNumber(const char* s, int32_t low, int32_t high, int32_t* value) {
  if (*s < '0' || *s > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool ParseSize(const char* s, int32_t* width, int32_t* height) {
  const char* x = std::strchr(s, 'x');
  if (x == nullptr) return false;
  const std::string w(s, x);
  return ParseNumber(w.c_str(), kDemoMinWidth, kMaxWidth, width) &&
         ParseNumber(x + 1, kDemoMinHeight, kMaxHeight, height);
}

// 0 when the options are complete, -1 after the usage text was asked for,
// else the exit status of a usage error.
int ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (std::strcmp(a, "--codec") == 0) {
      if (!hasValue || !DemoCodecFromName(argv[++i], &o->codec)) {
        return UsageError("--codec takes krn, blw, dxr or feh");
      }
    } else if (std::strcmp(a, "--seconds") == 0) {
      if (!hasValue || !ParseNumber(argv[++i], 1, kMaxSeconds, &o->seconds)) {
        return UsageError("--seconds takes a whole number from 1 to " +
                          std::to_string(kMaxSeconds));
      }
    } else if (std::strcmp(a, "--audio") == 0) {
      const char* v = hasValue ? argv[++i] : "";
      if (std::strcmp(v, "ima") == 0) {
        o->audioCodec = kAudioCodecIma;
      } else if (std::strcmp(v, "adpcm") == 0) {
        o->audioCodec = kAudioCodecAdpcm;
      } else {
        return UsageError("--audio takes ima or adpcm");
      }
    } else if (std::strcmp(a, "--size") == 0) {
      if (!hasValue || !ParseSize(argv[++i], &o->width, &o->height)) {
        return UsageError("--size takes WxH, from " + std::to_string(kDemoMinWidth) + "x" +
                          std::to_string(kDemoMinHeight) + " to " + std::to_string(kMaxWidth) +
                          "x" + std::to_string(kMaxHeight));
      }
    } else if (a[0] == '-' && a[1] != '\0') {
      return UsageError(std::string("unknown option ") + a);
    } else if (o->out == nullptr) {
      o->out = a;
    } else {
      return UsageError("one output file at a time");
    }
  }
  if (o->out == nullptr) return UsageError("no output file given");
  return 0;
}

// Sample frames of sound that accompany frames 0 to frame - 1. ADPCM chunks
// hold whole 28-frame blocks, so its chunk boundaries are rounded up to a
// block and its chunks alternate around rate / fps.
int64_t SoundBefore(int32_t frame, int32_t audioCodec) {
  const int64_t frames = static_cast<int64_t>(frame) * kRate / kFps;
  if (audioCodec != kAudioCodecAdpcm) return frames;
  return (frames + kAdpcmFramesPerBlock - 1) / kAdpcmFramesPerBlock * kAdpcmFramesPerBlock;
}

}  // namespace

int RunDemo(int argc, char** argv) {
  Options o;
  if (const int status = ParseOptions(argc, argv, &o); status != 0) return status < 0 ? 0 : status;
  const char* name = DemoCodecName(o.codec);
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  if (const std::string problem = DemoSizeProblem(o.codec, o.width, o.height); !problem.empty()) {
    return UsageError(problem);
  }

  const int32_t frames = o.seconds * kFps;
  const DemoPicture picture(o.width, o.height, frames);
  std::unique_ptr<DemoVideoEncoder> video = MakeDemoVideoEncoder(o.codec, picture);
  const std::vector<int16_t> sound =
      DemoSoundTrack(kRate, static_cast<int32_t>(SoundBefore(frames, o.audioCodec)));
  ImaEncoder ima;
  AdpcmEncoder adpcm;

  ChunkWriter writer;
  writer.Add(tags::kAudioHeader, AudioHeaderPayload(kRate, 2, o.audioCodec));
  const size_t pixels = static_cast<size_t>(picture.width()) * picture.height();
  std::vector<uint8_t> indices(pixels), rgb(3 * pixels);
  size_t largest = 0;
  int32_t largestFrame = 0;
  for (int32_t f = 0; f < frames; ++f) {
    const int64_t from = SoundBefore(f, o.audioCodec);
    const auto count = static_cast<int32_t>(SoundBefore(f + 1, o.audioCodec) - from);
    const int16_t* samples = sound.data() + 2 * from;
    writer.Add(tags::kAudioData, o.audioCodec == kAudioCodecIma ? ima.Encode(samples, count)
                                                                : adpcm.Encode(samples, count));
    picture.Render(f, indices.data());
    picture.ToRgb(indices.data(), rgb.data());
    DemoChunk chunk;
    if (!video->Encode(indices.data(), rgb.data(), &chunk)) {
      std::fprintf(stderr, "kinemor-tool demo: the %s encoder refused frame %d\n", upper.c_str(),
                   f);
      return 1;
    }
    if (chunk.payload.size() > largest) {
      largest = chunk.payload.size();
      largestFrame = f;
    }
    writer.Add(chunk.tag, chunk.payload);
  }
  writer.Add(tags::kEnd, nullptr, 0);
  if (!writer.Save(o.out)) {
    std::fprintf(stderr, "kinemor-tool demo: cannot write '%s': %s\n", o.out, std::strerror(errno));
    return 1;
  }
  std::printf("%s: %s %dx%d, %d frames at %d fps, %s %d Hz stereo, %zu bytes\n", o.out,
              upper.c_str(), picture.width(), picture.height(), frames, kFps,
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
