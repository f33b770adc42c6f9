// FEH encoder -> decoder round trips on generated motion sequences, and
// damaged payloads: truncated, garbage, changing picture sizes.
#include <random>

#include "engine/chunk_writer.h"
#include "tests/codecs/feh/feh_bits_util.h"
#include "tests/codecs/feh/feh_test_util.h"

namespace kinemor {
namespace {

using feh_test::Decoder;
using feh_test::Format;
using feh_test::GuardedTarget;

// The source is kept for measuring coding loss, and the decoded picture for byte-exact comparison.
struct EncodedFrame {
  std::vector<uint8_t> payload;
  int32_t frameType;
  FehPlanes source;
  std::vector<uint8_t> decoded;  // the encoder's view of the decoder's picture
};

// Key, then motion frames with not-kept frames between them.
std::vector<EncodedFrame> EncodeSequence(int32_t w, int32_t h, int frames, int fade,
                                         FehEncoderStats* stats, int32_t quantiser = 4) {
  FehEncoderOptions options;
  options.quantiser = quantiser;
  // One encoder codes the whole sequence, since motion frames build on pictures it coded earlier.
  // The frames must therefore be decoded in the same order.
  FehEncoder e(options);
  std::vector<EncodedFrame> out;
  for (int i = 0; i < frames; ++i) {
    EncodedFrame f;
    f.source = feh_test::Scene(w, h, i, 3, 1, fade);
    // Nine frames come out as key, motion, not kept, motion, motion, not kept, motion, motion, not
    // kept.
    f.frameType = i == 0 ? FRAME_FEH_KEY : (i % 3 == 2 ? FRAME_FEH_NOT_KEPT : FRAME_FEH_MOTION);
    f.payload = f.frameType == FRAME_FEH_KEY      ? e.EncodeKey(f.source)
                : f.frameType == FRAME_FEH_MOTION ? e.EncodeMotion(f.source)
                                                  : e.EncodeNotKept(f.source);
    f.decoded = e.decoded();
    out.push_back(std::move(f));
  }
  if (stats != nullptr) *stats = e.stats();
  return out;
}

TEST(FehRoundTripTest, MotionSequencesKeepAPsnrFloorInEveryFormat) {
  constexpr int32_t kW = 64, kH = 48;
  // With a fade of 2 the scene brightens by two luma steps per frame, so a plain copy of an
  // earlier block is off by that much and needs a correction.
  for (int fade : {0, 2}) {
    FehEncoderStats stats;
    const std::vector<EncodedFrame> frames = EncodeSequence(kW, kH, 9, fade, &stats);
    // The sequences exercise motion, copies and corrections.
    EXPECT_GT(stats.movedMacroblocks, 0);
    EXPECT_GT(stats.copiedBlocks, stats.intraBlocks / 4);
    if (fade != 0) {
      EXPECT_GT(stats.correctedBlocks, 0);
    }
    for (const Format& f : {kRgb565, kRgb555, kRgb888}) {
      // One decoder runs through the whole sequence, because each motion frame copies from the
      // reference left by the frames before it.
      Decoder d(f);
      for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << f.name << " fade " << fade << " frame " << i);
        const EncodedFrame& fr = frames[i];
        ASSERT_FALSE(fr.payload.empty());
        GuardedTarget out(kW, kH, f.bytesPerPixel), ideal(kW, kH, f.bytesPerPixel);
        d.Decode(fr.payload, fr.frameType, out.target());
        // A not-kept picture goes to its own buffer and leaves the reference alone. Frame 3 is
        // thus predicted from frame 1, not from frame 2.
        const uint8_t* picture =
            fr.frameType == FRAME_FEH_NOT_KEPT ? d.ctx.fehExtra : d.ctx.fehReference;
        ASSERT_TRUE(std::equal(fr.decoded.begin(), fr.decoded.end(), picture));
        // The source is rendered in the same display format, so the loss of channel bits affects
        // both sides and the PSNR mostly measures the codec. A floor of 33 dB allows an RMS error
        // of about 5.7 levels out of 255.
        feh_test::Render(f, FehPackPlanes(fr.source), kW, kH, ideal);
        EXPECT_GT(feh_test::Psnr(f, out, ideal, kW, kH), 33.0);
        EXPECT_TRUE(out.GuardsIntact());
      }
    }
  }
}

TEST(FehRoundTripTest, SceneChangeFallsBackToIntraBlocks) {
  FehEncoder e;
  Decoder d;
  d.Decode(e.EncodeKey(feh_test::Scene(32, 32, 0)), FRAME_FEH_KEY);
  // The statistics accumulate over the encoder's life, so the key frame's blocks have to be
  // subtracted. A 32 x 32 picture has 4 macroblocks of 6 blocks each, which gives the 24.
  const int64_t before = e.stats().intraBlocks;
  // An unrelated picture: inverted luma.
  FehPlanes other = feh_test::Scene(32, 32, 0);
  for (uint8_t& v : other.y) v = static_cast<uint8_t>(127 - v);
  for (uint8_t& v : other.cb) v = static_cast<uint8_t>(127 - v);
  const std::vector<uint8_t> payload = e.EncodeMotion(other);
  EXPECT_GE(e.stats().intraBlocks - before, 20);  // of 24 blocks
  d.Decode(payload, FRAME_FEH_MOTION);
  // Within about two sample steps of the new picture on average.
  int64_t sse = 0;
  const std::vector<uint8_t> packed = FehPackPlanes(other);
  const size_t pictureBytes = packed.size() / 2;
  for (size_t i = 0; i < pictureBytes; ++i) {
    const int diff = packed[i] - d.ctx.fehReference[i];
    sse += diff * diff;
  }
  EXPECT_LT(sse, static_cast<int64_t>(pictureBytes) * 4);
}

TEST(FehRoundTripTest, RgbPicturesSurviveTheColourConversion) {
  // A colour gradient through FehPlanesFromRgb, the encoder, and 8-8-8 output.
  constexpr int32_t kW = 32, kH = 32;
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(y * kW + x) * 3];
      // The slopes keep each channel inside a byte over the whole picture: 40 to 195, 60 to 153
      // and 56 to 180. No value wraps in the casts.
      p[0] = static_cast<uint8_t>(40 + 5 * x);
      p[1] = static_cast<uint8_t>(60 + 3 * y);
      p[2] = static_cast<uint8_t>(180 - 2 * x - 2 * y);
    }
  }
  FehEncoderOptions options;
  options.quantiser = 2;
  FehEncoder e(options);
  Decoder d(kRgb888);
  GuardedTarget out(kW, kH, 4);
  d.Decode(e.EncodeKey(FehPlanesFromRgb(rgb.data(), kW, kH, kW * 3)), FRAME_FEH_KEY, out.target());
  double sum = 0;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      int c[3];
      feh_test::Channels(kRgb888, out.Pixel(x, y), c);
      for (int i = 0; i < 3; ++i)
        sum += (c[i] - rgb[(y * kW + x) * 3 + i]) * (c[i] - rgb[(y * kW + x) * 3 + i]);
    }
  }
  // 30 dB corresponds to a mean squared error of about 65, or roughly 8 levels RMS.
  const double psnr = 10 * std::log10(255.0 * 255.0 / (sum / (3.0 * kW * kH)));
  EXPECT_GT(psnr, 30.0);
}

TEST(FehRoundTripTest, TruncatedPayloadsDecodeInsideTheirBuffers) {
  constexpr int32_t kW = 48, kH = 32;
  const std::vector<EncodedFrame> frames = EncodeSequence(kW, kH, 3, 1, nullptr);
  for (const EncodedFrame& fr : frames) {
    Decoder d;
    d.Decode(frames[0].payload, FRAME_FEH_KEY);  // a reference to copy from
    const std::vector<uint8_t> reference(d.ctx.fehReference, d.ctx.fehReference + kW * kH * 4);
    // The range includes both the empty payload and the complete one.
    for (size_t length = 0; length <= fr.payload.size(); ++length) {
      // An exact-size copy, so that any read past the end is caught.
      std::vector<uint8_t> cut(fr.payload.begin(), fr.payload.begin() + length);
      GuardedTarget out(kW, kH, 2);
      // As not-kept frames, so that every length starts from the same reference.
      d.Decode(cut, fr.frameType == FRAME_FEH_KEY ? FRAME_FEH_KEY : FRAME_FEH_NOT_KEPT,
               out.target());
      // Only the guards are checked. The last frame was predicted from the motion frame but is
      // decoded here over the key picture, so its pixels aren't expected to match.
      ASSERT_TRUE(out.GuardsIntact()) << length;
      // A key frame overwrites the reference even when it is cut short, so the saved one is put
      // back before the next length.
      if (fr.frameType == FRAME_FEH_KEY) {
        std::copy(reference.begin(), reference.end(), d.ctx.fehReference);
      }
    }
  }
}

TEST(FehRoundTripTest, StreamCutInTheMiddleKeepsTheReferenceBelow) {
  constexpr int32_t kW = 32, kH = 64;
  const std::vector<EncodedFrame> frames = EncodeSequence(kW, kH, 2, 0, nullptr, 1);
  Decoder d;
  d.Decode(frames[0].payload, FRAME_FEH_KEY);
  // Half of a second key frame: the rest of the picture stays as the reference.
  FehEncoder e;
  FehPlanes flat = feh_test::Scene(kW, kH, 0);
  std::fill(flat.y.begin(), flat.y.end(), 100);
  std::vector<uint8_t> payload = e.EncodeKey(flat);
  // The header stays whole and only the coded data is halved, so the picture size is still valid
  // and decoding gets under way.
  payload.resize(kFehHeaderBytes + (payload.size() - kFehHeaderBytes) / 2);
  d.Decode(payload, FRAME_FEH_KEY);
  EXPECT_EQ(feh_test::Luma(d.ctx.fehReference, kW, 0, 0), 100);
  // The first picture's bottom row has source luma of about 59 to 78, well away from the flat 100,
  // so a row overwritten by the second frame would show up here.
  for (int32_t x = 0; x < kW; ++x) {
    EXPECT_EQ(feh_test::Luma(d.ctx.fehReference, kW, x, kH - 1),
              feh_test::Luma(frames[0].decoded.data(), kW, x, kH - 1));
  }
}

TEST(FehRoundTripTest, GarbageStreamsDecodeInsideTheirBuffers) {
  std::mt19937 rng(1234);
  // The decoder is shared by all trials, so the width changes under live buffers from one trial to
  // the next. The fixed seed makes a failing trial repeatable.
  Decoder d(kRgb888);
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t w = 16 * (1 + trial % 3), h = 16 * (1 + (trial / 3) % 2);
    std::vector<uint8_t> payload(kFehHeaderBytes + rng() % 600);
    for (uint8_t& b : payload) b = static_cast<uint8_t>(rng());
    // Width and height are little-endian 16-bit fields at offsets 8 and 10. They are set to valid
    // sizes so that the random data reaches the block decoding instead of being refused at the
    // header.
    payload[8] = static_cast<uint8_t>(w);
    payload[9] = 0;
    payload[10] = static_cast<uint8_t>(h);
    payload[11] = 0;
    GuardedTarget out(w, h, 4);
    d.Decode(payload, FRAME_FEH_KEY + trial % 3, out.target());
    ASSERT_TRUE(out.GuardsIntact()) << trial;
  }
}

TEST(FehRoundTripTest, BadHeadersDecodeNothing) {
  const struct {
    const char* name;
    int32_t width, height;
  } cases[] = {{"zero width", 0, 16},
               {"negative height", 16, -16},
               {"too wide", 4096, 16},
               {"too many pixels", 2048, 2048},
               {"negative width", -32, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    GuardedTarget out(16, 16, 2);
    d.Decode(feh_test::Frame(c.width, c.height, "0000000010"), FRAME_FEH_KEY, out.target());
    // The context starts zeroed, so a null reference shows that the header was refused before any
    // buffer was created.
    EXPECT_EQ(d.ctx.fehReference, nullptr);
    EXPECT_TRUE(out.Untouched(0, 0));
  }
  Decoder d;
  const std::vector<uint8_t> shortPayload(15, 0);
  d.Decode(shortPayload, FRAME_FEH_KEY);
  EXPECT_EQ(d.ctx.fehReference, nullptr);
  // Not an FEH FrameType.
  d.Decode(feh_test::Frame(16, 16, "0000000010"), FRAME_DXR);
  EXPECT_EQ(d.ctx.fehReference, nullptr);
}

TEST(FehRoundTripTest, NewPictureSizeRecreatesTheBuffers) {
  FehEncoder small, wide;
  // Both pictures have 1024 pixels, so comparing buffer sizes alone would miss the change; width
  // and height have to be compared.
  const std::vector<uint8_t> first = small.EncodeKey(feh_test::Scene(32, 32, 0));
  const std::vector<uint8_t> second = wide.EncodeKey(feh_test::Scene(64, 16, 1));
  Decoder d;
  d.Decode(first, FRAME_FEH_KEY);
  d.Decode(second, FRAME_FEH_KEY);
  EXPECT_EQ(d.ctx.fehWidth, 64);
  EXPECT_EQ(d.ctx.fehHeight, 16);
  EXPECT_TRUE(std::equal(wide.decoded().begin(), wide.decoded().end(), d.ctx.fehReference));
  // A motion frame at the new size copies from the new key picture.
  const std::vector<uint8_t> motion = wide.EncodeMotion(feh_test::Scene(64, 16, 2));
  GuardedTarget out(64, 16, 2);
  d.Decode(motion, FRAME_FEH_MOTION, out.target());
  EXPECT_TRUE(std::equal(wide.decoded().begin(), wide.decoded().end(), d.ctx.fehReference));
  EXPECT_TRUE(out.GuardsIntact());
  // The Decoder destructor releases the buffers again, so a second release must be harmless.
  FehReleaseBuffers(&d.ctx);
  EXPECT_EQ(d.ctx.fehReference, nullptr);
  EXPECT_EQ(d.ctx.fehWidth, 0);
}

TEST(FehRoundTripTest, EncoderRejectsSizesThatAreNotWholeMacroblocks) {
  FehEncoder e;
  EXPECT_TRUE(e.EncodeKey(feh_test::Scene(24, 16, 0)).empty());
  // The size is whole macroblocks, but the planes are empty. The encoder reports such input by
  // returning an empty payload.
  FehPlanes missing;
  missing.width = missing.height = 16;
  EXPECT_TRUE(e.EncodeMotion(missing).empty());
}

TEST(FehRoundTripTest, PayloadsWrapIntoFehChunks) {
  const std::vector<EncodedFrame> frames = EncodeSequence(16, 16, 3, 0, nullptr);
  ChunkWriter w;
  w.Add(tags::kFehKey, frames[0].payload);
  w.Add(tags::kFehMotion, frames[1].payload);
  w.Add(tags::kFehNotKept, frames[2].payload);
  const std::vector<uint8_t>& bytes = w.bytes();
  // This has to stop the test on failure, since the tag and size are read from the first 8 bytes.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FEHk");
  // The size is little-endian and counts the 8-byte chunk header as well as the payload. The top
  // byte is cast before shifting because a value of 128 or more would not fit a signed int.
  const uint32_t size =
      bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
  EXPECT_EQ(size, frames[0].payload.size() + 8);
}

}  // namespace
}  // namespace kinemor
