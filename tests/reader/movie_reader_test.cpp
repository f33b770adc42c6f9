// MovieReader on the demo movies of every codec, compared with the engine's own playback
// passes; damaged and truncated inputs; the reading rules it shares with the player.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "base/pixel_format.h"
#include "engine/chunk_ring.h"
#include "engine/chunk_writer.h"
#include "engine/playback.h"
#include "kinemor/reader.h"
#include "tests/support/frame_payloads.h"
#include "tests/support/memory_platform.h"
#include "tests/support/movie_files.h"
#include "tests/support/tool_runner.h"

namespace kinemor {
namespace {

using test::ReadBytes;

// The demo movie of a codec, made once per codec by the built tool.
const std::vector<uint8_t>& DemoMovie(const std::string& codec) {
  // Lives as long as the process, and a std::map never moves its values when it grows, so the
  // references handed out stay valid while other codecs are added.
  static std::map<std::string, std::vector<uint8_t>> movies;
  auto it = movies.find(codec);
  if (it != movies.end()) return it->second;
  // The process id keeps test processes running side by side out of each other's directory, which
  // is deleted below.
  const std::string dir = ::testing::TempDir() + "kinemor_reader_demo_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + codec + ".kmv";
  const test::ToolRun run =
      test::RunTool("demo '" + path + "' --codec " + codec + " --seconds 1 --size 64x48", dir);
  // EXPECT and not ASSERT, because a gtest ASSERT can't be used in a function that returns a
  // value. After a failed run the function goes on and stores whatever was read.
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<uint8_t> bytes = ReadBytes(path);
  std::filesystem::remove_all(dir);
  return movies[codec] = std::move(bytes);
}

std::unique_ptr<MovieReader> OpenDemo(const std::string& codec) {
  // A reference into DemoMovie's static map, so the bytes outlive the reader that is returned.
  const std::vector<uint8_t>& movie = DemoMovie(codec);
  std::unique_ptr<MovieReader> reader;
  EXPECT_EQ(MovieReader::OpenMemory(movie.data(), movie.size(), &reader), ReaderStatus::kOk);
  return reader;
}

// A surface of its own memory, with guard bytes after the rows.
struct OwnSurface {
  OwnSurface(int32_t w, int32_t h, SurfaceFormat f, int32_t extraPitch = 0) {
    // In YUY2 two pixels share four bytes, so an odd width is rounded up to a whole pair: 5 pixels
    // take (5 + 1) / 2 * 4 = 12 bytes.
    const int32_t rowBytes = f == SurfaceFormat::kYuy2 ? (w + 1) / 2 * 4 : w * BytesPerPixel(f);
    s.width = w;
    s.height = h;
    s.format = f;
    s.pitch = rowBytes + extraPitch;
    // Rows, pitch padding and guard all start as 0xA5. A 64x48 surface in 5-6-5 without extra
    // pitch has 128 * 48 = 6144 bytes of rows and 64 of guard.
    memory.assign(static_cast<size_t>(s.pitch) * h + kGuard, 0xA5);
    // Points into this object's own vector: resizing the vector, or using a copy of the object
    // after the first one is gone, would leave the pointer stale.
    s.pixels = memory.data();
  }
  bool GuardIntact() const {
    for (size_t i = memory.size() - kGuard; i < memory.size(); ++i) {
      if (memory[i] != 0xA5) return false;
    }
    return true;
  }
  // Rows of the picture, packed (the pitch's padding left out).
  std::vector<uint8_t> Rows(int32_t rowBytes) const {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < s.height; ++y) {
      const uint8_t* row = memory.data() + static_cast<size_t>(s.pitch) * y;
      out.insert(out.end(), row, row + rowBytes);
    }
    return out;
  }
  static constexpr size_t kGuard = 64;
  std::vector<uint8_t> memory;
  Surface s;
};

struct Decoded {
  std::vector<std::vector<uint8_t>> frames;  // RGB565 rows, packed
  std::vector<uint8_t> sound;                // 16-bit stereo PCM
};

Decoded ReadWithReader(const std::vector<uint8_t>& bytes, int32_t w, int32_t h) {
  Decoded d;
  std::unique_ptr<MovieReader> reader;
  EXPECT_EQ(MovieReader::OpenMemory(bytes.data(), bytes.size(), &reader), ReaderStatus::kOk);
  if (reader == nullptr) return d;
  OwnSurface surface(w, h, SurfaceFormat::kRgb565);
  Frame frame;
  ReaderStatus s;
  // Pictures are read to the end before any sound, so the reader has to hold the sound it passes
  // on the way. A status other than kOk fails the test, but the loop still goes on to the next
  // frame.
  while ((s = reader->NextFrame(surface.s, &frame)) != ReaderStatus::kEnd) {
    EXPECT_EQ(s, ReaderStatus::kOk) << "frame " << d.frames.size();
    d.frames.push_back(surface.Rows(w * 2));
  }
  EXPECT_TRUE(surface.GuardIntact());
  int16_t pcm[2 * 1000];
  int32_t got = 0;
  while (reader->ReadAudio(pcm, 1000, &got) == ReaderStatus::kOk) {
    const auto* p = reinterpret_cast<const uint8_t*>(pcm);
    // got counts stereo frames of two 16-bit samples, four bytes each. The last read may bring
    // fewer than 1000, so only that much is copied.
    d.sound.insert(d.sound.end(), p, p + 4 * got);
  }
  return d;
}

// The engine's frame callback has no argument: the engine run in progress.
struct EngineRun {
  MovieDesc desc{};
  Decoded out;
  int32_t width = 0, height = 0;
};
// Points to a local of ReadWithEngine, so one engine run at a time: a second one started inside
// the first would redirect its frames.
EngineRun* gRun = nullptr;

int32_t KeepFrame() {
  // The buffer is looked up in the descriptor on each call and not remembered, since the run
  // supplies two. The pixels are copied out because the same buffers serve the whole movie.
  const auto* p = gRun->desc.userBuffer;
  gRun->out.frames.emplace_back(p, p + static_cast<size_t>(gRun->width) * gRun->height * 2);
  return 0;
}

// The engine on memory backends, one playback pass at a time on this thread, into the
// caller's buffers in 5-6-5; the test plays the sound feeder (taking every queued chunk)
// and holds the audio clock where the pass shows every frame.
Decoded ReadWithEngine(const std::vector<uint8_t>& bytes, int32_t w, int32_t h) {
  test::MemoryPlatform platform;
  platform.files.AddFile("movie", bytes);
  EngineRun run;
  run.width = w;
  run.height = h;
  // Set before the engine is prepared, so that KeepFrame has a target whenever the engine first
  // calls it.
  gRun = &run;
  std::vector<uint8_t> a(static_cast<size_t>(w) * h * 2), b(a.size());
  run.desc.flags = MOVIE_USER_BUFFERS | MOVIE_FRAME_CALLBACK | MOVIE_AUDIO;
  run.desc.userBuffer = a.data();
  run.desc.userBufferSpare = b.data();
  run.desc.frameCallback = KeepFrame;
  // The same layout as the surface in ReadWithReader, which lets the frames be compared byte for
  // byte.
  SetPixelFormat(kRgb565, &run.desc);
  PlayContext* ctx = PrepareMovie("movie", nullptr, &run.desc);
  EXPECT_NE(ctx, nullptr);
  if (ctx == nullptr) return {};
  ctx->streamingStarted = 1;
  run.desc.playState.exchange(PLAY_PLAYING);
  auto drain = [&] {
    while (AudioSlot* slot = NextAudioSlot(ctx)) {
      // The bytes are copied while the slot is still queued; TakeAudioSlot then removes it, which
      // moves the loop on to the next one.
      run.out.sound.insert(run.out.sound.end(), slot->data, slot->data + slot->bytes);
      TakeAudioSlot(ctx);
    }
  };
  // Collects what PrepareMovie has already queued, before the first pass adds more.
  drain();
  // The limit turns a movie that never finishes into a failed comparison instead of a hang.
  for (int pass = 0; pass < 100000; ++pass) {
    // Set again before each pass, because frameCount grows: the clock has to stay ahead of the
    // next frame by the pacing lead, or the pass would have reason to wait.
    ctx->audioClock.exchange(run.desc.frameCount + 1 + kPacingLead);
    const bool more = PlaybackPass(ctx);
    // Comes before the check of more, so sound queued by the last pass is kept too.
    drain();
    // The sound buffer is there in the player; the reader reads on while sound remains.
    if (!more) break;
  }
  // gRun is cleared only after both calls, so a callback made while the movie is being ended would
  // still find its run.
  PlaybackEnd(ctx, false);
  PlaybackTeardown(ctx);
  gRun = nullptr;
  return run.out;
}

class DemoMovieTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoMovieTest, ReaderGivesTheEnginesFramesAndSound) {
  const std::vector<uint8_t>& movie = DemoMovie(GetParam());
  ASSERT_FALSE(movie.empty());
  const Decoded engine = ReadWithEngine(movie, 64, 48);
  const Decoded reader = ReadWithReader(movie, 64, 48);
  // One second at 15 frames per second. Fixing the engine's count first keeps two equally empty
  // results from passing as equal.
  ASSERT_EQ(engine.frames.size(), 15u);
  ASSERT_EQ(reader.frames.size(), engine.frames.size());
  for (size_t i = 0; i < engine.frames.size(); ++i) {
    EXPECT_EQ(reader.frames[i], engine.frames[i]) << "frame " << i;
  }
  EXPECT_FALSE(engine.sound.empty());
  EXPECT_EQ(reader.sound, engine.sound);
}

TEST_P(DemoMovieTest, InfoDescribesTheMovie) {
  const std::vector<uint8_t>& movie = DemoMovie(GetParam());
  std::unique_ptr<MovieReader> reader;
  ASSERT_EQ(MovieReader::OpenMemory(movie.data(), movie.size(), &reader), ReaderStatus::kOk);
  const MovieInfo& info = reader->Info();
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.frameCount, 15);
  EXPECT_TRUE(info.audioLed);
  EXPECT_EQ(info.audioRate, 22050);
  EXPECT_EQ(info.audioCoding, AudioCoding::kImaAdpcm);
  EXPECT_NEAR(info.framesPerSecond, 15.0, 0.01);
  EXPECT_NEAR(info.durationSeconds, 1.0, 0.01);
  const std::string codec = GetParam();
  // The last branch takes whatever is not named above it, so a codec added to the list of
  // parameters needs its own case here.
  const ReaderCodec expected = codec == "krn"   ? ReaderCodec::kKrn
                               : codec == "blw" ? ReaderCodec::kBlw
                               : codec == "dxr" ? ReaderCodec::kDxr
                                                : ReaderCodec::kFeh;
  EXPECT_EQ(info.codec, expected);
}

TEST_P(DemoMovieTest, EveryFormatTheCodecWritesStaysInsideTheSurface) {
  const std::vector<uint8_t>& movie = DemoMovie(GetParam());
  const std::string codec = GetParam();
  for (SurfaceFormat f : {SurfaceFormat::kRgba32, SurfaceFormat::kRgb565, SurfaceFormat::kRgb555,
                          SurfaceFormat::kPal8, SurfaceFormat::kYuy2}) {
    SCOPED_TRACE(static_cast<int>(f));
    std::unique_ptr<MovieReader> reader;
    ASSERT_EQ(MovieReader::OpenMemory(movie.data(), movie.size(), &reader), ReaderStatus::kOk);
    // Eight bytes of padding per row make the pitch differ from the row size, 264 against 256
    // bytes at 32 bits, so rows have to be placed by pitch.
    OwnSurface surface(64, 48, f, 8);
    Frame frame;
    // The three RGB formats work with each codec here, kPal8 with krn alone and kYuy2 with dxr
    // alone. So blw and feh refuse both of the latter.
    const bool writes = (f != SurfaceFormat::kPal8 || codec == "krn") &&
                        (f != SurfaceFormat::kYuy2 || codec == "dxr");
    if (!writes) {
      EXPECT_EQ(reader->NextFrame(surface.s, &frame), ReaderStatus::kUnsupportedFormat);
      continue;
    }
    int32_t frames = 0;
    while (reader->NextFrame(surface.s, &frame) == ReaderStatus::kOk) ++frames;
    EXPECT_EQ(frames, 15);
    EXPECT_TRUE(surface.GuardIntact());
    if (f == SurfaceFormat::kRgba32) {
      // Byte 3 is the alpha of the first pixel. It started as 0xA5, so 0xFF shows that the decoder
      // wrote it.
      EXPECT_EQ(surface.memory[3], 0xFF);  // opaque
    }
  }
}

// Each name is passed to the tool's --codec option and also compared as text in the tests above,
// so the spelling has to match in both places.
INSTANTIATE_TEST_SUITE_P(Codecs, DemoMovieTest, ::testing::Values("krn", "blw", "dxr", "feh"));

TEST(MovieReaderTest, SurfaceTooSmallKeepsTheFrameForALargerOne) {
  std::unique_ptr<MovieReader> reader = OpenDemo("blw");
  ASSERT_NE(reader, nullptr);
  OwnSurface small(32, 48, SurfaceFormat::kRgb565);
  Frame frame;
  EXPECT_EQ(reader->NextFrame(small.s, &frame), ReaderStatus::kSurfaceTooSmall);
  // The size is filled in even when the surface is refused, so a caller can learn from it what to
  // allocate.
  EXPECT_EQ(frame.width, 64);
  EXPECT_TRUE(small.GuardIntact());
  OwnSurface right(64, 48, SurfaceFormat::kRgb565);
  EXPECT_EQ(reader->NextFrame(right.s, &frame), ReaderStatus::kOk);
  // Still number 0: the refused call did not use up the frame.
  EXPECT_EQ(frame.number, 0);
}

TEST(MovieReaderTest, RewindStartsAgainWithTheSamePictures) {
  std::unique_ptr<MovieReader> reader = OpenDemo("feh");
  ASSERT_NE(reader, nullptr);
  OwnSurface surface(64, 48, SurfaceFormat::kRgba32);
  Frame frame;
  std::vector<std::vector<uint8_t>> first;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(reader->NextFrame(surface.s, &frame), ReaderStatus::kOk);
    first.push_back(surface.Rows(64 * 4));
  }
  ASSERT_EQ(reader->Rewind(), ReaderStatus::kOk);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(reader->NextFrame(surface.s, &frame), ReaderStatus::kOk);
    // Numbers restart at 0 and the pictures match the first round, so nothing decoded before the
    // rewind may show through.
    EXPECT_EQ(frame.number, i);
    EXPECT_EQ(surface.Rows(64 * 4), first[i]);
  }
}

TEST(MovieReaderTest, SoundAloneCanBeReadPastAFullFrameQueue) {
  const std::vector<uint8_t>& movie = DemoMovie("dxr");
  const Decoded engine = ReadWithEngine(movie, 64, 48);
  std::unique_ptr<MovieReader> reader;
  ASSERT_EQ(MovieReader::OpenMemory(movie.data(), movie.size(), &reader), ReaderStatus::kOk);
  // Room for two seconds of stereo, 2 * 22050 * 2 = 88200 samples. The movie lasts one, so a
  // single call gets everything and the next one reports the end.
  std::vector<int16_t> pcm(2 * 22050 * 2);
  int32_t got = 0;
  // No picture has been asked for yet, so the reader must get past the video chunks by itself to
  // reach the later sound.
  EXPECT_EQ(reader->ReadAudio(pcm.data(), 22050 * 2, &got), ReaderStatus::kOk);
  EXPECT_EQ(static_cast<size_t>(got) * 4, engine.sound.size());
  EXPECT_EQ(std::memcmp(pcm.data(), engine.sound.data(), engine.sound.size()), 0);
  EXPECT_EQ(reader->ReadAudio(pcm.data(), 100, &got), ReaderStatus::kEnd);
  EXPECT_EQ(got, 0);
}

// The colour tables are the process's: a reader notices when something else (another
// reader, a movie the engine plays) built them for another format in between.
TEST(MovieReaderTest, TablesBuiltForAnotherFormatMeanwhileAreRebuilt) {
  for (const char* codec : {"blw", "dxr", "feh"}) {
    SCOPED_TRACE(codec);
    // Three frames in 5-6-5 with nothing in between.
    std::vector<std::vector<uint8_t>> reference;
    {
      // This reader is gone at the end of the block, before the two that disturb each other are
      // opened.
      std::unique_ptr<MovieReader> r = OpenDemo(codec);
      ASSERT_NE(r, nullptr);
      OwnSurface s(64, 48, SurfaceFormat::kRgb565);
      Frame frame;
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(r->NextFrame(s.s, &frame), ReaderStatus::kOk);
        reference.push_back(s.memory);
      }
    }
    // The two readers take turns: a decodes in 5-6-5, then other in 32 bits, then a again. If a
    // relied on the tables it built first, its second frame would be decoded with those of the
    // other format.
    std::unique_ptr<MovieReader> a = OpenDemo(codec), other = OpenDemo(codec);
    OwnSurface sa(64, 48, SurfaceFormat::kRgb565), so(64, 48, SurfaceFormat::kRgba32);
    Frame frame;
    ASSERT_EQ(a->NextFrame(sa.s, &frame), ReaderStatus::kOk);
    EXPECT_EQ(sa.memory, reference[0]);
    ASSERT_EQ(other->NextFrame(so.s, &frame), ReaderStatus::kOk);  // another reader, 32 bits
    ASSERT_EQ(a->NextFrame(sa.s, &frame), ReaderStatus::kOk);
    EXPECT_EQ(sa.memory, reference[1]);
    MovieDesc desc{};  // the engine's own set-up of another format
    PlayContext ctx;
    // The descriptor and context are throwaways; what matters is the effect on the shared tables
    // before a decodes its third frame.
    UseFormat(kRgb555, &desc, &ctx);
    ASSERT_EQ(a->NextFrame(sa.s, &frame), ReaderStatus::kOk);
    EXPECT_EQ(sa.memory, reference[2]);
  }
}

TEST(MovieReaderTest, PicturesOnlyKeepNoSound) {
  std::unique_ptr<MovieReader> reader = OpenDemo("krn");
  ASSERT_NE(reader, nullptr);
  // Called before the first frame, so that no sound has been collected yet. This demo does have
  // sound, which makes the kEnd below meaningful.
  reader->KeepSound(false);
  OwnSurface surface(64, 48, SurfaceFormat::kRgb565);
  Frame frame;
  int32_t frames = 0;
  while (reader->NextFrame(surface.s, &frame) == ReaderStatus::kOk) ++frames;
  EXPECT_EQ(frames, 15);
  int16_t pcm[8];
  // Starts at -1 so that the 0 checked below must have been written by ReadAudio, even though it
  // reports the end.
  int32_t got = -1;
  EXPECT_EQ(reader->ReadAudio(pcm, 2, &got), ReaderStatus::kEnd);
  EXPECT_EQ(got, 0);
}

// An audio-led stream whose video chunks come two in a row part-way: from there the
// player takes no more sound, and neither does the reader.
TEST(MovieReaderTest, TwoVideoChunksInARowEndTheSound) {
  ChunkWriter w;
  w.Add(tags::kFixedAudioHeader, std::vector<uint8_t>(4, 0));
  // Each chunk holds 100 bytes of two 4-bit codes, which gives one left and one right sample per
  // byte.
  auto audio = [&] { w.Add(tags::kAudioData, std::vector<uint8_t>(100, 0x11)); };
  auto video = [&] { w.Add(tags::kBlw, test::BlwPayload(16, 16)); };
  // Priming takes chunks two at a time up to 21 audio chunks; the pairs after it are read
  // by the read-ahead, which is where the rule applies.
  for (int i = 0; i < 30; ++i) {
    audio();
    video();
  }
  video();  // after "video" in the pair above: audio, video | video, video
  video();
  for (int i = 0; i < 5; ++i) {
    audio();
    video();
  }
  w.Add(tags::kEnd, {});
  const Decoded engine = ReadWithEngine(w.bytes(), 16, 16);
  const Decoded reader = ReadWithReader(w.bytes(), 16, 16);
  // 30 audio chunks of 100 IMA bytes: 100 stereo frames each.
  EXPECT_EQ(engine.sound.size(), 30u * 100 * 4);
  EXPECT_EQ(reader.sound, engine.sound);
  EXPECT_EQ(reader.frames.size(), engine.frames.size());
  std::unique_ptr<MovieReader> r;
  ASSERT_EQ(MovieReader::OpenMemory(w.bytes().data(), w.bytes().size(), &r), ReaderStatus::kOk);
  // About 0.136 seconds: the duration counts only the sound that is played, not the 500 stereo
  // frames of the last five chunks.
  EXPECT_NEAR(r->Info().durationSeconds, 30 * 100 / 22050.0, 1e-9);
}

TEST(MovieReaderTest, SoundOnlyAndPicturesOnlyStreams) {
  ChunkWriter sound;
  sound.Add(tags::kFixedAudioHeader, std::vector<uint8_t>(4, 0));
  for (int i = 0; i < 30; ++i) sound.Add(tags::kAudioData, std::vector<uint8_t>(100, 0x11));
  sound.Add(tags::kEnd, {});
  std::unique_ptr<MovieReader> reader;
  ASSERT_EQ(MovieReader::OpenMemory(sound.bytes().data(), sound.bytes().size(), &reader),
            ReaderStatus::kOk);
  EXPECT_EQ(reader->Info().frameCount, 0);
  EXPECT_EQ(reader->Info().codec, ReaderCodec::kNone);
  // 30 chunks of 100 stereo frames. With no picture in the stream, this sound alone sets the
  // duration.
  EXPECT_EQ(reader->Info().audioFrames, 3000);
  EXPECT_NEAR(reader->Info().durationSeconds, 3000 / 22050.0, 1e-9);
  OwnSurface surface(16, 16, SurfaceFormat::kRgb565);
  Frame frame;
  EXPECT_EQ(reader->NextFrame(surface.s, &frame), ReaderStatus::kEnd);
  std::vector<int16_t> pcm(2 * 4000);
  int32_t got = 0;
  // Asking for 4000 when 3000 are there is not an error: the short read returns kOk and got tells
  // the real count.
  EXPECT_EQ(reader->ReadAudio(pcm.data(), 4000, &got), ReaderStatus::kOk);
  EXPECT_EQ(got, 3000);

  // Video-led with audio data: the player plays none of it.
  ChunkWriter pictures;
  // A picture comes first here, where the stream above opens with an audio header; that order
  // makes this one video-led.
  pictures.Add(tags::kBlw, test::BlwPayload(16, 16));
  pictures.Add(tags::kAudioHeader, std::vector<uint8_t>(16, 0));
  pictures.Add(tags::kAudioData, std::vector<uint8_t>(100, 0x11));
  pictures.Add(tags::kBlw, test::BlwPayload(16, 16));
  pictures.Add(tags::kEnd, {});
  ASSERT_EQ(MovieReader::OpenMemory(pictures.bytes().data(), pictures.bytes().size(), &reader),
            ReaderStatus::kOk);
  EXPECT_FALSE(reader->Info().audioLed);
  EXPECT_EQ(reader->Info().audioCoding, AudioCoding::kNone);
  EXPECT_EQ(reader->Info().audioFrames, 0);
  // Without played sound there is nothing to derive a rate from, so the rate is 0 and so is the
  // time of the frame read below.
  EXPECT_EQ(reader->Info().framesPerSecond, 0);
  EXPECT_EQ(reader->ReadAudio(pcm.data(), 10, &got), ReaderStatus::kEnd);
  EXPECT_EQ(reader->NextFrame(surface.s, &frame), ReaderStatus::kOk);
  EXPECT_EQ(frame.timeSeconds, 0);
}

// ---- damaged input ---------------------------------------------------------------------

// Every status a damaged input may give: never a crash, a hang or a write outside the
// surface.
void ReadAll(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<MovieReader> reader;
  // Refusing the input is a valid result, provided no reader is handed out with it.
  const ReaderStatus open = MovieReader::OpenMemory(bytes.data(), bytes.size(), &reader);
  if (open != ReaderStatus::kOk) {
    EXPECT_EQ(reader, nullptr);
    return;
  }
  OwnSurface surface(64, 48, SurfaceFormat::kRgba32);
  Frame frame;
  int32_t frames = 0;
  // The surface is well formed and in a format that each codec writes, so kBadArgument or
  // kUnsupportedFormat would be wrong here whatever the bytes are.
  for (ReaderStatus s; (s = reader->NextFrame(surface.s, &frame)) != ReaderStatus::kEnd;) {
    ASSERT_TRUE(s == ReaderStatus::kOk || s == ReaderStatus::kDamaged ||
                s == ReaderStatus::kSurfaceTooSmall)
        << ReaderStatusText(s);
    if (s == ReaderStatus::kSurfaceTooSmall) break;  // the frame stays; nothing more to see
    // Damaged frames count as well. The announced number bounds the loop, so a reader that never
    // reaches kEnd fails here instead of running on.
    ASSERT_LE(++frames, reader->Info().frameCount);
  }
  EXPECT_TRUE(surface.GuardIntact());
  int16_t pcm[2 * 512];
  int32_t got = 0;
  // The samples are not compared; the loop only has to come to an end.
  while (reader->ReadAudio(pcm, 512, &got) == ReaderStatus::kOk) {
  }
}

TEST(MovieReaderDamageTest, TruncatedAtEveryLength) {
  const std::vector<uint8_t>& movie = DemoMovie("krn");
  // Every length through the first chunks, then a stride through the rest.
  for (size_t n = 0; n < movie.size(); n += n < 600 ? 1 : 397) {
    SCOPED_TRACE(n);
    // The copy holds exactly n bytes, so the rest of the real movie does not lie behind the cut.
    // Past 600 the lengths go 600, 997, 1394 and so on.
    ReadAll(std::vector<uint8_t>(movie.begin(), movie.begin() + static_cast<ptrdiff_t>(n)));
  }
}

TEST(MovieReaderDamageTest, CorruptedBytesInEveryCodec) {
  for (const char* codec : {"krn", "blw", "dxr", "feh"}) {
    SCOPED_TRACE(codec);
    std::vector<uint8_t> movie = DemoMovie(codec);
    // A fixed start for each codec, so the same damage is done on each run and a failure can be
    // repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 6; ++round) {
      // Each round damages a fresh copy, so at most 40 bytes differ from the good movie and damage
      // does not pile up.
      std::vector<uint8_t> bad = movie;
      for (int i = 0; i < 40; ++i) {
        // Unsigned arithmetic wraps at 32 bits by design. The first step gives 3554416254: shifted
        // by 8 it is 13884438, taken modulo the size as the position, and its top byte 211 is the
        // new value.
        seed = seed * 1103515245u + 12345u;
        bad[(seed >> 8) % bad.size()] = static_cast<uint8_t>(seed >> 24);
      }
      ReadAll(bad);
    }
  }
}

TEST(MovieReaderDamageTest, BadHeadersAndSizes) {
  // Two equal frames and an end chunk, so reading also has to cope with what follows the first bad
  // frame.
  auto movie = [](std::vector<uint8_t> frame, const char* tag = tags::kBlw) {
    ChunkWriter w;
    w.Add(tag, frame);
    w.Add(tag, frame);
    w.Add(tags::kEnd, {});
    return w.bytes();
  };
  const std::vector<std::vector<uint8_t>> cases = {
      movie(test::BlwPayload(0x9000, 16)),           // width over the largest side
      movie(test::BlwPayload(-1, 16)),               // negative width
      movie(test::DxrPayload(4097, 2), tags::kDxr),  // one above the largest side
      movie(test::BlwPayload(4096, 4096)),           // the largest picture, in a small surface
      movie({1, 2}),                                 // shorter than a header
      movie({}),                                     // empty payload: the stream ends
      test::RawHeader("BLWp", 3),                    // a size below the header
      test::RawHeader("SCDl", 0xFFFFFFFF),           // a size past the end
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ReadAll(cases[i]);
  }
}

TEST(MovieReaderDamageTest, WidthsTheEngineRefusesAreDamagedFrames) {
  ChunkWriter w;
  w.Add(tags::kBlw, test::BlwPayload(0x9000, 16));
  w.Add(tags::kBlw, test::BlwPayload(16, 16));
  w.Add(tags::kEnd, {});
  std::unique_ptr<MovieReader> reader;
  ASSERT_EQ(MovieReader::OpenMemory(w.bytes().data(), w.bytes().size(), &reader),
            ReaderStatus::kOk);
  EXPECT_EQ(reader->Info().width, 16);  // the first picture size that is decoded
  OwnSurface surface(16, 16, SurfaceFormat::kRgb565);
  Frame frame;
  // A damaged frame costs one call and keeps its place in the numbering: the good one after it is
  // number 1, not 0.
  EXPECT_EQ(reader->NextFrame(surface.s, &frame), ReaderStatus::kDamaged);
  EXPECT_EQ(reader->NextFrame(surface.s, &frame), ReaderStatus::kOk);
  EXPECT_EQ(frame.number, 1);
  EXPECT_EQ(reader->NextFrame(surface.s, &frame), ReaderStatus::kEnd);
}

// ---- inputs ----------------------------------------------------------------------------

TEST(MovieReaderOpenTest, RefusesWhatIsNotAMovie) {
  std::unique_ptr<MovieReader> reader;
  const uint8_t text[] = "hello, this is text";
  EXPECT_EQ(MovieReader::OpenMemory(text, sizeof text, &reader), ReaderStatus::kNotAMovie);
  // A null pointer with size 0 is simply an empty input. With size 5 it contradicts itself, hence
  // the different status below.
  EXPECT_EQ(MovieReader::OpenMemory(nullptr, 0, &reader), ReaderStatus::kNotAMovie);
  EXPECT_EQ(MovieReader::OpenMemory(nullptr, 5, &reader), ReaderStatus::kBadArgument);
  EXPECT_EQ(MovieReader::OpenFile("/nonexistent/movie", &reader), ReaderStatus::kIoError);
  // This device never ends, so opening must judge by the first bytes and not read to the end. A
  // directory exists and so counts as not a movie, while the missing path above is an I/O error.
  EXPECT_EQ(MovieReader::OpenFile("/dev/zero", &reader), ReaderStatus::kNotAMovie);
  EXPECT_EQ(MovieReader::OpenFile("/tmp", &reader), ReaderStatus::kNotAMovie);
  EXPECT_EQ(reader, nullptr);
}

TEST(MovieReaderOpenTest, AFifoWithoutAWriterIsRefusedAtOnce) {
  const std::string fifo = ::testing::TempDir() + "kinemor_reader_fifo_" + std::to_string(getpid());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::unique_ptr<MovieReader> reader;
  // An ordinary blocking open for reading would wait here for a writer that never comes. EXPECT
  // lets the test go on to remove the FIFO if the check fails.
  EXPECT_EQ(MovieReader::OpenFile(fifo.c_str(), &reader), ReaderStatus::kNotAMovie);
  unlink(fifo.c_str());
}

// A small movie (the file's buffer holds all of it) and a larger one.
class MovieReaderInputTest : public ::testing::TestWithParam<bool> {};

std::vector<uint8_t> SmallKrnMovie() {
  ChunkWriter w;
  const std::vector<uint8_t>& demo = DemoMovie("krn");
  // The demo's first KRN key frame alone, twice: a movie of a few kilobytes.
  size_t at = 0;
  // Walks the chunks: a four-byte tag, then a little-endian size that includes these eight bytes.
  // A size of 108 means 100 bytes of payload and a step of 108 to the next chunk.
  while (at + 8 <= demo.size()) {
    const uint32_t size =
        demo[at + 4] | demo[at + 5] << 8 | demo[at + 6] << 16 | demo[at + 7] << 24;
    if (std::memcmp(&demo[at], "KRNk", 4) == 0) {
      const std::vector<uint8_t> payload(demo.begin() + at + 8, demo.begin() + at + size);
      w.Add(tags::kKrnKey, payload);
      w.Add(tags::kKrnKey, payload);
      break;
    }
    at += size;
  }
  w.Add(tags::kEnd, {});
  return w.bytes();
}

TEST_P(MovieReaderInputTest, FileAndCallbacksReadAsMemoryDoes) {
  const std::vector<uint8_t> movie = GetParam() ? SmallKrnMovie() : DemoMovie("krn");
  ASSERT_GT(movie.size(), 100u);
  // The suffix keeps the small and the large case from using the same file.
  const std::string path = ::testing::TempDir() + "kinemor_reader_file_" +
                           std::to_string(getpid()) + (GetParam() ? "_small" : "");
  {
    // The enclosing block closes the stream, so the bytes are written out before the reader opens
    // the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(movie.data()),
              static_cast<std::streamsize>(movie.size()));
  }
  struct Cursor {
    const std::vector<uint8_t>* bytes;
    // The position that both callbacks share through the user pointer.
    int64_t at = 0;
  } cursor{&movie};
  ReaderCallbacks callbacks;
  callbacks.user = &cursor;
  callbacks.read = [](void* user, void* buffer, int64_t size) -> int64_t {
    auto* c = static_cast<Cursor*>(user);
    // A short count now and then, as a pipe or a socket gives.
    const int64_t n =
        std::min<int64_t>({size, 777, static_cast<int64_t>(c->bytes->size()) - c->at});
    // A seek may have gone past the end, which makes n negative; that is answered like the end
    // itself, with 0 bytes. A movie of 1000 bytes is delivered as 777, 223 and then 0.
    if (n <= 0) return 0;
    std::memcpy(buffer, c->bytes->data() + c->at, static_cast<size_t>(n));
    c->at += n;
    return n;
  };
  callbacks.seek = [](void* user, int64_t offset, int whence) -> int64_t {
    auto* c = static_cast<Cursor*>(user);
    // Whence 0 counts from the start, any other value from the current position. A target before
    // the start returns -1 and leaves the position alone.
    const int64_t to = (whence == 0 ? 0 : c->at) + offset;
    if (to < 0) return -1;
    c->at = to;
    return to;
  };
  std::unique_ptr<MovieReader> fromFile, fromCallbacks, fromMemory;
  ASSERT_EQ(MovieReader::OpenFile(path.c_str(), &fromFile), ReaderStatus::kOk);
  ASSERT_EQ(MovieReader::OpenCallbacks(callbacks, &fromCallbacks), ReaderStatus::kOk);
  ASSERT_EQ(MovieReader::OpenMemory(movie.data(), movie.size(), &fromMemory), ReaderStatus::kOk);
  // The palette format is chosen because krn writes it, so the palettes can be compared along with
  // the pixels.
  OwnSurface a(64, 48, SurfaceFormat::kPal8), b(64, 48, SurfaceFormat::kPal8),
      c(64, 48, SurfaceFormat::kPal8);
  Frame fa, fb, fc;
  for (;;) {
    // The three readers advance in step and must agree on each status, the end included, so none
    // may stop earlier or later than the others.
    const ReaderStatus sa = fromFile->NextFrame(a.s, &fa);
    ASSERT_EQ(fromCallbacks->NextFrame(b.s, &fb), sa);
    ASSERT_EQ(fromMemory->NextFrame(c.s, &fc), sa);
    if (sa == ReaderStatus::kEnd) break;
    ASSERT_EQ(a.memory, c.memory);
    ASSERT_EQ(b.memory, c.memory);
    ASSERT_EQ(std::memcmp(fa.palette, fc.palette, sizeof fa.palette), 0);
  }
  EXPECT_EQ(fromFile->Info().frameCount, GetParam() ? 2 : 15);
  unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, MovieReaderInputTest, ::testing::Bool());

TEST(MovieReaderOpenTest, BadArgumentsAreRefused) {
  std::unique_ptr<MovieReader> reader = OpenDemo("blw");
  ASSERT_NE(reader, nullptr);
  OwnSurface surface(64, 48, SurfaceFormat::kRgb565);
  Frame frame;
  Surface narrow = surface.s;
  narrow.pitch = 64;  // below the row's 128 bytes
  EXPECT_EQ(reader->NextFrame(narrow, &frame), ReaderStatus::kBadArgument);
  EXPECT_EQ(reader->NextFrame(surface.s, nullptr), ReaderStatus::kBadArgument);
  // Starts at 7 so that the 0 below shows the count is cleared even when the call is refused.
  int32_t got = 7;
  EXPECT_EQ(reader->ReadAudio(nullptr, 10, &got), ReaderStatus::kBadArgument);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(reader->ReadAudio(nullptr, -1, &got), ReaderStatus::kBadArgument);
  EXPECT_STREQ(ReaderStatusText(ReaderStatus::kNotAMovie), "not a movie");
}

}  // namespace
}  // namespace kinemor
