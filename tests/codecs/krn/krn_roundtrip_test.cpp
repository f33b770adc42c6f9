// KRN encoder -> decoder: generated pictures and motion sequences come back exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "base/byte_order.h"
#include "codecs/krn/krn.h"
#include "codecs/krn/krn_encoder.h"
#include "codecs/krn/krn_internal.h"
#include "engine/chunk_writer.h"
#include "tests/codecs/krn/krn_test_util.h"

namespace kinemor {
namespace {

using Bytes = std::vector<uint8_t>;
using krn_test::Player;

TEST(KrnRoundTrip, KeyFramesOfGeneratedPictures) {
  struct Case {
    const char* what;
    int32_t w, h;
    Bytes picture;
  } cases[] = {
      {"flat", 64, 32, Bytes(64 * 32, 17)},
      {"noise", 64, 32, krn_test::NoisePicture(64, 32, 1)},
      {"noise of 3 colours", 40, 12, krn_test::NoisePicture(40, 12, 2, 3)},
      {"mixed", 320, 240, krn_test::MixedPicture(320, 240, 3)},
      {"one pixel", 1, 1, {42}},
      {"odd size", 13, 7, krn_test::NoisePicture(13, 7, 4, 5)},
      {"large mixed", 640, 480, krn_test::MixedPicture(640, 480, 4)},
  };
  for (const Case& c : cases) {
    for (bool extra : {false, true}) {
      KrnLzOptions options;
      options.extraField = extra;
      const Bytes palette = krn_test::Palette(256);
      const Bytes payload =
          KrnEncodeKeyFrame(c.w, c.h, c.picture.data(), palette.data(), 256, options);
      ASSERT_FALSE(payload.empty()) << c.what;
      EXPECT_EQ(payload[12 + 768] & 1, extra ? 1 : 0);
      Player player;
      ASSERT_TRUE(player.Key(payload)) << c.what;
      EXPECT_EQ(player.desc.movieWidth, c.w);
      EXPECT_EQ(player.Picture(), c.picture) << c.what << (extra ? " with the extra field" : "");
      EXPECT_EQ(std::memcmp(player.desc.paletteRgb, palette.data(), 768), 0);
    }
  }
}

TEST(KrnRoundTrip, PackerUsesEveryTokenForm) {
  // The mixed picture has near repeats (checks), far repeats of a row
  // pattern, long runs and noise; 320x240 gives distances beyond 16384.
  const Bytes picture = krn_test::MixedPicture(320, 240, 9);
  KrnLzStats stats;
  const Bytes stream = KrnPackLz(picture.data(), static_cast<int32_t>(picture.size()), {}, &stats);
  EXPECT_GT(stats.shortMatches, 0);
  EXPECT_GT(stats.mediumMatches, 0);
  EXPECT_GT(stats.longMatches, 0);
  EXPECT_GT(stats.literalRuns, 0);
  EXPECT_EQ(stats.ends, 1);
  EXPECT_LT(stream.size(), picture.size());
  Bytes out(picture.size());
  EXPECT_EQ(KrnUnpackLz(stream.data(), static_cast<int32_t>(stream.size()), out.data(),
                        static_cast<int32_t>(out.size())),
            static_cast<int32_t>(picture.size()));
  EXPECT_EQ(out, picture);

  // The unpacked length field is 24 bits, most significant byte first.
  EXPECT_EQ(stream[2], 0x01);
  EXPECT_EQ(stream[3], 0x2C);
  EXPECT_EQ(stream[4], 0x00);

  // End tokens carry 0 to 3 literals; lengths of every remainder come back.
  for (int32_t n = 0; n < 12; ++n) {
    const Bytes small = krn_test::NoisePicture(n, 1, static_cast<uint32_t>(n));
    KrnPackLz(small.data(), n, {}, &stats);
    EXPECT_EQ(stats.endLiterals, n % 4) << n;
    const Bytes s = KrnPackLz(small.data(), n);
    Bytes back(n);
    EXPECT_EQ(KrnUnpackLz(s.data(), static_cast<int32_t>(s.size()), back.data(), n), n);
    EXPECT_EQ(back, small);
  }
}

TEST(KrnRoundTrip, PackerHandlesEveryMatchGeometry) {
  // Repeats at distances around each form's limit and lengths around each
  // form's limit, between noise so that only the intended match exists.
  std::mt19937 rng(12);
  for (int32_t distance :
       {1, 2, 3, 7, 8, 9, 1023, 1024, 1025, 16383, 16384, 16385, 131071, 131072, 131073}) {
    for (int32_t length : {3, 4, 5, 10, 11, 67, 68, 1028, 1029, 3000}) {
      if (length > distance + 2000) continue;
      Bytes data(static_cast<size_t>(distance) + length + 8);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      for (int32_t i = 0; i < length; ++i) data[4 + distance + i] = data[4 + i];
      const Bytes s = KrnPackLz(data.data(), static_cast<int32_t>(data.size()));
      Bytes back(data.size());
      ASSERT_EQ(KrnUnpackLz(s.data(), static_cast<int32_t>(s.size()), back.data(),
                            static_cast<int32_t>(back.size())),
                static_cast<int32_t>(data.size()))
          << distance << " " << length;
      ASSERT_EQ(back, data) << distance << " " << length;
    }
  }
}

// A motion sequence: a textured background panning left, a square moving
// over it, a flat-coloured region appearing, and some noise.
std::vector<Bytes> MotionSequence(int32_t w, int32_t h, int32_t frames, uint32_t seed) {
  std::mt19937 rng(seed);
  const Bytes texture = krn_test::MixedPicture(2 * w, h, seed);
  std::vector<Bytes> out;
  for (int32_t f = 0; f < frames; ++f) {
    Bytes p(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) p[y * w + x] = texture[y * 2 * w + (x + 2 * f) % (2 * w)];
    const int32_t sx = 5 + 3 * f, sy = 4 + f;
    for (int32_t y = sy; y < sy + 12 && y < h; ++y)
      for (int32_t x = sx; x < sx + 12 && x < w; ++x)
        p[y * w + x] = static_cast<uint8_t>(200 + ((x - sx) ^ (y - sy)) % 7);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = w - 16; x < w; ++x) p[y * w + x] = static_cast<uint8_t>(f % 3 + (x / 2) % 2);
    for (int32_t i = 0; i < 10; ++i) p[rng() % p.size()] = static_cast<uint8_t>(rng());
    out.push_back(std::move(p));
  }
  return out;
}

TEST(KrnRoundTrip, MotionSequencesComeBackExactly) {
  struct Case {
    int32_t w, h, frames;
    KrnInterOptions options;
  } cases[] = {
      {64, 48, 8, {}},
      {96, 32, 5, {4, 8}},  // a small search window
      {160, 120, 4, {16, 64}},
      {32, 16, 6, {0, 0}},  // no search: only (0, 0) copies
  };
  for (const Case& c : cases) {
    const std::vector<Bytes> pictures = MotionSequence(c.w, c.h, c.frames, 77);
    Player player;
    ASSERT_TRUE(player.Key(
        KrnEncodeKeyFrame(c.w, c.h, pictures[0].data(), krn_test::Palette(256).data(), 256)));
    ASSERT_EQ(player.Picture(), pictures[0]);
    KrnInterStats total;
    for (int32_t f = 1; f < c.frames; ++f) {
      KrnInterStats stats;
      const Bytes payload = KrnEncodeInterFrame(c.w, c.h, pictures[f - 1].data(),
                                                pictures[f].data(), c.options, &stats);
      ASSERT_FALSE(payload.empty());
      // The narrowest width that holds the largest index.
      const int32_t count = stats.vectors + stats.fullBlocks + stats.fourColourBlocks;
      EXPECT_EQ(
          stats.indexWidth,
          std::max(1, static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(count - 1)))));
      EXPECT_EQ(static_cast<int32_t>(LoadLe16(payload.data() + 6)), stats.indexWidth);
      EXPECT_EQ(stats.motionBlocks + stats.codebookBlocks, (c.w / 4) * (c.h / 4));
      player.Inter(payload);
      ASSERT_EQ(player.Picture(), pictures[f]) << c.w << "x" << c.h << " frame " << f;
      total.vectors += stats.vectors;
      total.fullBlocks += stats.fullBlocks;
      total.fourColourBlocks += stats.fourColourBlocks;
      total.motionBlocks += stats.motionBlocks;
    }
    EXPECT_GT(total.vectors, 0);
    EXPECT_GT(total.fullBlocks, 0);
    EXPECT_GT(total.fourColourBlocks, 0);
    EXPECT_GT(total.motionBlocks, 0);
  }
}

TEST(KrnRoundTrip, MotionSearchFindsTheShift) {
  // A picture shifted right by 5 and down by 3: apart from the uncovered
  // edge every block is one vector, (-5, -3).
  const int32_t w = 64, h = 32;
  const Bytes a = krn_test::NoisePicture(w, h, 31);
  Bytes b(a.size(), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b[y * w + x] = (x >= 5 && y >= 3) ? a[(y - 3) * w + x - 5] : 0;
  KrnInterStats stats;
  const Bytes payload = KrnEncodeInterFrame(w, h, a.data(), b.data(), {}, &stats);
  EXPECT_EQ(stats.motionBlocks, (w / 4 - 2) * (h / 4 - 1));
  EXPECT_LE(stats.vectors, 2);
  Player player;
  ASSERT_TRUE(player.Key(KrnEncodeKeyFrame(w, h, a.data(), nullptr, 0)));
  player.Inter(payload);
  EXPECT_EQ(player.Picture(), b);
}

TEST(KrnRoundTrip, EncoderRefusesWhatTheFormatCannotHold) {
  const Bytes p(64, 0);
  EXPECT_TRUE(KrnEncodeKeyFrame(0, 4, p.data(), nullptr, 0).empty());
  EXPECT_TRUE(KrnEncodeKeyFrame(8, 4, p.data(), p.data(), 257).empty());
  EXPECT_TRUE(KrnEncodeInterFrame(6, 4, p.data(), p.data()).empty());
  EXPECT_TRUE(KrnEncodeInterFrame(8, 2, p.data(), p.data()).empty());
  EXPECT_FALSE(KrnEncodeInterFrame(8, 8, p.data(), p.data()).empty());
}

TEST(KrnRoundTrip, ChunkedMovieDecodesFrameByFrame) {
  // Key frame, inter frames, a second key frame of another size, and more
  // inter frames: wrapped in chunks, read back, decoded in order.
  const std::vector<Bytes> first = MotionSequence(48, 32, 4, 5);
  const std::vector<Bytes> second = MotionSequence(32, 16, 3, 6);
  ChunkWriter writer;
  std::vector<Bytes> expected;
  auto add = [&](const std::vector<Bytes>& pics, int32_t w, int32_t h) {
    writer.Add(tags::kKrnKey, KrnEncodeKeyFrame(w, h, pics[0].data(), nullptr, 0));
    expected.push_back(pics[0]);
    for (size_t f = 1; f < pics.size(); ++f) {
      writer.Add(tags::kKrnInter, KrnEncodeInterFrame(w, h, pics[f - 1].data(), pics[f].data()));
      expected.push_back(pics[f]);
    }
  };
  add(first, 48, 32);
  add(second, 32, 16);

  Player player;
  const Bytes& file = writer.bytes();
  size_t at = 0, frame = 0;
  while (at + 8 <= file.size()) {
    uint32_t size = 0;
    std::memcpy(&size, &file[at + 4], 4);
    const Bytes payload(file.begin() + at + 8, file.begin() + at + size);
    if (std::memcmp(&file[at], tags::kKrnKey, 4) == 0) {
      ASSERT_TRUE(player.Key(payload));
    } else {
      ASSERT_EQ(std::memcmp(&file[at], tags::kKrnInter, 4), 0);
      player.Inter(payload);
    }
    ASSERT_LT(frame, expected.size());
    EXPECT_EQ(player.Picture(), expected[frame]) << "frame " << frame;
    ++frame;
    at += size;
  }
  EXPECT_EQ(frame, expected.size());
}

}  // namespace
}  // namespace kinemor

namespace kinemor {
namespace {

TEST(KrnRoundTrip, CorruptedPayloadsStayInsideEveryBuffer) {
  // Valid frames with a few bytes overwritten (the header fields included),
  // decoded and written out: a damaged picture at worst, never a read or a
  // write outside a buffer (the sanitizer build checks that).
  const int32_t w = 32, h = 16;
  const std::vector<Bytes> pictures = MotionSequence(w, h, 3, 8);
  const Bytes key = KrnEncodeKeyFrame(w, h, pictures[0].data(), krn_test::Palette(256).data(), 256);
  const Bytes inter = KrnEncodeInterFrame(w, h, pictures[0].data(), pictures[1].data());
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    Player player;
    player.SetFormat(round % 2 ? kRgb565 : kPal8);
    ASSERT_TRUE(player.Key(key));
    Bytes damaged = (round % 3 == 0) ? key : inter;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < changes; ++i) {
      // Half of the changes hit the first 16 bytes, where the counts are.
      const size_t at = (rng() % 2) ? rng() % 16 : rng() % damaged.size();
      damaged[at % damaged.size()] = static_cast<uint8_t>(rng());
    }
    if (rng() % 4 == 0) damaged.resize(rng() % damaged.size());
    if (round % 3 == 0) {
      player.Key(damaged);
    } else {
      player.Inter(damaged);
    }
    if (player.desc.bitsPerPixel != 8) KrnBuildPixelTable(&player.ctx);
    const int32_t bpp = round % 2 ? 2 : 1;
    krn_test::GuardedTarget target(w, h, bpp);
    KrnWriteFrame(&player.ctx, target.target());
    EXPECT_TRUE(target.UntouchedOutside(0, static_cast<int64_t>(w) * bpp, 0, h)) << round;
  }
}

TEST(KrnRoundTrip, LargeChangingPictureFallsBackToAKeyFrame) {
  // 1280 x 960 is 76,800 blocks; new noise makes every block its own
  // full codebook entry, more than an inter frame's 16-bit count carries.
  const int32_t w = 1280, h = 960;
  const Bytes first = krn_test::NoisePicture(w, h, 5);
  const Bytes second = krn_test::NoisePicture(w, h, 6);
  EXPECT_TRUE(KrnEncodeInterFrame(w, h, first.data(), second.data(), {0, 0}).empty());

  const std::vector<uint8_t> palette = krn_test::Palette(256);
  Player player;
  const KrnFrame key = KrnEncodeFrame(w, h, nullptr, first.data(), palette.data(), 256, {0, 0});
  ASSERT_TRUE(key.key);
  ASSERT_TRUE(player.Key(key.payload));
  const KrnFrame next =
      KrnEncodeFrame(w, h, first.data(), second.data(), palette.data(), 256, {0, 0});
  ASSERT_TRUE(next.key);
  ASSERT_TRUE(player.Key(next.payload));
  EXPECT_EQ(player.Picture(), second);
  // A frame that changes little stays an inter frame at the same size.
  Bytes third = second;
  third[12345] ^= 1;
  const KrnFrame small =
      KrnEncodeFrame(w, h, second.data(), third.data(), palette.data(), 256, {0, 0});
  ASSERT_FALSE(small.key);
  player.Inter(small.payload);
  EXPECT_EQ(player.Picture(), third);
}

}  // namespace
}  // namespace kinemor
