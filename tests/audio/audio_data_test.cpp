/*
 * Checks how audio data chunks of codecs 0 (PCM), 7 (ADPCM) and 10 (IMA) become 16-bit stereo
 * frames in one shared sample area. A stored chunk takes the next slot of a ring, which records
 * where its samples lie, their size and its frame and chunk numbers. Tests set codec and channels
 * in the play context, feed payloads through the harness and look at slots, counters and flaw
 * bits; Drain empties the queue, which frees the area for more. The last tests read whole chunk
 * streams for the loop point, the frame count and the audio-only mark.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_decoders.h"
#include "audio/audio_flaws.h"
#include "engine/chunk_writer.h"
#include "tests/audio/audio_test_util.h"

namespace kinemor {
namespace {

using test::AdpcmWriter;
using test::AudioHarness;
using test::Frames;
using test::ImaWriter;
using test::PutLe16;
using test::PutLe32;

// Codec-7 payload: unread bytes, the four history samples, then blocks.
std::vector<uint8_t> AdpcmPayload(int32_t leftPrev, int32_t leftBefore, int32_t rightPrev,
                                  int32_t rightBefore, std::vector<uint8_t> blocks) {
  // Four bytes and four 16-bit samples make a 12-byte head, so the first block starts at offset
  // 12. Mono payloads carry the right channel's samples too.
  std::vector<uint8_t> p(4, 0);
  PutLe16(&p, leftPrev);
  PutLe16(&p, leftBefore);
  PutLe16(&p, rightPrev);
  PutLe16(&p, rightBefore);
  p.insert(p.end(), blocks.begin(), blocks.end());
  return p;
}

Frames SlotFrames(PlayContext* ctx, int32_t index) {
  // Slots are reused in a ring, hence the remainder. The samples come straight from the audio
  // area, so later chunks can overwrite them.
  const AudioSlot& s = ctx->audioSlots[index % kQueueSlots];
  return test::ToFrames(s.data, s.bytes);
}

void SetParams(PlayContext* ctx, int32_t codec, int32_t channels) {
  ctx->audioCodec = codec;
  ctx->audioChannels = channels;
  ctx->audioRate = 22050;
}

TEST(AudioData, PcmMonoIsWrittenToBothChannels) {
  AudioHarness h;
  SetParams(h.ctx(), 0, 1);
  // A 32-bit count of 2 frames, then one sample each: 0x0100 is 256 and 0xFF00 is -256. Two frames
  // of two 16-bit channels make 8 bytes.
  std::vector<uint8_t> p;
  PutLe32(&p, 2);
  PutLe16(&p, 0x0100);
  PutLe16(&p, 0xFF00);
  EXPECT_EQ(h.Data(p), 2);
  EXPECT_EQ(h.ctx()->audioSlots[0].bytes, 8);
  Frames f = SlotFrames(h.ctx(), 0);
  EXPECT_EQ(f.left, (std::vector<int16_t>{256, -256}));
  EXPECT_EQ(f.right, (std::vector<int16_t>{256, -256}));
}

TEST(AudioData, PcmRoundTripsExactly) {
  for (int channels : {1, 2}) {
    AudioHarness h;
    SetParams(h.ctx(), 0, channels);
    Frames wave = test::TestWave(1470);
    EXPECT_EQ(h.Data(test::WritePcm(wave, channels == 2)), 2);
    Frames f = SlotFrames(h.ctx(), 0);
    EXPECT_EQ(f.left, wave.left);
    EXPECT_EQ(f.right, channels == 2 ? wave.right : wave.left);
  }
}

TEST(AudioData, AdpcmSampleRule) {
  AudioHarness h;
  SetParams(h.ctx(), 7, 1);
  // Filter 0, shift 12: code 7 gives (1792 + 128) >> 8 = 7, code -1 gives -1.
  std::vector<uint8_t> block(15, 0);
  // In a mono block the first byte holds the filter in its high half and the shift in its low
  // half. The other 14 bytes hold two codes each, high half first, so 0x7F is 7 and then -1, and
  // one block gives 28 frames.
  block[0] = 0x0C;
  block[1] = 0x7F;
  EXPECT_EQ(h.Data(AdpcmPayload(0, 0, 0, 0, block)), 2);
  Frames f = SlotFrames(h.ctx(), 0);
  ASSERT_EQ(f.size(), 28u);
  EXPECT_EQ(f.left[0], 7);
  EXPECT_EQ(f.left[1], -1);
  EXPECT_EQ(f.right[1], -1);

  // Filter 1 with previous sample 1000 and code 0: (240 * 1000 + 128) >> 8.
  block[0] = 0x10;
  block[1] = 0x00;
  h.Data(AdpcmPayload(1000, 0, 0, 0, block));
  // (240000 + 128) / 256 is 938. The first chunk was not drained, so this one lies in slot 1.
  EXPECT_EQ(SlotFrames(h.ctx(), 1).left[0], 938);
}

TEST(AudioData, AdpcmClampsAndCarriesTheHistoryOut) {
  AudioHarness h;
  SetParams(h.ctx(), 7, 2);
  // Both channels at the top of the range, filter 2, shift 0, code 7:
  // far above 32767, clamped.
  std::vector<uint8_t> block(30, 0x77);
  // A stereo block starts with two bytes: both filters, then both shifts. Each of the 28 bytes
  // after them holds one code per channel, so this block also gives 28 frames.
  block[0] = 0x22;
  block[1] = 0x00;
  h.Data(AdpcmPayload(32000, 32000, -32000, -32000, block));
  Frames f = SlotFrames(h.ctx(), 0);
  EXPECT_EQ(f.left[0], 32767);
  EXPECT_EQ(f.left[27], 32767);
  // Entries 0 and 2 are the latest left and right samples. The right channel starts at -32000, yet
  // code 7 at shift 0 adds 28672 per sample (7 << 20 >> 8) and drives it to the top as well.
  EXPECT_EQ(h.ctx()->adpcmHistory[0], 32767);
  EXPECT_EQ(h.ctx()->adpcmHistory[2], 32767);
}

TEST(AudioData, AdpcmBlockCounts) {
  struct Case {
    int32_t channels, payloadBytes, decodedBytes;
  };
  // A mono block of 15 bytes and a stereo block of 30 both give 28 frames, which is 112 bytes, so
  // 45 bytes of mono blocks make 3 * 112 = 336.
  const Case cases[] = {
      {1, 12 + 15 * 3, 336},   // 3 blocks, 84 frames
      {2, 12 + 30, 112},       // 1 block, 28 frames
      {2, 12 + 30 + 29, 112},  // leftover bytes that fill no block are ignored
      {1, 12 + 14, 0},        {1, 12, 0},
  };
  for (const Case& c : cases) {
    AudioHarness h;
    SetParams(h.ctx(), 7, c.channels);
    EXPECT_EQ(h.Data(AdpcmPayload(0, 0, 0, 0, std::vector<uint8_t>(c.payloadBytes - 12, 0x11))), 2);
    EXPECT_EQ(h.ctx()->audioSlots[0].bytes, c.decodedBytes) << c.payloadBytes;
  }
}

TEST(AudioData, AdpcmRoundTripsWithinItsError) {
  for (int channels : {1, 2}) {
    AudioHarness h;
    SetParams(h.ctx(), 7, channels);
    Frames wave = test::TestWave(28 * 60);
    AdpcmWriter writer;
    h.Data(writer.Write(wave, channels == 2));
    Frames f = SlotFrames(h.ctx(), 0);
    ASSERT_EQ(f.size(), wave.size());
    if (channels == 1) wave.right = wave.left;
    EXPECT_GT(test::SnrDb(wave, f), 38.0) << channels;
  }
}

TEST(AudioData, ImaFirstByteOfAMovie) {
  AudioHarness h;
  SetParams(h.ctx(), 10, 2);
  // The high half is the left code, 7, the low half the right one, 0. At the smallest step, 7,
  // code 7 adds 0 + 1 + 3 + 7 = 11 and raises the step index by 8; code 0 adds nothing, and its
  // index is held at 0 instead of falling to -1.
  EXPECT_EQ(h.Data({0x70}), 2);
  Frames f = SlotFrames(h.ctx(), 0);
  EXPECT_EQ(f.left[0], 11);
  EXPECT_EQ(f.right[0], 0);
  EXPECT_EQ(h.ctx()->imaState[0].stepIndex, 8);
  EXPECT_EQ(h.ctx()->imaState[1].stepIndex, 0);
  EXPECT_EQ(h.ctx()->audioSlots[0].bytes, 4);
}

TEST(AudioData, ImaStateRunsOnAcrossChunksAndRoundTrips) {
  // Two chunks must decode to the same samples as one: a predictor or step index reset at the
  // border would change the frames from 1000 on.
  Frames wave = test::TestWave(3000);
  ImaWriter writer;
  std::vector<uint8_t> first = writer.Write(wave, 0, 1000);
  std::vector<uint8_t> second = writer.Write(wave, 1000, 2000);

  AudioHarness split;
  SetParams(split.ctx(), 10, 1);  // codec 10 is two-channel whatever the count says
  split.Data(first);
  split.Data(second);
  Frames a = SlotFrames(split.ctx(), 0);
  Frames b = SlotFrames(split.ctx(), 1);
  a.left.insert(a.left.end(), b.left.begin(), b.left.end());
  a.right.insert(a.right.end(), b.right.begin(), b.right.end());

  AudioHarness whole;
  SetParams(whole.ctx(), 10, 2);
  std::vector<uint8_t> all = first;
  all.insert(all.end(), second.begin(), second.end());
  whole.Data(all);
  Frames w = SlotFrames(whole.ctx(), 0);
  EXPECT_EQ(a.left, w.left);
  EXPECT_EQ(a.right, w.right);
  // IMA starts from the smallest step: its error settles after a few dozen frames.
  EXPECT_GT(test::SnrDb(wave, a, 100), 32.0);
}

TEST(AudioData, SlotsCountersAndTheWrapAtTheAreaEnd) {
  AudioHarness h;
  SetParams(h.ctx(), 10, 2);
  PlayContext* ctx = h.ctx();
  ctx->frameNumber = 5;
  // The first chunk leaves exactly 4000 bytes before the end of the area.
  const int32_t firstBytes = kAudioAreaBytes - 4000;
  // The write position starts 12,000 bytes before the end. Each codec 10 byte becomes one 4-byte
  // frame, so 2000 bytes decode to 8000 and leave 4000; 999 bytes then decode to 3996 and leave 4.
  ctx->audioWrite = ctx->audioArea + firstBytes - 8000;
  EXPECT_EQ(h.Data(std::vector<uint8_t>(2000, 0x11)), 2);
  EXPECT_EQ(ctx->audioSlots[0].data, ctx->audioArea + firstBytes - 8000);
  EXPECT_EQ(ctx->audioSlots[0].frameNumber, 5);
  EXPECT_EQ(ctx->audioSlots[0].chunkNumber, 0);
  h.Drain();
  // 3996 bytes still fit before the end.
  h.Data(std::vector<uint8_t>(999, 0x11));
  EXPECT_EQ(ctx->audioSlots[1].data, ctx->audioArea + firstBytes);
  EXPECT_EQ(ctx->audioSlots[1].chunkNumber, 1);
  h.Drain();
  // 4 bytes would end exactly at the end: written at the start instead.
  h.Data({0x00});
  EXPECT_EQ(ctx->audioSlots[2].data, ctx->audioArea);
  EXPECT_EQ(ctx->audioWrite, ctx->audioArea + 4);
  EXPECT_EQ(ctx->audioWriteIndex.load(), 3);
  EXPECT_EQ(ctx->audioChunkNumber.load(), 3);
  EXPECT_EQ(ctx->audioQueued.load(), 1);
  EXPECT_TRUE(h.GuardIntact());
}

TEST(AudioData, QueuedAudioIsNeverOverwritten) {
  AudioHarness h;
  SetParams(h.ctx(), 10, 2);
  // Two chunks of 196,608 bytes cannot both lie in the area: while the first
  // is queued the second is dropped; once it is taken the second goes in.
  std::vector<uint8_t> big(49152, 0x12);
  EXPECT_EQ(h.Data(big), 2);
  // A dropped chunk returns 2 like a stored one, so only the flaw bits and the queue count show
  // the loss. The flaws are those of the latest chunk: the next one that fits brings them back to
  // 0.
  EXPECT_EQ(h.Data(big), 2);
  EXPECT_EQ(h.ctx()->audioFlaws, AUDIO_FLAW_DROPPED);
  EXPECT_EQ(h.ctx()->audioQueued.load(), 1);
  h.Drain();
  EXPECT_EQ(h.Data(big), 2);
  EXPECT_EQ(h.ctx()->audioFlaws, 0u);
  EXPECT_EQ(h.ctx()->audioQueued.load(), 1);
}

TEST(AudioData, DamagedPayloadsDecodeWhatTheyHold) {
  struct Case {
    const char* what;
    int32_t codec, channels;
    std::vector<uint8_t> payload;
    int32_t decodedBytes;
    uint32_t flaws;
  };
  std::vector<uint8_t> pcmShort;
  PutLe32(&pcmShort, 1000);  // claims 1000 frames, holds 3
  for (int i = 0; i < 12; ++i) pcmShort.push_back(1);
  std::vector<uint8_t> badFilter = AdpcmPayload(0, 0, 0, 0, std::vector<uint8_t>(15, 0x11));
  badFilter[12] = 0x9C;
  // The PCM row claims 1000 frames but yields the 12 bytes present, 3 stereo frames. The bad
  // filter byte 0x9C means filter 9, shift 12, and its block still gives 112 bytes. The last row
  // rounds the area down to whole 112-byte blocks.
  const Case cases[] = {
      {"PCM count beyond the payload", 0, 2, pcmShort, 12, AUDIO_FLAW_PCM_COUNT},
      {"PCM without its count", 0, 2, {1, 2}, 0, AUDIO_FLAW_PCM_COUNT},
      {"ADPCM under 12 bytes", 7, 1, {1, 2, 3, 4, 5}, 0, AUDIO_FLAW_ADPCM_SHORT},
      {"ADPCM filter above 3", 7, 1, badFilter, 112, AUDIO_FLAW_ADPCM_FILTER},
      // 3,276 mono blocks would decode to 366,912 bytes: cut to the area.
      {"ADPCM larger than the area", 7, 1, std::vector<uint8_t>(49152, 0x33),
       kAudioAreaBytes / 112 * 112, AUDIO_FLAW_AREA_CUT},
  };
  for (const Case& c : cases) {
    AudioHarness h;
    SetParams(h.ctx(), c.codec, c.channels);
    EXPECT_EQ(h.Data(c.payload), 2) << c.what;
    EXPECT_EQ(h.ctx()->audioSlots[0].bytes, c.decodedBytes) << c.what;
    EXPECT_EQ(h.ctx()->audioFlaws, c.flaws) << c.what;
    // A damaged payload is still used up to its end, so that reading can go on at the next chunk
    // header.
    EXPECT_EQ(h.Position(), static_cast<int32_t>(c.payload.size())) << c.what;
    EXPECT_TRUE(h.GuardIntact()) << c.what;
  }
}

TEST(AudioData, FilterAboveThreePredictsNothing) {
  AudioHarness h;
  SetParams(h.ctx(), 7, 1);
  std::vector<uint8_t> block(15, 0);
  // With code 0 and no prediction the sample is (0 + 128) >> 8 = 0; a prediction from the history
  // of 30000 would show.
  block[0] = 0xFC;  // filter 15, shift 12
  h.Data(AdpcmPayload(30000, 30000, 0, 0, block));
  EXPECT_EQ(SlotFrames(h.ctx(), 0).left[0], 0);
}

TEST(AudioData, UnknownCodecQueuesNothing) {
  AudioHarness h;
  SetParams(h.ctx(), 3, 2);
  EXPECT_EQ(h.Data(std::vector<uint8_t>(100, 1)), 2);
  EXPECT_EQ(h.ctx()->audioQueued.load(), 0);
  EXPECT_EQ(h.ctx()->audioChunkNumber.load(), 0);
  EXPECT_EQ(h.ctx()->audioFlaws, AUDIO_FLAW_UNKNOWN_CODEC);
  EXPECT_EQ(h.Position(), 100);
}

TEST(AudioData, EmptyOrFailedReadsQueueNothing) {
  AudioHarness h;
  SetParams(h.ctx(), 10, 2);
  EXPECT_EQ(h.Data({}), -1);
  EXPECT_EQ(h.ctx()->audioQueued.load(), 0);

  MemoryFileSystem files;
  files.AddFile("d", std::vector<uint8_t>(64, 0x42));
  files.faults().failReadAt = 10;
  // The harness's file is swapped for one whose read fails. Looping is on and the loop offset
  // preset to 77, so a loop point stored in spite of the failed read would show.
  h.desc()->file->Close();
  h.desc()->file = files.OpenForReading("d");
  h.desc()->flags = MOVIE_LOOP;
  h.ctx()->loopOffset = 77;
  EXPECT_EQ(ReadAudioData(h.ctx(), 64), -2);
  EXPECT_EQ(h.ctx()->audioQueued.load(), 0);
  EXPECT_EQ(h.ctx()->audioWrite, h.ctx()->audioArea);
  EXPECT_EQ(h.ctx()->imaState[0].predictor, 0);
  EXPECT_EQ(h.ctx()->loopOffset, 77);
  h.desc()->file->Close();
  // files was declared after h and is destroyed first, so its file must not stay in the harness.
  h.desc()->file = nullptr;
}

TEST(AudioData, TruncatedChunksAtEveryLength) {
  Frames wave = test::TestWave(28 * 4);
  AdpcmWriter adpcm;
  ImaWriter ima;
  struct Coding {
    int32_t codec, channels;
    std::vector<uint8_t> payload;
  };
  const Coding codings[] = {
      {0, 1, test::WritePcm(wave, false)},      {0, 2, test::WritePcm(wave, true)},
      {7, 1, adpcm.Write(wave, false)},         {7, 2, adpcm.Write(wave, true)},
      {10, 2, ima.Write(wave, 0, wave.size())},
  };
  for (const Coding& c : codings) {
    // Cuts start at 1 byte, since an empty payload gives -1 instead of 2. The harness is new for
    // each length, so no decoder state carries over. The output may not exceed the full wave: 112
    // frames, 448 bytes.
    for (size_t n = 1; n <= c.payload.size(); ++n) {
      // The chunk claims its full length but the file ends after n bytes.
      AudioHarness h;
      SetParams(h.ctx(), c.codec, c.channels);
      h.Load(std::vector<uint8_t>(c.payload.begin(), c.payload.begin() + n));
      EXPECT_EQ(ReadAudioData(h.ctx(), static_cast<int32_t>(c.payload.size())), 2);
      EXPECT_LE(h.ctx()->audioSlots[0].bytes, static_cast<int32_t>(wave.size() * 4));
      EXPECT_TRUE(h.GuardIntact());
    }
  }
}

TEST(AudioData, LoopPointIsTheFirstDataChunksHeader) {
  ChunkWriter w;
  w.Add(tags::kAudioHeader, test::HeaderPayload({0xFD, 0x83, 0x01, 0x0A, 0x8A}));
  // Offset of the first data chunk's header. The loop point lies there, after the audio header,
  // and the second data chunk must not move it.
  const int32_t firstData = static_cast<int32_t>(w.bytes().size());
  w.Add(tags::kAudioData, std::vector<uint8_t>(10, 0x21));
  w.Add(tags::kAudioData, std::vector<uint8_t>(10, 0x21));
  for (uint32_t flags : {0u, MOVIE_LOOP}) {
    AudioHarness h;
    h.desc()->flags = flags;
    h.Load(w.bytes());
    EXPECT_EQ(h.ReadChunk(), 0);
    EXPECT_EQ(h.ReadChunk(), 2);
    EXPECT_EQ(h.ctx()->loopOffset, flags != 0 ? firstData : 0);
    EXPECT_EQ(h.ReadChunk(), 2);
    EXPECT_EQ(h.ctx()->loopOffset, flags != 0 ? firstData : 0);
  }
}

// A movie of an audio header followed by the given chunks ('A' audio, 'V'
// video), played through the read-ahead step.
void PlayInterleaved(const char* layout, AudioHarness* h) {
  ChunkWriter w;
  w.Add(tags::kAudioHeader, test::HeaderPayload({0xFD, 0x83, 0x01, 0x0A, 0x8A}));
  for (const char* c = layout; *c != 0; ++c) {
    if (*c == 'A') w.Add(tags::kAudioData, std::vector<uint8_t>(8, 0x31));
    if (*c == 'V') w.Add(tags::kBlw, std::vector<uint8_t>(16, 0));
  }
  w.Add(tags::kEnd, nullptr, 0);
  h->Load(w.bytes());
  // Draining after each step keeps the queue from filling up. The limit of 40 steps ends the loop
  // even if the end chunk is never reached.
  for (int step = 0; step < 40 && h->ctx()->readStatus != kChunkEnd; ++step) {
    h->ReadAhead();
    h->Drain();
  }
}

TEST(AudioData, InterleavedStreamsAreNotMarkedAudioOnlyInEitherPhase) {
  for (const char* layout : {"AVAVAVAVAVAV", "VAVAVAVAVAVA", "AVVAVAVAVA"}) {
    AudioHarness h;
    PlayInterleaved(layout, &h);
    EXPECT_EQ(h.desc()->audioOnly, 0) << layout;
    // Frame numbers count video chunks only.
    EXPECT_EQ(h.ctx()->frameNumber.load(), h.ctx()->frameWriteIndex.load()) << layout;
    EXPECT_EQ(h.ctx()->audioChunkNumber.load(), std::count(layout, layout + strlen(layout), 'A'))
        << layout;
  }
}

TEST(AudioData, AudioOnlyStreamIsMarkedAndCountsChunks) {
  AudioHarness h;
  PlayInterleaved("AAAAAA", &h);
  EXPECT_EQ(h.desc()->audioOnly, 1);
  // Marked at the third chunk (the first read while the status holds 2);
  // from then on each chunk advances the frame number.
  EXPECT_EQ(h.ctx()->frameNumber.load(), 4);
  // Chunks 3 to 6 advance the number to 4. Slot 5 belongs to the sixth chunk and also holds 4, so
  // a slot is stamped after its own chunk has been counted.
  EXPECT_EQ(h.ctx()->audioSlots[5].frameNumber, 4);
}

}  // namespace
}  // namespace kinemor
