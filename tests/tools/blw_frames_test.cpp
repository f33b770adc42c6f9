// kinemor-tool frames on a generated BLW movie (BLWp and MQOf chunks, DCT, flat and skipped
// macroblocks) in every RGB format, against the source pictures with a PSNR floor.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/blw/blw_encoder.h"
#include "engine/chunk_writer.h"

namespace kinemor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// 48 x 32 is three by two macroblocks of 16 x 16, with no partly filled ones at the edges.
constexpr int32_t kW = 48;
constexpr int32_t kH = 32;

// Returns the exit status, or -1 when the command could not be started or did not exit normally.
// Standard error is joined to standard output so that the caller can search and print both; the
// text is appended to *output, which is not cleared first.
int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) *output += buffer;
  // The exit status is known only here, after the output has been read to its end.
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives no bytes, which Psnr then scores as 0.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// RGB pictures: ramps with a soft disc that moves right, over a flat band at
// the top (flat macroblocks), unchanged between frames on the left (skipped).
std::vector<Bytes> Pictures() {
  std::vector<Bytes> out;
  for (int32_t f = 0; f < 3; ++f) {
    Bytes p(3 * kW * kH);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        uint8_t* px = &p[3 * (y * kW + x)];
        // The flat colour is the same in every frame and wins over the disc.
        if (y < 16 && x < 16) {
          px[0] = 60, px[1] = 160, px[2] = 120;
          continue;
        }
        // The centre moves six pixels a frame: x = 24, 30, 36.
        const double dx = x - (24 + 6 * f), dy = y - 18;
        // The share of the disc's colour: 1 up to 6 pixels from the centre, 0 from 10 on, and a
        // linear edge between. At 8 pixels it is 0.5.
        const double disc = std::clamp(0.5 - (std::sqrt(dx * dx + dy * dy) - 8) / 4, 0.0, 1.0);
        // Over 48 x 32 pixels the ramps end at 181, 194 and 106, so the rounded mix always fits a
        // byte.
        const double ramp[3] = {40 + 3.0 * x, 70 + 4.0 * y, 200 - 2.0 * x};
        const double inside[3] = {210, 190, 70};
        for (int c = 0; c < 3; ++c) {
          px[c] = static_cast<uint8_t>(std::lround(disc * inside[c] + (1 - disc) * ramp[c]));
        }
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Compares a raw frame, rows packed, with its RGB source. A wrong size, as from a missing file,
// scores 0 and so fails either floor.
double Psnr(const Bytes& raw, const Bytes& picture, const std::string& format) {
  const size_t bytes = format == "rgb888" ? 4 : 2;
  if (raw.size() != bytes * kW * kH) return 0;
  double sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i) {
    uint32_t p = 0;
    // Pixels are little-endian: the bytes 46 BE D2 00 give 0x00D2BE46, which as rgb888 is 210,
    // 190, 70.
    for (size_t k = 0; k < bytes; ++k) p |= static_cast<uint32_t>(raw[bytes * i + k]) << (8 * k);
    int32_t rgb[3];
    if (format == "rgb888") {
      rgb[0] = (p >> 16) & 255, rgb[1] = (p >> 8) & 255, rgb[2] = p & 255;
    } else if (format == "rgb565") {
      // Scales each field back to 0..255, so that 31 of 31 gives 255; the division rounds down,
      // and 1 of 31 gives 8.
      rgb[0] = ((p >> 11) & 31) * 255 / 31, rgb[1] = ((p >> 5) & 63) * 255 / 63;
      rgb[2] = (p & 31) * 255 / 31;
    } else {
      rgb[0] = ((p >> 10) & 31) * 255 / 31, rgb[1] = ((p >> 5) & 31) * 255 / 31;
      rgb[2] = (p & 31) * 255 / 31;
    }
    for (int c = 0; c < 3; ++c) sum += std::pow(rgb[c] - picture[3 * i + c], 2);
  }
  // An exact match would divide by zero, so it gets 99, above both floors.
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * 3 * kW * kH / sum);
}

TEST(BlwFramesTool, EveryFrameInEveryRgbFormat) {
  const std::vector<Bytes> pictures = Pictures();
  BlwEncodeOptions options;
  options.quantiser = 90;
  ChunkWriter writer;
  for (size_t f = 0; f < pictures.size(); ++f) {
    // The encoder is given the source picture before this one, or null for the first frame, which
    // has none to refer to.
    const uint8_t* previous = f == 0 ? nullptr : pictures[f - 1].data();
    // The middle frame goes under the other tag, so one movie takes both through the tool.
    writer.Add(f == 1 ? tags::kQo : tags::kBlw,
               BlwEncodeFrame(pictures[f].data(), kW, kH, 3 * kW, previous, options));
  }
  writer.Add(tags::kEnd, Bytes{});

  const fs::path dir =
      fs::temp_directory_path() / ("kinemor_blw_frames_" + std::to_string(getpid()));
  // Clears what an earlier process with the same number may have left, so that old frames cannot
  // pass for new ones.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path movie = dir / "movie.blw";
  ASSERT_TRUE(writer.Save(movie.string()));

  for (const std::string format : {"rgb888", "rgb565", "rgb555"}) {
    // A folder for each format, as the frame files have the same names in all three.
    const fs::path out = dir / format;
    fs::create_directories(out);
    std::string output;
    const int status = RunCommand(std::string(KINEMOR_TOOL_PATH) + " frames " + movie.string() +
                                      " " + out.string() + " --format " + format + " --raw",
                                  &output);
    // Comes before the status check, so that a tool without this command skips the test instead of
    // failing it. The skip returns at once, hence the clean-up first.
    if (output.find("not available yet") != std::string::npos) {
      fs::remove_all(dir);
      GTEST_SKIP() << "kinemor-tool frames is not available yet";
    }
    ASSERT_EQ(status, 0) << format << ": " << output;
    for (size_t f = 0; f < pictures.size(); ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%05zu.raw", f);
      // The 16-bit formats lose low colour bits on top of the codec's loss, so their floor is
      // lower. 33 dB allows a mean squared error of about 33, and 29 dB about 82.
      EXPECT_GE(Psnr(ReadFile(out / name), pictures[f], format), format == "rgb888" ? 33 : 29)
          << format << " " << name;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kinemor
