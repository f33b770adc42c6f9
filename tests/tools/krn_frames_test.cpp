// kinemor-tool frames on a generated KRN movie: every frame, every pixel format, exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/krn/krn_encoder.h"
#include "engine/chunk_writer.h"
#include "tests/support/tool_runner.h"

namespace kinemor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Draws five 8-bit pictures, encodes them as a KRN key frame and four inter frames, and runs the
// tool on the movie once for each pixel format. Every raw file is compared byte for byte with what
// Expected computes from the source picture and the palette, so encoding and decoding must lose
// nothing. Each inter frame builds on the picture before it, which means that an error in one
// frame can carry on into the later ones.
constexpr int32_t kW = 48;
constexpr int32_t kH = 32;

// A moving square over stripes, in a palette whose entries differ in every channel.
std::vector<Bytes> Pictures() {
  std::vector<Bytes> out;
  for (int32_t f = 0; f < 5; ++f) {
    Bytes p(kW * kH);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        // The 12 x 12 square moves 4 pixels a frame, from columns 4 to 15 in frame 0 to columns 20
        // to 31 in frame 4, and stays inside the picture.
        const bool square = x >= 4 + 4 * f && x < 16 + 4 * f && y >= 8 && y < 20;
        // The square uses indices 200 to 202 and the stripes 0 to 15, so the two never share a
        // colour. The stripes are 3 pixels wide and shift by 2 a frame, so the background changes
        // as well.
        p[y * kW + x] = static_cast<uint8_t>(square ? 200 + (x + y) % 3 : (x + 2 * f) / 3 % 16);
      }
    out.push_back(std::move(p));
  }
  return out;
}

Bytes Palette() {
  Bytes rgb(256 * 3);
  for (int i = 0; i < 256; ++i) {
    // The casts keep the low 8 bits, which spreads the values over the whole range. Entry 200
    // becomes red 232, green 103 and blue 235.
    rgb[3 * i] = static_cast<uint8_t>(i * 37);
    rgb[3 * i + 1] = static_cast<uint8_t>(255 - i * 11);
    rgb[3 * i + 2] = static_cast<uint8_t>(i * 5 + 3);
  }
  return rgb;
}

// One picture as the raw frame file holds it for a format.
Bytes Expected(const Bytes& picture, const Bytes& palette, const std::string& format) {
  Bytes out;
  for (uint8_t i : picture) {
    const uint32_t r = palette[3 * i], g = palette[3 * i + 1], b = palette[3 * i + 2];
    if (format == "pal8") {
      out.push_back(i);
    } else if (format == "rgb888") {
      // The lowest byte goes first, so the file holds blue, green, red and a zero.
      const uint32_t p = (r << 16) | (g << 8) | b;
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(p >> (8 * k)));
    } else {
      // Low bits are cut off, not rounded. Entry 200 (232, 103, 235) gives 29, 25, 29 in rgb565,
      // packed as 0xEB3D and stored as 3D EB; in rgb555 it gives 29, 12, 29, or 0x759D.
      const uint32_t p = format == "rgb565" ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                            : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      out.push_back(static_cast<uint8_t>(p));
      out.push_back(static_cast<uint8_t>(p >> 8));
    }
  }
  return out;
}

TEST(KrnFramesTool, EveryFrameInEveryFormat) {
  const std::vector<Bytes> pictures = Pictures();
  const Bytes palette = Palette();
  ChunkWriter writer;
  writer.Add(tags::kKrnKey, KrnEncodeKeyFrame(kW, kH, pictures[0].data(), palette.data(), 256));
  for (size_t f = 1; f < pictures.size(); ++f) {
    // Takes the previous picture and the new one, so the frames have to be added in playing order,
    // behind the key frame.
    writer.Add(tags::kKrnInter,
               KrnEncodeInterFrame(kW, kH, pictures[f - 1].data(), pictures[f].data()));
  }
  writer.Add(tags::kEnd, Bytes{});

  const test::ScratchDir dir("kinemor_krn_frames");
  const fs::path movie = dir / "movie.krn";
  ASSERT_TRUE(writer.Save(movie.string()));

  for (const std::string format : {"pal8", "rgb888", "rgb565", "rgb555"}) {
    const fs::path out = dir / format;
    fs::create_directories(out);
    const test::ToolRun r = test::RunTool(
        "frames " + movie.string() + " " + out.string() + " --format " + format + " --raw",
        dir.path());
    ASSERT_EQ(r.status, 0) << format << ": " << r.out << r.err;
    for (size_t f = 0; f < pictures.size(); ++f) {
      char name[32];
      // Five digits with leading zeros, counted from 0, as the tool names its frames.
      std::snprintf(name, sizeof name, "frame_%05zu.raw", f);
      EXPECT_EQ(test::ReadBytes(out / name), Expected(pictures[f], palette, format))
          << format << " " << name;
    }
  }
}

}  // namespace
}  // namespace kinemor
