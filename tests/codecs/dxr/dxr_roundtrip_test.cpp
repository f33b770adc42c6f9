#include <gtest/gtest.h>

#include <vector>

#include "codecs/dxr/dxr_encoder.h"
#include "tests/codecs/dxr/dxr_test_support.h"

namespace kinemor {
namespace {

using namespace dxr_test;

struct Quality {
  int32_t q;
  double floorDb;  // PSNR floor against the lossless rendering
};

// Generated pictures through the encoder and the decoder in every output
// format, against the same picture's exact samples through the same row
// converters: what is measured is the coding loss alone. Sizes that are not
// multiples of 16 check the edge macroblocks; q above 107 the negative
// multipliers.
TEST(DxrRoundTrip, PsnrFloorInEveryOutputFormat) {
  const Quality qualities[] = {{100, 33}, {99, 31}, {90, 28}, {60, 24}, {120, 29}};
  const int32_t sizes[][2] = {{64, 48}, {40, 36}};
  for (const auto& size : sizes) {
    const DxrPicture pic = MakePicture(size[0], size[1]);
    for (const Quality& quality : qualities) {
      const std::vector<uint8_t> payload = DxrEncodeFrame(pic, {quality.q, true});
      for (const Format& f : kAllFormats) {
        Harness h(f);
        GuardedTarget decoded(size[0], size[1], f.bytesPerPixel);
        h.Decode(payload, decoded.target());
        ASSERT_TRUE(decoded.GuardsIntact()) << f.name;
        GuardedTarget reference(size[0], size[1], f.bytesPerPixel);
        RenderReference(pic, f, &reference);
        const double psnr = ComparePsnr(decoded, reference, f);
        EXPECT_GE(psnr, quality.floorDb)
            << f.name << " q " << quality.q << " " << size[0] << "x" << size[1];
      }
    }
  }
}

// YUY2 output carries the levels themselves: compare them with the source
// planes (luma per pixel, chroma per pixel pair).
TEST(DxrRoundTrip, Yuy2LevelsMatchTheSourcePlanes) {
  const DxrPicture pic = MakePicture(64, 48);
  const std::vector<uint8_t> payload = DxrEncodeFrame(pic, {99, false});
  Harness h(kYuy2Overlay);
  GuardedTarget out(64, 48, 2);
  h.Decode(payload, out.target());
  double lumaErr = 0, chromaErr = 0;
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const Rgb v = ReadYuv(out, x, y);
      const double dy = v.r - pic.y[y * 64 + x];
      lumaErr += dy * dy;
      if (x % 2 == 0) {
        const size_t c = static_cast<size_t>(y / 2) * 32 + x / 2;
        const double du = v.g - pic.cb[c], dv = v.b - pic.cr[c];
        chromaErr += du * du + dv * dv;
      }
    }
  }
  EXPECT_GE(Psnr(lumaErr, 64 * 48), 33);
  EXPECT_GE(Psnr(chromaErr, 64 * 48), 33);
}

}  // namespace
}  // namespace kinemor
