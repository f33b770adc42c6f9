// Shared benchmark harness: photographs for fixtures, quality searches to a
// bit rate, and interleaved timing of a decoder against an anchor.
//
// Photographs: the JPEG photographs of mate-backgrounds' nature set, decoded
// with TurboJPEG (benchmark programs only), cut to 4:3 around the centre and
// area-averaged to the size asked for. Timing: the two contenders run in
// alternating order in the same rounds, and the result is the median of the
// per-round ratios, so that a drift of the machine's speed during the run
// cancels out. Header-only, so that any benchmark program can use it.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kinemor::bench {

// Where mate-backgrounds installs its photographs.
inline constexpr const char* kPhotoFolder = "/usr/share/backgrounds/mate/nature";

// Stops the program with a message: benchmarks check their results before they time.
inline void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

struct Photo {
  std::string name;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // R, G, B bytes, rows of 3 * width
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Area average of the centre 4:3 (or width:height) cut of src onto width x height.
inline Photo Resize(const std::vector<uint8_t>& src, int32_t sw, int32_t sh, int32_t width,
                    int32_t height) {
  // The largest cut of the target's aspect ratio.
  int64_t cw = sw, ch = static_cast<int64_t>(sw) * height / width;
  if (ch > sh) {
    ch = sh;
    cw = static_cast<int64_t>(sh) * width / height;
  }
  const int64_t x0 = (sw - cw) / 2, y0 = (sh - ch) / 2;
  Photo p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<size_t>(3) * width * height);
  for (int32_t y = 0; y < height; ++y) {
    const int64_t ya = y0 + y * ch / height, yb = std::max(ya + 1, y0 + (y + 1) * ch / height);
    for (int32_t x = 0; x < width; ++x) {
      const int64_t xa = x0 + x * cw / width, xb = std::max(xa + 1, x0 + (x + 1) * cw / width);
      int64_t sum[3] = {0, 0, 0};
      for (int64_t v = ya; v < yb; ++v) {
        const uint8_t* row = &src[static_cast<size_t>(3 * (v * sw + xa))];
        for (int64_t u = 0; u < xb - xa; ++u) {
          for (int c = 0; c < 3; ++c) sum[c] += row[3 * u + c];
        }
      }
      const int64_t n = (yb - ya) * (xb - xa);
      for (int c = 0; c < 3; ++c) {
        p.rgb[static_cast<size_t>(3) * (y * width + x) + c] =
            static_cast<uint8_t>((sum[c] + n / 2) / n);
      }
    }
  }
  return p;
}

// The first `count` JPEG photographs of the folder (by name), at width x height.
inline std::vector<Photo> LoadPhotos(int32_t count = 12, int32_t width = 640, int32_t height = 480,
                                     const char* folder = kPhotoFolder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".jpg" || ext == ".jpeg") names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  if (static_cast<int32_t>(names.size()) < count) {
    std::fprintf(stderr, "%d JPEG photographs needed in %s (package mate-backgrounds)\n", count,
                 folder);
    std::exit(1);
  }
  names.resize(count);
  tjhandle tj = tjInitDecompress();
  std::vector<Photo> photos;
  for (const std::string& name : names) {
    std::vector<uint8_t> jpeg = ReadFile(name);
    int w = 0, h = 0, sub = 0, space = 0;
    Require(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space) == 0,
            "photograph header");
    // The smallest TurboJPEG scale that still covers the target.
    int n = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&n);
    int sw = w, sh = h;
    for (int i = 0; i < n; ++i) {
      const int fw = TJSCALED(w, factors[i]), fh = TJSCALED(h, factors[i]);
      if (fw >= width && fh >= height && static_cast<int64_t>(fw) * fh < int64_t{sw} * sh) {
        sw = fw;
        sh = fh;
      }
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(3) * sw * sh);
    Require(tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), sw, 0, sh, TJPF_RGB,
                          TJFLAG_ACCURATEDCT) == 0,
            "photograph decode");
    Photo p = Resize(rgb, sw, sh, width, height);
    p.name = std::filesystem::path(name).stem().string();
    photos.push_back(std::move(p));
  }
  tjDestroy(tj);
  return photos;
}

// PSNR in dB of two byte arrays of n samples (99 when equal).
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n, size_t stride = 1) {
  double sum = 0;
  for (size_t i = 0; i < n; i += stride) sum += (a[i] - b[i]) * (a[i] - b[i]);
  const double mse = sum / static_cast<double>(n / stride);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The setting of a quality knob (lo to hi) whose output comes closest to
// targetBits per pixel; bytesAt(q) gives the coded size at q. The size must
// grow with q when finerUp, shrink otherwise.
inline int32_t SearchQuality(int32_t lo, int32_t hi, bool finerUp, double targetBits,
                             int64_t pixels, const std::function<size_t(int32_t)>& bytesAt) {
  auto bits = [&](int32_t q) { return 8.0 * static_cast<double>(bytesAt(q)) / pixels; };
  int32_t a = lo, b = hi;
  while (b - a > 1) {
    const int32_t m = (a + b) / 2;
    const bool tooFine = bits(m) > targetBits;
    if (tooFine == finerUp) {
      b = m;
    } else {
      a = m;
    }
  }
  return std::abs(bits(a) - targetBits) <= std::abs(bits(b) - targetBits) ? a : b;
}

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds for `reps` calls of f.
inline double TimeCalls(const std::function<void()>& f, int32_t reps) {
  const double t0 = Now();
  for (int32_t i = 0; i < reps; ++i) f();
  return Now() - t0;
}

struct Timing {
  double ours = 0;    // median seconds per call
  double anchor = 0;  // median seconds per call
  double speed = 0;   // median over the rounds of anchor time / our time
};

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times ours and anchor in `rounds` rounds, alternating which runs first; each
// round runs each of them for about roundSeconds (calls counted once, up front).
inline Timing Interleave(const std::function<void()>& ours, const std::function<void()>& anchor,
                         int32_t rounds = 15, double roundSeconds = 0.04) {
  ours();  // warm caches and lazy set-up
  anchor();
  auto repsFor = [&](const std::function<void()>& f) {
    const double once = std::max(TimeCalls(f, 1), 1e-7);
    return std::max<int32_t>(1, static_cast<int32_t>(roundSeconds / once));
  };
  const int32_t oursReps = repsFor(ours), anchorReps = repsFor(anchor);
  std::vector<double> oursTimes, anchorTimes, speeds;
  for (int32_t r = 0; r < rounds; ++r) {
    double o, a;
    if (r % 2 == 0) {
      o = TimeCalls(ours, oursReps) / oursReps;
      a = TimeCalls(anchor, anchorReps) / anchorReps;
    } else {
      a = TimeCalls(anchor, anchorReps) / anchorReps;
      o = TimeCalls(ours, oursReps) / oursReps;
    }
    oursTimes.push_back(o);
    anchorTimes.push_back(a);
    speeds.push_back(a / o);
  }
  return Timing{Median(oursTimes), Median(anchorTimes), Median(speeds)};
}

// One row of a comparison table: throughput of both in `unit`s per second
// (units per call given), the speed ratio and its goal.
struct Row {
  std::string what, anchor;
  Timing timing;
  double unitsPerCall;  // e.g. megapixels or megabytes per call
  const char* unit;     // "MP/s", "MB/s"
  double goal;          // the speed ratio ours / anchor must reach this (0: none)
};

inline void PrintTable(const std::vector<Row>& rows) {
  std::printf("%-34s %10s  %-30s %10s  %7s  %7s  %s\n", "ours", "rate", "anchor", "rate", "ratio",
              "goal", "");
  for (const Row& r : rows) {
    std::printf("%-34s %10.1f  %-30s %10.1f  %7.2f  ", r.what.c_str(),
                r.unitsPerCall / r.timing.ours, r.anchor.c_str(), r.unitsPerCall / r.timing.anchor,
                r.timing.speed);
    if (r.goal > 0)  // a row without a goal only shows the rates
      std::printf(">=%5.2f  %s  (%s)\n", r.goal, r.timing.speed >= r.goal ? "met" : "NOT MET",
                  r.unit);
    else
      std::printf("%7s  -  (%s)\n", "-", r.unit);
  }
}

}  // namespace kinemor::bench
