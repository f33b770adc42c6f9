// The MovieReader's inputs: regular files, memory blocks and caller callbacks.
#include "reader/reader_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/memory/memory_file.h"

namespace kinemor {
namespace {

// Reads buffered from a file descriptor; positions are tracked here so that a relative
// seek inside the buffer costs no system call.
class FdReader : public FileReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  ~FdReader() override {
    delete[] buffer_;
    if (fd_ >= 0) close(fd_);
  }

  Result SetBuffer(int32_t bytes) override {
    if (bytes <= 0 || bytes > kMaxBufferBytes) return kFail;
    auto* fresh = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (fresh == nullptr) return kFail;
    // Bytes still buffered are read again from the file: the descriptor goes back to them.
    if (begin_ < end_) {
      const int64_t here = filePos_ - (end_ - begin_);
      if (lseek(fd_, here, SEEK_SET) < 0) {
        delete[] fresh;
        return kFail;
      }
      filePos_ = here;
    }
    Discard();
    delete[] buffer_;
    buffer_ = fresh;
    capacity_ = bytes;
    return kOk;
  }

  int32_t Read(void* destination, int32_t bytes) override {
    if (bytes < 0 || destination == nullptr) return -1;
    auto* to = static_cast<uint8_t*>(destination);
    int32_t total = 0;
    while (total < bytes) {
      if (begin_ < end_) {
        const int32_t n = std::min(end_ - begin_, bytes - total);
        std::copy(buffer_ + begin_, buffer_ + begin_ + n, to + total);
        begin_ += n;
        total += n;
        continue;
      }
      // Large reads go straight to the destination; small ones refill the buffer.
      const bool direct = buffer_ == nullptr || bytes - total >= capacity_;
      if (direct) Discard();
      const int32_t got = direct ? ReadFd(to + total, bytes - total) : Refill();
      if (got < 0) return total > 0 ? total : -1;
      if (got == 0) break;
      if (direct) total += got;
    }
    return total;
  }

  int32_t Seek(int32_t offset, SeekOrigin origin) override {
    const int64_t here = filePos_ - (end_ - begin_);
    const int64_t target = (origin == SeekOrigin::kStart ? 0 : here) + offset;
    if (target < 0 || target > kMaxSourceBytes) return -1;
    // Inside what the buffer holds: no system call.
    const int64_t bufferStart = filePos_ - end_;
    if (target >= bufferStart && target <= filePos_ && end_ > 0) {
      begin_ = static_cast<int32_t>(target - bufferStart);
      return static_cast<int32_t>(target);
    }
    if (lseek(fd_, target, SEEK_SET) < 0) return -1;
    Discard();
    filePos_ = target;
    return static_cast<int32_t>(target);
  }

  void Close() override { delete this; }

 private:
  static constexpr int32_t kMaxBufferBytes = 1 << 20;

  void Discard() { begin_ = end_ = 0; }

  int32_t Refill() {
    Discard();
    const int32_t got = ReadFd(buffer_, capacity_);
    if (got > 0) end_ = got;
    return got;
  }

  // Up to bytes from the descriptor, never past kMaxSourceBytes; -1 on failure.
  int32_t ReadFd(uint8_t* to, int32_t bytes) {
    const int64_t room = kMaxSourceBytes - filePos_;
    if (room <= 0) return 0;
    bytes = static_cast<int32_t>(std::min<int64_t>(bytes, room));
    for (;;) {
      const ssize_t n = read(fd_, to, static_cast<size_t>(bytes));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      filePos_ += n;
      return static_cast<int32_t>(n);
    }
  }

  int fd_;
  uint8_t* buffer_ = nullptr;
  int32_t capacity_ = 0;
  int32_t begin_ = 0, end_ = 0;  // unread bytes of the buffer
  int64_t filePos_ = 0;          // the descriptor's position
};

class CallbackReader : public FileReader {
 public:
  explicit CallbackReader(const ReaderCallbacks& callbacks) : callbacks_(callbacks) {}

  Result SetBuffer(int32_t bytes) override { return bytes > 0 ? kOk : kFail; }

  int32_t Read(void* destination, int32_t bytes) override {
    if (bytes < 0 || destination == nullptr) return -1;
    const int64_t room = kMaxSourceBytes - position_;
    const int64_t want = std::min<int64_t>(bytes, room > 0 ? room : 0);
    int64_t total = 0;
    // The callback may deliver less than asked before the end; it is asked again.
    while (total < want) {
      const int64_t n = callbacks_.read(callbacks_.user, static_cast<uint8_t*>(destination) + total,
                                        want - total);
      if (n < 0 || n > want - total) return total > 0 ? static_cast<int32_t>(total) : -1;
      if (n == 0) break;
      total += n;
    }
    position_ += total;
    return static_cast<int32_t>(total);
  }

  int32_t Seek(int32_t offset, SeekOrigin origin) override {
    const int64_t target = (origin == SeekOrigin::kStart ? 0 : position_) + offset;
    if (target < 0 || target > kMaxSourceBytes) return -1;
    const int64_t at = callbacks_.seek(callbacks_.user, target, 0);
    if (at != target) return -1;
    position_ = target;
    return static_cast<int32_t>(target);
  }

  void Close() override { delete this; }

 private:
  ReaderCallbacks callbacks_;
  int64_t position_ = 0;
};

}  // namespace

ReaderStatus OpenFileSource(const char* path, FileReader** reader) {
  *reader = nullptr;
  if (path == nullptr) return ReaderStatus::kBadArgument;
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one. It makes no
  // difference to reading a regular file, the only kind taken.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return ReaderStatus::kIoError;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return ReaderStatus::kIoError;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return ReaderStatus::kNotAMovie;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *reader = new (std::nothrow) FdReader(fd);
  if (*reader == nullptr) {
    close(fd);
    return ReaderStatus::kNoMemory;
  }
  return ReaderStatus::kOk;
}

ReaderStatus OpenMemorySource(const void* data, size_t size, FileReader** reader) {
  *reader = nullptr;
  if (data == nullptr && size > 0) return ReaderStatus::kBadArgument;
  static const uint8_t kEmpty = 0;
  const auto* bytes = data != nullptr ? static_cast<const uint8_t*>(data) : &kEmpty;
  const size_t kept = std::min<size_t>(size, static_cast<size_t>(kMaxSourceBytes));
  *reader = OpenMemoryReader(bytes, kept);
  return *reader != nullptr ? ReaderStatus::kOk : ReaderStatus::kNoMemory;
}

ReaderStatus OpenCallbackSource(const ReaderCallbacks& callbacks, FileReader** reader) {
  *reader = nullptr;
  if (callbacks.read == nullptr || callbacks.seek == nullptr) return ReaderStatus::kBadArgument;
  *reader = new (std::nothrow) CallbackReader(callbacks);
  return *reader != nullptr ? ReaderStatus::kOk : ReaderStatus::kNoMemory;
}

}  // namespace kinemor
