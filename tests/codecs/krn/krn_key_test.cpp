// KRN key frames: header and palette, gamma, buffers, refused and truncated frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codecs/krn/krn.h"
#include "codecs/krn/krn_encoder.h"
#include "codecs/krn/krn_internal.h"
#include "tests/codecs/krn/krn_test_util.h"

namespace kinemor {
namespace {

using Bytes = std::vector<uint8_t>;
using krn_test::Player;

// A key-frame payload around a given stream.
Bytes KeyPayload(int32_t w, int32_t h, const Bytes& palette, const Bytes& stream) {
  // Three bytes make one entry, so a palette of 6 bytes announces 2. The count follows the palette
  // passed in; a test that needs the two to disagree patches the payload afterwards.
  const int32_t count = static_cast<int32_t>(palette.size() / 3);
  // Two-byte fields are stored low byte first: a width of 320 (0x0140) becomes 0x40, 0x01. The
  // palette count sits at bytes 6 and 7.
  const uint8_t header[12] = {static_cast<uint8_t>(w),
                              static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(h),
                              static_cast<uint8_t>(h >> 8),
                              0xEE,
                              0xEE,  // not used
                              static_cast<uint8_t>(count),
                              static_cast<uint8_t>(count >> 8),
                              0xEE,
                              0xEE,
                              0xEE,
                              0xEE};
  // Sized once: the whole payload is known here.
  Bytes p(sizeof header + palette.size() + stream.size());
  std::copy(header, header + sizeof header, p.begin());
  std::copy(palette.begin(), palette.end(), p.begin() + sizeof header);
  std::copy(stream.begin(), stream.end(), p.begin() + sizeof header + palette.size());
  return p;
}

// The expected values are in x gamma / 100, rounded down and held to 0..255: 200 at 150 gives 300
// and so 255, 1 at 150 gives 1, 255 at 50 gives 127, and a negative level gives 0.
TEST(KrnKeyFrame, PaletteIsScaledByTheGammaLevel) {
  struct Case {
    int32_t gamma;
    uint8_t in;
    uint8_t out;
  } cases[] = {
      {100, 200, 200}, {100, 0, 0},   {100, 255, 255},      {150, 200, 255},
      {150, 100, 150}, {150, 1, 1},   {0, 200, 0},          {0, 255, 0},
      {50, 255, 127},  {-10, 200, 0}, {2000000000, 1, 255},  // no wrap-around in the product
  };
  for (const Case& c : cases) {
    Player player;
    // The level has to be set before the header is read, because the palette is already stored
    // scaled when KrnReadKeyHeader returns.
    player.desc.gamma = c.gamma;
    const Bytes payload = KeyPayload(8, 4, {c.in, c.in, c.in}, {0, 0, 0, 0, 0, 0xFC});
    ASSERT_EQ(KrnReadKeyHeader(&player.ctx, payload.data(), static_cast<int32_t>(payload.size())),
              0);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(player.desc.paletteRgb[0][ch], c.out)
          << "gamma " << c.gamma << " value " << int{c.in};
    }
  }
}

TEST(KrnKeyFrame, HeaderSetsSizeAndKeepsHigherPaletteSlots) {
  Player player;
  // Slot 2 is the first one past the two entries sent and slot 255 the last of the table, so these
  // marks show a write or a clear at either end of the unsent range.
  player.desc.paletteRgb[2][0] = 77;
  player.desc.paletteRgb[255][2] = 99;
  const Bytes payload = KeyPayload(320, 200, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0xFC});
  ASSERT_EQ(KrnReadKeyHeader(&player.ctx, payload.data(), static_cast<int32_t>(payload.size())), 0);
  EXPECT_EQ(player.desc.movieWidth, 320);
  EXPECT_EQ(player.desc.movieHeight, 200);
  EXPECT_EQ(player.ctx.krnPaletteCount, 2);
  EXPECT_EQ(player.desc.paletteRgb[0][0], 1);
  EXPECT_EQ(player.desc.paletteRgb[1][2], 6);
  EXPECT_EQ(player.desc.paletteRgb[2][0], 77);
  EXPECT_EQ(player.desc.paletteRgb[255][2], 99);
}

// Row offset i is (i - height) x width, with 2 x height entries, so rows above the picture have
// offsets too: for 320x200, entry 399 is 199 x 320 = 63680.
TEST(KrnKeyFrame, BuffersAndRowOffsetsFollowThePictureSize) {
  Player player;
  const Bytes picture(320 * 200, 9);
  ASSERT_TRUE(player.Key(KrnEncodeKeyFrame(320, 200, picture.data(), nullptr, 0)));
  EXPECT_EQ(player.ctx.krnWidth, 320);
  EXPECT_EQ(player.ctx.krnHeight, 200);
  // 400 row offsets from -64000 to 63680; entry 200 is 0.
  EXPECT_EQ(player.ctx.krnRowOffsets[0], -64000);
  EXPECT_EQ(player.ctx.krnRowOffsets[200], 0);
  EXPECT_EQ(player.ctx.krnRowOffsets[201], 320);
  EXPECT_EQ(player.ctx.krnRowOffsets[399], 63680);
  EXPECT_EQ(player.Picture(), picture);

  // A key frame of another size recreates the buffers for its own size.
  const Bytes small(16 * 8, 3);
  ASSERT_TRUE(player.Key(KrnEncodeKeyFrame(16, 8, small.data(), nullptr, 0)));
  EXPECT_EQ(player.ctx.krnWidth, 16);
  EXPECT_EQ(player.ctx.krnRowOffsets[0], -128);
  EXPECT_EQ(player.ctx.krnRowOffsets[15], 112);
  EXPECT_EQ(player.Picture(), small);

  // A key frame of the same size keeps the buffers (no allocation per frame)
  // and replaces everything in them.
  const uint8_t* current = player.ctx.krnCurrent;
  const uint8_t* previous = player.ctx.krnPrevious;
  const Bytes next = krn_test::NoisePicture(16, 8, 2);
  ASSERT_TRUE(player.Key(KrnEncodeKeyFrame(16, 8, next.data(), nullptr, 0)));
  EXPECT_EQ(player.ctx.krnCurrent, current);
  EXPECT_EQ(player.ctx.krnPrevious, previous);
  EXPECT_EQ(player.ctx.krnRowOffsets[0], -128);
  EXPECT_EQ(player.Picture(), next);
  // The previous picture is zeroed by a key frame, and both pointers stay put: the two buffers are
  // not swapped here as they are after an inter frame.
  EXPECT_EQ(Bytes(previous, previous + 16 * 8), Bytes(16 * 8, 0));
}

TEST(KrnKeyFrame, PaletteCountZeroPutsTheStreamAtOffset12) {
  Player player;
  // 0xE1 is followed by eight literal pixels, which fill the 8x1 picture exactly.
  const Bytes stream = {0, 0, 0, 0, 0, 0xE1, 1, 2, 3, 4, 5, 6, 7, 8, 0xFC};
  ASSERT_TRUE(player.Key(KeyPayload(8, 1, {}, stream)));
  EXPECT_EQ(player.Picture(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // With three entries the same stream sits 9 bytes later.
  Player other;
  ASSERT_TRUE(other.Key(KeyPayload(8, 1, {9, 9, 9, 8, 8, 8, 7, 7, 7}, stream)));
  EXPECT_EQ(other.Picture(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(KrnKeyFrame, RefusedHeadersChangeNothing) {
  const Bytes stream = {0, 0, 0, 0, 0, 0xFC};
  // All 257 entries are present, so the payload's length gives no reason to refuse it; only the
  // count does.
  Bytes tooManyEntries = KeyPayload(8, 4, Bytes(3 * 257, 1), stream);
  // The stream must be empty here: five entries need 12 + 15 = 27 bytes and the payload has 24,
  // but six stream bytes would make up the missing three.
  Bytes shortPalette = KeyPayload(8, 4, Bytes(3 * 4, 1), {});
  shortPalette[6] = 5;  // five entries announced, four present
  // 65535 x 65535 is 4294836225 pixels, which wraps to -131071 in a signed 32-bit product, so the
  // size check needs a wider type.
  struct Case {
    const char* what;
    Bytes payload;
  } cases[] = {
      {"shorter than the fixed header", Bytes(11, 0)},
      {"width 0", KeyPayload(0, 4, {}, stream)},
      {"height 0", KeyPayload(8, 0, {}, stream)},
      {"more pixels than any movie", KeyPayload(65535, 65535, {}, stream)},
      {"palette count 257", tooManyEntries},
      {"palette past the payload", shortPalette},
  };
  for (const Case& c : cases) {
    Player player;
    const Bytes picture = krn_test::NoisePicture(16, 8, 1);
    // An accepted frame comes first, so that there is a size, palette and picture to preserve. The
    // temporary palette lives until the whole expression ends, which covers the encoding.
    ASSERT_TRUE(
        player.Key(KrnEncodeKeyFrame(16, 8, picture.data(), krn_test::Palette(4).data(), 4)));
    const uint8_t* buffer = player.ctx.krnCurrent;
    EXPECT_NE(
        KrnReadKeyHeader(&player.ctx, c.payload.data(), static_cast<int32_t>(c.payload.size())), 0)
        << c.what;
    // The decoder is called even though the header was refused: it has to turn the payload down by
    // itself, without relying on the caller.
    KrnDecodeKeyFrame(&player.ctx, c.payload.data(), static_cast<int32_t>(c.payload.size()));
    EXPECT_EQ(player.desc.movieWidth, 16) << c.what;
    EXPECT_EQ(player.ctx.krnPaletteCount, 4) << c.what;
    EXPECT_EQ(player.ctx.krnCurrent, buffer) << c.what;
    EXPECT_EQ(player.Picture(), picture) << c.what;
  }
  // Null payloads are refused too.
  Player player;
  // A length of 100 is more than the fixed header needs, so the null pointer itself must be the
  // reason for refusal.
  EXPECT_NE(KrnReadKeyHeader(&player.ctx, nullptr, 100), 0);
  KrnDecodeKeyFrame(&player.ctx, nullptr, 100);
  EXPECT_EQ(player.ctx.krnCurrent, nullptr);
}

// 256 is the largest count accepted. Its low byte is 0, so a reader that ignored the high byte
// would see an empty palette.
TEST(KrnKeyFrame, PaletteOf256EntriesIsAccepted) {
  Player player;
  const Bytes palette = krn_test::Palette(256);
  const Bytes picture = krn_test::NoisePicture(8, 4, 3);
  ASSERT_TRUE(player.Key(KrnEncodeKeyFrame(8, 4, picture.data(), palette.data(), 256)));
  EXPECT_EQ(player.desc.paletteRgb[255][0], palette[765]);
  EXPECT_EQ(player.desc.paletteRgb[255][2], palette[767]);
  EXPECT_EQ(player.Picture(), picture);
}

TEST(KrnKeyFrame, ShortOrOverlongStreamsStayInsideThePicture) {
  // A stream that would write 16 bytes into an 8-pixel picture stops at 8;
  // one that ends early leaves the rest black.
  Player player;
  ASSERT_TRUE(player.Key(KeyPayload(8, 1, {}, {0, 0, 0, 0,  0,  0xE3, 1,  2,  3,  4,  5,   6,
                                               7, 8, 9, 10, 11, 12,   13, 14, 15, 16, 0xFC})));
  EXPECT_EQ(player.Picture(), Bytes(8, 0));  // the run does not fit, so nothing of it is kept
  ASSERT_TRUE(player.Key(KeyPayload(8, 1, {}, {0, 0, 0, 0, 0, 0xE0, 1, 2, 3, 4, 0x1C, 0x00})));
  // The four literals written before the stream stops are kept, unlike the run above that did not
  // fit as a whole.
  EXPECT_EQ(player.Picture(), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST(KrnKeyFrame, TruncatedPayloadsNeverReachOutsideTheirBytes) {
  const Bytes picture = krn_test::MixedPicture(32, 16, 11);
  const Bytes palette = krn_test::Palette(16);
  const Bytes payload = KrnEncodeKeyFrame(32, 16, picture.data(), palette.data(), 16);
  ASSERT_FALSE(payload.empty());
  Player player;
  for (size_t n = 0; n <= payload.size(); ++n) {
    const Bytes cut(payload.begin(), payload.begin() + n);  // exact size: overreads are caught
    const bool accepted = player.Key(cut);
    // Header and palette take 12 + 48 = 60 bytes. From there on a frame is accepted even if its
    // stream is cut or absent.
    EXPECT_EQ(accepted, n >= 12 + 3 * 16) << n;
    if (!accepted) continue;
    // What was unpacked is the picture's start; the rest is black.
    const Bytes got = player.Picture();
    size_t same = 0;
    while (same < got.size() && got[same] == picture[same]) ++same;
    // A black pixel in the source may carry the match past the cut, which does no harm: from the
    // first difference on, every pixel must be 0.
    for (size_t i = same; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << n << " at " << i;
    // The prefix check alone would pass for an all-black result, so the uncut payload must give
    // the whole picture.
    if (n == payload.size()) {
      EXPECT_EQ(got, picture);
    }
  }
}

}  // namespace
}  // namespace kinemor
