// PngPool: PNG files compressed on a pool of worker threads while the caller decodes.
//
// The caller (one thread, decoding frames in order) hands each picture to Submit, which
// copies it into a free buffer and returns; workers compress and write the files. Files
// get their final names strictly in the order they were submitted: when one fails, the
// ones before it are all there, it and every later one are not (no partial file, no gap).
// The queue is bounded: Submit waits while every buffer is taken, so memory stays at
// (threads * 2) pictures, and the buffers are reused (no allocation per picture once the
// pool has seen the largest one).
//
// Threads: Submit and Finish are called by one thread; the workers are the pool's own.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "tools/rgb_rows.h"

namespace kinemor::tool {

// A picture to write: rows top to bottom, pitch bytes apart, in a display pixel format
// (converted to RGB on a worker, as PixelToRgb would) or, with a null format, 3 bytes of
// red, green, blue a pixel.
struct PngPicture {
  const uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  int32_t width = 0, height = 0;
  const PixelFormat* format = nullptr;
  const uint8_t* paletteRgb = nullptr;  // 8-bit formats: 256 red, green, blue triples
};

class PngPool {
 public:
  // Workers at the most: beyond this the caller's decoding is the limit anyway.
  static constexpr int kMaxThreads = 32;

  // threads workers (0: one per processor, at most kMaxThreads), zlib level, and the
  // command's inputs (a file that is one of them is refused, as OutputFile does).
  PngPool(int threads, int level, std::vector<std::string> inputs = {});
  // Finishes the queued work (its outcome is only reported by Finish).
  ~PngPool();
  PngPool(const PngPool&) = delete;
  PngPool& operator=(const PngPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()); }

  // Queues width x height RGB pixels (3 bytes each, rows packed; copied) to be written as
  // path. Waits while the queue is full. false once a file has failed: stop submitting
  // and call Finish for the reason.
  bool Submit(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb);
  // The same for a picture in a display format (copied with its palette; converted to RGB
  // on the worker).
  bool Submit(const std::string& path, const PngPicture& picture);

  // Waits until every submitted file is written or refused. false with the message of
  // the first failure (in submission order). The pool takes no more work afterwards.
  bool Finish(std::string* error);

  // Files given their final name so far.
  int64_t written() const;

 private:
  struct Job {
    std::string path;
    int32_t width = 0, height = 0;
    size_t rowBytes = 0;  // of pixels, packed
    std::vector<uint8_t> pixels;
    RgbRows rows{nullptr};
    std::array<uint8_t, 768> palette{};
    bool hasPalette = false;
    std::vector<uint8_t> rgbRow;  // the worker's row of RGB
    int64_t sequence = 0;
  };

  static void JobRow(void* job, int32_t y, uint8_t* rgb);
  void Work();

  const int level_;
  const std::vector<std::string> inputs_;
  std::vector<Job> jobs_;
  std::vector<std::thread> workers_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a job queued, freed or committed; stopping
  std::deque<int> free_;             // indices into jobs_
  std::deque<int> queued_;           // in submission order
  int64_t submitted_ = 0;            // sequence numbers handed out
  int64_t nextCommit_ = 0;           // the sequence number whose turn it is to be renamed
  int64_t written_ = 0;
  bool failed_ = false;
  std::string error_;  // the first failure in submission order
  bool stopping_ = false;
};

}  // namespace kinemor::tool
