// kinemor-tool encode: a movie from a modder's own pictures and sound.
//
// The pictures (a PNG sequence or a Y4M stream) are scaled if asked, encoded
// with one codec and interleaved frame by frame with the sound of a WAV
// file; --like takes the codec, size, frame rate, sound coding and chunk
// layout from a movie of the game. The movie is written under a temporary
// name and renamed at the end, so that a failed run leaves nothing behind.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/movie_writer.h"
#include "tools/commands.h"
#include "tools/frame_source.h"
#include "tools/movie_like.h"
#include "tools/movie_sound.h"
#include "tools/movie_video.h"
#include "tools/wav_reader.h"

namespace kinemor::tool {
namespace {

constexpr const char kUsage[] =
    "usage: kinemor-tool encode OUT --codec krn|blw|dxr|feh FRAMES... [options]\n"
    "  FRAMES: PNG files, a pattern such as frame_%05d.png, a folder of PNGs (name order),\n"
    "          or one Y4M file ('-' reads standard input)\n"
    "  --audio IN.wav          sound (8/16-bit PCM, mono or stereo); without it the movie\n"
    "                          is video-led (the player shows it at the display's rate)\n"
    "  --audio-codec C         pcm, adpcm or ima (default ima)\n"
    "  --fps N                 frames a second of an audio-led movie, 1 to 120 (default:\n"
    "                          the Y4M header's, else 15)\n"
    "  --quality N             BLW 0-100 (default 90), DXR 1-100 (91): higher is finer;\n"
    "                          FEH 1-127 (4): lower is finer; KRN is lossless\n"
    "  --target-kbps N         aim at N kilobits a second in all (sound included)\n"
    "  --max-chunk BYTES       no video chunk above BYTES (fails where even the coarsest\n"
    "                          quality passes it)\n"
    "  --key-interval N        KRN and FEH: a key frame every N frames (default 30; 0:\n"
    "                          the first only); KRN chooses a palette per key frame\n"
    "  --size WxH              scale the pictures (area average down, bilinear up)\n"
    "  --like MOVIE            codec, size, frame rate, sound coding and chunk layout of\n"
    "                          MOVIE; options given as well win\n";

constexpr int32_t kDefaultFps = 15;
constexpr int32_t kMaxFps = 120;
// Decoded sound the player keeps queued: 22 chunks in a 300,000-byte area.
constexpr int64_t kQueuedSoundBytes = 300000 / 22;

struct Options {
  std::string out;
  std::vector<std::string> frames;
  std::string audio, like;
  bool haveCodec = false;
  DemoCodec codec = DemoCodec::kKrn;
  int32_t audioCodec = -1;  // -1: not given
  int32_t fps = 0, quality = -1, keyInterval = -1;
  int64_t targetKbps = 0, maxChunk = 0;
  int32_t width = 0, height = 0;  // --size
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kinemor-tool encode: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kinemor-tool encode: %s\n", message.c_str());
  return 1;
}

bool ParseNumber(const char* s, int64_t low, int64_t high, int64_t* value) {
  if (*s < '0' || *s > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

bool ParseNumber32(const char* s, int64_t low, int64_t high, int32_t* value) {
  int64_t v = 0;
  if (!ParseNumber(s, low, high, &v)) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool ParseSize(const char* s, int32_t* width, int32_t* height) {
  const char* x = std::strchr(s, 'x');
  if (x == nullptr) return false;
  const std::string w(s, x);
  return ParseNumber32(w.c_str(), 1, kMaxImageSide, width) &&
         ParseNumber32(x + 1, 1, kMaxImageSide, height);
}

// 0 when the options are complete, -1 after --help, else a usage error's status.
int ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto need = [&](const char* what) {
      return UsageError(a + " takes " + what);
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (a == "--codec") {
      if (value == nullptr || !DemoCodecFromName(value, &o->codec)) return need("krn, blw, dxr or feh");
      o->haveCodec = true;
      ++i;
    } else if (a == "--audio") {
      if (value == nullptr) return need("a WAV file");
      o->audio = value;
      ++i;
    } else if (a == "--audio-codec") {
      const std::string v = value == nullptr ? "" : value;
      if (v == "pcm") {
        o->audioCodec = kAudioCodecPcm;
      } else if (v == "adpcm") {
        o->audioCodec = kAudioCodecAdpcm;
      } else if (v == "ima") {
        o->audioCodec = kAudioCodecIma;
      } else {
        return need("pcm, adpcm or ima");
      }
      ++i;
    } else if (a == "--fps") {
      if (value == nullptr || !ParseNumber32(value, 1, kMaxFps, &o->fps)) {
        return need("a whole number from 1 to 120");
      }
      ++i;
    } else if (a == "--quality") {
      if (value == nullptr || !ParseNumber32(value, 0, 127, &o->quality)) {
        return need("a whole number (BLW 0-100, DXR 1-100, FEH 1-127)");
      }
      ++i;
    } else if (a == "--target-kbps") {
      if (value == nullptr || !ParseNumber(value, 1, 1000000, &o->targetKbps)) {
        return need("a whole number of kilobits a second");
      }
      ++i;
    } else if (a == "--max-chunk") {
      if (value == nullptr || !ParseNumber(value, 64, 1 << 30, &o->maxChunk)) {
        return need("a number of bytes (at least 64)");
      }
      ++i;
    } else if (a == "--key-interval") {
      if (value == nullptr || !ParseNumber32(value, 0, 1000000, &o->keyInterval)) {
        return need("a whole number of frames (0: the first only)");
      }
      ++i;
    } else if (a == "--size") {
      if (value == nullptr || !ParseSize(value, &o->width, &o->height)) return need("WxH");
      ++i;
    } else if (a == "--like") {
      if (value == nullptr) return need("a movie");
      o->like = value;
      ++i;
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option " + a);
    } else if (o->out.empty()) {
      o->out = a;
    } else {
      o->frames.push_back(a);
    }
  }
  if (o->out.empty()) return UsageError("no output file given");
  if (o->frames.empty()) return UsageError("no FRAMES given");
  if (!o->haveCodec && o->like.empty()) return UsageError("--codec (or --like) is required");
  if (!o->audio.empty() && o->audio == "-" && o->frames.size() == 1 && o->frames[0] == "-") {
    return UsageError("the pictures and the sound cannot both come from standard input");
  }
  return 0;
}

// The movie under its temporary name, renamed into place by Commit; removed
// when the object goes without a commit.
class OutputFile {
 public:
  ~OutputFile() {
    if (f_ != nullptr) std::fclose(f_);
    if (!temp_.empty()) std::remove(temp_.c_str());
  }
  bool Open(const std::string& path, std::string* error) {
    path_ = path;
    temp_ = path + ".tmp" + std::to_string(getpid());
    f_ = std::fopen(temp_.c_str(), "wb");
    if (f_ == nullptr) {
      *error = "cannot create '" + temp_ + "': " + std::strerror(errno);
      temp_.clear();
      return false;
    }
    return true;
  }
  bool Write(const uint8_t* bytes, size_t length) {
    return std::fwrite(bytes, 1, length, f_) == length;
  }
  bool Commit(std::string* error) {
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    if (!closed || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      *error = "cannot write '" + path_ + "': " + std::strerror(errno);
      return false;
    }
    temp_.clear();
    return true;
  }

 private:
  std::string path_, temp_;
  FILE* f_ = nullptr;
};

const char* AudioCodecText(int32_t codec) {
  return codec == kAudioCodecPcm ? "16-bit PCM" : codec == kAudioCodecAdpcm ? "ADPCM" : "IMA ADPCM";
}

// Sound bytes a second as coded.
int64_t SoundBytesPerSecond(int32_t codec, int32_t rate, int32_t channels) {
  if (codec == kAudioCodecPcm) return static_cast<int64_t>(rate) * channels * 2;
  if (codec == kAudioCodecAdpcm) return static_cast<int64_t>(rate) * 30 / 28;
  return rate;
}

std::string Upper(DemoCodec codec) {
  std::string s = DemoCodecName(codec);
  for (char& c : s) c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

int RunEncode(int argc, char** argv) {
  Options o;
  if (const int status = ParseOptions(argc, argv, &o); status != 0) return status < 0 ? 0 : status;
  std::string error;

  MovieLike like;
  const bool haveLike = !o.like.empty();
  if (haveLike && !ProbeMovie(o.like, &like, &error)) return Fail(error);
  const DemoCodec codec = o.haveCodec ? o.codec : like.codec;
  const QualityRange quality = QualityRangeOf(codec);
  if (o.quality >= 0 && codec == DemoCodec::kKrn) {
    return UsageError("--quality does not apply to KRN (it is lossless given its palette)");
  }
  if (o.targetKbps > 0 && codec == DemoCodec::kKrn) {
    return UsageError("--target-kbps does not apply to KRN (it is lossless given its palette)");
  }
  if (o.quality >= 0) {
    const int32_t lo = std::min(quality.finest, quality.coarsest);
    const int32_t hi = std::max(quality.finest, quality.coarsest);
    if (o.quality < lo || o.quality > hi) {
      return UsageError("--quality for " + Upper(codec) + " is " + std::to_string(lo) + " to " +
                        std::to_string(hi));
    }
  }

  std::unique_ptr<FrameSource> frames = OpenFrameSource(o.frames, &error);
  if (!frames) return Fail(error);
  RgbImage first;
  std::string firstName;
  if (!frames->Next(&first, &firstName, &error)) {
    if (error.empty()) return Fail("'" + o.frames[0] + "': no pictures");
    return Fail("'" + firstName + "': " + error);
  }

  WavSound sound;
  const bool haveSound = !o.audio.empty();
  if (haveSound && !ReadWav(o.audio, &sound, &error)) return Fail("'" + o.audio + "': " + error);
  int32_t audioCodec = o.audioCodec;
  if (audioCodec < 0) {
    const bool likeCodec = haveLike && like.hasSound &&
                           (like.audioCodec == kAudioCodecPcm || like.audioCodec == kAudioCodecAdpcm ||
                            like.audioCodec == kAudioCodecIma);
    audioCodec = likeCodec ? like.audioCodec : kAudioCodecIma;
  }
  const int32_t fps = o.fps > 0                  ? o.fps
                      : haveLike && like.fps > 0 ? std::min(like.fps, kMaxFps)
                      : frames->fps() > 0        ? std::min(frames->fps(), kMaxFps)
                                                 : kDefaultFps;

  // Picture size: --size, the model's, else the pictures' own.
  const bool sizeGiven = o.width > 0;
  const int32_t width = sizeGiven ? o.width : haveLike ? like.width : first.width;
  const int32_t height = sizeGiven ? o.height : haveLike ? like.height : first.height;
  if (const std::string problem = DemoSizeProblem(codec, width, height); !problem.empty()) {
    if (sizeGiven) return UsageError("--size: " + problem);
    if (haveLike) return Fail("'" + o.like + "': " + problem);
    return Fail("'" + firstName + "': " + problem + " (--size scales)");
  }

  // The sound as the movie will carry it.
  const bool fixedHeader = haveLike && like.fixedHeader && haveSound;
  std::unique_ptr<SoundChunker> chunker;
  if (haveSound) {
    if (sound.frames() == 0) return Fail("'" + o.audio + "': no sound data");
    if (fixedHeader && (audioCodec != kAudioCodecIma || sound.rate != 22050)) {
      return Fail("'" + o.audio + "': the movie's fixed \"SOXD\" header plays IMA ADPCM at 22050 Hz" +
                  (sound.rate != 22050 ? ", not " + std::to_string(sound.rate) + " Hz" : ""));
    }
    chunker = std::make_unique<SoundChunker>(sound, audioCodec, fps);
    const int64_t perChunk = SoundBefore(1, sound.rate, fps, kAudioCodecPcm) + kAdpcmFramesPerBlock + 1;
    const int64_t payload = audioCodec == kAudioCodecPcm ? 4 + perChunk * chunker->channels() * 2
                            : audioCodec == kAudioCodecAdpcm ? 12 + (perChunk / 28 + 1) * 30
                                                             : perChunk;
    if (payload > kMaxAudioPayload) {
      return Fail("'" + o.audio + "': " + std::to_string(sound.rate) + " Hz at " +
                  std::to_string(fps) + " frames a second makes sound chunks of about " +
                  std::to_string(payload) + " bytes, over the player's " +
                  std::to_string(kMaxAudioPayload) + " (raise --fps)");
    }
  }

  VideoSettings video;
  video.codec = codec;
  video.width = width;
  video.height = height;
  video.quality = o.quality;
  video.keyInterval = o.keyInterval >= 0 ? o.keyInterval : 30;
  video.maxChunk = o.maxChunk;
  video.secondTag = haveLike && like.codec == codec && like.secondTag;
  if (o.targetKbps > 0) {
    const int64_t total = o.targetKbps * 1000 / 8;
    const int64_t audioBytes =
        haveSound ? SoundBytesPerSecond(audioCodec, sound.rate, chunker->channels()) : 0;
    if (total <= audioBytes) {
      return UsageError("--target-kbps " + std::to_string(o.targetKbps) +
                        " leaves nothing for the pictures after the sound");
    }
    video.frameBudget = (total - audioBytes) / fps;
  }
  std::unique_ptr<MovieVideoEncoder> encoder = MakeMovieVideoEncoder(video);

  // The chunk layout: the model's, or an audio header followed by one audio
  // chunk and one picture a frame.
  MovieLayout layout;
  if (haveLike) {
    layout = like.layout;
    if (like.audioHeaderIndex >= 0) {
      if (!haveSound) {
        layout.leading.erase(layout.leading.begin() + like.audioHeaderIndex);
      } else if (!fixedHeader) {
        layout.leading[like.audioHeaderIndex].payload = chunker->Header();
      }
    } else if (haveSound) {
      layout.leading.insert(layout.leading.begin(), {"SCHl", chunker->Header()});
    }
  } else if (haveSound) {
    layout.leading.push_back({"SCHl", chunker->Header()});
  }

  OutputFile out;
  if (!out.Open(o.out, &error)) return Fail(error);
  MovieWriter writer(
      layout, [&out](const uint8_t* b, size_t n) { return out.Write(b, n); },
      haveSound ? MovieWriter::AudioSource([&chunker](std::vector<uint8_t>* p) {
        return chunker->Next(p);
      })
                : MovieWriter::AudioSource());
  const auto writeFailed = [&o]() {
    return Fail("cannot write '" + o.out + "': " + std::strerror(errno));
  };
  if (!writer.Begin()) return writeFailed();

  std::vector<VideoChunk> chunks;
  int64_t written = 0;
  auto emit = [&]() {
    for (const VideoChunk& c : chunks) {
      if (chunker) chunker->Cover(written + 1 + layout.audioLead);
      if (!writer.AddFrame(c.tag, c.payload)) return false;
      ++written;
    }
    chunks.clear();
    return true;
  };

  RgbImage picture = std::move(first), scaled;
  std::string name = firstName;
  int64_t count = 0;
  for (;;) {
    const RgbImage* frame = &picture;
    if (picture.width != width || picture.height != height) {
      ScaleImage(picture, width, height, &scaled);
      frame = &scaled;
    }
    if (!encoder->Add(*frame, &chunks, &error)) return Fail("'" + name + "': " + error);
    if (!emit()) return writeFailed();
    ++count;
    const int32_t lastWidth = picture.width, lastHeight = picture.height;
    if (!frames->Next(&picture, &name, &error)) {
      if (!error.empty()) return Fail("'" + name + "': " + error);
      break;
    }
    if (picture.width != lastWidth || picture.height != lastHeight) {
      return Fail("'" + name + "': " + std::to_string(picture.width) + "x" +
                  std::to_string(picture.height) + ", unlike the " + std::to_string(lastWidth) +
                  "x" + std::to_string(lastHeight) + " of the pictures before it");
    }
  }
  if (!encoder->Flush(&chunks, &error)) return Fail("'" + name + "': " + error);
  if (!emit() || !writer.Finish()) return writeFailed();
  if (!out.Commit(&error)) return Fail(error);

  std::printf("%s: %s %dx%d, %" PRId64 " frames", o.out.c_str(), Upper(codec).c_str(), width,
              height, writer.frames());
  if (haveSound) {
    std::printf(" at %d fps, %s %d Hz %s", fps, AudioCodecText(audioCodec), sound.rate,
                chunker->channels() == 2 ? "stereo" : "mono");
  } else {
    std::printf(", video-led (no sound)");
  }
  std::printf(", %" PRId64 " bytes\n", writer.bytes());
  if (writer.largestVideo() > static_cast<size_t>(kDemoFrameBudget)) {
    std::fprintf(stderr,
                 "kinemor-tool encode: note: frame %" PRId64 " takes %zu bytes; over %d bytes a "
                 "frame the player's chunk ring may not hold all queued frames (--max-chunk)\n",
                 writer.largestFrame(), writer.largestVideo(), kDemoFrameBudget);
  }
  if (chunker && chunker->largestFrames() * 4 > kQueuedSoundBytes) {
    std::fprintf(stderr,
                 "kinemor-tool encode: note: sound chunks of %" PRId64 " sample frames decode to "
                 "more than the player's audio area holds queued (raise --fps)\n",
                 chunker->largestFrames());
  }
  return 0;
}

}  // namespace kinemor::tool
