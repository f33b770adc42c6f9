// The caller's buffers (MOVIE_USER_BUFFERS): MovieProbe tells the picture size before the
// buffers must exist, and buffers of a given size take only the pictures that fit them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/pixel_format.h"
#include "codecs/blw/blw_encoder.h"
#include "engine/chunk_writer.h"
#include "engine/movie.h"
#include "platform/memory/memory_file.h"
#include "tests/support/memory_platform.h"

namespace kinemor {
namespace {

constexpr int32_t kW = 40, kH = 24;

std::vector<uint8_t> Picture(int32_t w, int32_t h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(30 + 4 * x);
      p[1] = static_cast<uint8_t>(50 + 6 * y);
      p[2] = static_cast<uint8_t>(180 - x - y);
    }
  }
  return rgb;
}

std::vector<uint8_t> BlwFrame(int32_t w, int32_t h) {
  const std::vector<uint8_t> rgb = Picture(w, h);
  return BlwEncodeFrame(rgb.data(), w, h, 3 * w, nullptr, BlwEncodeOptions{});
}

TEST(MovieProbeTest, GivesTheFirstPictureSizeBeforeAnyBufferExists) {
  test::MemoryPlatform platform;
  ChunkWriter w;
  w.Add(tags::kFixedAudioHeader, std::vector<uint8_t>(4, 0));
  w.Add(tags::kKrnInter, std::vector<uint8_t>(8, 0));  // no size of its own
  w.Add(tags::kBlw, BlwFrame(kW, kH));
  w.Add(tags::kEnd, {});
  platform.files.AddFile("movie", w.bytes());
  ChunkWriter noVideo;
  noVideo.Add(tags::kAudioData, std::vector<uint8_t>(16, 0));
  platform.files.AddFile("sound", noVideo.bytes());

  MovieDesc desc{};
  ASSERT_EQ(MovieProbe("movie", &desc), 0);
  EXPECT_EQ(desc.movieWidth, kW);
  EXPECT_EQ(desc.movieHeight, kH);
  EXPECT_EQ(desc.context, nullptr);
  EXPECT_EQ(platform.files.openReaders(), 0);
  EXPECT_EQ(MovieProbe("missing", &desc), 1);
  EXPECT_EQ(MovieProbe("sound", &desc), 2);

  // The caller's file is left where it was.
  const std::vector<uint8_t> bytes = w.bytes();
  FileReader* file = OpenMemoryReader(bytes.data(), bytes.size());
  MovieDesc own{};
  own.flags = MOVIE_USER_FILE;
  own.file = file;
  ASSERT_EQ(MovieProbe(nullptr, &own), 0);
  EXPECT_EQ(own.movieWidth, kW);
  EXPECT_EQ(file->Seek(0, SeekOrigin::kCurrent), 0);
  file->Close();
}

// What the frame callback saw: the picture in the buffer just decoded.
MovieDesc* gDesc = nullptr;
std::vector<std::vector<uint8_t>> gFrames;
int32_t Keep() {
  const size_t bytes = static_cast<size_t>(gDesc->userBufferPitch) * gDesc->userBufferHeight;
  gFrames.emplace_back(gDesc->userBuffer, gDesc->userBuffer + bytes);
  return 0;
}

TEST(UserBuffersTest, BuffersOfAGivenSizeTakeOnlyThePicturesThatFit) {
  test::MemoryPlatform platform;
  ChunkWriter w;
  w.Add(tags::kBlw, BlwFrame(kW, kH));
  w.Add(tags::kBlw, BlwFrame(64, 64));  // larger than the buffers: not decoded
  w.Add(tags::kBlw, BlwFrame(kW, kH));
  w.Add(tags::kEnd, {});
  platform.files.AddFile("movie", w.bytes());

  MovieDesc desc{};
  ASSERT_EQ(MovieProbe("movie", &desc), 0);
  // 32-bit pixels, rows padded: the caller's geometry, not the first picture's.
  constexpr int32_t kPad = 12;
  const int32_t pitch = desc.movieWidth * 4 + kPad;
  constexpr size_t kGuard = 256;
  std::vector<uint8_t> a(static_cast<size_t>(pitch) * desc.movieHeight + kGuard, 0xA5);
  std::vector<uint8_t> b = a;
  desc.flags = MOVIE_USER_BUFFERS | MOVIE_FRAME_CALLBACK;
  desc.userBuffer = a.data();
  desc.userBufferSpare = b.data();
  desc.userBufferWidth = desc.movieWidth;
  desc.userBufferHeight = desc.movieHeight;
  desc.userBufferPitch = pitch;
  SetPixelFormat(kRgb888, &desc);
  desc.frameCallback = Keep;
  gDesc = &desc;
  gFrames.clear();
  EXPECT_EQ(MovieOpen("movie", nullptr, &desc), nullptr);  // played on this thread
  gDesc = nullptr;
  ASSERT_EQ(gFrames.size(), 3u);

  const std::vector<uint8_t> source = Picture(kW, kH);
  auto psnr = [&](const std::vector<uint8_t>& frame) {
    double sum = 0;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* p = &frame[static_cast<size_t>(y) * pitch + 4 * x];  // B, G, R, 0
        const uint8_t* s = &source[(static_cast<size_t>(y) * kW + x) * 3];
        for (int c = 0; c < 3; ++c) sum += std::pow(p[2 - c] - s[c], 2);
      }
    }
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * 3 * kW * kH / sum);
  };
  EXPECT_GT(psnr(gFrames[0]), 28);
  EXPECT_GT(psnr(gFrames[2]), 28);
  // The larger picture left its buffer as it was.
  EXPECT_EQ(gFrames[1], std::vector<uint8_t>(gFrames[1].size(), 0xA5));
  // Nothing was written in the rows' padding or after the last row.
  for (const std::vector<uint8_t>* buffer : {&a, &b}) {
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t i = 0; i < kPad; ++i) {
        ASSERT_EQ((*buffer)[static_cast<size_t>(y) * pitch + kW * 4 + i], 0xA5) << "row " << y;
      }
    }
    for (size_t i = buffer->size() - kGuard; i < buffer->size(); ++i) {
      ASSERT_EQ((*buffer)[i], 0xA5);
    }
  }
}

}  // namespace
}  // namespace kinemor
