#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs/blw/blw.h"
#include "codecs/blw/blw_encoder.h"
#include "codecs/blw/blw_internal.h"
#include "tests/codecs/blw/blw_test_util.h"

namespace kinemor {
namespace {

using testing::GuardedTarget;

struct Picture {
  int32_t width, height;
  std::vector<uint8_t> rgb;
  uint8_t* at(int x, int y) { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
  const uint8_t* at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

// Smooth colour ramps, a disc with a soft edge and a little texture. (Hard
// edges between strong colours do not survive 4:2:0 chroma at any quantiser.)
Picture Generated(int32_t width, int32_t height) {
  Picture p{width, height, std::vector<uint8_t>(3 * static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - width * 0.6, dy = y - height * 0.4;
      const double r = std::sqrt(dx * dx + dy * dy) - 0.28 * std::sqrt(width * height * 1.0);
      const double disc = std::clamp(0.5 - r / 6, 0.0, 1.0);  // 1 inside, 0 outside
      const double ripple = 12 * std::sin(x * 0.7) * std::cos(y * 0.5);
      const double background[3] = {30 + 2.0 * x + ripple, 60 + 3.0 * y,
                                    200 - 1.5 * (x + y) + ripple};
      const double inside[3] = {220, 190, 60};
      for (int c = 0; c < 3; ++c) {
        const double v = disc * inside[c] + (1 - disc) * background[c];
        p.at(x, y)[c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
  }
  return p;
}

struct Decoder {
  const DisplayFormat& format;
  MovieDesc desc{};
  PlayContext ctx;
  GuardedTarget target;
  Decoder(const DisplayFormat& f, int32_t width, int32_t height)
      : format(f),
        target((width + 15) / 16 * 16, (height + 15) / 16 * 16, f.bitsPerPixel > 16 ? 4 : 2) {
    UseFormat(f, &desc, &ctx);
  }
  // Reads the header as the dispatch does, then decodes.
  void Decode(const std::vector<uint8_t>& payload) {
    ASSERT_GE(payload.size(), 8u);
    desc.movieWidth = static_cast<int16_t>(payload[0] | payload[1] << 8);
    desc.movieHeight = static_cast<int16_t>(payload[2] | payload[3] << 8);
    ctx.frameQuantiser = payload[4];
    BlwDecodeFrame(&ctx, payload.data(), static_cast<int32_t>(payload.size()), target.target());
  }
  void Rgb(int x, int y, int32_t out[3]) const {
    for (int c = 0; c < 3; ++c) out[c] = testing::Channel(format, target.Pixel(x, y), c);
  }
};

double Psnr(const Picture& p, const Decoder& d) {
  double sum = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      int32_t rgb[3];
      d.Rgb(x, y, rgb);
      for (int c = 0; c < 3; ++c) sum += std::pow(rgb[c] - p.at(x, y)[c], 2);
    }
  }
  const double mse = sum / (3.0 * p.width * p.height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> Encode(const Picture& p, int32_t q, const Picture* previous = nullptr) {
  BlwEncodeOptions options;
  options.quantiser = q;
  return BlwEncodeFrame(p.rgb.data(), p.width, p.height, 3 * p.width,
                        previous ? previous->rgb.data() : nullptr, options);
}

// Record sizes in walk order.
std::vector<int> RecordSizes(const std::vector<uint8_t>& payload) {
  std::vector<int> sizes;
  for (size_t p = kBlwHeaderBytes; p < payload.size(); p += 1 + payload[p]) {
    sizes.push_back(payload[p]);
  }
  return sizes;
}

TEST(BlwRoundTrip, PsnrFloorPerQuantiserAndFormat) {
  struct Case {
    int32_t q;
    double floor888, floor16;  // dB; 5-5-5 and 5-6-5 lose some to their 5-bit channels
  } cases[] = {{100, 35, 31}, {75, 33, 30}, {50, 31.5, 29}, {25, 30.5, 28.5}, {0, 29.5, 28}};
  for (const Picture& p : {Generated(80, 48), Generated(70, 38)}) {
    for (const Case& c : cases) {
      const std::vector<uint8_t> payload = Encode(p, c.q);
      for (const DisplayFormat* f : {&kRgb888, &kRgb565, &kRgb555}) {
        Decoder d(*f, p.width, p.height);
        d.Decode(payload);
        const double psnr = Psnr(p, d);
        EXPECT_GE(psnr, f == &kRgb888 ? c.floor888 : c.floor16)
            << f->name << " q " << c.q << " " << p.width << "x" << p.height;
        EXPECT_TRUE(d.target.GuardsIntact());
      }
    }
  }
}

TEST(BlwRoundTrip, SaturatedColoursComeBackOnEveryDisplay) {
  // The colour tables add up without clamping: the encoder must choose, near
  // the ends of the channels, colours that no display wraps, and the nearest
  // of them rather than a washed-out one. Flat patches take the flat-fill
  // path; the same colours with a little texture take the DCT path.
  const uint8_t colours[][3] = {{255, 255, 0}, {255, 0, 0},   {0, 0, 255}, {0, 255, 255},
                                {255, 0, 255}, {0, 255, 0},   {255, 255, 255}, {0, 0, 0},
                                {250, 200, 10}, {10, 30, 240}};
  for (const auto& colour : colours) {
    for (const bool textured : {false, true}) {
      Picture p{32, 32, std::vector<uint8_t>(3 * 32 * 32)};
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          const int wobble = textured ? ((x * 7 + y * 13) % 9) - 4 : 0;
          for (int c = 0; c < 3; ++c) p.at(x, y)[c] = std::clamp(colour[c] + wobble, 0, 255);
        }
      }
      const std::vector<uint8_t> payload = Encode(p, 90);
      for (const DisplayFormat* f : {&kRgb888, &kRgb565, &kRgb555}) {
        Decoder d(*f, 32, 32);
        d.Decode(payload);
        double bias[3] = {0, 0, 0};
        int32_t worst = 0;
        for (int y = 0; y < 32; ++y) {
          for (int x = 0; x < 32; ++x) {
            int32_t rgb[3];
            d.Rgb(x, y, rgb);
            for (int c = 0; c < 3; ++c) {
              bias[c] += (rgb[c] - p.at(x, y)[c]) / 1024.0;
              worst = std::max(worst, std::abs(rgb[c] - p.at(x, y)[c]));
            }
          }
        }
        const std::string what = std::string(f->name) + (textured ? " textured " : " flat ") +
                                 std::to_string(colour[0]) + "," + std::to_string(colour[1]) +
                                 "," + std::to_string(colour[2]);
        // 5-bit channels step by 8 levels. 24-bit displays show the colour
        // within a 5-bit step too: what 16-bit displays can show without a
        // carry limits the choice near the ends.
        const double limit = f == &kRgb888 ? 10 : 12;
        for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(bias[c]), limit) << what << " channel " << c;
        EXPECT_LE(worst, textured ? 32 : 16) << what;
      }
    }
  }
}

TEST(BlwRoundTrip, FlatPicturesCodeAsFlatMacroblocks) {
  // 32 x 16: one macroblock of one colour, one with four quadrant greys.
  Picture p{32, 16, std::vector<uint8_t>(3 * 32 * 16)};
  const uint8_t greys[4] = {20, 90, 160, 240};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* px = p.at(x, y);
      if (x < 16) {
        px[0] = 180, px[1] = 60, px[2] = 120;
      } else {
        px[0] = px[1] = px[2] = greys[(y / 8) * 2 + (x - 16) / 8];
      }
    }
  }
  for (int32_t q : {100, 50, 0}) {
    const std::vector<uint8_t> payload = Encode(p, q);
    EXPECT_EQ(RecordSizes(payload), (std::vector<int>{3, 6})) << q;
    Decoder d(kRgb888, 32, 16);
    d.Decode(payload);
    // The flat byte reaches every other level at q = 100; coarser quantisers
    // space the levels further apart.
    const int32_t tolerance = q == 100 ? 3 : q == 50 ? 6 : 10;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 32; ++x) {
        int32_t rgb[3];
        d.Rgb(x, y, rgb);
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(rgb[c], p.at(x, y)[c], tolerance) << q << " " << x << "," << y << " " << c;
        }
      }
    }
  }
}

TEST(BlwRoundTrip, UnchangedMacroblocksAreSkipped) {
  const Picture first = Generated(64, 32);
  Picture second = first;
  for (int y = 16; y < 32; ++y) {
    for (int x = 20; x < 40; ++x) second.at(x, y)[1] ^= 0x55;  // macroblocks 5 and 6
  }
  const std::vector<uint8_t> delta = Encode(second, 90, &first);
  const std::vector<int> sizes = RecordSizes(delta);
  ASSERT_EQ(sizes.size(), 8u);
  for (int m = 0; m < 8; ++m) {
    if (m == 5 || m == 6) {
      EXPECT_GE(sizes[m], kBlwMinDctBytes) << m;
    } else {
      EXPECT_EQ(sizes[m], 0) << m;
    }
  }
  // Decoding the first frame and then the delta gives the second picture as
  // a full encoding does.
  Decoder played(kRgb565, 64, 32), whole(kRgb565, 64, 32);
  played.Decode(Encode(first, 90));
  played.Decode(delta);
  whole.Decode(Encode(second, 90));
  EXPECT_EQ(played.target.bytes(), whole.target.bytes());
}

TEST(BlwRoundTrip, HardEdgesDoNotWrapAtCoarseQuantisers) {
  // Black and white squares offset by 4 pixels, so that every block holds a
  // full-range edge; ringing past the ends of the 7-bit index would turn
  // white into black.
  Picture p{48, 48, std::vector<uint8_t>(3 * 48 * 48)};
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const uint8_t v = (((x + 4) / 8 + (y + 4) / 8) % 2) ? 255 : 0;
      uint8_t* px = p.at(x, y);
      px[0] = px[1] = px[2] = v;
    }
  }
  for (int32_t q : {0, 50, 100}) {
    Decoder d(kRgb888, 48, 48);
    d.Decode(Encode(p, q));
    int32_t worst = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        int32_t rgb[3];
        d.Rgb(x, y, rgb);
        worst = std::max(worst, std::abs(rgb[1] - p.at(x, y)[1]));
      }
    }
    EXPECT_LT(worst, 128) << q;
  }
}

TEST(BlwRoundTrip, NoisyMacroblocksStayWithinOneRecord) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> any(0, 255);
  Picture p{32, 32, std::vector<uint8_t>(3 * 32 * 32)};
  for (uint8_t& b : p.rgb) b = static_cast<uint8_t>(any(rng));
  const std::vector<uint8_t> payload = Encode(p, 100);
  for (int size : RecordSizes(payload)) EXPECT_GE(size, kBlwMinDctBytes);
  EXPECT_EQ(RecordSizes(payload).size(), 4u);
  Decoder d(kRgb888, 32, 32);
  d.Decode(payload);
  EXPECT_GE(Psnr(p, d), 10.0);
}

}  // namespace
}  // namespace kinemor
