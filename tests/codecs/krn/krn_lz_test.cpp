// KRN LZ unpacker: each token form, the stream header, bounds and truncation.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "codecs/krn/krn_encoder.h"
#include "codecs/krn/krn_internal.h"
#include "tests/codecs/krn/krn_test_util.h"

namespace kinemor {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 5-byte stream header (flags 0) for an unpacked length the unpacker ignores.
const Bytes kHeader = {0x00, 0x00, 0x00, 0x00, 0x00};

// Literal runs (0xE0 form) for a multiple of 4 bytes.
Bytes Literals(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += 112) {
    const size_t n = std::min<size_t>(112, data.size() - i);
    out.push_back(static_cast<uint8_t>(0xE0 + n / 4 - 1));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
  }
  return out;
}

Bytes Sequence(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i * 7 + i / 251);
  return b;
}

Bytes Unpack(const Bytes& stream, size_t room) {
  Bytes out(room);
  const int32_t n = KrnUnpackLz(stream.data(), static_cast<int32_t>(stream.size()), out.data(),
                                static_cast<int32_t>(room));
  out.resize(n);
  return out;
}

struct TokenCase {
  const char* what;
  Bytes stream;  // after the header
  Bytes expected;
};

TEST(KrnUnpackLz, DecodesEachTokenForm) {
  const Bytes four = {1, 2, 3, 4};
  const TokenCase cases[] = {
      {"0x1C 0x00: no literal, the last byte 10 more times",
       Cat({Literals(four), {0x1C, 0x00, 0xFC}}),
       {1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
      {"2-byte form: 1 literal, length 4 from 2 back",
       Cat({Literals(four), {0x05, 0x01, 9, 0xFC}}),
       {1, 2, 3, 4, 9, 4, 9, 4, 9}},
      {"3-byte form: 1 literal, length 5 from 4 back",
       Cat({Literals(four), {0x81, 0x40, 0x03, 7, 0xFC}}),
       {1, 2, 3, 4, 7, 2, 3, 4, 7, 2}},
      {"4-byte form: 2 literals, length 6 from 3 back",
       Cat({Literals(four), {0xC2, 0x00, 0x02, 0x01, 8, 9, 0xFC}}),
       {1, 2, 3, 4, 8, 9, 4, 8, 9, 4, 8, 9}},
      {"0xE0 copies exactly 4 literals", {0xE0, 5, 6, 7, 8, 0xFC, 1, 2, 3}, {5, 6, 7, 8}},
      {"0xFC ends with no literal; what follows is not read", {0xFC, 1, 2, 3}, {}},
      {"0xFF ends after 3 literals", {0xFF, 1, 2, 3, 4, 5}, {1, 2, 3}},
      {"0xFD ends after 1 literal", {0xFD, 6}, {6}},
      {"match with literals carried by the token of each form",
       Cat({Literals(four),
            {0x03, 0x00, 5, 6, 7, 0x80, 0x40, 0x05, 8, 0xC1, 0x00, 0x00, 0x00, 9, 0xFC}}),
       {1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 8, 6, 7, 7, 7, 9, 9, 9, 9, 9, 9}},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(Unpack(Cat({kHeader, c.stream}), 4096), c.expected) << c.what;
  }
}

TEST(KrnUnpackLz, LongestDistancesAndLengths) {
  // 0xFB: 112 literals.
  const Bytes run = Sequence(112);
  Bytes stream = Cat({kHeader, {0xFB}, run, {0xFC}});
  EXPECT_EQ(Unpack(stream, 4096), run);

  // 2-byte form at its farthest: 0x7C 0xFF is length 10 from 1024 back.
  Bytes prefix = Sequence(1024);
  stream = Cat({kHeader, Literals(prefix), {0x7C, 0xFF, 0xFC}});
  Bytes expected = Cat({prefix, Bytes(prefix.begin(), prefix.begin() + 10)});
  EXPECT_EQ(Unpack(stream, 4096), expected);

  // 3-byte form at its farthest: 0xBF 0x3F 0xFF is length 67 from 16384 back.
  prefix = Sequence(16384, 3);
  stream = Cat({kHeader, Literals(prefix), {0xBF, 0x3F, 0xFF, 0xFC}});
  expected = Cat({prefix, Bytes(prefix.begin(), prefix.begin() + 67)});
  EXPECT_EQ(Unpack(stream, 1 << 20), expected);

  // 0xDF 0xFF 0xFF 0xFF: 3 literals, then 1028 bytes from 131072 back. With
  // 131069 bytes before it (runs of 131064, then a 2-byte token with 2
  // literals and 3 bytes of match) the match starts at the picture's first byte.
  prefix = Sequence(131064, 5);
  const Bytes lits = {0x51, 0x52, 0x53};
  stream = Cat({kHeader,
                Literals(prefix),
                {0x02, 0x00, 0x61, 0x62},
                {0xDF, 0xFF, 0xFF, 0xFF},
                lits,
                {0xFC}});
  expected = Cat({prefix, {0x61, 0x62, 0x62, 0x62, 0x62}, lits});
  ASSERT_EQ(expected.size(), 131072u);
  expected = Cat({expected, Bytes(expected.begin(), expected.begin() + 1028)});
  EXPECT_EQ(Unpack(stream, 1 << 20), expected);
}

TEST(KrnUnpackLz, OverlappingMatchesRepeatTheirPeriod) {
  // Every distance from 1 to 9 with a length of 67: byte i of the match
  // repeats byte i - distance of the output.
  for (uint8_t d = 1; d <= 9; ++d) {
    const Bytes prefix = Sequence(12, 1);
    const Bytes stream =
        Cat({kHeader, Literals(prefix), {0xBF, 0x00, static_cast<uint8_t>(d - 1), 0xFC}});
    Bytes expected = prefix;
    for (int i = 0; i < 67; ++i) expected.push_back(expected[expected.size() - d]);
    EXPECT_EQ(Unpack(stream, 4096), expected) << "distance " << int{d};
  }
}

TEST(KrnUnpackLz, FlagsBitZeroSkipsThreeMoreHeaderBytes) {
  const Bytes body = {0xE0, 1, 2, 3, 4, 0xFC};
  // 8-byte header: flags 0x01, one byte, 3 skipped bytes, 3 length bytes.
  EXPECT_EQ(Unpack(Cat({{0x01, 0xFB, 0xE0, 0xE0, 0xE0, 0, 0, 4}, body}), 64), (Bytes{1, 2, 3, 4}));
  // Without bit 0 the same bytes are read as tokens from offset 5.
  EXPECT_EQ(Unpack(Cat({{0x10, 0xFB, 0, 0, 4}, body}), 64), (Bytes{1, 2, 3, 4}));
}

TEST(KrnUnpackLz, RefusedTokensKeepWhatWasWritten) {
  const Bytes four = {1, 2, 3, 4};
  struct Case {
    const char* what;
    Bytes stream;
    size_t room;
    Bytes expected;
  } cases[] = {
      {"match reaching one byte before the picture", Cat({Literals(four), {0x00, 0x04, 0xFC}}), 64,
       four},
      {"match from the first byte is fine",
       Cat({Literals(four), {0x00, 0x03, 0xFC}}),
       64,
       {1, 2, 3, 4, 1, 2, 3}},
      {"match at the very start", {0x00, 0x00, 0xFC}, 64, {}},
      {"4-byte form reaching 131072 back after 4 bytes",
       Cat({Literals(four), {0xDF, 0xFF, 0xFF, 0xFF, 7, 7, 7}}), 4096, four},
      {"match past the end of the output", Cat({Literals(four), {0x1C, 0x00, 0xFC}}), 13, four},
      {"match ending exactly at the end",
       Cat({Literals(four), {0x1C, 0x00, 0xFC}}),
       14,
       {1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
      {"literal run past the end of the output", {0xE0, 1, 2, 3, 4}, 3, {}},
      {"literal run past the end of the stream", {0xE1, 1, 2, 3, 4, 5, 6, 7}, 64, {}},
      {"end literals past the end of the stream", Cat({Literals(four), {0xFF, 9, 9}}), 64, four},
      {"token cut short", Cat({Literals(four), {0xC0, 0x00}}), 64, four},
      {"no end token", Literals(four), 64, four},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Unpack(Cat({kHeader, c.stream}), c.room), c.expected) << c.what;
  }
  // Streams too short for their header unpack nothing.
  uint8_t out[8];
  const uint8_t flagged[] = {0x01, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(KrnUnpackLz(flagged, 7, out, 8), 0);
  EXPECT_EQ(KrnUnpackLz(kHeader.data(), 1, out, 8), 0);
}

TEST(KrnUnpackLz, TruncatedStreamsYieldAPrefixOfThePicture) {
  const std::vector<uint8_t> picture = krn_test::MixedPicture(64, 48, 7);
  const Bytes stream = KrnPackLz(picture.data(), static_cast<int32_t>(picture.size()));
  ASSERT_FALSE(stream.empty());
  for (size_t n = 0; n <= stream.size(); ++n) {
    // Exactly-sized copies, so that a read past either end is caught.
    const Bytes cut(stream.begin(), stream.begin() + n);
    Bytes out(picture.size());
    const int32_t written = KrnUnpackLz(cut.data(), static_cast<int32_t>(n), out.data(),
                                        static_cast<int32_t>(out.size()));
    ASSERT_GE(written, 0);
    ASSERT_LE(static_cast<size_t>(written), picture.size());
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + written, picture.begin())) << n;
    if (n == stream.size()) {
      EXPECT_EQ(static_cast<size_t>(written), picture.size());
    }
  }
  // And an output smaller than the picture holds a prefix of it.
  for (size_t room : {size_t{0}, size_t{1}, size_t{100}, picture.size() - 1}) {
    Bytes out(room);
    const int32_t written = KrnUnpackLz(stream.data(), static_cast<int32_t>(stream.size()),
                                        out.data(), static_cast<int32_t>(room));
    ASSERT_LE(static_cast<size_t>(written), room);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + written, picture.begin()));
  }
}

// The format read one byte at a time, with the unpacker's bounds: a token that would
// read past the stream, write past the output or reach before its start ends it.
Bytes PlainUnpack(const Bytes& stream, size_t room) {
  Bytes out;
  if (stream.size() < 2) return out;
  size_t at = 2 + ((stream[0] & 1) ? 3 : 0) + 3;
  while (at < stream.size()) {
    const uint32_t b0 = stream[at];
    size_t bytes = 1, literals = 0, length = 0, distance = 0;
    bool last = false;
    auto byte = [&](size_t k) -> uint32_t { return at + k < stream.size() ? stream[at + k] : 0; };
    if (b0 < 0x80) {
      bytes = 2, literals = b0 & 3, length = ((b0 >> 2) & 7) + 3;
      distance = ((b0 & 0x60) << 3) + byte(1) + 1;
    } else if (b0 < 0xC0) {
      bytes = 3, literals = byte(1) >> 6, length = (b0 & 0x3F) + 4;
      distance = ((byte(1) & 0x3F) << 8) + byte(2) + 1;
    } else if (b0 < 0xE0) {
      bytes = 4, literals = b0 & 3, length = ((b0 & 0x0C) << 6) + byte(3) + 5;
      distance = ((b0 & 0x10) << 12) + (byte(1) << 8) + byte(2) + 1;
    } else if (b0 < 0xFC) {
      literals = ((b0 & 0x1F) + 1) * 4;
    } else {
      literals = b0 & 3, last = true;
    }
    if (at + bytes + literals > stream.size() || out.size() + literals + length > room ||
        distance > out.size() + literals) {
      break;
    }
    out.insert(out.end(), stream.begin() + at + bytes, stream.begin() + at + bytes + literals);
    at += bytes + literals;
    if (last) break;
    for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  }
  return out;
}

TEST(KrnUnpackLz, LargeAndDamagedStreamsMatchAPlainUnpacker) {
  std::mt19937 random(3);
  struct Case {
    const char* what;
    Bytes stream;
    size_t room;
  };
  std::vector<Case> cases;
  for (int size : {4096, 65536, 307200}) {
    const std::vector<uint8_t> picture = krn_test::MixedPicture(size / 64, 64, size);
    Bytes packed = KrnPackLz(picture.data(), static_cast<int32_t>(picture.size()));
    cases.push_back({"packed picture", packed, picture.size()});
    cases.push_back({"packed picture, output a little short", packed, picture.size() - 700});
    for (int k = 0; k < 8; ++k) {
      Bytes damaged = packed;
      for (int j = 0; j < 4; ++j) damaged[5 + random() % (damaged.size() - 5)] = random() & 0xFF;
      cases.push_back({"damaged packed picture", damaged, picture.size()});
    }
  }
  for (int k = 0; k < 16; ++k) {
    Bytes noise(5000 + random() % 20000);
    for (uint8_t& b : noise) b = random() & 0xFF;
    noise[0] = 0;
    cases.push_back({"random bytes", noise, 200000});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Unpack(c.stream, c.room), PlainUnpack(c.stream, c.room)) << c.what;
  }
}

}  // namespace
}  // namespace kinemor
