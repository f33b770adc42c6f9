// kinemor-tool audio: the sound track the engine would queue, as a WAV file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/movie_scan.h"
#include "tools/wav_writer.h"

namespace kinemor::tool {
namespace {

constexpr int32_t kDefaultRate = 22050;
constexpr int32_t kMaxWavRate = 0x3FFFFFFF;  // rate * 4 fits the header's 32 bits

}  // namespace

int RunAudio(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kinemor-tool audio MOVIE OUT.wav\n");
    return 2;
  }
  const char* path = argv[0];
  const char* out = argv[1];
  MovieFile movie;
  std::string error;
  if (!movie.Open(path, &error)) {
    std::fprintf(stderr, "kinemor-tool audio: %s\n", error.c_str());
    return 1;
  }

  WavWriter wav;
  if (!wav.Open(out, kDefaultRate)) {
    std::fprintf(stderr, "kinemor-tool audio: cannot write '%s': %s\n", out, std::strerror(errno));
    return 1;
  }
  // The header's rate is the stream's when its first data chunk is decoded,
  // as the sound buffer takes it; it is filled in at the end.
  AudioDecoder audio(movie.reader());
  std::vector<uint8_t> pcm;
  bool written = true;
  int32_t rate = 0;
  int64_t chunks = 0;
  std::vector<Problem> problems;
  movie.Walk(
      [&](const ChunkRecord& c) {
        if (c.payloadLength < 0) return true;  // refused, read on after its header
        const auto length = static_cast<int32_t>(c.payloadLength);
        switch (c.info.kind) {
          case ChunkKind::kAudioHeader:
            return audio.Header(length) != -1;
          case ChunkKind::kFixedAudioHeader:
            audio.Fixed();
            return length != 0;
          case ChunkKind::kAudioData: {
            // A video-led stream never takes its audio data.
            if (!movie.audioLed()) return true;
            pcm.clear();
            int32_t r = audio.Data(length, &pcm);
            if (r == 2 && ++chunks == 1) rate = audio.context().audioRate;
            if (!wav.Write(pcm)) {
              written = false;
              return false;
            }
            return r != -1;
          }
          case ChunkKind::kVideo:
            return length != 0;  // an empty video payload ends the stream
          case ChunkKind::kEnd:
            return false;
          default:
            return true;
        }
      },
      &problems);

  if (!movie.audioLed()) {
    std::fprintf(stderr,
                 "kinemor-tool audio: note: '%s' is video-led; the player plays no audio of it\n",
                 path);
  }
  if (chunks == 0) rate = audio.context().audioRate;
  if (rate <= 0 || rate > kMaxWavRate) {
    if (chunks > 0) {
      std::fprintf(stderr, "kinemor-tool audio: note: sample rate %d unusable, writing %d Hz\n",
                   rate, kDefaultRate);
    }
    rate = kDefaultRate;
  }
  wav.SetRate(static_cast<uint32_t>(rate));
  if (!written) {
    std::fprintf(stderr, "kinemor-tool audio: cannot write '%s': %s\n", out,
                 errno != 0 ? std::strerror(errno) : "over the WAV format's 4 GB");
    return 1;
  }
  if (!wav.Close()) {
    std::fprintf(stderr, "kinemor-tool audio: cannot write '%s': %s\n", out, std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace kinemor::tool
