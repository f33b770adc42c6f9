// kinemor-tool encode: a movie from a modder's own pictures and sound.
//
// The pictures (a PNG sequence or a Y4M stream) are scaled if asked, encoded
// with one codec and interleaved frame by frame with the sound of a WAV
// file; --like takes the codec, size, frame rate, sound coding and chunk
// layout from a movie of the game. The movie is written under a temporary
// name and renamed at the end (OutputFile), so that a failed run leaves
// nothing behind.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/movie_writer.h"
#include "tools/args.h"
#include "tools/commands.h"
#include "tools/frame_source.h"
#include "tools/movie_like.h"
#include "tools/movie_sound.h"
#include "tools/movie_video.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/wav_reader.h"
#include "tools/y4m_reader.h"

namespace kinemor::tool {
namespace {

// Turns pictures into video chunks and lets a MovieWriter interleave them with sound that it pulls
// from a SoundChunker through a callback. RunEncode first settles each setting from the options,
// the model movie, the first picture and the defaults, and refuses bad combinations before the
// output is opened. Then one loop scales, encodes and writes picture by picture. At the end the
// encoder is flushed, the writer finished and the output committed, in that order, because each
// step may still add bytes to the next.
constexpr int32_t kDefaultFps = 15;
constexpr int32_t kMaxFps = 120;
// Decoded sound the player keeps queued: 22 chunks in a 300,000-byte area.
constexpr int64_t kQueuedSoundBytes = 300000 / 22;

// The range 0 to 127 for the quality spans the scales of all the codecs. The narrower range is
// checked in RunEncode, because the codec may come from the model movie and is not known while the
// options are parsed.
constexpr OptionSpec kOptions[] = {
    {"codec", "C", "the video codec, unless --like gives it", nullptr, OptionType::kChoice, 0, 0,
     "krn|blw|dxr|feh"},
    {"audio", "IN.wav", "the sound: 8- or 16-bit PCM, mono or stereo, any rate", nullptr},
    {"audio-codec", "C", "the sound coding", "ima", OptionType::kChoice, 0, 0, "pcm|adpcm|ima"},
    {"fps", "N", "frames a second of an audio-led movie; default the Y4M's or 15", nullptr,
     OptionType::kInt, 1, kMaxFps},
    {"quality", "N", "the picture quality, on the codec's own scale (below)", nullptr,
     OptionType::kInt, 0, 127},
    {"target-kbps", "N", "aim at N kilobits a second in all, sound included", nullptr,
     OptionType::kInt, 1, 1000000},
    {"max-chunk", "BYTES", "no video chunk above BYTES", nullptr, OptionType::kInt, 64, 1 << 30},
    {"key-interval", "N", "KRN and FEH: a key frame every N frames (0: the first only)", "30",
     OptionType::kInt, 0, 1000000},
    {"size", "WxH", "scale the pictures (area average down, bilinear up)", nullptr},
    {"like", "MOVIE", "codec, size, frame rate, sound coding and chunk layout of MOVIE", nullptr},
    {"quiet", nullptr, "no progress line", nullptr},
};

// At least two positional arguments and no upper limit: ParseOptions relies on this when it takes
// the first as the output and the rest as a list of pictures that is not empty.
constexpr CommandSpec kSpec = {
    "encode",
    "OUT FRAMES...",
    2,
    -1,
    "writes a movie from your own pictures and sound",
    kOptions,
    "FRAMES: PNG files, a pattern such as frame_%05d.png (numbered from the first of 0-4\n"
    "that exists), a folder of PNGs (name order), or one Y4M file (- reads standard input).\n"
    "Without --audio the movie is video-led: the player shows it at the display's rate.\n"
    "--quality: BLW 0-100 (default 90) and DXR 1-100 (91), higher is finer; FEH 1-127 (4),\n"
    "lower is finer. KRN is lossless given its palette (one per key frame): --quality and\n"
    "--target-kbps do not apply to it. Options given with --like win over what MOVIE says.\n"
    "OUT may be - for standard output.\n"};

// Values outside the valid range mean "not given": 0 for fps and width, -1 for audioCodec and
// quality. Quality cannot use 0 for this, since 0 is a valid BLW quality. RunEncode replaces these
// with the model's values or defaults where it has them.
struct Options {
  std::string out;
  std::vector<std::string> frames;
  std::string audio, like;
  bool haveCodec = false, quiet = false;
  DemoCodec codec = DemoCodec::kKrn;
  int32_t audioCodec = -1;  // -1: not given
  int32_t fps = 0, quality = -1, keyInterval = 30;
  int64_t targetKbps = 0, maxChunk = 0;
  int32_t width = 0, height = 0;  // --size
};

int Fail(const std::string& message) { return tool::Fail("encode", message); }

// Splits at the first lower-case x, so "640x480" gives 640 and 480, while "640" is refused. Only
// the general image limits apply here; what the codec can carry is checked later by
// DemoSizeProblem.
bool ParseSize(const std::string& s, int32_t* width, int32_t* height) {
  const size_t x = s.find('x');
  if (x == std::string::npos) return false;
  return ParseWholeNumber(s.substr(0, x), 1, kMaxImageSide, width) &&
         ParseWholeNumber(s.substr(x + 1), 1, kMaxImageSide, height);
}

// -1 when the options are complete, else the exit status (after --help or a usage error).
int ParseOptions(int argc, char** argv, Options* o) {
  Args args;
  if (const int status = ParseCommandLine(kSpec, argc, argv, &args); status >= 0) return status;
  o->out = args.positional()[0];
  o->frames.assign(args.positional().begin() + 1, args.positional().end());
  o->haveCodec = args.Given("codec") && DemoCodecFromName(args.Text("codec").c_str(), &o->codec);
  o->audio = args.Text("audio");
  // The option table has "ima" as default, so the text alone cannot tell a choice from the
  // default. Asking Given() leaves audioCodec at -1 when the user chose nothing, and the model's
  // sound coding can then apply.
  if (args.Given("audio-codec")) {
    const std::string c = args.Text("audio-codec");
    o->audioCodec = c == "pcm" ? kAudioCodecPcm : c == "adpcm" ? kAudioCodecAdpcm : kAudioCodecIma;
  }
  o->fps = args.Given("fps") ? static_cast<int32_t>(args.Int("fps")) : 0;
  o->quality = args.Given("quality") ? static_cast<int32_t>(args.Int("quality")) : -1;
  o->targetKbps = args.Int("target-kbps");
  o->maxChunk = args.Int("max-chunk");
  o->keyInterval = static_cast<int32_t>(args.Int("key-interval"));
  o->like = args.Text("like");
  o->quiet = args.Flag("quiet");
  if (args.Given("size") && !ParseSize(args.Text("size"), &o->width, &o->height)) {
    return UsageError(kSpec, "--size takes WxH, not '" + args.Text("size") + "'");
  }
  if (!o->haveCodec && o->like.empty()) {
    return UsageError(kSpec, "--codec (or --like) is required");
  }
  return -1;
}

const char* AudioCodecText(int32_t codec) {
  return codec == kAudioCodecPcm ? "16-bit PCM" : codec == kAudioCodecAdpcm ? "ADPCM" : "IMA ADPCM";
}

// Sound bytes a second as coded.
int64_t SoundBytesPerSecond(int32_t codec, int32_t rate, int32_t channels) {
  // PCM takes two bytes a sample: 22050 Hz stereo gives 88200 bytes a second.
  if (codec == kAudioCodecPcm) return static_cast<int64_t>(rate) * channels * 2;
  // A block of 28 frames takes 30 bytes, so 22050 Hz gives 23625 bytes a second. The channel count
  // plays no part, as a block already holds both channels. The 12-byte header of each chunk is not
  // counted.
  if (codec == kAudioCodecAdpcm) return static_cast<int64_t>(rate) * 30 / 28;
  return rate;
}

std::string Upper(DemoCodec codec) {
  std::string s = DemoCodecName(codec);
  // Works for the letters a to z only, so a codec name with a digit or a dash would come out
  // garbled here.
  for (char& c : s) c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

int RunEncode(int argc, char** argv) {
  Options o;
  if (const int status = ParseOptions(argc, argv, &o); status >= 0) return status;
  std::string error;

  MovieLike like;
  const bool haveLike = !o.like.empty();
  if (haveLike && !ProbeMovie(o.like, &like, &error)) return Fail(error);
  // The codec has to be settled before the quality checks that follow, because both the valid
  // range and whether a quality applies at all depend on it.
  const DemoCodec codec = o.haveCodec ? o.codec : like.codec;
  const QualityRange quality = QualityRangeOf(codec);
  if (o.quality >= 0 && codec == DemoCodec::kKrn) {
    return UsageError(kSpec, "--quality does not apply to KRN (it is lossless given its palette)");
  }
  if (o.targetKbps > 0 && codec == DemoCodec::kKrn) {
    return UsageError(kSpec,
                      "--target-kbps does not apply to KRN (it is lossless given its palette)");
  }
  if (o.quality >= 0) {
    // Finest is the larger number for BLW and DXR but the smaller one for FEH, so the two ends are
    // sorted before they serve as limits.
    const int32_t lo = std::min(quality.finest, quality.coarsest);
    const int32_t hi = std::max(quality.finest, quality.coarsest);
    if (o.quality < lo || o.quality > hi) {
      return UsageError(kSpec, "--quality for " + Upper(codec) + " is " + std::to_string(lo) +
                                   " to " + std::to_string(hi));
    }
  }

  std::unique_ptr<FrameSource> frames = OpenFrameSource(o.frames, &error);
  if (!frames) return Fail(error);
  RgbImage first;
  std::string firstName;
  // The first picture is read ahead because its size may become the movie's. A false result with
  // an empty error means the input has ended, and one with a text means it failed; the main loop
  // reads the results of Next the same way.
  if (!frames->Next(&first, &firstName, &error)) {
    if (error.empty()) return Fail("'" + o.frames[0] + "': no pictures");
    return Fail("'" + firstName + "': " + error);
  }

  WavSound sound;
  const bool haveSound = !o.audio.empty();
  if (haveSound && !ReadWav(o.audio, &sound, &error)) return Fail("'" + o.audio + "': " + error);
  int32_t audioCodec = o.audioCodec;
  if (audioCodec < 0) {
    // The model's coding is taken over only if it is one of the three this tool can write;
    // otherwise the choice falls back to IMA.
    const bool likeCodec =
        haveLike && like.hasSound &&
        (like.audioCodec == kAudioCodecPcm || like.audioCodec == kAudioCodecAdpcm ||
         like.audioCodec == kAudioCodecIma);
    audioCodec = likeCodec ? like.audioCodec : kAudioCodecIma;
  }
  // The first source that has a rate wins: the option, the model, the picture source, then the
  // default. The option table already limits the option, so only the other two are capped here: a
  // source at 240 frames a second is treated as 120.
  const int32_t fps = o.fps > 0                  ? o.fps
                      : haveLike && like.fps > 0 ? std::min(like.fps, kMaxFps)
                      : frames->fps() > 0        ? std::min(frames->fps(), kMaxFps)
                                                 : kDefaultFps;

  // Picture size: --size, the model's, else the pictures' own.
  const bool sizeGiven = o.width > 0;
  // With a model and no --size, the model's size wins over that of the pictures, which are then
  // scaled without being asked to.
  const int32_t width = sizeGiven ? o.width : haveLike ? like.width : first.width;
  const int32_t height = sizeGiven ? o.height : haveLike ? like.height : first.height;
  if (const std::string problem = DemoSizeProblem(codec, width, height); !problem.empty()) {
    if (sizeGiven) return UsageError(kSpec, "--size: " + problem);
    if (haveLike) return Fail("'" + o.like + "': " + problem);
    return Fail("'" + firstName + "': " + problem + " (--size scales)");
  }

  // The sound as the movie will carry it.
  const bool fixedHeader = haveLike && like.fixedHeader && haveSound;
  std::unique_ptr<SoundChunker> chunker;
  if (haveSound) {
    if (sound.frames() == 0) return Fail("'" + o.audio + "': no sound data");
    if (fixedHeader && (audioCodec != kAudioCodecIma || sound.rate != 22050)) {
      return Fail("'" + o.audio +
                  "': the movie's fixed \"SOXD\" header plays IMA ADPCM at 22050 Hz" +
                  (sound.rate != 22050 ? ", not " + std::to_string(sound.rate) + " Hz" : ""));
    }
    chunker = std::make_unique<SoundChunker>(sound, audioCodec, fps);
    // A deliberately high estimate of the sample frames in one chunk, with room for ADPCM's
    // rounding to whole blocks. If a frame's share is 1470, this gives 1499, and the payload is
    // 6000 bytes for stereo PCM, 12 + 54 * 30 = 1632 for ADPCM and 1499 for IMA.
    const int64_t perChunk =
        SoundBefore(1, sound.rate, fps, kAudioCodecPcm) + kAdpcmFramesPerBlock + 1;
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
  video.keyInterval = o.keyInterval;
  video.maxChunk = o.maxChunk;
  // The tag variant belongs to the model's codec, so it is dropped when --codec picks a different
  // one.
  video.secondTag = haveLike && like.codec == codec && like.secondTag;
  if (o.targetKbps > 0) {
    // Kilobits become bytes a second: 1000 gives 125000. With IMA sound at 22050 Hz, 102950 remain
    // for the pictures, which at 15 frames a second is a budget of 6863 bytes a frame.
    const int64_t total = o.targetKbps * 1000 / 8;
    const int64_t audioBytes =
        haveSound ? SoundBytesPerSecond(audioCodec, sound.rate, chunker->channels()) : 0;
    if (total <= audioBytes) {
      return UsageError(kSpec, "--target-kbps " + std::to_string(o.targetKbps) +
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
    // The index points into the leading chunks. Without sound the header chunk is removed; with
    // sound its payload is replaced while its tag and place stay. A fixed header is kept as it is,
    // which is why the rate and coding were checked against it above.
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

  // The inputs the output must not be: the named files (a pattern's own
  // files are not known yet, and end in .png).
  std::vector<std::string> inputs = o.frames;
  if (haveSound) inputs.push_back(o.audio);
  if (haveLike) inputs.push_back(o.like);
  OutputFile out;
  if (!out.Open(o.out, inputs, &error, true)) return Fail(error);
  std::string writeError;
  // The callbacks hold references to the output, the error text and the chunker, so these must
  // outlive the writer. The writer itself reports only success or failure; the reason for a failed
  // write is left in writeError, apart from the error text the readers and the encoder use.
  MovieWriter writer(
      layout,
      [&out, &writeError](const uint8_t* b, size_t n) { return out.Write(b, n, &writeError); },
      haveSound ? MovieWriter::AudioSource(
                      [&chunker](std::vector<uint8_t>* p) { return chunker->Next(p); })
                : MovieWriter::AudioSource());
  const auto writeFailed = [&writeError]() { return Fail(writeError); };
  if (!writer.Begin()) return writeFailed();

  std::vector<VideoChunk> chunks;
  int64_t written = 0;
  // Writes however many chunks the encoder has handed over, possibly none. Cover comes before
  // AddFrame so that the chunker knows how far the sound must reach before the writer can ask for
  // it: with an audio lead of 2, the first frame asks for 3. The count follows the chunks written,
  // not the pictures read.
  auto emit = [&]() {
    for (const VideoChunk& c : chunks) {
      if (chunker) chunker->Cover(written + 1 + layout.audioLead);
      if (!writer.AddFrame(c.tag, c.payload)) return false;
      ++written;
    }
    chunks.clear();
    return true;
  };

  Progress progress("frames", 0, o.quiet);
  // The first picture is moved into the loop's buffer, so its pixels must not be used through the
  // old name after this.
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
    progress.Update(++count);
    // Next overwrites the picture, so its size is saved first. Pictures must share one size even
    // when they are scaled, since a change midway is reported as an error.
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
  // Chunks released by the flush have to be written before Finish closes the movie, and the
  // short-circuit keeps Finish from running after a failed write.
  if (!emit() || !writer.Finish()) return writeFailed();
  progress.Finish();
  const bool toStdout = out.isStdout();
  if (!out.Commit(&error)) return Fail(error);

  // The summary goes to standard error when the movie itself goes to standard output.
  FILE* summary = toStdout ? stderr : stdout;
  std::fprintf(summary, "%s: %s %dx%d, %" PRId64 " frames", o.out.c_str(), Upper(codec).c_str(),
               width, height, writer.frames());
  if (haveSound) {
    std::fprintf(summary, " at %d fps, %s %d Hz %s", fps, AudioCodecText(audioCodec), sound.rate,
                 chunker->channels() == 2 ? "stereo" : "mono");
  } else {
    std::fprintf(summary, ", video-led (no sound)");
  }
  std::fprintf(summary, ", %" PRId64 " bytes\n", writer.bytes());
  if (writer.largestVideo() > static_cast<size_t>(kDemoFrameBudget)) {
    std::fprintf(stderr,
                 "kinemor-tool encode: note: frame %" PRId64
                 " takes %zu bytes; over %d bytes a "
                 "frame the player's chunk ring may not hold all queued frames (--max-chunk)\n",
                 writer.largestFrame(), writer.largestVideo(), kDemoFrameBudget);
  }
  // A decoded stereo frame takes 4 bytes and the limit is 13636, so chunks of 3409 sample frames
  // just pass and 3410 bring the note. It is only a warning: the movie is already committed and
  // the exit status stays 0.
  if (chunker && chunker->largestFrames() * 4 > kQueuedSoundBytes) {
    std::fprintf(stderr,
                 "kinemor-tool encode: note: sound chunks of %" PRId64
                 " sample frames decode to "
                 "more than the player's audio area holds queued (raise --fps)\n",
                 chunker->largestFrames());
  }
  return 0;
}

}  // namespace kinemor::tool
