// kinemor-tool audio: the sound track as the player takes it (MovieReader), as a WAV file.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kinemor/reader.h"
#include "tools/args.h"
#include "tools/commands.h"
#include "tools/movie_scan.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/wav_writer.h"

namespace kinemor::tool {
namespace {

// Copies a movie's decoded sound into a WAV file in pieces, using one sample buffer for all of
// them. The WAV header goes out first and states the data size taken from the movie's info, so the
// loop that follows has to deliver exactly that many bytes. The output is committed only after the
// two counts agree; each earlier failure returns before the commit.
constexpr int32_t kDefaultRate = 22050;
constexpr int32_t kPieceFrames = 16384;  // stereo frames read and written at a time

constexpr OptionSpec kOptions[] = {
    {"quiet", nullptr, "no progress line", nullptr, OptionType::kFlag},
};

constexpr CommandSpec kSpec = {
    "audio",
    "MOVIE OUT.wav",
    2,
    2,
    "the sound track the player plays, as a 16-bit stereo WAV file",
    kOptions,
    "OUT.wav may be - for standard output. Only audio-led movies have sound: a video-led\n"
    "movie gives a WAV file without samples.\n"};

int Fail(const std::string& message) { return tool::Fail("audio", message); }

}  // namespace

int RunAudio(int argc, char** argv) {
  Args args;
  if (const int status = ParseCommandLine(kSpec, argc, argv, &args); status >= 0) return status;
  const std::string path = args.positional()[0];
  const std::string outPath = args.positional()[1];
  std::unique_ptr<MovieReader> reader;
  std::string error;
  if (!OpenMovie(path, &reader, &error)) return Fail(error);
  const MovieInfo& info = reader->Info();

  if (!info.audioLed) {
    std::fprintf(stderr,
                 "kinemor-tool audio: note: '%s' is video-led; the player plays no audio of it\n",
                 path.c_str());
  }
  int32_t rate = info.audioRate;
  // An unusable rate changes only the number in the header; the samples are written as they come,
  // without resampling. The note is left out when there are no samples, since the rate then
  // affects nothing audible.
  if (rate <= 0 || rate > kWavMaxRate) {
    if (info.audioFrames > 0) {
      std::fprintf(stderr, "kinemor-tool audio: note: sample rate %d unusable, writing %d Hz\n",
                   rate, kDefaultRate);
    }
    rate = kDefaultRate;
  }
  // Four bytes a frame: two channels of 16 bits, so 22050 frames make 88200 bytes. The cast comes
  // before the multiplication to keep it in 64 bits, and the limit check below must precede the
  // narrowing to 32 bits for the header.
  const uint64_t dataBytes = static_cast<uint64_t>(info.audioFrames) * 4;
  if (dataBytes > kWavMaxDataBytes) return Fail("the sound track is over the WAV format's 4 GB");

  OutputFile out;
  const std::string inputs[] = {path};
  if (!out.Open(outPath, inputs, &error, /*allowStdout=*/true)) return Fail(error);
  uint8_t header[kWavHeaderBytes];
  WavHeader(static_cast<uint32_t>(rate), static_cast<uint32_t>(dataBytes), header);
  if (!out.Write(header, sizeof header, &error)) return Fail(error);

  Progress progress("sound frames", info.audioFrames, args.Flag("quiet"));
  std::vector<int16_t> pcm(2 * kPieceFrames);
  uint64_t written = 0;
  int32_t got = 0;
  // A read that fails and a sound track that ends early both just stop the loop; the comparison
  // after it turns either into an error.
  while (written < dataBytes &&
         reader->ReadAudio(pcm.data(), kPieceFrames, &got) == ReaderStatus::kOk) {
    // Never more than the header says, whatever a second reading would give.
    const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(got) * 4, dataBytes - written);
    if (!out.Write(pcm.data(), bytes, &error)) return Fail(error);
    written += bytes;
    progress.Update(static_cast<int64_t>(written / 4));
  }
  progress.Finish();
  if (written != dataBytes) return Fail("reading '" + path + "' ended before its sound did");
  if (!out.Commit(&error)) return Fail(error);
  return 0;
}

}  // namespace kinemor::tool
