// Chunk reader: one chunk of every kind, damaged chunks, opening and priming,
// the read-ahead step and looping.
#include "engine/chunk_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/chunk_ring.h"
#include "engine/chunk_tags.h"
#include "engine/chunk_writer.h"
#include "tests/support/memory_platform.h"
#include "tests/support/movie_files.h"

namespace kinemor {
namespace {

using test::MemoryPlatform;
using test::RawHeader;
using test::VideoMovie;

// The chunk size counts its own 8-byte header, so Chunk("KRNk", 10) is 18 bytes long: tag and
// size, then ten payload bytes of 0x5A.
std::vector<uint8_t> Chunk(const char* tag, size_t length) {
  ChunkWriter w;
  w.Add(tag, std::vector<uint8_t>(length, 0x5A));
  return w.bytes();
}

// Takes a by value, so appending to it leaves the caller's vector as it was.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Holds one context tied to one movie description. TearDown also runs after tests that have
// released the buffers themselves, so ReleaseChunkBuffers has to accept a context that is already
// released.
class ChunkReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx_.desc = &desc_; }
  void TearDown() override { ReleaseChunkBuffers(&ctx_); }

  // The file and the buffers, without priming.
  void Attach(const std::vector<uint8_t>& bytes) {
    platform_.files.AddFile("movie", bytes);
    desc_.file = platform_.files.OpenForReading("movie");
    ASSERT_NE(desc_.file, nullptr);
    // A failed ASSERT here returns from Attach only; the calling test goes on.
    ASSERT_EQ(SetUpChunkBuffers(&ctx_), 0);
  }
  // Goes through OpenMovieFile, so frames may already be queued when it returns. The flags are
  // stored first because opening takes them from the description.
  int32_t Open(const std::vector<uint8_t>& bytes, uint32_t flags = 0) {
    platform_.files.AddFile("movie", bytes);
    desc_.flags = flags;
    return OpenMovieFile("movie", &ctx_);
  }
  int32_t Position() { return desc_.file->Seek(0, SeekOrigin::kCurrent); }
  // frameWriteIndex names the slot that will be filled next, so the newest frame is one behind it.
  // Adding kQueueSlots - 1 steps back without going below zero: with 24 slots, index 4 gives 27 %
  // 24 = 3, and index 24 gives 23.
  const FrameSlot& Newest() {
    return ctx_.frameSlots[(ctx_.frameWriteIndex.load() + kQueueSlots - 1) % kQueueSlots];
  }

  // Declared first and so destroyed last, after the context and description that use its files.
  MemoryPlatform platform_;
  MovieDesc desc_{};
  PlayContext ctx_;
};

// One input for a single ReadChunk call and the state expected after it. The length is compared
// only when frameType is not 0.
struct ChunkCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int32_t hasAudio;
  int32_t result;
  int32_t position;   // file position afterwards
  int32_t frameType;  // of the queued frame; 0: nothing queued
  int32_t length;     // of the queued frame
};

TEST_F(ChunkReaderTest, ReadsOneChunkOfEachKind) {
  // Position 18 is the 8-byte header plus ten payload bytes, whether read or skipped; position 8
  // means the payload was not touched. In the truncated row the header promises 108 - 8 = 100
  // bytes but only ten exist, so the frame is queued with length 10. In the row longer than the
  // ring the payload is kRingBytes + 1, one byte too many, and skipping it ends at 8 + kRingBytes
  // + 1. With size 0 nothing is skipped, so the next read would start right after the bad header.
  const ChunkCase cases[] = {
      {"KRN key frame", Chunk("KRNk", 10), 0, kChunkVideo, 18, 1, 10},
      {"KRN key frame, reversed", Chunk("kNRK", 10), 0, kChunkVideo, 18, 1, 10},
      {"KRN inter frame", Chunk("fNRK", 10), 0, kChunkVideo, 18, 2, 10},
      {"BLW frame", Chunk("pWLB", 10), 0, kChunkVideo, 18, 3, 10},
      {"BLW as shown is unknown: skipped", Chunk("BLWp", 10), 0, kChunkRefused, 18, 0, 0},
      {"Qo frame", Chunk("MQOf", 10), 0, kChunkVideo, 18, 3, 10},
      {"DXR frame", Chunk("pRXD", 10), 0, kChunkVideo, 18, 4, 10},
      {"DXR as shown is unknown: skipped", Chunk("DXRp", 10), 0, kChunkRefused, 18, 0, 0},
      {"Qo2 frame", Chunk("QO2f", 10), 0, kChunkVideo, 18, 4, 10},
      {"FEH key frame", Chunk("kHEF", 10), 0, kChunkVideo, 18, 5, 10},
      {"FEH motion frame", Chunk("FEHm", 10), 0, kChunkVideo, 18, 6, 10},
      {"FEH frame not kept", Chunk("FEHe", 10), 0, kChunkVideo, 18, 7, 10},
      {"skipped SCCl", Chunk("SCCl", 10), 0, kChunkSkipped, 18, 0, 0},
      {"skipped, reversed", Chunk("lLCS", 10), 0, kChunkSkipped, 18, 0, 0},
      {"skipped payload longer than the scratch area", Chunk("SCLl", 100000), 0, kChunkSkipped,
       100008, 0, 0},
      {"fixed audio header", Chunk("SOXD", 10), 0, kChunkHeader, 18, 0, 0},
      {"fixed audio header longer than the scratch area", Chunk("SOXD", 60000), 0, kChunkHeader,
       60008, 0, 0},
      {"fixed audio header without payload bytes", Chunk("SOXD", 0), 0, kChunkEnd, 8, 0, 0},
      {"audio header, reversed", Chunk("lHCS", 10), 0, kChunkHeader, 18, 0, 0},
      {"audio data without hasAudio: skipped", Chunk("SCDl", 10), 0, kChunkRefused, 18, 0, 0},
      {"audio data 1SNd without hasAudio", Chunk("1SNd", 10), 0, kChunkRefused, 18, 0, 0},
      {"audio data CDNS without hasAudio", Chunk("CDNS", 10), 0, kChunkRefused, 18, 0, 0},
      {"end tag: payload left unread", Chunk("SCEl", 10), 0, kChunkEnd, 8, 0, 0},
      {"end tag 1SNe", Chunk("1SNe", 0), 0, kChunkEnd, 8, 0, 0},
      {"end tag SEND", Chunk("SEND", 0), 0, kChunkEnd, 8, 0, 0},
      {"reversed SCEl is no end tag", Chunk("lECS", 10), 0, kChunkRefused, 18, 0, 0},
      {"unknown tag: payload skipped", Chunk("XXXX", 10), 0, kChunkRefused, 18, 0, 0},
      {"size below 8", RawHeader("KRNk", 7), 0, kChunkRefused, 8, 0, 0},
      {"size 0", Join(RawHeader("KRNk", 0), Chunk("KRNk", 4)), 0, kChunkRefused, 8, 0, 0},
      {"empty video payload ends the stream", Chunk("KRNk", 0), 0, kChunkEnd, 8, 0, 0},
      {"truncated payload is taken as read",
       Join(RawHeader("KRNk", 108), std::vector<uint8_t>(10, 1)), 0, kChunkVideo, 18, 1, 10},
      {"video payload longer than the ring", RawHeader("KRNk", kRingBytes + 9), 0, kChunkRefused,
       kRingBytes + 9, 0, 0},
      {"size near 4 GB", RawHeader("KRNk", 0xFFFFFFF0u), 0, kChunkRefused, 8, 0, 0},
      {"short header", std::vector<uint8_t>{'K', 'R', 'N', 'k', 9}, 0, kChunkRefused, 5, 0, 0},
      {"nothing left", {}, 0, kChunkEnd, 0, 0, 0},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new description and context for each row, so the checks below can count on slot 0, the
    // ring start and counters that begin at zero.
    MovieDesc desc{};
    PlayContext ctx;
    ctx.desc = &desc;
    desc.hasAudio = c.hasAudio;
    desc.file = OpenMemoryReader(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(SetUpChunkBuffers(&ctx), 0);
    EXPECT_EQ(ReadChunk(&ctx), c.result);
    // A seek past the end is allowed; the size near 4 GB cannot be seeked over.
    EXPECT_EQ(desc.file->Seek(0, SeekOrigin::kCurrent), c.position);
    // Rows that end, skip, refuse or only read a header must leave the queue empty.
    EXPECT_EQ(ctx.framesQueued.load(), c.frameType != 0 ? 1 : 0);
    if (c.frameType != 0) {
      EXPECT_EQ(ctx.frameSlots[0].frameType, c.frameType);
      EXPECT_EQ(ctx.frameSlots[0].length, c.length);
      EXPECT_EQ(ctx.frameSlots[0].data, ctx.ring);
      EXPECT_EQ(ctx.frameNumber.load(), 1);
    }
    ReleaseChunkBuffers(&ctx);
  }
}

// The payload is filled with 0x5A, so these values can only come from the tag's own fixed settings
// and not from the bytes after the header.
TEST_F(ChunkReaderTest, FixedAudioHeaderSetsTheFixedParameters) {
  Attach(Chunk("SOXD", 12));
  EXPECT_EQ(ReadChunk(&ctx_), kChunkHeader);
  EXPECT_EQ(ctx_.audioChannels, 2);
  EXPECT_EQ(ctx_.audioRate, 22050);
  EXPECT_EQ(ctx_.audioCodec, 10);
}

// The leftover three bytes are too few for a header and are refused once. They are used up by that
// read, so the next call finds nothing left and reports the end.
TEST_F(ChunkReaderTest, ShortLastHeaderThenEnd) {
  Attach(Join(Chunk("KRNk", 4), {'S', 'C', 'E'}));
  EXPECT_EQ(ReadChunk(&ctx_), kChunkVideo);
  EXPECT_EQ(ReadChunk(&ctx_), kChunkRefused);
  EXPECT_EQ(ReadChunk(&ctx_), kChunkEnd);
}

// A failed read differs from a truncated payload: the short payload is queued with the bytes it
// has, while a failure must leave ring and queue as they were.
TEST_F(ChunkReaderTest, FailedPayloadReadQueuesNothing) {
  Attach(Join(Chunk("KRNk", 4), Chunk("KRNk", 100)));
  // The first chunk takes bytes 0 to 11 and the second header 12 to 19, so byte 70 lies in the
  // middle of the second payload. The first chunk and both headers still read normally.
  platform_.files.faults().failReadAt = 12 + 8 + 50;
  EXPECT_EQ(ReadChunk(&ctx_), kChunkVideo);
  // Remembered after the first frame, so the check below shows that the failed read did not move
  // the write position.
  uint8_t* ringWrite = ctx_.ringWrite;
  EXPECT_EQ(ReadChunk(&ctx_), kChunkRefused);
  EXPECT_EQ(ctx_.ringWrite, ringWrite);
  EXPECT_EQ(ctx_.framesQueued.load(), 1);
  EXPECT_EQ(ctx_.frameWriteIndex.load(), 1);
  EXPECT_EQ(ctx_.frameNumber.load(), 1);
  // Null data marks a slot as free, so the failed frame must not leave a pointer behind.
  EXPECT_EQ(ctx_.frameSlots[1].data, nullptr);
}

struct LeadCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int32_t hasAudio;
};

// The decision rests on the first four bytes in their shown order. A reversed SCHl is still a
// valid audio header to ReadChunk, yet it does not set hasAudio. Files too short to hold a tag
// open without error and count as not audio-led.
TEST_F(ChunkReaderTest, FirstTagAsShownMakesTheStreamAudioLed) {
  const LeadCase cases[] = {
      {"SCHl", Chunk("SCHl", 8), 1},        {"1SNh", Chunk("1SNh", 8), 1},
      {"SOXD", Chunk("SOXD", 8), 1},        {"reversed SCHl", Chunk("lHCS", 8), 0},
      {"video first", Chunk("KRNk", 8), 0}, {"BLWp as shown", Chunk("BLWp", 8), 0},
      {"three bytes", {'S', 'C', 'H'}, 0},  {"empty file", {}, 0},
  };
  int n = 0;
  for (const LeadCase& c : cases) {
    SCOPED_TRACE(c.what);
    MovieDesc desc{};
    PlayContext ctx;
    ctx.desc = &desc;
    std::string name = "lead" + std::to_string(n++);
    platform_.files.AddFile(name, c.bytes);
    ASSERT_EQ(OpenMovieFile(name.c_str(), &ctx), 0);
    EXPECT_EQ(desc.hasAudio, c.hasAudio);
    ReleaseChunkBuffers(&ctx);
  }
  // Each release must have closed the reader that its open created.
  EXPECT_EQ(platform_.files.openReaders(), 0);
}

// Opening looks at the first tag before priming. A complete 30-byte frame shows that reading went
// back to offset 0 afterwards; going on from behind the tag would misread the header.
TEST_F(ChunkReaderTest, OpenReadsTheFirstChunkAgainInFull) {
  ASSERT_EQ(Open(VideoMovie(1, 30)), 0);
  ASSERT_EQ(ctx_.framesQueued.load(), 1);
  EXPECT_EQ(ctx_.frameSlots[0].length, 30);
  EXPECT_EQ(ctx_.frameSlots[0].frameType, FRAME_BLW);
}

// A missing file and a refused buffer both give 1. The reader count is checked after the release,
// so the test does not say which of the two calls closes the file.
TEST_F(ChunkReaderTest, OpenFailures) {
  EXPECT_EQ(OpenMovieFile("missing", &ctx_), 1);
  platform_.files.AddFile("movie", VideoMovie(2));
  platform_.files.faults().refuseBuffer = true;
  EXPECT_EQ(OpenMovieFile("movie", &ctx_), 1);
  ReleaseChunkBuffers(&ctx_);
  EXPECT_EQ(platform_.files.openReaders(), 0);
  EXPECT_EQ(desc_.file, nullptr);
}

// No file called "ignored" was added, so the open can succeed only by using the reader already in
// desc_.file. With MOVIE_USER_FILE the caller keeps ownership: the release leaves the pointer in
// place and the test closes the reader itself.
TEST_F(ChunkReaderTest, CallersFileIsUsedAndKept) {
  std::vector<uint8_t> bytes = VideoMovie(3);
  FileReader* file = OpenMemoryReader(bytes.data(), bytes.size());
  desc_.flags = MOVIE_USER_FILE;
  desc_.file = file;
  ASSERT_EQ(OpenMovieFile("ignored", &ctx_), 0);
  EXPECT_EQ(ctx_.framesQueued.load(), 3);
  ReleaseChunkBuffers(&ctx_);
  EXPECT_EQ(desc_.file, file);
  file->Close();
  // Cleared so that TearDown does not find a reader that is already closed.
  desc_.file = nullptr;
}

struct PrimeCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int32_t framesQueued;
  int32_t audioOnly;
  int32_t readStatus;  // kChunkEnd when the priming met the end of the stream
};

// Priming ends at a frame limit or at the end of the stream, and readStatus tells which: kChunkEnd
// for the end, kChunkSkipped when a limit stopped it and more can be read.
TEST_F(ChunkReaderTest, PrimingStopsAtItsLimits) {
  ChunkWriter audioLed;
  audioLed.Add("SOXD", std::vector<uint8_t>(4, 0));
  // With 40 frames the stream is longer than the priming takes, so the limit is what stops it.
  for (int i = 0; i < 40; ++i) test::AddFrame(audioLed, tags::kKrnInter, 8);
  ChunkWriter refusedRun;
  // The 30 refused chunks outnumber the 20 frames a video-led priming takes. Both frames behind
  // them still get queued, so refused chunks do not count towards that limit.
  for (int i = 0; i < 30; ++i) refusedRun.Add("XXXX", std::vector<uint8_t>(3, 0));
  refusedRun.AddRaw(VideoMovie(2));
  const PrimeCase cases[] = {
      {"video-led, 5 frames: all, then the end tag", VideoMovie(5), 5, 0, kChunkEnd},
      {"video-led, 30 frames: 20", VideoMovie(30), 20, 0, kChunkSkipped},
      {"audio-led: never more frames than slots", audioLed.bytes(), kPrimeAudioLedFrames, 0,
       kChunkSkipped},
      {"refused chunks do not stop the priming", refusedRun.bytes(), 2, 0, kChunkEnd},
      {"no video at all", Chunk("SCCl", 4), 0, 1, kChunkEnd},
  };
  int n = 0;
  for (const PrimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    MovieDesc desc{};
    PlayContext ctx;
    ctx.desc = &desc;
    std::string name = "prime" + std::to_string(n++);
    platform_.files.AddFile(name, c.bytes);
    ASSERT_EQ(OpenMovieFile(name.c_str(), &ctx), 0);
    EXPECT_EQ(ctx.framesQueued.load(), c.framesQueued);
    // audioOnly is set when priming queued no frame at all, even if the stream held no audio
    // either.
    EXPECT_EQ(desc.audioOnly, c.audioOnly);
    EXPECT_EQ(ctx.readStatus, c.readStatus);
    ReleaseChunkBuffers(&ctx);
  }
}

TEST_F(ChunkReaderTest, PersistentReadFailureEndsThePriming) {
  // Every read that covers the second chunk's header fails, wherever it starts.
  ChunkWriter w;
  w.Add(tags::kBlw, std::vector<uint8_t>(4, 0));
  for (int i = 0; i < 30; ++i) w.Add(tags::kBlw, std::vector<uint8_t>(4, 0));
  // Each chunk is 8 + 4 = 12 bytes, so byte 15 lies in the second header, which covers 12 to 19.
  platform_.files.faults().failReadAt = 12 + 3;
  ASSERT_EQ(Open(w.bytes()), 0);
  EXPECT_EQ(ctx_.framesQueued.load(), 1);
  // Refused chunks alone do not stop the priming, so a read that keeps failing needs this flag to
  // end it. The open still succeeds with the one frame read before the failure.
  EXPECT_EQ(ctx_.readFailed, 1);
}

TEST_F(ChunkReaderTest, TwoVideoChunksInARowEndAudioPacing) {
  ChunkWriter w;
  test::AddFrame(w, tags::kKrnInter, 8);
  test::AddFrame(w, tags::kKrnInter, 8);
  Attach(w.bytes());
  // Set by hand, because Attach does not look at the first tag.
  desc_.hasAudio = 1;
  // With hasAudio set, one step goes on to a second chunk when the first is video. Finding video
  // again, it clears hasAudio, and both frames stay queued.
  ReadAhead(&ctx_);
  EXPECT_EQ(ctx_.lastReadResult, kChunkVideo);
  EXPECT_EQ(ctx_.readStatus, kChunkVideo);
  EXPECT_EQ(desc_.hasAudio, 0);
  EXPECT_EQ(ctx_.framesQueued.load(), 2);
}

// The counterpart of the test above: without hasAudio a step stops after a single chunk.
TEST_F(ChunkReaderTest, VideoOnlyReadAheadReadsOneChunk) {
  Attach(VideoMovie(3));
  ReadAhead(&ctx_);
  EXPECT_EQ(ctx_.framesQueued.load(), 1);
}

TEST_F(ChunkReaderTest, ReadAheadWaitsWhileAQueueIsFull) {
  Attach(VideoMovie(30));
  for (int i = 0; i < kReadAheadLimit; ++i) ASSERT_EQ(ReadChunk(&ctx_), kChunkVideo);
  ReadAhead(&ctx_);
  EXPECT_EQ(ctx_.framesQueued.load(), kReadAheadLimit);
  // Now only the audio count is at the limit, which must hold the reading back on its own. As
  // framesQueued is reset by hand, the unchanged frameWriteIndex is what shows that no frame was
  // added.
  ctx_.audioQueued.store(kReadAheadLimit);
  ctx_.framesQueued.store(0);
  ReadAhead(&ctx_);
  EXPECT_EQ(ctx_.frameWriteIndex.load(), kReadAheadLimit);
  // No audio stands behind this count, so it is put back before TearDown releases the context.
  ctx_.audioQueued.store(0);
}

TEST_F(ChunkReaderTest, EndWithoutLoopStaysEnded) {
  ASSERT_EQ(Open(VideoMovie(2)), 0);
  // The priming met the end tag: the read-ahead reads nothing more.
  EXPECT_EQ(ctx_.readStatus, kChunkEnd);
  ReadAhead(&ctx_);
  EXPECT_EQ(ctx_.readStatus, kChunkEnd);
  ReadAhead(&ctx_);
  EXPECT_EQ(ctx_.framesQueued.load(), 2);
}

TEST_F(ChunkReaderTest, AnEndTagMetWhilePrimingIsTheEndOfTheStream) {
  // What follows the end tag is never read, whether the priming or the read-ahead
  // meets the tag (a short movie ends as a long one does).
  for (int frames : {3, 30}) {
    SCOPED_TRACE(frames);
    std::vector<uint8_t> bytes = VideoMovie(frames);
    ChunkWriter after;
    // Length 99 marks the frame behind the end tag, so it can be recognised if it is ever queued.
    test::AddFrame(after, tags::kBlw, 99);
    bytes.insert(bytes.end(), after.bytes().begin(), after.bytes().end());
    MovieDesc desc{};
    PlayContext ctx;
    ctx.desc = &desc;
    const std::string name = "after" + std::to_string(frames);
    platform_.files.AddFile(name, bytes);
    ASSERT_EQ(OpenMovieFile(name.c_str(), &ctx), 0);
    // One chunk a step makes 40 steps more than enough for the ten remaining frames, and leaves
    // many calls made after the end.
    for (int i = 0; i < 40; ++i) {
      ReadAhead(&ctx);
      // Emptying the queue keeps the read-ahead limit from hiding a read past the end tag.
      while (ctx.framesQueued.load() > 0) {
        EXPECT_NE(ctx.frameSlots[ctx.frameReadIndex.load() % kQueueSlots].length, 99);
        TakeFrameSlot(&ctx);
      }
    }
    // The write index counts every frame queued since the open, including those already taken.
    EXPECT_EQ(ctx.frameWriteIndex.load(), frames);
    ReleaseChunkBuffers(&ctx);
  }
}

// The two frames are 16 and 17 bytes long, so the newest length tells which one was read last.
TEST_F(ChunkReaderTest, LoopingVideoOnlyStreamStartsAgainAtOffsetZero) {
  ASSERT_EQ(Open(VideoMovie(2, 16), MOVIE_LOOP), 0);
  ASSERT_EQ(ctx_.framesQueued.load(), 2);
  // The priming met the end tag: the first step seeks back to 0, reads the first frame
  // again (readStatus), then the second (this step's read).
  ReadAhead(&ctx_);
  EXPECT_EQ(ctx_.framesQueued.load(), 4);
  EXPECT_EQ(Newest().length, 17);
  // The end tag again: the step that reaches it also loops.
  ReadAhead(&ctx_);
  // lastReadResult keeps the end that this step met, although the step then went back and queued
  // the first frame.
  EXPECT_EQ(ctx_.lastReadResult, kChunkEnd);
  EXPECT_EQ(ctx_.framesQueued.load(), 5);
  EXPECT_EQ(Newest().length, 16);
}

TEST_F(ChunkReaderTest, LoopingStreamWithoutEndTagLoopsAtTheFileEnd) {
  ASSERT_EQ(Open(VideoMovie(1, 20, /*endTag=*/false), MOVIE_LOOP), 0);
  ReadAhead(&ctx_);
  // One frame was primed. The step starts over and queues it again, then its own read meets the
  // file end, loops once more and queues it a third time.
  EXPECT_EQ(ctx_.framesQueued.load(), 3);
  EXPECT_EQ(Newest().length, 20);
}

}  // namespace
}  // namespace kinemor
