// Buffered reader over a POSIX file descriptor.
//
// Reads are served from the buffer; a request at least as large as the buffer
// bypasses it and goes straight into the caller's memory (a video payload is
// read once, into its place in the chunk ring). Seeks inside the buffered
// window only move the read position.
#include "platform/posix/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace kinemor {
namespace {

constexpr int64_t kMaxPosition = INT32_MAX;  // positions are reported as 32-bit

class PosixFileReader : public FileReader {
 public:
  explicit PosixFileReader(int fd) : fd_(fd) {}
  ~PosixFileReader() override { delete[] buffer_; }

  Result SetBuffer(int32_t bytes) override {
    if (bytes <= 0 || bytes > kMaxFileBufferBytes) return kFail;
    auto* fresh = new (std::nothrow) uint8_t[bytes];
    if (fresh == nullptr) return kFail;
    // Put the descriptor back at the logical position before dropping what
    // the old buffer still holds.
    if (end_ > begin_ && lseek(fd_, Position(), SEEK_SET) < 0) {
      delete[] fresh;
      return kFail;
    }
    filePos_ = Position();
    begin_ = end_ = 0;
    delete[] buffer_;
    buffer_ = fresh;
    capacity_ = bytes;
    return kOk;
  }

  int32_t Read(void* destination, int32_t bytes) override {
    if (bytes < 0 || (bytes > 0 && destination == nullptr)) return -1;
    auto* out = static_cast<uint8_t*>(destination);
    int32_t delivered = 0;
    while (delivered < bytes) {
      if (begin_ < end_) {
        int32_t n = std::min(bytes - delivered, end_ - begin_);
        std::memcpy(out + delivered, buffer_ + begin_, static_cast<size_t>(n));
        begin_ += n;
        delivered += n;
        continue;
      }
      int32_t want = bytes - delivered;
      if (buffer_ == nullptr || want >= capacity_) {
        int32_t n = ReadFd(out + delivered, want);
        if (n < 0) return delivered > 0 ? delivered : -1;
        if (n == 0) break;
        delivered += n;
        continue;
      }
      int32_t n = ReadFd(buffer_, capacity_);
      if (n < 0) return delivered > 0 ? delivered : -1;
      if (n == 0) break;
      begin_ = 0;
      end_ = n;
    }
    return delivered;
  }

  int32_t Seek(int32_t offset, SeekOrigin origin) override {
    int64_t base = origin == SeekOrigin::kStart ? 0 : Position();
    int64_t target = base + offset;
    if (target < 0 || target > kMaxPosition) return -1;
    // The buffer holds the file bytes [filePos_ - end_, filePos_).
    int64_t windowStart = filePos_ - end_;
    if (end_ > 0 && target >= windowStart && target <= filePos_) {
      begin_ = static_cast<int32_t>(target - windowStart);
      return static_cast<int32_t>(target);
    }
    if (lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0) return -1;
    filePos_ = target;
    begin_ = end_ = 0;
    return static_cast<int32_t>(target);
  }

  void Close() override {
    close(fd_);
    delete this;
  }

 private:
  // The logical read position: the descriptor's, less what is still buffered.
  int64_t Position() const { return filePos_ - (end_ - begin_); }

  // One read(2) that retries on interruption; bytes delivered, 0 at the end, -1.
  int32_t ReadFd(uint8_t* to, int32_t bytes) {
    int32_t total = 0;
    while (total < bytes) {
      ssize_t n = read(fd_, to + total, static_cast<size_t>(bytes - total));
      if (n < 0) {
        if (errno == EINTR) continue;
        return total > 0 ? total : -1;
      }
      if (n == 0) break;
      total += static_cast<int32_t>(n);
      filePos_ += n;
    }
    return total;
  }

  int fd_;
  uint8_t* buffer_ = nullptr;
  int32_t capacity_ = 0;
  int32_t begin_ = 0;    // next buffered byte
  int32_t end_ = 0;      // bytes in the buffer
  int64_t filePos_ = 0;  // the descriptor's position
};

}  // namespace

FileReader* PosixFileSystem::OpenForReading(const char* path) {
  if (path == nullptr) return nullptr;
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the descriptor is
  // made blocking again once it is known what it is.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || (regularOnly_ && !S_ISREG(info.st_mode)) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  auto* reader = new (std::nothrow) PosixFileReader(fd);
  if (reader == nullptr) close(fd);
  return reader;
}

}  // namespace kinemor
