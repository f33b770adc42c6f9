/*
 * Checks how an audio header payload turns into the channels, rate, bits, codec and flaw flags of
 * a PlayContext. A payload starts with four unread bytes, then holds tag, length and value records
 * that are stepped over until the marker 0xFD; the records after it set parameters until a 0x8A in
 * tag position. Most tests hand a payload to AudioHarness, which loads it as a file of its own and
 * runs ReadAudioHeader, then compare the context and sometimes the file position.
 */
#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_flaws.h"
#include "engine/chunk_writer.h"
#include "tests/audio/audio_test_util.h"

namespace kinemor {
namespace {

using test::AudioHarness;
using test::HeaderPayload;

struct HeaderCase {
  const char* what;
  // HeaderPayload puts four zero bytes in front, so index 0 here is payload offset 4.
  std::vector<uint8_t> fromOffset4;
  int32_t channels, rate, bits, codec;
  uint32_t flaws;
};

TEST(AudioHeader, ParsesRecordsAfterTheMarker) {
  // Values are big-endian and signed at their own width. 0x56 0x22 gives 22050, but 0xAC 0x44 has
  // its top bit set and gives 44100 - 65536 = -21436; a leading 0x00 makes it three bytes and
  // keeps 44100. Parameters without a record are expected at 1 channel, 22050, 16 bits and codec
  // 0.
  const HeaderCase cases[] = {
      {"rate and channels",
       {0xFD, 0x84, 0x02, 0x56, 0x22, 0x82, 0x01, 0x02, 0x8A},
       2,
       22050,
       16,
       0,
       0},
      {"codec only", {0xFD, 0x83, 0x01, 0x07, 0x8A}, 1, 22050, 16, 7, 0},
      {"bits", {0xFD, 0x81, 0x01, 0x08, 0x8A}, 1, 22050, 8, 0, 0},
      {"leading record skipped",
       {0x01, 0x02, 0xAA, 0xBB, 0xFD, 0x82, 0x01, 0x02, 0x8A},
       2,
       22050,
       16,
       0,
       0},
      {"parameter tag before the marker is skipped",
       {0x82, 0x01, 0x02, 0xFD, 0x83, 0x01, 0x0A, 0x8A},
       1,
       22050,
       16,
       10,
       0},
      {"two-byte rate is sign-extended", {0xFD, 0x84, 0x02, 0xAC, 0x44, 0x8A}, 1, -21436, 16, 0, 0},
      {"four-byte rate", {0xFD, 0x84, 0x04, 0x00, 0x00, 0xAC, 0x44, 0x8A}, 1, 44100, 16, 0, 0},
      {"three-byte rate", {0xFD, 0x84, 0x03, 0x00, 0xAC, 0x44, 0x8A}, 1, 44100, 16, 0, 0},
      {"one-byte 255 is -1", {0xFD, 0x82, 0x01, 0xFF, 0x8A}, -1, 22050, 16, 0, 0},
      {"more than four bytes: the last four count",
       {0xFD, 0x84, 0x05, 0x12, 0x00, 0x00, 0xAC, 0x44, 0x8A},
       1,
       44100,
       16,
       0,
       0},
      {"empty value is 0", {0xFD, 0x82, 0x00, 0x8A}, 0, 22050, 16, 0, 0},
      {"unknown tag stepped over",
       {0xFD, 0x85, 0x01, 0x00, 0x82, 0x01, 0x02, 0x8A},
       2,
       22050,
       16,
       0,
       0},
      {"0x8A as a value is no end",
       {0xFD, 0x83, 0x01, 0x8A, 0x82, 0x01, 0x02, 0x8A},
       2,
       22050,
       16,
       -118,
       0},
      {"no marker: defaults",
       {0x82, 0x01, 0x02, 0x83, 0x01, 0x07},
       1,
       22050,
       16,
       0,
       AUDIO_FLAW_NO_MARKER},
      {"no end: values found are kept",
       {0xFD, 0x82, 0x01, 0x02, 0x83, 0x01},
       2,
       22050,
       16,
       0,
       AUDIO_FLAW_NO_END},
      {"record cut by the payload end",
       {0xFD, 0x82, 0x01, 0x02, 0x84, 0x04, 0x00},
       2,
       22050,
       16,
       0,
       AUDIO_FLAW_NO_END},
      {"length byte missing before the marker", {0x01}, 1, 22050, 16, 0, AUDIO_FLAW_NO_MARKER},
      {"nothing after the unread bytes", {}, 1, 22050, 16, 0, AUDIO_FLAW_NO_MARKER},
  };
  for (const HeaderCase& c : cases) {
    AudioHarness h;
    EXPECT_EQ(h.Header(HeaderPayload(c.fromOffset4)), 0) << c.what;
    EXPECT_EQ(h.ctx()->audioChannels, c.channels) << c.what;
    EXPECT_EQ(h.ctx()->audioRate, c.rate) << c.what;
    EXPECT_EQ(h.ctx()->audioBits, c.bits) << c.what;
    EXPECT_EQ(h.ctx()->audioCodec, c.codec) << c.what;
    EXPECT_EQ(h.ctx()->audioFlaws, c.flaws) << c.what;
    // The reader must consume the whole payload, even when the marker or end byte is absent, or
    // the next chunk would be read from the wrong place.
    EXPECT_EQ(h.Position(), static_cast<int32_t>(c.fromOffset4.size() + 4)) << c.what;
  }
}

TEST(AudioHeader, EveryHeaderStartsFromTheDefaults) {
  AudioHarness h;
  h.Header(HeaderPayload({0xFD, 0x82, 0x01, 0x02, 0x83, 0x01, 0x07, 0x81, 0x01, 0x08, 0x8A}));
  EXPECT_EQ(h.ctx()->audioChannels, 2);
  EXPECT_EQ(h.ctx()->audioCodec, 7);
  // This header carries only a rate, 0x2B11 = 11025, so the 2 channels, codec 7 and 8 bits set
  // above must fall back to their defaults.
  h.Header(HeaderPayload({0xFD, 0x84, 0x02, 0x2B, 0x11, 0x8A}));
  EXPECT_EQ(h.ctx()->audioChannels, 1);
  EXPECT_EQ(h.ctx()->audioCodec, 0);
  EXPECT_EQ(h.ctx()->audioBits, 16);
  EXPECT_EQ(h.ctx()->audioRate, 11025);
}

TEST(AudioHeader, FailedOrEmptyReadsLeaveTheParameters) {
  AudioHarness h;
  h.ctx()->audioChannels = 2;
  h.ctx()->audioCodec = 7;
  EXPECT_EQ(h.Header({}), -1);
  EXPECT_EQ(h.ctx()->audioChannels, 2);

  MemoryFileSystem files;
  // Carries 1 channel, unlike the 2 set above, so a parameter written despite the failed read
  // would show.
  std::vector<uint8_t> payload = HeaderPayload({0xFD, 0x82, 0x01, 0x01, 0x8A});
  files.AddFile("h", payload);
  files.faults().failReadAt = 2;
  h.desc()->file->Close();
  h.desc()->file = files.OpenForReading("h");
  EXPECT_EQ(ReadAudioHeader(h.ctx(), static_cast<int32_t>(payload.size())), -2);
  EXPECT_EQ(h.ctx()->audioChannels, 2);
  EXPECT_EQ(h.ctx()->audioCodec, 7);
  h.desc()->file->Close();
  // files is destroyed before h, whose destructor closes any file still set; clearing the pointer
  // keeps it off this one.
  h.desc()->file = nullptr;
}

TEST(AudioHeader, LongPayloadIsParsedWithinItsFirst49152BytesAndSkipped) {
  // The marker and records sit early; the end byte lies past the read buffer.
  std::vector<uint8_t> payload = HeaderPayload({0xFD, 0x82, 0x01, 0x02, 0x85, 0x00});
  // Each pass adds an empty record with an unknown tag, which the parser steps over without
  // changing a parameter.
  while (payload.size() < 60000) {
    payload.push_back(0x85);
    payload.push_back(0x00);
  }
  payload.push_back(0x8A);
  ChunkWriter w;
  w.Add(tags::kAudioHeader, payload);
  w.Add(tags::kEnd, nullptr, 0);
  AudioHarness h;
  h.Load(w.bytes());
  EXPECT_EQ(h.ReadChunk(), 0);
  EXPECT_EQ(h.ctx()->audioChannels, 2);
  EXPECT_EQ(h.ctx()->audioFlaws, AUDIO_FLAW_PAYLOAD_CUT | AUDIO_FLAW_NO_END);
  // The reader stands at the next chunk.
  EXPECT_EQ(h.ReadChunk(), kChunkEnd);
}

TEST(AudioHeader, SoxdSetsTheFixedParameters) {
  AudioHarness h;
  SetFixedAudioParams(h.ctx());
  EXPECT_EQ(h.ctx()->audioChannels, 2);
  EXPECT_EQ(h.ctx()->audioRate, 22050);
  EXPECT_EQ(h.ctx()->audioBits, 16);
  EXPECT_EQ(h.ctx()->audioCodec, 10);
}

TEST(AudioHeader, TruncatedHeaderTakesOnlyTheRecordsItHolds) {
  // The read buffer still holds a complete earlier header: nothing of it may
  // leak into a later, shorter one.
  const std::vector<uint8_t> full = HeaderPayload({0xFD, 0x82, 0x01, 0x02, 0x83, 0x01, 0x07, 0x8A});
  // Stops short of the full 12 bytes, so the end byte is missing each time and some flaw must be
  // set. Length 0 is left out because an empty payload returns -1.
  for (size_t n = 1; n < full.size(); ++n) {
    AudioHarness h;
    h.Header(full);
    EXPECT_EQ(h.Header(std::vector<uint8_t>(full.begin(), full.begin() + n)), 0);
    EXPECT_EQ(h.Position(), static_cast<int32_t>(n));
    // A record counts only once its value byte is present: the channel value sits at offset 7 and
    // needs n >= 8, the codec value at offset 10 and needs n >= 11.
    EXPECT_EQ(h.ctx()->audioChannels, n >= 8 ? 2 : 1) << n;
    EXPECT_EQ(h.ctx()->audioCodec, n >= 11 ? 7 : 0) << n;
    EXPECT_NE(h.ctx()->audioFlaws, 0u) << n;
  }
}

}  // namespace
}  // namespace kinemor
