// Worker threads that compress and write PNG files in submission order.
#include "tools/png_pool.h"

#include <algorithm>
#include <cstring>

#include "tools/output_file.h"
#include "tools/png_writer.h"

namespace kinemor::tool {

// Passes pictures from the submitting thread to worker threads through a fixed set of reusable
// buffers. A buffer's index moves from free_ to queued_ in Submit, and back to free_ once Work has
// compressed the picture and had its turn to commit. Compression runs in parallel without the
// lock, while sequence numbers make the commits happen one by one in submission order. One mutex
// guards the queues, counters and failure state, and one condition variable announces their
// changes. Finish waits for the last commit before it stops and joins the workers.
PngPool::PngPool(int threads, int level, std::vector<std::string> inputs)
    : level_(level), inputs_(std::move(inputs)) {
  // hardware_concurrency may return 0 when the count is unknown; the clamp below turns that into
  // one worker.
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, kMaxThreads);
  // Two buffers a worker: one being compressed, one being filled or waiting.
  jobs_.resize(static_cast<size_t>(threads) * 2);
  for (size_t i = 0; i < jobs_.size(); ++i) free_.push_back(static_cast<int>(i));
  workers_.reserve(static_cast<size_t>(threads));
  // Workers start last, when jobs_ has its final size: they and Submit hold references into it
  // without the lock, so it must not be resized from here on.
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

PngPool::~PngPool() {
  std::string ignored;
  Finish(&ignored);
}

bool PngPool::Submit(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb) {
  PngPicture picture;
  picture.pixels = rgb;
  picture.pitch = width * 3;
  picture.width = width;
  picture.height = height;
  return Submit(path, picture);
}

bool PngPool::Submit(const std::string& path, const PngPicture& picture) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty() || failed_ || stopping_; });
  if (failed_ || stopping_) return false;
  const int index = free_.front();
  free_.pop_front();
  Job& job = jobs_[static_cast<size_t>(index)];
  // Each number handed out has to reach the queue and be committed or skipped by a worker, or
  // nextCommit_ would stop there and block later jobs and Finish.
  job.sequence = submitted_++;
  lock.unlock();
  // The job's buffers are this thread's until it is queued.
  job.path = path;
  // Negative sizes become 0, so nothing is copied; WritePngRows then refuses the empty picture and
  // the failure is reported in its turn.
  job.width = std::max(picture.width, 0);
  job.height = std::max(picture.height, 0);
  job.rows = RgbRows(picture.format);
  const bool yuy2 = picture.format != nullptr && (picture.format->flags & DDPF_FOURCC) != 0;
  // YUY2 keeps a whole pair for an odd width's last pixel.
  job.rowBytes = yuy2 ? static_cast<size_t>((job.width + 1) / 2) * 4
                      : static_cast<size_t>(job.width) * job.rows.bytesPerPixel();
  job.pixels.resize(job.rowBytes * static_cast<size_t>(job.height));
  for (int32_t y = 0; y < job.height; ++y) {
    std::memcpy(job.pixels.data() + job.rowBytes * static_cast<size_t>(y),
                picture.pixels + static_cast<ptrdiff_t>(picture.pitch) * y, job.rowBytes);
  }
  job.hasPalette = picture.paletteRgb != nullptr;
  if (job.hasPalette) std::memcpy(job.palette.data(), picture.paletteRgb, job.palette.size());
  job.rgbRow.resize(static_cast<size_t>(job.width) * 3);
  lock.lock();
  queued_.push_back(index);
  changed_.notify_all();
  return true;
}

void PngPool::JobRow(void* context, int32_t y, uint8_t* rgb) {
  const auto* job = static_cast<const Job*>(context);
  job->rows.Convert(job->pixels.data() + job->rowBytes * static_cast<size_t>(y), job->width,
                    job->hasPalette ? job->palette.data() : nullptr, rgb);
}

void PngPool::Work() {
  std::string error;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
    if (queued_.empty()) return;  // stopping, and nothing left
    const int index = queued_.front();
    queued_.pop_front();
    Job& job = jobs_[static_cast<size_t>(index)];
    const bool skip = failed_;
    lock.unlock();

    // Compress into a temporary file; only the rename waits for this job's turn.
    OutputFile out;
    bool ok = !skip;
    if (ok) ok = out.Open(job.path, inputs_, &error);
    if (ok) {
      std::string reason;
      ok = WritePngRows(out.file(), job.width, job.height, JobRow, &job, job.rgbRow.data(), level_,
                        &reason);
      if (!ok) error = "cannot write '" + job.path + "': " + reason;
    }

    lock.lock();
    // Jobs leave the queue in submission order, so the job whose turn it is already belongs to
    // another worker that is not waiting here. That is what keeps this wait from deadlocking.
    changed_.wait(lock, [&] { return nextCommit_ == job.sequence; });
    if (ok && !failed_) {
      ok = out.Commit(&error);
      if (ok) ++written_;
    }
    if (!ok && !failed_ && !skip) {
      failed_ = true;
      error_ = error;
    }
    // Also drops a file that was compressed without error but comes after a failed one.
    if (!ok || failed_) out.Discard();
    // Advances after failed and skipped jobs too; otherwise the workers behind this one would wait
    // forever.
    ++nextCommit_;
    free_.push_back(index);
    changed_.notify_all();
  }
}

bool PngPool::Finish(std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!stopping_) {
    changed_.wait(lock, [this] { return nextCommit_ == submitted_; });
    stopping_ = true;
    changed_.notify_all();
    // The workers need the mutex to wake and see stopping_, so joining with it held would
    // deadlock. A second call, such as the destructor's, finds stopping_ set and only reports the
    // result.
    lock.unlock();
    for (std::thread& t : workers_) t.join();
    lock.lock();
  }
  if (failed_) *error = error_;
  return !failed_;
}

int64_t PngPool::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

}  // namespace kinemor::tool
